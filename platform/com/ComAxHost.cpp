/*
 * Implements the in-place container: CreateControl resolves a class and makes the object, and
 * AttachControl loads it from a property bag or as new, gives it this host as its site, sizes it
 * in HIMETRIC and activates it in place in the host window. The site callbacks track the in-place
 * and UI state and fetch the in-place object that resizing and teardown use. Event connections are
 * recorded so ReleaseControl can undo them, and WM_DESTROY and FinalRelease both run that
 * teardown. From Create until the window's final message, the window holds one reference to the
 * host.
 */
#include "ComAxHost.h"

#include "ComVariant.h"

#include <olectl.h>

namespace {

// Pixels to HIMETRIC at the screen's resolution.
SIZEL PixelsToHimetric(int cx, int cy)
{
    HDC hdc = ::GetDC(nullptr);
    const int dpiX = ::GetDeviceCaps(hdc, LOGPIXELSX);
    const int dpiY = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    // 2540 HIMETRIC units make an inch, so 100 pixels at 96 dpi gives MulDiv(100, 2540, 96) = 2646
    // (rounded). A zero dpi falls back to 96 so the division is never by zero.
    return SIZEL{::MulDiv(cx, 2540, dpiX ? dpiX : 96), ::MulDiv(cy, 2540, dpiY ? dpiY : 96)};
}

} // namespace

BOOL ComAxWinInit()
{
    // Register yields a class atom, so nonzero means the class is registered.
    return CAxHostWindow::GetWndClassInfo().Register() != 0;
}

HRESULT CAxHostWindow::CreateInstance(CAxHostWindow** ppHost)
{
    if (!ppHost)
        return E_POINTER;
    *ppHost = nullptr;
    // Allocation failure returns E_OUTOFMEMORY instead of throwing.
    auto* host = new (std::nothrow) CAxHostWindow();
    if (!host)
        return E_OUTOFMEMORY;
    // This is the caller's reference; the caller must Release it.
    host->AddRef();
    *ppHost = host;
    return S_OK;
}

HWND CAxHostWindow::Create(HWND hWndParent, const RECT& rect, DWORD dwStyle, UINT_PTR nID)
{
    HWND hWnd = CWindowImpl::Create(hWndParent, rect, nullptr, dwStyle, 0, nID);
    // The flag limits the window to a single reference even if Create runs again; OnFinalMessage
    // gives that reference back.
    if (hWnd && !m_bWindowRef) {
        m_bWindowRef = true;
        AddRef();
    }
    return hWnd;
}

void CAxHostWindow::OnFinalMessage(HWND)
{
    // The flag is cleared before Release because that call can free the object, after which no
    // member may be touched.
    if (m_bWindowRef) {
        m_bWindowRef = false;
        Release();  // may delete us
    }
}

void CAxHostWindow::FinalRelease()
{
    // Runs when the last reference goes and releases any control still attached, for example when
    // no window was ever made.
    ReleaseControl();
}

HRESULT CAxHostWindow::CreateControl(LPCOLESTR name, IPropertyBag* bag, IUnknown** ppUnkControl)
{
    if (ppUnkControl)
        *ppUnkControl = nullptr;
    if (!name || !*name)
        return E_INVALIDARG;
    CLSID clsid;
    // A name that starts with a brace is parsed as a CLSID string; any other name is looked up as
    // a ProgID.
    HRESULT hr = name[0] == L'{' ? ::CLSIDFromString(name, &clsid) : ::CLSIDFromProgID(name, &clsid);
    if (FAILED(hr))
        return hr;
    CComPtr<IUnknown> control;
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control));
    if (FAILED(hr))
        return hr;
    hr = AttachControl(control, bag);
    // The control is handed out only on success; on failure the local pointer drops what is likely
    // the last reference.
    if (SUCCEEDED(hr) && ppUnkControl)
        control.CopyTo(ppUnkControl);
    return hr;
}

HRESULT CAxHostWindow::AttachControl(IUnknown* pControl, IPropertyBag* bag)
{
    if (!pControl)
        return E_POINTER;
    // Activation needs the host window, for its handle and its client rectangle.
    if (!m_hWnd)
        return E_UNEXPECTED;
    // Any earlier control is torn down first, so a host holds one control at a time.
    ReleaseControl();
    CComPtr<IOleObject> ole;
    HRESULT hr = pControl->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole));
    if (FAILED(hr))
        return hr;
    m_spUnknown = pControl;
    m_spOleObject = ole;

    DWORD misc = 0;
    // The result is ignored; if the call fails, misc stays 0 and the site is set after loading.
    ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
    IOleClientSite* site = this;
    // Some controls read ambient properties while loading: they ask for the site first.
    if (misc & OLEMISC_SETCLIENTSITEFIRST)
        ole->SetClientSite(site);
    if (bag) {
        CComQIPtr<IPersistPropertyBag> persist(pControl);
        // A bag without IPersistPropertyBag fails the attach, while with no bag a control lacking
        // IPersistStreamInit is accepted uninitialised.
        hr = persist ? persist->Load(bag, nullptr) : E_NOINTERFACE;
    } else {
        CComQIPtr<IPersistStreamInit> persist(pControl);
        hr = persist ? persist->InitNew() : S_OK;
    }
    if (FAILED(hr)) {
        ReleaseControl();
        return hr;
    }
    if (!(misc & OLEMISC_SETCLIENTSITEFIRST))
        ole->SetClientSite(site);

    RECT rc;
    GetClientRect(&rc);
    // The extent is the host's client size converted to HIMETRIC, the unit IOleObject::SetExtent
    // takes.
    SIZEL extent = PixelsToHimetric(rc.right - rc.left, rc.bottom - rc.top);
    ole->SetExtent(DVASPECT_CONTENT, &extent);
    ole->SetHostNames(L"ZcAxHost", nullptr);
    // During this call the control normally calls back OnInPlaceActivate, which is where
    // m_spInPlaceObject gets filled.
    hr = ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, m_hWnd, &rc);
    if (FAILED(hr)) {
        ReleaseControl();
        return hr;
    }
    return S_OK;
}

HRESULT CAxHostWindow::QueryControl(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!m_spUnknown)
        return E_FAIL;
    return m_spUnknown->QueryInterface(riid, ppv);
}

HRESULT CAxHostWindow::AdviseControlEvents(REFIID diid, IUnknown* sink)
{
    if (!m_spUnknown)
        return E_FAIL;
    CComQIPtr<IConnectionPointContainer> container(m_spUnknown);
    if (!container)
        return E_NOINTERFACE;
    CComPtr<IConnectionPoint> point;
    HRESULT hr = container->FindConnectionPoint(diid, &point);
    DWORD cookie = 0;
    if (SUCCEEDED(hr))
        hr = point->Advise(sink, &cookie);
    // The cookie is kept so ReleaseControl can Unadvise this connection.
    if (SUCCEEDED(hr))
        m_connections.push_back({diid, cookie});
    return hr;
}

void CAxHostWindow::ReleaseControl()
{
    if (!m_spUnknown)
        return;
    // Held for the whole teardown: the control's calls back into the site may drop references.
    AddRef();
    // This local reference keeps the control alive through the teardown even after m_spUnknown is
    // cleared.
    CComPtr<IUnknown> control = m_spUnknown;
    if (!m_connections.empty()) {
        CComQIPtr<IConnectionPointContainer> container(control);
        for (const Connection& c : m_connections) {
            CComPtr<IConnectionPoint> point;
            // Each point is looked up again by its interface id; a point that cannot be found is
            // skipped and its connection dropped.
            if (container && SUCCEEDED(container->FindConnectionPoint(c.diid, &point)))
                point->Unadvise(c.cookie);
        }
        m_connections.clear();
    }
    // The order is to disconnect events, deactivate, close without saving and then clear the site,
    // so the control stops calling back before its pointers are dropped.
    if (m_spInPlaceObject)
        m_spInPlaceObject->InPlaceDeactivate();
    if (m_spOleObject) {
        m_spOleObject->Close(OLECLOSE_NOSAVE);
        m_spOleObject->SetClientSite(nullptr);
    }
    m_spActiveObject.Release();
    m_spInPlaceObject.Release();
    m_spOleObject.Release();
    m_spUnknown.Release();
    control.Release();
    // The flags are reset here whatever the control reported through the site callbacks.
    m_bInPlaceActive = false;
    m_bUIActive = false;
    Release();
}

LRESULT CAxHostWindow::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    if (m_spInPlaceObject) {
        // WM_SIZE carries the new client width and height in the low and high words; the whole
        // client area becomes both the position and the clip.
        RECT rc = {0, 0, LOWORD(lParam), HIWORD(lParam)};
        m_spInPlaceObject->SetObjectRects(&rc, &rc);
    }
    return 0;
}

LRESULT CAxHostWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    // The control is released here, before OnFinalMessage drops the window's reference.
    ReleaseControl();
    return 0;
}

LRESULT CAxHostWindow::OnEraseBackground(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // The control paints its own area.
    bHandled = m_spInPlaceObject != nullptr;
    // Returning 1 means the background counts as erased; that only takes effect when bHandled is
    // TRUE, otherwise default erasing runs.
    return 1;
}

STDMETHODIMP CAxHostWindow::GetMoniker(DWORD, DWORD, IMoniker** ppmk)
{
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    // With no moniker set, this reports E_NOTIMPL.
    if (!m_spMoniker)
        return E_NOTIMPL;
    return m_spMoniker.CopyTo(ppmk);
}

STDMETHODIMP CAxHostWindow::GetContainer(IOleContainer** ppContainer)
{
    if (!ppContainer)
        return E_POINTER;
    *ppContainer = nullptr;
    if (!m_spContainer)
        return E_NOINTERFACE;
    return m_spContainer.CopyTo(ppContainer);
}

STDMETHODIMP CAxHostWindow::GetWindow(HWND* phwnd)
{
    if (!phwnd)
        return E_POINTER;
    *phwnd = m_hWnd;
    // Returns E_FAIL before the window exists and after it is destroyed.
    return m_hWnd ? S_OK : E_FAIL;
}

STDMETHODIMP CAxHostWindow::OnInPlaceActivate()
{
    m_bInPlaceActive = true;
    // The in-place object is fetched on first activation; if QueryInterface fails it stays null,
    // and resizing is then not forwarded.
    if (!m_spInPlaceObject && m_spUnknown)
        m_spUnknown->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&m_spInPlaceObject));
    return S_OK;
}

STDMETHODIMP CAxHostWindow::OnInPlaceActivateEx(BOOL* pfNoRedraw, DWORD)
{
    if (pfNoRedraw)
        *pfNoRedraw = FALSE;
    return OnInPlaceActivate();
}

STDMETHODIMP CAxHostWindow::OnUIActivate()
{
    m_bUIActive = true;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                             LPRECT lprcPosRect, LPRECT lprcClipRect,
                                             LPOLEINPLACEFRAMEINFO lpFrameInfo)
{
    if (!ppFrame || !ppDoc || !lprcPosRect || !lprcClipRect || !lpFrameInfo)
        return E_POINTER;
    // The host window is the frame; there is no document window.
    *ppFrame = this;
    // The frame out-parameter carries its own reference, which the control releases.
    AddRef();
    *ppDoc = nullptr;
    GetClientRect(lprcPosRect);
    GetClientRect(lprcClipRect);
    lpFrameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
    lpFrameInfo->fMDIApp = FALSE;
    lpFrameInfo->hwndFrame = m_hWnd;
    lpFrameInfo->haccel = nullptr;
    lpFrameInfo->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::OnUIDeactivate(BOOL)
{
    m_bUIActive = false;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::OnInPlaceDeactivate()
{
    m_bInPlaceActive = false;
    // Dropping the in-place object stops OnSize and OnPosRectChange from forwarding rectangles.
    m_spInPlaceObject.Release();
    return S_OK;
}

STDMETHODIMP CAxHostWindow::OnPosRectChange(LPCRECT lprcPosRect)
{
    if (!lprcPosRect)
        return E_POINTER;
    if (m_spInPlaceObject) {
        RECT clip;
        GetClientRect(&clip);
        // The control's requested position is accepted as is and clipped to the host's client
        // area.
        m_spInPlaceObject->SetObjectRects(lprcPosRect, &clip);
    }
    return S_OK;
}

STDMETHODIMP CAxHostWindow::SetActiveObject(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR)
{
    m_spActiveObject = pActiveObject;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::GetExtendedControl(IDispatch** ppDisp)
{
    if (!ppDisp)
        return E_POINTER;
    *ppDisp = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CAxHostWindow::TransformCoords(POINTL* pPtlHimetric, POINTF* pPtfContainer, DWORD dwFlags)
{
    if (!pPtlHimetric || !pPtfContainer)
        return E_POINTER;
    HDC hdc = ::GetDC(nullptr);
    const int dpiX = ::GetDeviceCaps(hdc, LOGPIXELSX);
    const int dpiY = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    if (dwFlags & XFORMCOORDS_HIMETRICTOCONTAINER) {
        // At 96 dpi, 2540 HIMETRIC gives 2540 * 96 / 2540 = 96 container pixels.
        pPtfContainer->x = static_cast<float>(pPtlHimetric->x) * dpiX / 2540.0f;
        pPtfContainer->y = static_cast<float>(pPtlHimetric->y) * dpiY / 2540.0f;
    } else if (dwFlags & XFORMCOORDS_CONTAINERTOHIMETRIC) {
        // The cast truncates toward zero.
        pPtlHimetric->x = static_cast<LONG>(pPtfContainer->x * 2540.0f / dpiX);
        pPtlHimetric->y = static_cast<LONG>(pPtfContainer->y * 2540.0f / dpiY);
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

STDMETHODIMP CAxHostWindow::GetTypeInfoCount(UINT* pctinfo)
{
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo)
        *ppTInfo = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CAxHostWindow::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS*,
                                   VARIANT* pVarResult, EXCEPINFO*, UINT*)
{
    // IDispatch requires IID_NULL here, and only property gets can read an ambient.
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!(wFlags & DISPATCH_PROPERTYGET))
        return DISP_E_MEMBERNOTFOUND;
    if (!pVarResult)
        return E_POINTER;
    ::VariantInit(pVarResult);
    switch (dispIdMember) {
    case DISPID_AMBIENT_USERMODE:
        pVarResult->vt = VT_BOOL;
        // This is the value from SetUserMode, TRUE by default.
        pVarResult->boolVal = m_bUserMode ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case DISPID_AMBIENT_UIDEAD:
    case DISPID_AMBIENT_SHOWGRABHANDLES:
    case DISPID_AMBIENT_SHOWHATCHING:
    case DISPID_AMBIENT_MESSAGEREFLECT:
        // These ambients always report FALSE.
        pVarResult->vt = VT_BOOL;
        pVarResult->boolVal = VARIANT_FALSE;
        return S_OK;
    case DISPID_AMBIENT_BACKCOLOR:
        pVarResult->vt = VT_I4;
        pVarResult->lVal = static_cast<LONG>(::GetSysColor(COLOR_WINDOW));
        return S_OK;
    case DISPID_AMBIENT_FORECOLOR:
        pVarResult->vt = VT_I4;
        pVarResult->lVal = static_cast<LONG>(::GetSysColor(COLOR_WINDOWTEXT));
        return S_OK;
    case DISPID_AMBIENT_LOCALEID:
        pVarResult->vt = VT_I4;
        pVarResult->lVal = static_cast<LONG>(::GetUserDefaultLCID());
        return S_OK;
    default:
        // Any other ambient is unknown, so the control falls back to its own default.
        return DISP_E_MEMBERNOTFOUND;
    }
}
