#include "DsControl.h"

#include <cstdlib>
#include <cwchar>

namespace {

// The IDispatch of both control objects: no type library is shipped, so there is nothing to
// describe and no name to look up.
HRESULT NoTypeInfoCount(UINT* pctinfo)
{
    CheckPointer(pctinfo, E_POINTER);
    *pctinfo = 0;
    return S_OK;
}

HRESULT NoTypeInfo(ITypeInfo** pptinfo)
{
    CheckPointer(pptinfo, E_POINTER);
    *pptinfo = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT NoIDsOfNames(REFIID riid, UINT cNames, DISPID* rgdispid)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    CheckPointer(rgdispid, E_POINTER);
    for (UINT i = 0; i < cNames; i++)
        rgdispid[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT NoInvoke(REFIID riid)
{
    return riid != IID_NULL ? DISP_E_UNKNOWNINTERFACE : DISP_E_MEMBERNOTFOUND;
}

bool IsOABool(long value)
{
    return value == OATRUE || value == OAFALSE;
}

LONG Width(const RECT& rc)
{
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
    if (uMsg >= WM_KEYFIRST && uMsg <= WM_KEYLAST)
        return true;
    if (uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST)
        return true;
    return uMsg == WM_MOUSEACTIVATE;
}

} // namespace

// ---- CBaseVideoWindow

CBaseVideoWindow::CBaseVideoWindow(LPCTSTR pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk) {}

STDMETHODIMP CBaseVideoWindow::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IVideoWindow || riid == IID_IDispatch)
        return GetInterface(static_cast<IVideoWindow*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseVideoWindow::GetTypeInfoCount(UINT* pctinfo)
{
    return NoTypeInfoCount(pctinfo);
}

STDMETHODIMP CBaseVideoWindow::GetTypeInfo(UINT, LCID, ITypeInfo** pptinfo)
{
    return NoTypeInfo(pptinfo);
}

STDMETHODIMP CBaseVideoWindow::GetIDsOfNames(REFIID riid, LPOLESTR*, UINT cNames, LCID, DISPID* rgdispid)
{
    return NoIDsOfNames(riid, cNames, rgdispid);
}

STDMETHODIMP CBaseVideoWindow::Invoke(DISPID, REFIID riid, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return NoInvoke(riid);
}

// ---- CBaseBasicVideo

CBaseBasicVideo::CBaseBasicVideo(LPCTSTR pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk) {}

STDMETHODIMP CBaseBasicVideo::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2 || riid == IID_IDispatch)
        return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseBasicVideo::GetTypeInfoCount(UINT* pctinfo)
{
    return NoTypeInfoCount(pctinfo);
}

STDMETHODIMP CBaseBasicVideo::GetTypeInfo(UINT, LCID, ITypeInfo** pptinfo)
{
    return NoTypeInfo(pptinfo);
}

STDMETHODIMP CBaseBasicVideo::GetIDsOfNames(REFIID riid, LPOLESTR*, UINT cNames, LCID, DISPID* rgdispid)
{
    return NoIDsOfNames(riid, cNames, rgdispid);
}

STDMETHODIMP CBaseBasicVideo::Invoke(DISPID, REFIID riid, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return NoInvoke(riid);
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
    if (!m_pPin || !m_pPin->IsConnected() || !m_hwnd)
        return VFW_E_NOT_CONNECTED;
    return S_OK;
}

BOOL CBaseControlWindow::PossiblyEatMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    const HWND drain = m_hwndDrain;
    if (!drain || !IsDrainMessage(uMsg))
        return FALSE;
    // Posted: the drain's thread may be waiting for ours.
    PostMessageW(drain, uMsg, wParam, lParam);
    return TRUE;
}

STDMETHODIMP CBaseControlWindow::put_Caption(BSTR strCaption)
{
    CheckPointer(strCaption, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    SetWindowTextW(m_hwnd, strCaption);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_Caption(BSTR* pstrCaption)
{
    CheckPointer(pstrCaption, E_POINTER);
    *pstrCaption = nullptr;
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    WCHAR text[256] = {};
    GetWindowTextW(m_hwnd, text, 256);
    *pstrCaption = SysAllocString(text);
    return *pstrCaption ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseControlWindow::put_WindowStyle(long WindowStyle)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    const DWORD refused = WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE | WS_HSCROLL | WS_VSCROLL;
    DWORD style = static_cast<DWORD>(WindowStyle);
    if (style & refused)
        return E_INVALIDARG;
    // Visibility is put_Visible's business, and an owned window stays a child.
    const DWORD current = static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE));
    style = (style & ~WS_VISIBLE) | (current & WS_VISIBLE);
    if (m_hwndOwner)
        style = (style & ~WS_POPUP) | WS_CHILD;
    SetWindowLongPtrW(m_hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
    SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_WindowStyle(long* WindowStyle)
{
    CheckPointer(WindowStyle, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *WindowStyle = static_cast<long>(GetWindowLongPtrW(m_hwnd, GWL_STYLE));
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_WindowStyleEx(long WindowStyleEx)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    const DWORD style = static_cast<DWORD>(WindowStyleEx);
    SetWindowLongPtrW(m_hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(style));
    // Topmost is a place in the z-order, which the style bit alone does not move.
    SetWindowPos(m_hwnd, (style & WS_EX_TOPMOST) ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_WindowStyleEx(long* WindowStyleEx)
{
    CheckPointer(WindowStyleEx, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *WindowStyleEx = static_cast<long>(GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE));
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_AutoShow(long AutoShow)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    if (!IsOABool(AutoShow))
        return E_INVALIDARG;
    m_bAutoShow = AutoShow == OATRUE;
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_AutoShow(long* AutoShow)
{
    CheckPointer(AutoShow, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *AutoShow = m_bAutoShow ? OATRUE : OAFALSE;
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_WindowState(long WindowState)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    ShowWindow(m_hwnd, static_cast<int>(WindowState));
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_WindowState(long* WindowState)
{
    CheckPointer(WindowState, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    if (!IsWindowVisible(m_hwnd))
        *WindowState = SW_HIDE;
    else if (IsIconic(m_hwnd))
        *WindowState = SW_MINIMIZE;
    else if (IsZoomed(m_hwnd))
        *WindowState = SW_MAXIMIZE;
    else
        *WindowState = SW_SHOW;
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_BackgroundPalette(long BackgroundPalette)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    if (!IsOABool(BackgroundPalette))
        return E_INVALIDARG;
    m_bBackgroundPalette = BackgroundPalette == OATRUE;
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_BackgroundPalette(long* pBackgroundPalette)
{
    CheckPointer(pBackgroundPalette, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *pBackgroundPalette = m_bBackgroundPalette ? OATRUE : OAFALSE;
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_Visible(long Visible)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    if (!IsOABool(Visible))
        return E_INVALIDARG;
    ShowWindow(m_hwnd, Visible == OATRUE ? SW_SHOWNORMAL : SW_HIDE);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_Visible(long* pVisible)
{
    CheckPointer(pVisible, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *pVisible = IsWindowVisible(m_hwnd) ? OATRUE : OAFALSE;
    return S_OK;
}

RECT CBaseControlWindow::WindowPosition()
{
    RECT rc = {};
    GetWindowRect(m_hwnd, &rc);
    if (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(HWND_DESKTOP, GetParent(m_hwnd), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

HRESULT CBaseControlWindow::MoveTo(const RECT& rc)
{
    if (Width(rc) < 0 || Height(rc) < 0)
        return E_INVALIDARG;
    SetWindowPos(m_hwnd, nullptr, rc.left, rc.top, Width(rc), Height(rc), SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_Left(long Left)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    RECT rc = WindowPosition();
    const LONG width = Width(rc);
    rc.left = Left;
    rc.right = Left + width;
    return MoveTo(rc);
}

STDMETHODIMP CBaseControlWindow::get_Left(long* pLeft)
{
    CheckPointer(pLeft, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *pLeft = WindowPosition().left;
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_Width(long WidthValue)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    RECT rc = WindowPosition();
    rc.right = rc.left + WidthValue;
    return MoveTo(rc);
}

STDMETHODIMP CBaseControlWindow::get_Width(long* pWidth)
{
    CheckPointer(pWidth, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *pWidth = Width(WindowPosition());
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_Top(long Top)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    RECT rc = WindowPosition();
    const LONG height = Height(rc);
    rc.top = Top;
    rc.bottom = Top + height;
    return MoveTo(rc);
}

STDMETHODIMP CBaseControlWindow::get_Top(long* pTop)
{
    CheckPointer(pTop, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *pTop = WindowPosition().top;
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_Height(long HeightValue)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    RECT rc = WindowPosition();
    rc.bottom = rc.top + HeightValue;
    return MoveTo(rc);
}

STDMETHODIMP CBaseControlWindow::get_Height(long* pHeight)
{
    CheckPointer(pHeight, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *pHeight = Height(WindowPosition());
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_Owner(OAHWND Owner)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    const HWND owner = reinterpret_cast<HWND>(Owner);
    if (owner && !IsWindow(owner))
        return E_INVALIDARG;
    m_hwndOwner = owner;
    // The style changes before the parent does, as SetParent expects of a window becoming a child.
    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE));
    style = owner ? ((style & ~WS_POPUP) | WS_CHILD | WS_CLIPSIBLINGS) : ((style & ~WS_CHILD) | WS_POPUP);
    SetWindowLongPtrW(m_hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
    SetParent(m_hwnd, owner);
    SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_Owner(OAHWND* Owner)
{
    CheckPointer(Owner, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *Owner = reinterpret_cast<OAHWND>(m_hwndOwner);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_MessageDrain(OAHWND Drain)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    m_hwndDrain = reinterpret_cast<HWND>(Drain);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_MessageDrain(OAHWND* Drain)
{
    CheckPointer(Drain, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *Drain = reinterpret_cast<OAHWND>(m_hwndDrain);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::get_BorderColor(long* Color)
{
    CheckPointer(Color, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *Color = static_cast<long>(m_BorderColour);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::put_BorderColor(long Color)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    m_BorderColour = static_cast<COLORREF>(Color);
    return S_OK;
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
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    if (!IsOABool(Focus))
        return E_INVALIDARG;
    DoSetWindowForeground(Focus == OATRUE);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::NotifyOwnerMessage(OAHWND, long uMsg, LONG_PTR wParam, LONG_PTR lParam)
{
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
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    RECT rc = {Left, Top, Left + WidthValue, Top + HeightValue};
    return MoveTo(rc);
}

STDMETHODIMP CBaseControlWindow::GetWindowPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight)
{
    CheckPointer(pLeft, E_POINTER);
    CheckPointer(pTop, E_POINTER);
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    const RECT rc = WindowPosition();
    *pLeft = rc.left;
    *pTop = rc.top;
    *pWidth = Width(rc);
    *pHeight = Height(rc);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::GetMinIdealImageSize(long* pWidth, long* pHeight)
{
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    if (m_pFilter && m_pFilter->IsStopped())
        return VFW_E_WRONG_STATE;
    const RECT rc = GetDefaultRect();
    *pWidth = Width(rc);
    *pHeight = Height(rc);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::GetMaxIdealImageSize(long* pWidth, long* pHeight)
{
    return GetMinIdealImageSize(pWidth, pHeight);
}

STDMETHODIMP CBaseControlWindow::GetRestorePosition(long* pLeft, long* pTop, long* pWidth, long* pHeight)
{
    CheckPointer(pLeft, E_POINTER);
    CheckPointer(pTop, E_POINTER);
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    WINDOWPLACEMENT place = {};
    place.length = sizeof(place);
    if (!GetWindowPlacement(m_hwnd, &place))
        return E_FAIL;
    const RECT& rc = place.rcNormalPosition;
    *pLeft = rc.left;
    *pTop = rc.top;
    *pWidth = Width(rc);
    *pHeight = Height(rc);
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::HideCursor(long HideCursorValue)
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    if (!IsOABool(HideCursorValue))
        return E_INVALIDARG;
    m_bCursorHidden = HideCursorValue == OATRUE;
    return S_OK;
}

STDMETHODIMP CBaseControlWindow::IsCursorHidden(long* CursorHiddenValue)
{
    CheckPointer(CursorHiddenValue, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *CursorHiddenValue = m_bCursorHidden ? OATRUE : OAFALSE;
    return S_OK;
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
    return *ppFormat ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseControlVideo::CheckSourceRect(const RECT* pSourceRect)
{
    CheckPointer(pSourceRect, E_POINTER);
    const VIDEOINFOHEADER* format = GetVideoFormat();
    if (!format)
        return VFW_E_NOT_CONNECTED;
    const LONG width = format->bmiHeader.biWidth;
    const LONG height = std::labs(format->bmiHeader.biHeight);
    const RECT& rc = *pSourceRect;
    if (rc.left < 0 || rc.top < 0 || rc.right > width || rc.bottom > height || Width(rc) <= 0 || Height(rc) <= 0)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CBaseControlVideo::CheckTargetRect(const RECT* pTargetRect)
{
    CheckPointer(pTargetRect, E_POINTER);
    if (Width(*pTargetRect) <= 0 || Height(*pTargetRect) <= 0)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CBaseControlVideo::ChangeSource(const RECT& rc)
{
    HRESULT hr = CheckSourceRect(&rc);
    if (FAILED(hr))
        return hr;
    RECT copy = rc;
    hr = SetSourceRect(&copy);
    if (FAILED(hr))
        return hr;
    return OnUpdateRectangles();
}

HRESULT CBaseControlVideo::ChangeTarget(const RECT& rc)
{
    HRESULT hr = CheckTargetRect(&rc);
    if (FAILED(hr))
        return hr;
    RECT copy = rc;
    hr = SetTargetRect(&copy);
    if (FAILED(hr))
        return hr;
    return OnUpdateRectangles();
}

HRESULT CBaseControlVideo::OnVideoSizeChange()
{
    const VIDEOINFOHEADER* format = GetVideoFormat();
    if (!format || !m_pFilter)
        return VFW_E_NOT_CONNECTED;
    const LONG width = format->bmiHeader.biWidth;
    const LONG height = std::labs(format->bmiHeader.biHeight);
    return m_pFilter->NotifyEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(width, height), 0);
}

STDMETHODIMP CBaseControlVideo::get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame)
{
    CheckPointer(pAvgTimePerFrame, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    *pAvgTimePerFrame = static_cast<REFTIME>(format->AvgTimePerFrame) / 10000000.0;
    return S_OK;
}

STDMETHODIMP CBaseControlVideo::get_BitRate(long* pBitRate)
{
    CheckPointer(pBitRate, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    *pBitRate = static_cast<long>(format->dwBitRate);
    return S_OK;
}

STDMETHODIMP CBaseControlVideo::get_BitErrorRate(long* pBitErrorRate)
{
    CheckPointer(pBitErrorRate, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    *pBitErrorRate = static_cast<long>(format->dwBitErrorRate);
    return S_OK;
}

STDMETHODIMP CBaseControlVideo::get_VideoWidth(long* pVideoWidth)
{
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
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    RECT rc = {};
    GetSourceRect(&rc);
    const LONG width = Width(rc);
    rc.left = SourceLeft;
    rc.right = SourceLeft + width;
    return ChangeSource(rc);
}

STDMETHODIMP CBaseControlVideo::get_SourceLeft(long* pSourceLeft)
{
    long top = 0, width = 0, height = 0;
    return GetSourcePosition(pSourceLeft, &top, &width, &height);
}

STDMETHODIMP CBaseControlVideo::put_SourceWidth(long SourceWidth)
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    RECT rc = {};
    GetSourceRect(&rc);
    rc.right = rc.left + SourceWidth;
    return ChangeSource(rc);
}

STDMETHODIMP CBaseControlVideo::get_SourceWidth(long* pSourceWidth)
{
    long left = 0, top = 0, height = 0;
    return GetSourcePosition(&left, &top, pSourceWidth, &height);
}

STDMETHODIMP CBaseControlVideo::put_SourceTop(long SourceTop)
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    RECT rc = {};
    GetSourceRect(&rc);
    const LONG height = Height(rc);
    rc.top = SourceTop;
    rc.bottom = SourceTop + height;
    return ChangeSource(rc);
}

STDMETHODIMP CBaseControlVideo::get_SourceTop(long* pSourceTop)
{
    long left = 0, width = 0, height = 0;
    return GetSourcePosition(&left, pSourceTop, &width, &height);
}

STDMETHODIMP CBaseControlVideo::put_SourceHeight(long SourceHeight)
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    RECT rc = {};
    GetSourceRect(&rc);
    rc.bottom = rc.top + SourceHeight;
    return ChangeSource(rc);
}

STDMETHODIMP CBaseControlVideo::get_SourceHeight(long* pSourceHeight)
{
    long left = 0, top = 0, width = 0;
    return GetSourcePosition(&left, &top, &width, pSourceHeight);
}

STDMETHODIMP CBaseControlVideo::put_DestinationLeft(long DestinationLeft)
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    RECT rc = {};
    GetTargetRect(&rc);
    const LONG width = Width(rc);
    rc.left = DestinationLeft;
    rc.right = DestinationLeft + width;
    return ChangeTarget(rc);
}

STDMETHODIMP CBaseControlVideo::get_DestinationLeft(long* pDestinationLeft)
{
    long top = 0, width = 0, height = 0;
    return GetDestinationPosition(pDestinationLeft, &top, &width, &height);
}

STDMETHODIMP CBaseControlVideo::put_DestinationWidth(long DestinationWidth)
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    RECT rc = {};
    GetTargetRect(&rc);
    rc.right = rc.left + DestinationWidth;
    return ChangeTarget(rc);
}

STDMETHODIMP CBaseControlVideo::get_DestinationWidth(long* pDestinationWidth)
{
    long left = 0, top = 0, height = 0;
    return GetDestinationPosition(&left, &top, pDestinationWidth, &height);
}

STDMETHODIMP CBaseControlVideo::put_DestinationTop(long DestinationTop)
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    RECT rc = {};
    GetTargetRect(&rc);
    const LONG height = Height(rc);
    rc.top = DestinationTop;
    rc.bottom = DestinationTop + height;
    return ChangeTarget(rc);
}

STDMETHODIMP CBaseControlVideo::get_DestinationTop(long* pDestinationTop)
{
    long left = 0, width = 0, height = 0;
    return GetDestinationPosition(&left, pDestinationTop, &width, &height);
}

STDMETHODIMP CBaseControlVideo::put_DestinationHeight(long DestinationHeight)
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    RECT rc = {};
    GetTargetRect(&rc);
    rc.bottom = rc.top + DestinationHeight;
    return ChangeTarget(rc);
}

STDMETHODIMP CBaseControlVideo::get_DestinationHeight(long* pDestinationHeight)
{
    long left = 0, top = 0, width = 0;
    return GetDestinationPosition(&left, &top, &width, pDestinationHeight);
}

STDMETHODIMP CBaseControlVideo::SetSourcePosition(long Left, long Top, long WidthValue, long HeightValue)
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    const RECT rc = {Left, Top, Left + WidthValue, Top + HeightValue};
    return ChangeSource(rc);
}

STDMETHODIMP CBaseControlVideo::GetSourcePosition(long* pLeft, long* pTop, long* pWidth, long* pHeight)
{
    CheckPointer(pLeft, E_POINTER);
    CheckPointer(pTop, E_POINTER);
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    RECT rc = {};
    hr = GetSourceRect(&rc);
    if (FAILED(hr))
        return hr;
    *pLeft = rc.left;
    *pTop = rc.top;
    *pWidth = Width(rc);
    *pHeight = Height(rc);
    return S_OK;
}

STDMETHODIMP CBaseControlVideo::SetDefaultSourcePosition()
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    hr = SetDefaultSourceRect();
    if (FAILED(hr))
        return hr;
    return OnUpdateRectangles();
}

STDMETHODIMP CBaseControlVideo::SetDestinationPosition(long Left, long Top, long WidthValue, long HeightValue)
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    const RECT rc = {Left, Top, Left + WidthValue, Top + HeightValue};
    return ChangeTarget(rc);
}

STDMETHODIMP CBaseControlVideo::GetDestinationPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight)
{
    CheckPointer(pLeft, E_POINTER);
    CheckPointer(pTop, E_POINTER);
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    RECT rc = {};
    hr = GetTargetRect(&rc);
    if (FAILED(hr))
        return hr;
    *pLeft = rc.left;
    *pTop = rc.top;
    *pWidth = Width(rc);
    *pHeight = Height(rc);
    return S_OK;
}

STDMETHODIMP CBaseControlVideo::SetDefaultDestinationPosition()
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    hr = SetDefaultTargetRect();
    if (FAILED(hr))
        return hr;
    return OnUpdateRectangles();
}

STDMETHODIMP CBaseControlVideo::GetVideoSize(long* pWidth, long* pHeight)
{
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    *pWidth = format->bmiHeader.biWidth;
    *pHeight = std::labs(format->bmiHeader.biHeight);
    return S_OK;
}

STDMETHODIMP CBaseControlVideo::GetVideoPaletteEntries(long, long, long* pRetrieved, long*)
{
    CheckPointer(pRetrieved, E_POINTER);
    *pRetrieved = 0;
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    return VFW_E_NO_PALETTE_AVAILABLE;
}

STDMETHODIMP CBaseControlVideo::GetCurrentImage(long* pBufferSize, long* pDIBImage)
{
    CheckPointer(pBufferSize, E_POINTER);
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    return GetStaticImage(pBufferSize, pDIBImage);
}

STDMETHODIMP CBaseControlVideo::IsUsingDefaultSource()
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    return IsDefaultSourceRect();
}

STDMETHODIMP CBaseControlVideo::IsUsingDefaultDestination()
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER* format = nullptr;
    HRESULT hr = CheckConnected(&format);
    if (FAILED(hr))
        return hr;
    return IsDefaultTargetRect();
}

STDMETHODIMP CBaseControlVideo::GetPreferredAspectRatio(long* plAspectX, long* plAspectY)
{
    return GetVideoSize(plAspectX, plAspectY);
}
