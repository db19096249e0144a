/*
 * Shows the video encoder's preview picture in a popup window, built on the base classes'
 * IVideoWindow and IBasicVideo handling. The writer supplies the video format and receives the
 * window's events. The video pin's encoder supplies the picture when it is a ZVideoPreview. The
 * source and target rectangles, kept under m_RectLock, decide where Paint draws. OnVideoConnected
 * resets both rectangles to the frame size, and WM_SIZE later sets the target to the client area.
 */
#include "ZPreviewWindow.h"

#include "ZBaseWriter.h"
#include "ZStreamEncoder.h"
#include "ZVideoPreview.h"

#include <cstdlib>

// Letterboxes the picture: the aspect ratios decide which side of the target is kept whole, and
// the other side is shortened and centred. For example, a 400x300 target (aspect 1.333) with a
// 640x360 source (1.778) keeps the width of 400. The height becomes 400/1.778 = 225, and the top
// is (300-225)/2 = 37. A zero height counts as aspect 1.
RECT FitPreviewRect(const RECT& target, LONG srcWidth, LONG srcHeight)
{
    const LONG tw = target.right - target.left;
    const LONG th = target.bottom - target.top;
    const double targetAspect = th != 0 ? static_cast<double>(tw) / th : 1.0;
    const double sourceAspect = srcHeight != 0 ? static_cast<double>(srcWidth) / srcHeight : 1.0;
    RECT fit = target;
    if (sourceAspect > targetAspect) {
        const LONG h = static_cast<LONG>(tw / sourceAspect);
        fit.top = target.top + (th - h) / 2;
        fit.bottom = fit.top + h;
    } else {
        const LONG w = static_cast<LONG>(th * sourceAspect);
        fit.left = target.left + (tw - w) / 2;
        fit.right = fit.left + w;
    }
    return fit;
}

ZPreviewWindow::ZPreviewWindow(ZBaseWriter* pWriter, CCritSec* pLock, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseControlWindow(pWriter, pLock, NAME("Writer preview window"), pUnk, phr),
      CBaseControlVideo(pWriter, pLock, NAME("Writer preview video"), pUnk, phr), m_pWriter(pWriter),
      m_pVideoPin(nullptr), m_rcTarget{0, 0, 0, 0}, m_rcSource{0, 0, 0, 0}
{
    CAutoLock lock(pLock);
    // A writer without a window still writes: a failure here only leaves the preview out.
    PrepareWindow();
}

ZPreviewWindow::~ZPreviewWindow()
{
    DoneWithWindow();
}

STDMETHODIMP ZPreviewWindow::QueryInterface(REFIID riid, void** ppv)
{
    return CBaseControlWindow::GetOwner()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) ZPreviewWindow::AddRef()
{
    return CBaseControlWindow::GetOwner()->AddRef();
}

STDMETHODIMP_(ULONG) ZPreviewWindow::Release()
{
    return CBaseControlWindow::GetOwner()->Release();
}

STDMETHODIMP ZPreviewWindow::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IVideoWindow)
        return CBaseControlWindow::NonDelegatingQueryInterface(riid, ppv);
    if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2)
        return CBaseControlVideo::NonDelegatingQueryInterface(riid, ppv);
    // IUnknown goes through the CBaseVideoWindow base, which picks one of the two bases'
    // non-delegating unknowns.
    if (riid == IID_IUnknown)
        return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(static_cast<CBaseVideoWindow*>(this))),
                            ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The filter owns the window object: its own count never decides its life.
STDMETHODIMP_(ULONG) ZPreviewWindow::NonDelegatingAddRef()
{
    return CBaseControlWindow::GetOwner()->AddRef();
}

STDMETHODIMP_(ULONG) ZPreviewWindow::NonDelegatingRelease()
{
    return CBaseControlWindow::GetOwner()->Release();
}

void ZPreviewWindow::SetVideoPin(ZWriterInputPin* pin)
{
    m_pVideoPin = pin;
    // Each of the two base classes keeps its own pin pointer, so both are told.
    SetControlWindowPin(pin);
    SetControlVideoPin(pin);
}

void ZPreviewWindow::OnVideoConnected()
{
    // Both rectangles start as the whole video frame before the base window completes the
    // connection.
    SetDefaultSourceRect();
    SetDefaultTargetRect();
    CBaseWindow::CompleteConnect();
}

RECT ZPreviewWindow::VideoRect()
{
    RECT rc = {0, 0, 0, 0};
    if (const VIDEOINFOHEADER* format = m_pWriter->VideoFormat()) {
        rc.right = format->bmiHeader.biWidth;
        // The height is made positive because a DIB's height is negative when its rows run
        // top-down.
        rc.bottom = std::labs(format->bmiHeader.biHeight);
    }
    return rc;
}

// A popup window with a sizing border and no caption; WM_NCHITTEST makes the picture itself
// draggable instead.
LPCTSTR ZPreviewWindow::GetClassWindowStyles(DWORD* pClassStyles, DWORD* pWindowStyles, DWORD* pWindowStylesEx)
{
    *pClassStyles = CS_HREDRAW | CS_VREDRAW | CS_BYTEALIGNCLIENT;
    *pWindowStyles = WS_POPUP | WS_THICKFRAME;
    *pWindowStylesEx = 0;
    return TEXT("VideoRenderer");
}

RECT ZPreviewWindow::GetDefaultRect()
{
    return VideoRect();
}

BOOL ZPreviewWindow::Paint(HDC hdc)
{
    ZWriterInputPin* pin = m_pVideoPin;
    ZStreamEncoder* encoder = pin ? pin->StreamEncoder() : nullptr;
    // Only an encoder that also implements ZVideoPreview has a picture. Otherwise Paint returns 0,
    // and WM_ERASEBKGND fills the window black.
    auto* preview = dynamic_cast<ZVideoPreview*>(encoder);
    if (!preview)
        return 0;
    // The image stays locked until UnlockPreviewImage below, so every path after this point must
    // unlock it.
    const BITMAPINFOHEADER* image = preview->LockPreviewImage();
    if (!image)
        return 0;
    RECT target;
    RECT source;
    {
        // Copies of the rectangles are taken under the lock, so a WM_SIZE or SetTargetRect on
        // another thread cannot change them midway through drawing.
        CAutoLock lock(&m_RectLock);
        target = m_rcTarget;
        source = m_rcSource;
    }
    const LONG srcWidth = source.right - source.left;
    const LONG srcHeight = source.bottom - source.top;
    const RECT fit = FitPreviewRect(target, srcWidth, srcHeight);
    const HWND hwnd = m_hwnd;
    // When no DC is given, the window's own DC is fetched, and it is released after drawing.
    HDC dc = hdc ? hdc : (hwnd ? GetDC(hwnd) : nullptr);
    if (dc) {
        // The pixel bits are taken to start right after the header's biSize bytes.
        const BYTE* bits = reinterpret_cast<const BYTE*>(image) + image->biSize;
        // The source origin is fixed at 0,0 and only the source rectangle's width and height are
        // used, so its offset does not shift the picture.
        StretchDIBits(dc, fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top, 0, 0, srcWidth, srcHeight,
                      bits, reinterpret_cast<const BITMAPINFO*>(image), DIB_RGB_COLORS, SRCCOPY);
        if (!hdc)
            ReleaseDC(hwnd, dc);
    }
    preview->UnlockPreviewImage();
    return 1;
}

LRESULT ZPreviewWindow::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_SIZE: {
        const LONG width = LOWORD(lParam);
        const LONG height = HIWORD(lParam);
        {
            CAutoLock lock(&m_RectLock);
            // The new client size becomes the target, so the picture is fitted to the whole
            // window.
            SetRect(&m_rcTarget, 0, 0, width, height);
        }
        OnSize(width, height);
        return 0;
    }
    case WM_CLOSE:
        // Closing the preview asks the application to stop; the window itself stays for the next run.
        m_pWriter->NotifyEvent(EC_USERABORT, 0, 0);
        ShowWindow(hwnd, SW_HIDE);
        CBaseWindow::OnClose();
        return 0;
    case WM_ERASEBKGND: {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        if (!Paint(dc)) {
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        return 0;
    }
    case WM_DISPLAYCHANGE:
        return 0;
    case WM_ACTIVATEAPP:
        // Tells the application which filter's window gained or lost activation, with wParam as
        // the flag.
        m_pWriter->NotifyEvent(EC_ACTIVATE, static_cast<LONG_PTR>(wParam),
                               reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pWriter)));
        return 0;
    case WM_SETCURSOR:
        if (CursorHidden()) {
            SetCursor(nullptr);
            // Returning 1 stops the default handling from showing the cursor again.
            return 1;
        }
        break;
    case WM_NCHITTEST: {
        // Dragging the picture moves the window, which has no caption of its own.
        const LRESULT hit = DefWindowProcW(hwnd, uMsg, wParam, lParam);
        return hit == HTCLIENT ? HTCAPTION : hit;
    }
    default:
        break;
    }
    return CBaseControlWindow::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

// The source and the target rectangle are kept alike, under the rectangle lock.
HRESULT ZPreviewWindow::SetDefaultRect(RECT& kept)
{
    const RECT rc = VideoRect();
    CAutoLock lock(&m_RectLock);
    kept = rc;
    return S_OK;
}

HRESULT ZPreviewWindow::IsDefaultRect(const RECT& kept)
{
    const RECT rc = VideoRect();
    CAutoLock lock(&m_RectLock);
    // Returns S_OK only while the rectangle equals the full video frame, and S_FALSE otherwise,
    // including after the format changes.
    return EqualRect(&kept, &rc) ? S_OK : S_FALSE;
}

HRESULT ZPreviewWindow::StoreRect(RECT& kept, const RECT* pRect)
{
    CheckPointer(pRect, E_POINTER);
    CAutoLock lock(&m_RectLock);
    kept = *pRect;
    return S_OK;
}

HRESULT ZPreviewWindow::LoadRect(const RECT& kept, RECT* pRect)
{
    CheckPointer(pRect, E_POINTER);
    CAutoLock lock(&m_RectLock);
    *pRect = kept;
    return S_OK;
}

HRESULT ZPreviewWindow::SetDefaultTargetRect()
{
    return SetDefaultRect(m_rcTarget);
}

HRESULT ZPreviewWindow::IsDefaultTargetRect()
{
    return IsDefaultRect(m_rcTarget);
}

HRESULT ZPreviewWindow::SetTargetRect(RECT* pTargetRect)
{
    return StoreRect(m_rcTarget, pTargetRect);
}

HRESULT ZPreviewWindow::GetTargetRect(RECT* pTargetRect)
{
    return LoadRect(m_rcTarget, pTargetRect);
}

HRESULT ZPreviewWindow::SetDefaultSourceRect()
{
    return SetDefaultRect(m_rcSource);
}

HRESULT ZPreviewWindow::IsDefaultSourceRect()
{
    return IsDefaultRect(m_rcSource);
}

HRESULT ZPreviewWindow::SetSourceRect(RECT* pSourceRect)
{
    return StoreRect(m_rcSource, pSourceRect);
}

HRESULT ZPreviewWindow::GetSourceRect(RECT* pSourceRect)
{
    return LoadRect(m_rcSource, pSourceRect);
}

HRESULT ZPreviewWindow::GetStaticImage(long*, long*)
{
    return E_NOTIMPL;
}

VIDEOINFOHEADER* ZPreviewWindow::GetVideoFormat()
{
    // The format comes from the writer, not the pin, and may be null, as VideoRect allows for.
    return m_pWriter->VideoFormat();
}
