/*
 * Implements IVideoWindow (CBaseControlWindow, over the window held by CBaseWindow) and
 * IBasicVideo2 (CBaseControlVideo, over the format returned by GetVideoFormat). Nearly every
 * property runs through a Connected template: it takes the shared interface lock, checks that the
 * pin is connected (and that the window or format exists), and only then runs a lambda with the
 * real work. GetConnected wraps value getters, and the position setters read the current
 * rectangle, edit one edge and write it back. The video class reaches its rectangles only through
 * GetSourceRect, SetSourceRect, GetTargetRect, SetTargetRect, their default and IsDefault
 * counterparts, and OnUpdateRectangles.
 */
#include "DsControl.h"

#include <cstdlib>
#include <cwchar>

namespace {

// Only the two OLE Automation values pass; any other nonzero value is refused rather than read as
// true.
bool IsOABool(long value)
{
    return value == OATRUE || value == OAFALSE;
}

LONG Width(const RECT& rc)
{
    // Negative for a rectangle whose right is left of its left. MoveTo and the rectangle checks
    // rely on that sign to reject such input.
    return rc.right - rc.left;
}

LONG Height(const RECT& rc)
{
    return rc.bottom - rc.top;
}

// Messages the owner hears about the whole system and the video window needs as well.
bool IsOwnerMessage(UINT uMsg)
{
    switch (uMsg) {
    case WM_ACTIVATEAPP:
    case WM_DEVMODECHANGE:
    case WM_DISPLAYCHANGE:
    case WM_PALETTECHANGED:
    case WM_PALETTEISCHANGING:
    case WM_QUERYNEWPALETTE:
    case WM_SYSCOLORCHANGE:
        return true;
    default:
        return false;
    }
}

// Input that belongs to the application when it has set a message drain.
bool IsDrainMessage(UINT uMsg)
{
    // Covers every keyboard and mouse message in the WM_*FIRST..WM_*LAST ranges, plus
    // WM_MOUSEACTIVATE.
    if (uMsg >= WM_KEYFIRST && uMsg <= WM_KEYLAST)
        return true;
    if (uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST)
        return true;
    return uMsg == WM_MOUSEACTIVATE;
}

// Keeps the width. Example: left 10, right 110, moved to 50, becomes 50..150.
void MoveLeft(RECT& rc, LONG left)
{
    const LONG width = Width(rc);
    rc.left = left;
    rc.right = left + width;
}

void MoveTop(RECT& rc, LONG top)
{
    const LONG height = Height(rc);
    rc.top = top;
    rc.bottom = top + height;
}

// Always S_OK, so it can be a lambda's result. Callers check the four pointers first (AnyNull).
HRESULT SplitRect(const RECT& rc, long* pLeft, long* pTop, long* pWidth, long* pHeight)
{
    *pLeft = rc.left;
    *pTop = rc.top;
    *pWidth = Width(rc);
    *pHeight = Height(rc);
    return S_OK;
}

bool AnyNull(const long* a, const long* b, const long* c, const long* d)
{
    return !a || !b || !c || !d;
}

} // namespace

// ---- CBaseVideoWindow

CBaseVideoWindow::CBaseVideoWindow(LPCTSTR pName, LPUNKNOWN pUnk) : CNoTypeInfoDispatch(pName, pUnk) {}

STDMETHODIMP CBaseVideoWindow::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // IDispatch is answered with the IVideoWindow view, since that interface derives from
    // IDispatch.
    if (riid == IID_IVideoWindow || riid == IID_IDispatch)
        return GetInterface(static_cast<IVideoWindow*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---- CBaseBasicVideo

CBaseBasicVideo::CBaseBasicVideo(LPCTSTR pName, LPUNKNOWN pUnk) : CNoTypeInfoDispatch(pName, pUnk) {}

STDMETHODIMP CBaseBasicVideo::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // IBasicVideo, IBasicVideo2 and IDispatch all get the same IBasicVideo2 pointer.
    if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2 || riid == IID_IDispatch)
        return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---- CBaseControlWindow

CBaseControlWindow::CBaseControlWindow(CBaseFilter* pFilter, CCritSec* pInterfaceLock, LPCTSTR pName, LPUNKNOWN pUnk,
                                       HRESULT*)
    : CBaseVideoWindow(pName, pUnk), CBaseWindow(FALSE), m_pFilter(pFilter), m_pInterfaceLock(pInterfaceLock),
      m_pPin(nullptr), m_hwndOwner(nullptr), m_hwndDrain(nullptr), m_BorderColour(RGB(0, 0, 0)), m_bAutoShow(TRUE),
      m_bCursorHidden(FALSE), m_bBackgroundPalette(FALSE)
{
}

HRESULT CBaseControlWindow::CheckConnected()
{
    // A connected pin is not enough: without a window handle the window properties have nothing to
    // act on.
    if (!m_pPin || !m_pPin->IsConnected() || !m_hwnd)
        return VFW_E_NOT_CONNECTED;
    return S_OK;
}

BOOL CBaseControlWindow::PossiblyEatMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Read without the interface lock. A null drain turns draining off, and TRUE tells the window
    // procedure the message was handed on.
    const HWND drain = m_hwndDrain;
    if (!drain || !IsDrainMessage(uMsg))
        return FALSE;
    // Posted: the drain's thread may be waiting for ours.
    PostMessageW(drain, uMsg, wParam, lParam);
    return TRUE;
}

template <class Body> HRESULT CBaseControlWindow::Connected(Body body)
{
    // The lock is held for the whole body, so each property change is one step against other
    // interface calls.
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    return body();
}

template <class T, class Value> HRESULT CBaseControlWindow::GetConnected(T* pValue, Value value)
{
    // The pointer is checked before the lock. On any failure *pValue is left as it was.
    CheckPointer(pValue, E_POINTER);
    return Connected([&] {
        *pValue = value();
        return S_OK;
    });
}

HRESULT CBaseControlWindow::PutFlag(long value, BOOL& flag)
{
    return Connected([&] {
        // Checked inside Connected, so an unconnected filter reports VFW_E_NOT_CONNECTED even for
        // a bad value. Only the flag is stored here.
        if (!IsOABool(value))
            return E_INVALIDARG;
        flag = value == OATRUE;
        return S_OK;
    });
}

template <class Edit> HRESULT CBaseControlWindow::EditPosition(Edit edit)
{
    return Connected([&] {
        RECT rc = WindowPosition();
        edit(rc);
        return MoveTo(rc);
    });
}

STDMETHODIMP CBaseControlWindow::put_Caption(BSTR strCaption)
{
    // A null BSTR is refused, not taken as an empty caption.
    CheckPointer(strCaption, E_POINTER);
    return Connected([&] {
        SetWindowTextW(m_hwnd, strCaption);
        return S_OK;
    });
}

STDMETHODIMP CBaseControlWindow::get_Caption(BSTR* pstrCaption)
{
    CheckPointer(pstrCaption, E_POINTER);
    *pstrCaption = nullptr;
    return Connected([&] {
        WCHAR text[256] = {};
        // Longer captions come back cut to fit the 256-character buffer.
        GetWindowTextW(m_hwnd, text, 256);
        *pstrCaption = SysAllocString(text);
        return *pstrCaption ? S_OK : E_OUTOFMEMORY;
    });
}

STDMETHODIMP CBaseControlWindow::put_WindowStyle(long WindowStyle)
{
    return Connected([&] {
        // These bits are rejected outright rather than masked.
        const DWORD refused = WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE | WS_HSCROLL | WS_VSCROLL;
        DWORD style = static_cast<DWORD>(WindowStyle);
        if (style & refused)
            return E_INVALIDARG;
        // Visibility is put_Visible's business, and an owned window stays a child.
        const DWORD current = static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE));
        // Example: a caller passes WS_OVERLAPPEDWINDOW without WS_VISIBLE while the window is
        // visible, and WS_VISIBLE is kept.
        style = (style & ~WS_VISIBLE) | (current & WS_VISIBLE);
        if (m_hwndOwner)
            style = (style & ~WS_POPUP) | WS_CHILD;
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
        // SWP_FRAMECHANGED makes the window recompute its frame for the new style.
        SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        return S_OK;
    });
}

STDMETHODIMP CBaseControlWindow::get_WindowStyle(long* WindowStyle)
{
    return GetConnected(WindowStyle, [&] { return static_cast<long>(GetWindowLongPtrW(m_hwnd, GWL_STYLE)); });
}

STDMETHODIMP CBaseControlWindow::put_WindowStyleEx(long WindowStyleEx)
{
    return Connected([&] {
        const DWORD style = static_cast<DWORD>(WindowStyleEx);
        // Every bit is accepted here; only WS_EX_TOPMOST gets extra handling.
        SetWindowLongPtrW(m_hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(style));
        // Topmost is a place in the z-order, which the style bit alone does not move.
        SetWindowPos(m_hwnd, (style & WS_EX_TOPMOST) ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        return S_OK;
    });
}

STDMETHODIMP CBaseControlWindow::get_WindowStyleEx(long* WindowStyleEx)
{
    return GetConnected(WindowStyleEx, [&] { return static_cast<long>(GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE)); });
}

STDMETHODIMP CBaseControlWindow::put_AutoShow(long AutoShow)
{
    return PutFlag(AutoShow, m_bAutoShow);
}

STDMETHODIMP CBaseControlWindow::get_AutoShow(long* AutoShow)
{
    return GetConnected(AutoShow, [&] { return m_bAutoShow ? OATRUE : OAFALSE; });
}

STDMETHODIMP CBaseControlWindow::put_WindowState(long WindowState)
{
    return Connected([&] {
        // The value goes straight to ShowWindow as an SW_ command, without validation.
        ShowWindow(m_hwnd, static_cast<int>(WindowState));
        return S_OK;
    });
}

STDMETHODIMP CBaseControlWindow::get_WindowState(long* WindowState)
{
    return GetConnected(WindowState, [&]() -> long {
        // Order matters: a hidden window reports SW_HIDE even when minimized or maximized.
        if (!IsWindowVisible(m_hwnd))
            return SW_HIDE;
        if (IsIconic(m_hwnd))
            return SW_MINIMIZE;
        if (IsZoomed(m_hwnd))
            return SW_MAXIMIZE;
        return SW_SHOW;
    });
}

STDMETHODIMP CBaseControlWindow::put_BackgroundPalette(long BackgroundPalette)
{
    return PutFlag(BackgroundPalette, m_bBackgroundPalette);
}

STDMETHODIMP CBaseControlWindow::get_BackgroundPalette(long* pBackgroundPalette)
{
    return GetConnected(pBackgroundPalette, [&] { return m_bBackgroundPalette ? OATRUE : OAFALSE; });
}

STDMETHODIMP CBaseControlWindow::put_Visible(long Visible)
{
    return Connected([&] {
        if (!IsOABool(Visible))
            return E_INVALIDARG;
        // SW_SHOWNORMAL also restores a minimized or maximized window.
        ShowWindow(m_hwnd, Visible == OATRUE ? SW_SHOWNORMAL : SW_HIDE);
        return S_OK;
    });
}

STDMETHODIMP CBaseControlWindow::get_Visible(long* pVisible)
{
    return GetConnected(pVisible, [&] { return IsWindowVisible(m_hwnd) ? OATRUE : OAFALSE; });
}

RECT CBaseControlWindow::WindowPosition()
{
    RECT rc = {};
    GetWindowRect(m_hwnd, &rc);
    // GetWindowRect gives screen coordinates. A child's rectangle is mapped into its parent's
    // client coordinates (the RECT read as two POINTs), the space SetWindowPos takes, so a value
    // read can be written back unchanged.
    if (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(HWND_DESKTOP, GetParent(m_hwnd), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

HRESULT CBaseControlWindow::MoveTo(const RECT& rc)
{
    // A zero size passes; a negative one leaves the window untouched. Example: put_Width(-5) sets
    // right to left - 5, so E_INVALIDARG.
    if (Width(rc) < 0 || Height(rc) < 0)
        return E_INVALIDARG;
    SetWindowPos(m_hwnd, nullptr, rc.left, rc.top, Width(rc), Height(rc), SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_Left(long Left)
{
    // Through MoveLeft the width is kept. put_Width below keeps the left edge instead.
    return EditPosition([&](RECT& rc) { MoveLeft(rc, Left); });
}

STDMETHODIMP CBaseControlWindow::get_Left(long* pLeft)
{
    return GetConnected(pLeft, [&] { return WindowPosition().left; });
}

STDMETHODIMP CBaseControlWindow::put_Width(long WidthValue)
{
    return EditPosition([&](RECT& rc) { rc.right = rc.left + WidthValue; });
}

STDMETHODIMP CBaseControlWindow::get_Width(long* pWidth)
{
    return GetConnected(pWidth, [&] { return Width(WindowPosition()); });
}

STDMETHODIMP CBaseControlWindow::put_Top(long Top)
{
    return EditPosition([&](RECT& rc) { MoveTop(rc, Top); });
}

STDMETHODIMP CBaseControlWindow::get_Top(long* pTop)
{
    return GetConnected(pTop, [&] { return WindowPosition().top; });
}

STDMETHODIMP CBaseControlWindow::put_Height(long HeightValue)
{
    return EditPosition([&](RECT& rc) { rc.bottom = rc.top + HeightValue; });
}

STDMETHODIMP CBaseControlWindow::get_Height(long* pHeight)
{
    return GetConnected(pHeight, [&] { return Height(WindowPosition()); });
}

STDMETHODIMP CBaseControlWindow::put_Owner(OAHWND Owner)
{
    return Connected([&] {
        const HWND owner = reinterpret_cast<HWND>(Owner);
        // A handle that is not a window is refused before anything changes; a null owner is
        // allowed and turns the window back into a popup.
        if (owner && !IsWindow(owner))
            return E_INVALIDARG;
        // Stored first: put_WindowStyle reads it to keep an owned window a child.
        m_hwndOwner = owner;
        // The style changes before the parent does, as SetParent expects of a window becoming a child.
        DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE));
        style = owner ? ((style & ~WS_POPUP) | WS_CHILD | WS_CLIPSIBLINGS) : ((style & ~WS_CHILD) | WS_POPUP);
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
        SetParent(m_hwnd, owner);
        SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        return S_OK;
    });
}

STDMETHODIMP CBaseControlWindow::get_Owner(OAHWND* Owner)
{
    return GetConnected(Owner, [&] { return reinterpret_cast<OAHWND>(m_hwndOwner); });
}

STDMETHODIMP CBaseControlWindow::put_MessageDrain(OAHWND Drain)
{
    return Connected([&] {
        // Not validated; any value is stored, and null stops PossiblyEatMessage from forwarding.
        m_hwndDrain = reinterpret_cast<HWND>(Drain);
        return S_OK;
    });
}

STDMETHODIMP CBaseControlWindow::get_MessageDrain(OAHWND* Drain)
{
    return GetConnected(Drain, [&] { return reinterpret_cast<OAHWND>(m_hwndDrain); });
}

STDMETHODIMP CBaseControlWindow::get_BorderColor(long* Color)
{
    return GetConnected(Color, [&] { return static_cast<long>(m_BorderColour); });
}

STDMETHODIMP CBaseControlWindow::put_BorderColor(long Color)
{
    return Connected([&] {
        // Only stored; nothing is repainted here.
        m_BorderColour = static_cast<COLORREF>(Color);
        return S_OK;
    });
}

STDMETHODIMP CBaseControlWindow::get_FullScreenMode(long*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBaseControlWindow::put_FullScreenMode(long)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBaseControlWindow::SetWindowForeground(long Focus)
{
    return Connected([&] {
        if (!IsOABool(Focus))
            return E_INVALIDARG;
        // A bool goes to DoSetWindowForeground, taken from OATRUE or OAFALSE.
        DoSetWindowForeground(Focus == OATRUE);
        return S_OK;
    });
}

STDMETHODIMP CBaseControlWindow::NotifyOwnerMessage(OAHWND, long uMsg, LONG_PTR wParam, LONG_PTR lParam)
{
    // The owner handle argument is ignored. The window handle is copied under the lock so the send
    // can run after the lock is released.
    HWND hwnd = nullptr;
    {
        CAutoLock lock(m_pInterfaceLock);
        HRESULT hr = CheckConnected();
        if (FAILED(hr))
            return hr;
        hwnd = m_hwnd;
    }
    // Sent without the lock: the window's handlers may need it, and its thread may be the
    // caller's own.
    if (IsOwnerMessage(static_cast<UINT>(uMsg)))
        SendMessageW(hwnd, static_cast<UINT>(uMsg), static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::SetWindowPosition(long Left, long Top, long WidthValue, long HeightValue)
{
    // Width and height become right and bottom. Example: 10, 20, 300, 200 gives the rectangle 10,
    // 20, 310, 220.
    return Connected([&] { return MoveTo({Left, Top, Left + WidthValue, Top + HeightValue}); });
}

STDMETHODIMP CBaseControlWindow::GetWindowPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight)
{
    // All four pointers are checked before the lock is taken; none is written on failure.
    if (AnyNull(pLeft, pTop, pWidth, pHeight))
        return E_POINTER;
    return Connected([&] { return SplitRect(WindowPosition(), pLeft, pTop, pWidth, pHeight); });
}

STDMETHODIMP CBaseControlWindow::GetMinIdealImageSize(long* pWidth, long* pHeight)
{
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    return Connected([&] {
        // Refused while the filter is stopped. The size comes from GetDefaultRect, not from the
        // window.
        if (m_pFilter && m_pFilter->IsStopped())
            return VFW_E_WRONG_STATE;
        const RECT rc = GetDefaultRect();
        *pWidth = Width(rc);
        *pHeight = Height(rc);
        return S_OK;
    });
}

STDMETHODIMP CBaseControlWindow::GetMaxIdealImageSize(long* pWidth, long* pHeight)
{
    // The same size as the minimum: this class knows one ideal size only.
    return GetMinIdealImageSize(pWidth, pHeight);
}

STDMETHODIMP CBaseControlWindow::GetRestorePosition(long* pLeft, long* pTop, long* pWidth, long* pHeight)
{
    if (AnyNull(pLeft, pTop, pWidth, pHeight))
        return E_POINTER;
    return Connected([&] {
        WINDOWPLACEMENT place = {};
        place.length = sizeof(place);
        if (!GetWindowPlacement(m_hwnd, &place))
            return E_FAIL;
        // rcNormalPosition is the restored placement, not the current rectangle.
        return SplitRect(place.rcNormalPosition, pLeft, pTop, pWidth, pHeight);
    });
}

STDMETHODIMP CBaseControlWindow::HideCursor(long HideCursorValue)
{
    // Only records the flag.
    return PutFlag(HideCursorValue, m_bCursorHidden);
}

STDMETHODIMP CBaseControlWindow::IsCursorHidden(long* CursorHiddenValue)
{
    return GetConnected(CursorHiddenValue, [&] { return m_bCursorHidden ? OATRUE : OAFALSE; });
}

// ---- CBaseControlVideo

CBaseControlVideo::CBaseControlVideo(CBaseFilter* pFilter, CCritSec* pInterfaceLock, LPCTSTR pName, LPUNKNOWN pUnk,
                                     HRESULT*)
    : CBaseBasicVideo(pName, pUnk), m_pFilter(pFilter), m_pInterfaceLock(pInterfaceLock), m_pPin(nullptr)
{
}

HRESULT CBaseControlVideo::CheckConnected(VIDEOINFOHEADER** ppFormat)
{
    *ppFormat = nullptr;
    if (!m_pPin || !m_pPin->IsConnected())
        return VFW_E_NOT_CONNECTED;
    *ppFormat = GetVideoFormat();
    // A connected pin without a format also counts as not connected.
    return *ppFormat ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseControlVideo::CheckSourceRect(const RECT* pSourceRect)
{
    CheckPointer(pSourceRect, E_POINTER);
    const VIDEOINFOHEADER* format = GetVideoFormat();
    if (!format)
        return VFW_E_NOT_CONNECTED;
    const LONG width = format->bmiHeader.biWidth;
    // The absolute value because a top-down bitmap has a negative biHeight.
    const LONG height = std::labs(format->bmiHeader.biHeight);
    const RECT& rc = *pSourceRect;
    // The source must lie inside the image with a positive size. Example: for 640 x 480,
    // 0,0,640,480 passes and a right of 641 fails.
    if (rc.left < 0 || rc.top < 0 || rc.right > width || rc.bottom > height || Width(rc) <= 0 || Height(rc) <= 0)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CBaseControlVideo::CheckTargetRect(const RECT* pTargetRect)
{
    CheckPointer(pTargetRect, E_POINTER);
    // The target has no upper bound; only a positive size is required.
    if (Width(*pTargetRect) <= 0 || Height(*pTargetRect) <= 0)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CBaseControlVideo::GetRect(Rect which, RECT* pRect)
{
    return which == Rect::Source ? GetSourceRect(pRect) : GetTargetRect(pRect);
}

HRESULT CBaseControlVideo::ChangeRect(Rect which, const RECT& rc)
{
    HRESULT hr = which == Rect::Source ? CheckSourceRect(&rc) : CheckTargetRect(&rc);
    if (FAILED(hr))
        return hr;
    // A copy, because the setters take a non-const pointer.
    RECT copy = rc;
    hr = which == Rect::Source ? SetSourceRect(&copy) : SetTargetRect(&copy);
    if (FAILED(hr))
        return hr;
    // Runs only after the new rectangle was accepted and stored.
    return OnUpdateRectangles();
}

HRESULT CBaseControlVideo::OnVideoSizeChange()
{
    const VIDEOINFOHEADER* format = GetVideoFormat();
    if (!format || !m_pFilter)
        return VFW_E_NOT_CONNECTED;
    const LONG width = format->bmiHeader.biWidth;
    const LONG height = std::labs(format->bmiHeader.biHeight);
    // MAKELPARAM keeps 16 bits of each value. Example: 1920 x 1080 puts 1920 in the low word and
    // 1080 in the high word.
    return m_pFilter->NotifyEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(width, height), 0);
}

template <class Body> HRESULT CBaseControlVideo::Connected(Body body)
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    // The body gets the format by reference; it is valid only while the lock is held.
    return body(*format);
}

template <class T, class Value> HRESULT CBaseControlVideo::GetConnected(T* pValue, Value value)
{
    CheckPointer(pValue, E_POINTER);
    return Connected([&](const VIDEOINFOHEADER& format) {
        *pValue = value(format);
        return S_OK;
    });
}

template <class Edit> HRESULT CBaseControlVideo::EditRect(Rect which, Edit edit)
{
    return Connected([&](const VIDEOINFOHEADER&) {
        RECT rc = {};
        // GetRect's result is not checked, so an edit starts from the zeroed rc if the read fails.
        // ChangeRect then validates the edited rectangle.
        GetRect(which, &rc);
        edit(rc);
        return ChangeRect(which, rc);
    });
}

HRESULT CBaseControlVideo::SetPosition(Rect which, long Left, long Top, long WidthValue, long HeightValue)
{
    return Connected([&](const VIDEOINFOHEADER&) {
        return ChangeRect(which, {Left, Top, Left + WidthValue, Top + HeightValue});
    });
}

HRESULT CBaseControlVideo::GetPosition(Rect which, long* pLeft, long* pTop, long* pWidth, long* pHeight)
{
    if (AnyNull(pLeft, pTop, pWidth, pHeight))
        return E_POINTER;
    return Connected([&](const VIDEOINFOHEADER&) {
        RECT rc = {};
        HRESULT hr = GetRect(which, &rc);
        if (FAILED(hr))
            return hr;
        return SplitRect(rc, pLeft, pTop, pWidth, pHeight);
    });
}

HRESULT CBaseControlVideo::GetPositionPart(Rect which, int part, long* pValue)
{
    // The other three numbers are read and dropped; the interface's own Get...Position answers.
    long values[4] = {};
    long* parts[4] = {&values[0], &values[1], &values[2], &values[3]};
    // The index follows the order left, top, width, height. Example: get_SourceWidth passes 2, so
    // only the width lands in pValue.
    parts[part] = pValue;
    // Goes through the public getter, which takes the lock and checks the connection itself.
    return which == Rect::Source ? GetSourcePosition(parts[0], parts[1], parts[2], parts[3])
                                 : GetDestinationPosition(parts[0], parts[1], parts[2], parts[3]);
}

HRESULT CBaseControlVideo::SetDefaultPosition(Rect which)
{
    return Connected([&](const VIDEOINFOHEADER&) {
        // Only a successful reset reaches OnUpdateRectangles.
        HRESULT hr = which == Rect::Source ? SetDefaultSourceRect() : SetDefaultTargetRect();
        if (FAILED(hr))
            return hr;
        return OnUpdateRectangles();
    });
}

HRESULT CBaseControlVideo::IsUsingDefault(Rect which)
{
    return Connected([&](const VIDEOINFOHEADER&) {
        return which == Rect::Source ? IsDefaultSourceRect() : IsDefaultTargetRect();
    });
}

STDMETHODIMP CBaseControlVideo::get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame)
{
    return GetConnected(pAvgTimePerFrame, [](const VIDEOINFOHEADER& format) {
        // AvgTimePerFrame is in 100-ns units. Example: 333667 gives 0.0333667 seconds.
        return static_cast<REFTIME>(format.AvgTimePerFrame) / 10000000.0;
    });
}

STDMETHODIMP CBaseControlVideo::get_BitRate(long* pBitRate)
{
    return GetConnected(pBitRate, [](const VIDEOINFOHEADER& format) { return static_cast<long>(format.dwBitRate); });
}

STDMETHODIMP CBaseControlVideo::get_BitErrorRate(long* pBitErrorRate)
{
    return GetConnected(pBitErrorRate,
                        [](const VIDEOINFOHEADER& format) { return static_cast<long>(format.dwBitErrorRate); });
}

STDMETHODIMP CBaseControlVideo::get_VideoWidth(long* pVideoWidth)
{
    // Both sizes are read through GetVideoSize, and the unwanted one is dropped.
    long height = 0;
    return GetVideoSize(pVideoWidth, &height);
}

STDMETHODIMP CBaseControlVideo::get_VideoHeight(long* pVideoHeight)
{
    long width = 0;
    return GetVideoSize(&width, pVideoHeight);
}

STDMETHODIMP CBaseControlVideo::put_SourceLeft(long SourceLeft)
{
    return EditRect(Rect::Source, [&](RECT& rc) { MoveLeft(rc, SourceLeft); });
}

STDMETHODIMP CBaseControlVideo::get_SourceLeft(long* pSourceLeft)
{
    return GetPositionPart(Rect::Source, 0, pSourceLeft);
}

STDMETHODIMP CBaseControlVideo::put_SourceWidth(long SourceWidth)
{
    return EditRect(Rect::Source, [&](RECT& rc) { rc.right = rc.left + SourceWidth; });
}

STDMETHODIMP CBaseControlVideo::get_SourceWidth(long* pSourceWidth)
{
    return GetPositionPart(Rect::Source, 2, pSourceWidth);
}

STDMETHODIMP CBaseControlVideo::put_SourceTop(long SourceTop)
{
    return EditRect(Rect::Source, [&](RECT& rc) { MoveTop(rc, SourceTop); });
}

STDMETHODIMP CBaseControlVideo::get_SourceTop(long* pSourceTop)
{
    return GetPositionPart(Rect::Source, 1, pSourceTop);
}

STDMETHODIMP CBaseControlVideo::put_SourceHeight(long SourceHeight)
{
    return EditRect(Rect::Source, [&](RECT& rc) { rc.bottom = rc.top + SourceHeight; });
}

STDMETHODIMP CBaseControlVideo::get_SourceHeight(long* pSourceHeight)
{
    return GetPositionPart(Rect::Source, 3, pSourceHeight);
}

STDMETHODIMP CBaseControlVideo::put_DestinationLeft(long DestinationLeft)
{
    return EditRect(Rect::Target, [&](RECT& rc) { MoveLeft(rc, DestinationLeft); });
}

STDMETHODIMP CBaseControlVideo::get_DestinationLeft(long* pDestinationLeft)
{
    return GetPositionPart(Rect::Target, 0, pDestinationLeft);
}

STDMETHODIMP CBaseControlVideo::put_DestinationWidth(long DestinationWidth)
{
    return EditRect(Rect::Target, [&](RECT& rc) { rc.right = rc.left + DestinationWidth; });
}

STDMETHODIMP CBaseControlVideo::get_DestinationWidth(long* pDestinationWidth)
{
    return GetPositionPart(Rect::Target, 2, pDestinationWidth);
}

STDMETHODIMP CBaseControlVideo::put_DestinationTop(long DestinationTop)
{
    return EditRect(Rect::Target, [&](RECT& rc) { MoveTop(rc, DestinationTop); });
}

STDMETHODIMP CBaseControlVideo::get_DestinationTop(long* pDestinationTop)
{
    return GetPositionPart(Rect::Target, 1, pDestinationTop);
}

STDMETHODIMP CBaseControlVideo::put_DestinationHeight(long DestinationHeight)
{
    return EditRect(Rect::Target, [&](RECT& rc) { rc.bottom = rc.top + DestinationHeight; });
}

STDMETHODIMP CBaseControlVideo::get_DestinationHeight(long* pDestinationHeight)
{
    return GetPositionPart(Rect::Target, 3, pDestinationHeight);
}

STDMETHODIMP CBaseControlVideo::SetSourcePosition(long Left, long Top, long WidthValue, long HeightValue)
{
    return SetPosition(Rect::Source, Left, Top, WidthValue, HeightValue);
}

STDMETHODIMP CBaseControlVideo::GetSourcePosition(long* pLeft, long* pTop, long* pWidth, long* pHeight)
{
    return GetPosition(Rect::Source, pLeft, pTop, pWidth, pHeight);
}

STDMETHODIMP CBaseControlVideo::SetDefaultSourcePosition()
{
    return SetDefaultPosition(Rect::Source);
}

STDMETHODIMP CBaseControlVideo::SetDestinationPosition(long Left, long Top, long WidthValue, long HeightValue)
{
    return SetPosition(Rect::Target, Left, Top, WidthValue, HeightValue);
}

STDMETHODIMP CBaseControlVideo::GetDestinationPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight)
{
    return GetPosition(Rect::Target, pLeft, pTop, pWidth, pHeight);
}

STDMETHODIMP CBaseControlVideo::SetDefaultDestinationPosition()
{
    return SetDefaultPosition(Rect::Target);
}

STDMETHODIMP CBaseControlVideo::GetVideoSize(long* pWidth, long* pHeight)
{
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    // The height is made positive for the same top-down reason as in CheckSourceRect.
    return Connected([&](const VIDEOINFOHEADER& format) {
        *pWidth = format.bmiHeader.biWidth;
        *pHeight = std::labs(format.bmiHeader.biHeight);
        return S_OK;
    });
}

STDMETHODIMP CBaseControlVideo::GetVideoPaletteEntries(long, long, long* pRetrieved, long*)
{
    CheckPointer(pRetrieved, E_POINTER);
    *pRetrieved = 0;
    // Always VFW_E_NO_PALETTE_AVAILABLE once connected, with *pRetrieved left at zero.
    return Connected([](const VIDEOINFOHEADER&) { return VFW_E_NO_PALETTE_AVAILABLE; });
}

STDMETHODIMP CBaseControlVideo::GetCurrentImage(long* pBufferSize, long* pDIBImage)
{
    CheckPointer(pBufferSize, E_POINTER);
    // Only the size pointer is checked here; pDIBImage goes to GetStaticImage as it came.
    return Connected([&](const VIDEOINFOHEADER&) { return GetStaticImage(pBufferSize, pDIBImage); });
}

STDMETHODIMP CBaseControlVideo::IsUsingDefaultSource()
{
    return IsUsingDefault(Rect::Source);
}

STDMETHODIMP CBaseControlVideo::IsUsingDefaultDestination()
{
    return IsUsingDefault(Rect::Target);
}

STDMETHODIMP CBaseControlVideo::GetPreferredAspectRatio(long* plAspectX, long* plAspectY)
{
    // The ratio is the video size itself, not reduced. Example: 640 x 480 answers 640 and 480, not
    // 4 and 3.
    return GetVideoSize(plAspectX, plAspectY);
}
