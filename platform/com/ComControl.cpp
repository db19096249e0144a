/*
 * Implements the shared behaviour of an OLE control for CComControlBase: object, in-place, view,
 * persistence and quick-activation interfaces. DoVerb drives InPlaceActivate, which takes the
 * in-place site from the client site, creates or reparents the control window, positions it and
 * may UI-activate; InPlaceDeactivate and UIDeactivate undo these steps, guarded by
 * m_bInPlaceActive and m_bUIActive. Persistence walks the property map and moves each value
 * through the control's own IDispatch as a property get or put, in map order. m_bRequiresSave
 * marks unsaved changes, set by SetExtent and cleared by successful loads and saves.
 */
#include "ComControl.h"

#include "ComBSTR.h"
#include "ComVariant.h"

namespace {

// The stream of IPersistStreamInit and of the storage's "Contents": the extent, then each property
// of the map in its order as a VARTYPE and its value (4 bytes, 8 for VT_R8, a length-prefixed
// string for VT_BSTR).
HRESULT WriteAll(IStream* stm, const void* data, ULONG cb)
{
    ULONG written = 0;
    const HRESULT hr = stm->Write(data, cb, &written);
    // A short write without an error still fails, as STG_E_MEDIUMFULL; ReadAll likewise turns a
    // short read, such as one at the end of the stream, into STG_E_READFAULT.
    return FAILED(hr) ? hr : (written == cb ? S_OK : STG_E_MEDIUMFULL);
}

HRESULT ReadAll(IStream* stm, void* data, ULONG cb)
{
    ULONG got = 0;
    const HRESULT hr = stm->Read(data, cb, &got);
    return FAILED(hr) ? hr : (got == cb ? S_OK : STG_E_READFAULT);
}

HRESULT WriteValue(IStream* stm, const VARIANT& v)
{
    const VARTYPE vt = v.vt;
    HRESULT hr = WriteAll(stm, &vt, sizeof(vt));
    if (FAILED(hr))
        return hr;
    switch (vt) {
    case VT_BSTR: {
        // A string is its character count as a ULONG followed by the characters without a
        // terminator; "abc" takes 2 + 4 + 6 bytes, and a null BSTR writes only the count 0.
        const ULONG len = ::SysStringLen(v.bstrVal);
        hr = WriteAll(stm, &len, sizeof(len));
        return SUCCEEDED(hr) && len ? WriteAll(stm, v.bstrVal, len * sizeof(OLECHAR)) : hr;
    }
    case VT_R8:
        return WriteAll(stm, &v.dblVal, sizeof(v.dblVal));
    case VT_BOOL:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        // VT_BOOL and the 4-byte integer types all go as the 4 bytes at lVal; any other type
        // cannot be saved.
        return WriteAll(stm, &v.lVal, sizeof(v.lVal));
    default:
        return DISP_E_BADVARTYPE;
    }
}

HRESULT ReadValue(IStream* stm, CComVariant& v)
{
    VARTYPE vt = VT_EMPTY;
    HRESULT hr = ReadAll(stm, &vt, sizeof(vt));
    if (FAILED(hr))
        return hr;
    v.Clear();
    switch (vt) {
    case VT_BSTR: {
        ULONG len = 0;
        hr = ReadAll(stm, &len, sizeof(len));
        if (FAILED(hr))
            return hr;
        // A corrupt length must not make us allocate gigabytes.
        if (len > (1u << 24))
            return STG_E_READFAULT;
        BSTR text = ::SysAllocStringLen(nullptr, len);
        if (!text)
            return E_OUTOFMEMORY;
        hr = len ? ReadAll(stm, text, len * sizeof(OLECHAR)) : S_OK;
        // The string is attached even when its text read failed, so the variant frees it.
        v.vt = VT_BSTR;
        v.bstrVal = text;
        return hr;
    }
    case VT_R8:
        v.vt = VT_R8;
        return ReadAll(stm, &v.dblVal, sizeof(v.dblVal));
    case VT_BOOL:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        v.vt = vt;
        // The whole union is zeroed first, so only the low 4 bytes come from the stream.
        v.llVal = 0;
        return ReadAll(stm, &v.lVal, sizeof(v.lVal));
    default:
        return STG_E_READFAULT;
    }
}

const wchar_t kContentsStream[] = L"Contents";

} // namespace

namespace {

HRESULT PutProperty(IDispatch* disp, DISPID dispid, VARIANT* value)
{
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {value, &named, 1, 1};
    return disp->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

HRESULT GetProperty(IDispatch* disp, DISPID dispid, VARIANT* value)
{
    DISPPARAMS params = {nullptr, nullptr, 0, 0};
    return disp->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, value, nullptr, nullptr);
}

// fn(entry) for each property of the map, until one fails.
template <class F>
HRESULT ForEachProperty(const CComPropEntry* map, F&& fn)
{
    if (!map)
        return S_OK;
    // The map ends at the first entry whose name is null; a null map has no properties.
    for (const CComPropEntry* e = map; e->name; ++e) {
        const HRESULT hr = fn(*e);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace

HRESULT CComControlBase::GetPersistedValue(const CComPropEntry& entry, VARIANT* value)
{
    CComQIPtr<IDispatch> disp(ControlUnknown());
    // The control's own IDispatch carries the persisted properties; without one every property
    // fails with E_NOINTERFACE.
    return disp ? GetProperty(disp, entry.dispid, value) : E_NOINTERFACE;
}

HRESULT CComControlBase::PutPersistedValue(const CComPropEntry& entry, VARIANT* value)
{
    CComQIPtr<IDispatch> disp(ControlUnknown());
    return disp ? PutProperty(disp, entry.dispid, value) : E_NOINTERFACE;
}

STDMETHODIMP CComControlBase::SetClientSite(IOleClientSite* pClientSite)
{
    m_spClientSite = pClientSite;
    return S_OK;
}

STDMETHODIMP CComControlBase::GetClientSite(IOleClientSite** ppClientSite)
{
    if (!ppClientSite)
        return E_POINTER;
    return m_spClientSite.CopyTo(ppClientSite);
}

STDMETHODIMP CComControlBase::Close(DWORD dwSaveOption)
{
    // Deactivation comes first so the window is gone before the container is asked to save or told
    // of the close.
    InPlaceDeactivate();
    // Only OLECLOSE_SAVEIFDIRTY saves, and only when a change is pending; other save options close
    // without saving.
    if (m_bRequiresSave && m_spClientSite && dwSaveOption == OLECLOSE_SAVEIFDIRTY)
        m_spClientSite->SaveObject();
    if (m_spOleAdviseHolder)
        m_spOleAdviseHolder->SendOnClose();
    return S_OK;
}

STDMETHODIMP CComControlBase::GetMoniker(DWORD, DWORD, IMoniker** ppmk)
{
    if (ppmk)
        *ppmk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CComControlBase::GetClipboardData(DWORD, IDataObject** ppDataObject)
{
    if (ppDataObject)
        *ppDataObject = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CComControlBase::DoVerb(LONG iVerb, LPMSG, IOleClientSite* pActiveSite, LONG, HWND, LPCRECT lprcPosRect)
{
    // A container may name the site only here.
    if (pActiveSite && !m_spClientSite)
        m_spClientSite = pActiveSite;
    // PRIMARY and UIACTIVATE also UI-activate inside InPlaceActivate; SHOW and INPLACEACTIVATE
    // only activate in place.
    switch (iVerb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
        return InPlaceActivate(iVerb, lprcPosRect);
    case OLEIVERB_HIDE:
        // Hiding leaves the control active in place with its window kept, only hidden and no
        // longer UI-active.
        UIDeactivate();
        if (ControlWindow())
            ::ShowWindow(ControlWindow(), SW_HIDE);
        return S_OK;
    case OLEIVERB_OPEN:
    case OLEIVERB_PROPERTIES:
    case OLEIVERB_DISCARDUNDOSTATE:
        return E_NOTIMPL;
    default:
        // An unknown positive verb reports OLEOBJ_S_INVALIDVERB, an unknown negative one
        // E_NOTIMPL.
        return iVerb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

HRESULT CComControlBase::InPlaceActivate(LONG iVerb, const RECT*)
{
    // Without a client site there is nothing to activate into, and the call still succeeds.
    if (!m_spClientSite)
        return S_OK;
    // The in-place site is queried once and kept until InPlaceDeactivate releases it.
    if (!m_spInPlaceSite) {
        HRESULT hr = m_spClientSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&m_spInPlaceSite));
        if (FAILED(hr))
            return hr;
    }
    if (!m_bInPlaceActive) {
        // Only S_OK lets activation go on; S_FALSE refuses as much as an error does.
        if (m_spInPlaceSite->CanInPlaceActivate() != S_OK)
            return E_FAIL;
        m_bInPlaceActive = true;
        m_spInPlaceSite->OnInPlaceActivate();
    }

    HWND hwndParent = nullptr;
    // A failure here deactivates again, which releases the in-place site and tells it of the
    // deactivation.
    if (FAILED(m_spInPlaceSite->GetWindow(&hwndParent)) || !hwndParent) {
        InPlaceDeactivate();
        return E_FAIL;
    }
    CComPtr<IOleInPlaceFrame> frame;
    CComPtr<IOleInPlaceUIWindow> uiWindow;
    RECT rcPos = {}, rcClip = {};
    OLEINPLACEFRAMEINFO frameInfo = {};
    frameInfo.cb = sizeof(frameInfo);
    m_spInPlaceSite->GetWindowContext(&frame, &uiWindow, &rcPos, &rcClip, &frameInfo);

    // A window that exists already is moved under the parent the site names now rather than
    // recreated.
    if (!ControlWindow()) {
        if (!CreateControlWindow(hwndParent, rcPos)) {
            InPlaceDeactivate();
            return E_FAIL;
        }
    } else if (::GetParent(ControlWindow()) != hwndParent) {
        ::SetParent(ControlWindow(), hwndParent);
    }
    SetObjectRects(&rcPos, &rcClip);

    if ((iVerb == OLEIVERB_PRIMARY || iVerb == OLEIVERB_UIACTIVATE) && !m_bUIActive) {
        m_bUIActive = true;
        m_spInPlaceSite->OnUIActivate();
        ::SetFocus(ControlWindow());
        CComPtr<IOleInPlaceActiveObject> active;
        // The active object stays null if the control does not answer IOleInPlaceActiveObject; it
        // is passed on as is.
        ControlUnknown()->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active));
        if (frame) {
            frame->SetActiveObject(active, nullptr);
            // A null border space tells the frame and window the control needs no toolbar space.
            frame->SetBorderSpace(nullptr);
        }
        if (uiWindow) {
            uiWindow->SetActiveObject(active, nullptr);
            uiWindow->SetBorderSpace(nullptr);
        }
    }
    ::ShowWindow(ControlWindow(), SW_SHOW);
    return S_OK;
}

STDMETHODIMP CComControlBase::EnumVerbs(IEnumOLEVERB** ppEnumOleVerb)
{
    if (!ppEnumOleVerb)
        return E_POINTER;
    return ::OleRegEnumVerbs(ControlClsid(), ppEnumOleVerb);
}

STDMETHODIMP CComControlBase::GetUserClassID(CLSID* pClsid)
{
    return GetClassID(pClsid);
}

STDMETHODIMP CComControlBase::GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType)
{
    if (!pszUserType)
        return E_POINTER;
    return ::OleRegGetUserType(ControlClsid(), dwFormOfType, pszUserType);
}

STDMETHODIMP CComControlBase::SetExtent(DWORD dwDrawAspect, SIZEL* psizel)
{
    if (dwDrawAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!psizel)
        return E_POINTER;
    // The control turns dirty only when the size really changes; setting the same extent again
    // leaves m_bRequiresSave as it is.
    if (psizel->cx != m_sizeExtent.cx || psizel->cy != m_sizeExtent.cy)
        m_bRequiresSave = TRUE;
    m_sizeExtent = *psizel;
    return S_OK;
}

STDMETHODIMP CComControlBase::GetExtent(DWORD dwDrawAspect, SIZEL* psizel)
{
    if (dwDrawAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!psizel)
        return E_POINTER;
    *psizel = m_sizeExtent;
    return S_OK;
}

STDMETHODIMP CComControlBase::Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection)
{
    // The advise holder is created on the first Advise; before that, Unadvise returns
    // OLE_E_NOCONNECTION and EnumAdvise E_FAIL.
    if (!m_spOleAdviseHolder) {
        const HRESULT hr = ::CreateOleAdviseHolder(&m_spOleAdviseHolder);
        if (FAILED(hr))
            return hr;
    }
    return m_spOleAdviseHolder->Advise(pAdvSink, pdwConnection);
}

STDMETHODIMP CComControlBase::Unadvise(DWORD dwConnection)
{
    return m_spOleAdviseHolder ? m_spOleAdviseHolder->Unadvise(dwConnection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP CComControlBase::EnumAdvise(IEnumSTATDATA** ppenumAdvise)
{
    if (!ppenumAdvise)
        return E_POINTER;
    *ppenumAdvise = nullptr;
    return m_spOleAdviseHolder ? m_spOleAdviseHolder->EnumAdvise(ppenumAdvise) : E_FAIL;
}

STDMETHODIMP CComControlBase::GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus)
{
    if (!pdwStatus)
        return E_POINTER;
    *pdwStatus = dwAspect == DVASPECT_CONTENT ? ControlMiscStatus() : 0;
    return S_OK;
}

STDMETHODIMP CComControlBase::GetWindow(HWND* phwnd)
{
    if (!phwnd)
        return E_POINTER;
    *phwnd = ControlWindow();
    return *phwnd ? S_OK : E_FAIL;
}

STDMETHODIMP CComControlBase::InPlaceDeactivate()
{
    if (!m_bInPlaceActive)
        return S_OK;
    // UI deactivation runs while the in-place site is still held, since it reports to that site.
    UIDeactivate();
    m_bInPlaceActive = false;
    DestroyControlWindow();
    // Held until the site has heard of it: the site may release us in OnInPlaceDeactivate.
    CComPtr<IOleInPlaceSite> site = m_spInPlaceSite;
    m_spInPlaceSite.Release();
    if (site)
        site->OnInPlaceDeactivate();
    return S_OK;
}

STDMETHODIMP CComControlBase::UIDeactivate()
{
    if (!m_bUIActive)
        return S_OK;
    m_bUIActive = false;
    if (m_spInPlaceSite) {
        CComPtr<IOleInPlaceFrame> frame;
        CComPtr<IOleInPlaceUIWindow> uiWindow;
        RECT rcPos, rcClip;
        OLEINPLACEFRAMEINFO frameInfo = {};
        frameInfo.cb = sizeof(frameInfo);
        if (SUCCEEDED(m_spInPlaceSite->GetWindowContext(&frame, &uiWindow, &rcPos, &rcClip, &frameInfo))) {
            if (uiWindow)
                uiWindow->SetActiveObject(nullptr, nullptr);
            if (frame)
                frame->SetActiveObject(nullptr, nullptr);
        }
        m_spInPlaceSite->OnUIDeactivate(FALSE);
    }
    return S_OK;
}

STDMETHODIMP CComControlBase::SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect)
{
    if (!lprcPosRect)
        return E_POINTER;
    // The position is kept even without a window, since Draw falls back to it.
    m_rcPos = *lprcPosRect;
    HWND hWnd = ControlWindow();
    if (!hWnd)
        return S_OK;
    // With pos (10,10,110,60) and clip (0,0,60,40), visible is (10,10,60,40); offset into window
    // coordinates it becomes (0,0,50,30), the part of the window that shows. A clip that misses
    // pos entirely gives an empty region, hiding the window.
    RECT visible = *lprcPosRect;
    if (lprcClipRect && !::IntersectRect(&visible, lprcPosRect, lprcClipRect))
        ::SetRectEmpty(&visible);
    // Only the part inside the clip shows: the rest of the window is cut away by a region.
    if (lprcClipRect && !::EqualRect(&visible, lprcPosRect)) {
        ::OffsetRect(&visible, -lprcPosRect->left, -lprcPosRect->top);
        ::SetWindowRgn(hWnd, ::CreateRectRgnIndirect(&visible), TRUE);
    } else {
        ::SetWindowRgn(hWnd, nullptr, TRUE);
    }
    ::SetWindowPos(hWnd, nullptr, lprcPosRect->left, lprcPosRect->top, lprcPosRect->right - lprcPosRect->left,
                   lprcPosRect->bottom - lprcPosRect->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

STDMETHODIMP CComControlBase::GetDropTarget(IDropTarget** ppDropTarget)
{
    if (ppDropTarget)
        *ppDropTarget = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CComControlBase::GetControlInfo(CONTROLINFO* pCI)
{
    if (!pCI)
        return E_POINTER;
    // No mnemonics.
    pCI->hAccel = nullptr;
    pCI->cAccel = 0;
    pCI->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP CComControlBase::FreezeEvents(BOOL bFreeze)
{
    // Freezes nest: each freeze needs its own unfreeze, and an unfreeze at zero is ignored.
    if (bFreeze)
        ++m_nFreezeEvents;
    else if (m_nFreezeEvents > 0)
        --m_nFreezeEvents;
    return S_OK;
}

STDMETHODIMP CComControlBase::Draw(DWORD dwDrawAspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw,
                                   LPCRECTL lprcBounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR)
{
    if (dwDrawAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!hdcDraw)
        return E_INVALIDARG;
    // Without bounds from the caller the last rectangle from SetObjectRects is used; RECTL is
    // copied field by field into a RECT.
    RECT bounds = m_rcPos;
    if (lprcBounds)
        bounds = {lprcBounds->left, lprcBounds->top, lprcBounds->right, lprcBounds->bottom};
    return OnDraw(hdcDraw, bounds);
}

// The default drawing fills the bounds with white, matching the solid opaque status GetViewStatus
// reports.
HRESULT CComControlBase::OnDraw(HDC hdc, const RECT& bounds)
{
    ::FillRect(hdc, &bounds, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    return S_OK;
}

STDMETHODIMP CComControlBase::SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink)
{
    m_dwViewAspects = aspects;
    m_dwViewAdvf = advf;
    m_spAdviseSink = pAdvSink;
    return S_OK;
}

STDMETHODIMP CComControlBase::GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink)
{
    if (pAspects)
        *pAspects = m_dwViewAspects;
    if (pAdvf)
        *pAdvf = m_dwViewAdvf;
    if (ppAdvSink)
        m_spAdviseSink.CopyTo(ppAdvSink);
    return S_OK;
}

STDMETHODIMP CComControlBase::GetExtent(DWORD dwDrawAspect, LONG, DVTARGETDEVICE*, LPSIZEL lpsizel)
{
    return GetExtent(dwDrawAspect, lpsizel);
}

STDMETHODIMP CComControlBase::GetViewStatus(DWORD* pdwStatus)
{
    if (!pdwStatus)
        return E_POINTER;
    *pdwStatus = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
    return S_OK;
}

STDMETHODIMP CComControlBase::QueryHitPoint(DWORD dwAspect, LPCRECT pRectBounds, POINT ptlLoc, LONG, DWORD* pHitResult)
{
    if (!pRectBounds || !pHitResult)
        return E_POINTER;
    // Other aspects fail; for content, PtInRect excludes the right and bottom edges, so with
    // bounds (0,0,100,50) point (100,10) is outside.
    if (dwAspect != DVASPECT_CONTENT)
        return E_FAIL;
    *pHitResult = ::PtInRect(pRectBounds, ptlLoc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP CComControlBase::QueryHitRect(DWORD dwAspect, LPCRECT pRectBounds, LPCRECT pRectLoc, LONG, DWORD* pHitResult)
{
    if (!pRectBounds || !pRectLoc || !pHitResult)
        return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT)
        return E_FAIL;
    RECT common;
    *pHitResult = ::IntersectRect(&common, pRectBounds, pRectLoc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP CComControlBase::GetClassID(CLSID* pClassID)
{
    if (!pClassID)
        return E_POINTER;
    *pClassID = ControlClsid();
    return S_OK;
}

STDMETHODIMP CComControlBase::Load(IStream* pStm)
{
    if (!pStm)
        return E_POINTER;
    SIZEL extent;
    // The extent is applied before the properties are read, so a later failure leaves the new
    // extent with only the earlier properties loaded.
    HRESULT hr = ReadAll(pStm, &extent, sizeof(extent));
    if (FAILED(hr))
        return hr;
    m_sizeExtent = extent;
    hr = ForEachProperty(GetPropertyMap(), [&](const CComPropEntry& e) {
        CComVariant value;
        const HRESULT hrRead = ReadValue(pStm, value);
        return FAILED(hrRead) ? hrRead : PutPersistedValue(e, &value);
    });
    // Only a fully successful load marks the control clean.
    if (SUCCEEDED(hr))
        m_bRequiresSave = FALSE;
    return hr;
}

STDMETHODIMP CComControlBase::Save(IStream* pStm, BOOL fClearDirty)
{
    if (!pStm)
        return E_POINTER;
    HRESULT hr = WriteAll(pStm, &m_sizeExtent, sizeof(m_sizeExtent));
    if (SUCCEEDED(hr))
        hr = ForEachProperty(GetPropertyMap(), [&](const CComPropEntry& e) {
            CComVariant value;
            HRESULT hrValue = GetPersistedValue(e, &value);
            if (SUCCEEDED(hrValue))
                hrValue = value.ChangeType(e.vt);
            return FAILED(hrValue) ? hrValue : WriteValue(pStm, value);
        });
    if (SUCCEEDED(hr) && fClearDirty)
        m_bRequiresSave = FALSE;
    return hr;
}

STDMETHODIMP CComControlBase::Load(IStorage* pStg)
{
    if (!pStg)
        return E_POINTER;
    CComPtr<IStream> stm;
    // Opening the Contents stream exclusively for read fails when it is absent, and Load returns
    // that error.
    const HRESULT hr = pStg->OpenStream(kContentsStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stm);
    return FAILED(hr) ? hr : Load(stm);
}

STDMETHODIMP CComControlBase::Save(IStorage* pStgSave, BOOL)
{
    if (!pStgSave)
        return E_POINTER;
    CComPtr<IStream> stm;
    // STGM_CREATE replaces an existing Contents stream, and saving into a storage always clears
    // the dirty flag.
    const HRESULT hr = pStgSave->CreateStream(kContentsStream, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE,
                                              0, 0, &stm);
    return FAILED(hr) ? hr : Save(stm, TRUE);
}

STDMETHODIMP CComControlBase::Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog)
{
    if (!pPropBag)
        return E_POINTER;
    // The extent is in the bag as the object element's size; a missing one keeps the default.
    const struct {
        const wchar_t* name;
        LONG* field;
    } extent[] = {{L"_cx", &m_sizeExtent.cx}, {L"_cy", &m_sizeExtent.cy}};
    for (const auto& x : extent) {
        CComVariant value;
        // VT_I4 is set before Read to ask the bag for that type; a missing or unconvertible size
        // keeps the current extent.
        value.vt = VT_I4;
        if (SUCCEEDED(pPropBag->Read(x.name, &value, pErrorLog)) && SUCCEEDED(value.ChangeType(VT_I4)))
            *x.field = value.lVal;
    }
    const HRESULT hr = ForEachProperty(GetPropertyMap(), [&](const CComPropEntry& e) {
        CComVariant value;
        // Setting vt asks the bag for the entry's type; a bag may still return another, which is
        // converted below.
        value.vt = e.vt;
        // A property the page leaves out keeps its default.
        if (FAILED(pPropBag->Read(e.name, &value, pErrorLog)))
            return S_OK;
        // A value that cannot be converted stops the whole load, unlike a missing one.
        const HRESULT hrType = value.vt == e.vt ? S_OK : value.ChangeType(e.vt);
        return FAILED(hrType) ? hrType : PutPersistedValue(e, &value);
    });
    if (SUCCEEDED(hr))
        m_bRequiresSave = FALSE;
    return hr;
}

STDMETHODIMP CComControlBase::Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL)
{
    if (!pPropBag)
        return E_POINTER;
    CComVariant cx(static_cast<long>(m_sizeExtent.cx));
    CComVariant cy(static_cast<long>(m_sizeExtent.cy));
    // The extent goes out under _cx and _cy, the names Load reads back.
    HRESULT hr = pPropBag->Write(L"_cx", &cx);
    if (SUCCEEDED(hr))
        hr = pPropBag->Write(L"_cy", &cy);
    if (SUCCEEDED(hr))
        hr = ForEachProperty(GetPropertyMap(), [&](const CComPropEntry& e) {
            CComVariant value;
            const HRESULT hrGet = GetPersistedValue(e, &value);
            // Values are written in the type the property getter returns, without conversion to
            // the entry's type.
            return FAILED(hrGet) ? hrGet : pPropBag->Write(e.name, &value);
        });
    if (SUCCEEDED(hr) && fClearDirty)
        m_bRequiresSave = FALSE;
    return hr;
}

STDMETHODIMP CComControlBase::QuickActivate(QACONTAINER* pQACont, QACONTROL* pQACtrl)
{
    if (!pQACont || !pQACtrl)
        return E_POINTER;
    // A container or control structure smaller than the structures this code fills is rejected.
    if (pQACont->cbSize < sizeof(QACONTAINER) || pQACtrl->cbSize < sizeof(QACONTROL))
        return E_INVALIDARG;
    SetClientSite(pQACont->pClientSite);
    if (pQACont->pAdviseSink)
        SetAdvise(DVASPECT_CONTENT, 0, pQACont->pAdviseSink);
    const ULONG cb = pQACtrl->cbSize;
    // The control structure is zeroed except cbSize, so fields not filled below, such as the event
    // cookie, read 0.
    ZeroMemory(pQACtrl, cb);
    pQACtrl->cbSize = cb;
    GetMiscStatus(DVASPECT_CONTENT, &pQACtrl->dwMiscStatus);
    GetViewStatus(&pQACtrl->dwViewStatus);
    // The container's event sink goes to the default source interface, when the control has one.
    if (pQACont->pUnkEventSink) {
        CComQIPtr<IProvideClassInfo2> info(ControlUnknown());
        CComQIPtr<IConnectionPointContainer> container(ControlUnknown());
        IID source;
        CComPtr<IConnectionPoint> point;
        // Any failure to find the default source or its point is ignored, leaving dwEventCookie 0,
        // and quick activation still succeeds.
        if (info && container && SUCCEEDED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source)) &&
            SUCCEEDED(container->FindConnectionPoint(source, &point)))
            point->Advise(pQACont->pUnkEventSink, &pQACtrl->dwEventCookie);
    }
    return S_OK;
}

STDMETHODIMP CComControlBase::SetContentExtent(LPSIZEL pSizel)
{
    return SetExtent(DVASPECT_CONTENT, pSizel);
}

STDMETHODIMP CComControlBase::GetContentExtent(LPSIZEL pSizel)
{
    return GetExtent(DVASPECT_CONTENT, pSizel);
}

STDMETHODIMP CComControlBase::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* pOut)
{
    if (pOut)
        pOut->ptd = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CComControlBase::EnumFormatEtc(DWORD, IEnumFORMATETC** ppEnum)
{
    if (ppEnum)
        *ppEnum = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CComControlBase::GetPages(CAUUID* pPages)
{
    if (!pPages)
        return E_POINTER;
    pPages->cElems = 0;
    pPages->pElems = nullptr;
    return S_OK;
}

void CComControlBase::FireViewChange()
{
    // While active in place the window is repainted directly; otherwise the view sink set by
    // SetAdvise hears of the change for the content aspect, with -1 for the whole view.
    if (m_bInPlaceActive && ControlWindow())
        ::InvalidateRect(ControlWindow(), nullptr, TRUE);
    else if (m_spAdviseSink)
        m_spAdviseSink->OnViewChange(DVASPECT_CONTENT, -1);
}

HRESULT CComControlBase::GetAmbientProperty(DISPID dispid, VARIANT* pVar)
{
    if (!pVar)
        return E_POINTER;
    // Ambient properties are read as property gets on the client site's IDispatch; without a site
    // or IDispatch the result is E_FAIL.
    CComQIPtr<IDispatch> ambient(static_cast<IUnknown*>(m_spClientSite.p));
    if (!ambient)
        return E_FAIL;
    return GetProperty(ambient, dispid, pVar);
}

void CComControlBase::ReleaseControl()
{
    // Deactivation destroys the window and releases the in-place site when the control is active;
    // the window is destroyed again for the case it never was, then the advise references go, and
    // the client site last.
    InPlaceDeactivate();
    DestroyControlWindow();
    m_spAdviseSink.Release();
    m_spOleAdviseHolder.Release();
    m_spInPlaceSite.Release();
    m_spClientSite.Release();
}
