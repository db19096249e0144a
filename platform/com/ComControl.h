// The ActiveX control stack: what a container needs of an embeddable control (OLE object, in-place
// activation with a window of its own, view, persistence through a property map, quick activation)
// on top of our object base and window layer.
//
//     class CMyCtrl : public CComControl<CMyCtrl, IDispatchImpl<IMyCtrl>, IConnectionPointContainerImpl,
//                                        IProvideClassInfo2Impl<&CLSID_MyCtrl, &DIID__IMyEvents>> {
//     public:
//         static constexpr DWORD kMiscStatus = OLEMISC_RECOMPOSEONRESIZE | ...;
//         static const CLSID& GetObjectCLSID() { return CLSID_MyCtrl; }
//         ZC_BEGIN_PROP_MAP(CMyCtrl)
//             ZC_PROP_ENTRY(L"Caption", 2, VT_BSTR)
//         ZC_END_PROP_MAP()
//         ZC_BEGIN_INTERFACE_TABLE(CMyCtrl)
//             ZC_INTERFACE(IMyCtrl)
//             ZC_INTERFACE_VIA(IDispatch, IMyCtrl)
//             ZC_CONTROL_INTERFACES()
//         ZC_END_INTERFACE_TABLE()
//         BEGIN_MSG_MAP(CMyCtrl)
//             CHAIN_MSG_MAP(CComControl)
//         END_MSG_MAP()
//         HRESULT OnDraw(HDC hdc, const RECT& bounds) override;
//     };
//
// Persisted properties are read and written through the object's own IDispatch by DISPID, so a
// property has one implementation whether script or the container's bag sets it. Only windowed
// in-place activation is offered: a container that asks for a windowless object gets a window.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "ComObject.h"
#include "ComPtr.h"
#include "ComWindow.h"

// One persisted property: its name in a property bag, its DISPID on the object's IDispatch and the
// type it is stored as.
struct CComPropEntry {
    const wchar_t* name;
    DISPID dispid;
    VARTYPE vt;
};

#define ZC_BEGIN_PROP_MAP(Class)                                                  \
    const CComPropEntry* GetPropertyMap() const override                          \
    {                                                                             \
        static const CComPropEntry map[] = {
#define ZC_PROP_ENTRY(name, dispid, vt) {name, dispid, vt},
#define ZC_END_PROP_MAP()                                                         \
    {nullptr, 0, VT_EMPTY}};                                                      \
    return map;                                                                   \
    }

// The interfaces CComControl implements, for the object's interface table.
#define ZC_CONTROL_INTERFACES()                                                   \
    ZC_INTERFACE(IViewObjectEx)                                                   \
    ZC_INTERFACE(IViewObject2)                                                    \
    ZC_INTERFACE(IViewObject)                                                     \
    ZC_INTERFACE(IOleInPlaceObjectWindowless)                                     \
    ZC_INTERFACE(IOleInPlaceObject)                                               \
    ZC_INTERFACE_VIA(IOleWindow, IOleInPlaceObject)                               \
    ZC_INTERFACE(IOleInPlaceActiveObject)                                         \
    ZC_INTERFACE(IOleControl)                                                     \
    ZC_INTERFACE(IOleObject)                                                      \
    ZC_INTERFACE(IPersistStreamInit)                                              \
    ZC_INTERFACE_VIA(IPersist, IPersistStreamInit)                                \
    ZC_INTERFACE(IPersistStorage)                                                 \
    ZC_INTERFACE(IPersistPropertyBag)                                             \
    ZC_INTERFACE(IQuickActivate)                                                  \
    ZC_INTERFACE(IDataObject)                                                     \
    ZC_INTERFACE(ISpecifyPropertyPages)

// Everything of the control that does not depend on the final class. Its IUnknown methods are the
// object's (CComControl supplies them).
class CComControlBase : public IViewObjectEx,
                        public IOleInPlaceObjectWindowless,
                        public IOleInPlaceActiveObject,
                        public IOleControl,
                        public IOleObject,
                        public IPersistStreamInit,
                        public IPersistStorage,
                        public IPersistPropertyBag,
                        public IQuickActivate,
                        public IDataObject,
                        public ISpecifyPropertyPages {
public:
    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* pClientSite) override;
    STDMETHODIMP GetClientSite(IOleClientSite** ppClientSite) override;
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD dwSaveOption) override;
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** ppmk) override;
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject** ppDataObject) override;
    STDMETHODIMP DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                        LPCRECT lprcPosRect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) override;
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* pClsid) override;
    STDMETHODIMP GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) override;
    STDMETHODIMP SetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
    STDMETHODIMP GetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
    STDMETHODIMP Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
    STDMETHODIMP Unadvise(DWORD dwConnection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** ppenumAdvise) override;
    STDMETHODIMP GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* phwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceObject(Windowless)
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) override;
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
    STDMETHODIMP GetDropTarget(IDropTarget** ppDropTarget) override;
    // IOleInPlaceActiveObject
    STDMETHODIMP TranslateAccelerator(LPMSG) override { return S_FALSE; }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO* pCI) override;
    STDMETHODIMP OnMnemonic(MSG*) override { return S_OK; }
    STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }
    STDMETHODIMP FreezeEvents(BOOL bFreeze) override;

    // IViewObject(2, Ex)
    STDMETHODIMP Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
                      HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds, BOOL(STDMETHODCALLTYPE* pfnContinue)(ULONG_PTR),
                      ULONG_PTR dwContinue) override;
    STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override { return E_NOTIMPL; }
    STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) override;
    STDMETHODIMP GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) override;
    STDMETHODIMP GetExtent(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, LPSIZEL lpsizel) override;
    STDMETHODIMP GetRect(DWORD, LPRECTL) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewStatus(DWORD* pdwStatus) override;
    STDMETHODIMP QueryHitPoint(DWORD dwAspect, LPCRECT pRectBounds, POINT ptlLoc, LONG lCloseHint,
                               DWORD* pHitResult) override;
    STDMETHODIMP QueryHitRect(DWORD dwAspect, LPCRECT pRectBounds, LPCRECT pRectLoc, LONG lCloseHint,
                              DWORD* pHitResult) override;
    STDMETHODIMP GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) override
    {
        return E_NOTIMPL;
    }

    // IPersist, IPersistStreamInit, IPersistStorage, IPersistPropertyBag
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    STDMETHODIMP IsDirty() override { return m_bRequiresSave ? S_OK : S_FALSE; }
    STDMETHODIMP Load(IStream* pStm) override;
    STDMETHODIMP Save(IStream* pStm, BOOL fClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP InitNew() override { return S_OK; }
    STDMETHODIMP InitNew(IStorage*) override { return S_OK; }
    STDMETHODIMP Load(IStorage* pStg) override;
    STDMETHODIMP Save(IStorage* pStgSave, BOOL fSameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage*) override { return S_OK; }
    STDMETHODIMP HandsOffStorage() override { return S_OK; }
    STDMETHODIMP Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override;
    STDMETHODIMP Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) override;

    // IQuickActivate
    STDMETHODIMP QuickActivate(QACONTAINER* pQACont, QACONTROL* pQACtrl) override;
    STDMETHODIMP SetContentExtent(LPSIZEL pSizel) override;
    STDMETHODIMP GetContentExtent(LPSIZEL pSizel) override;

    // IDataObject: no data formats are offered.
    STDMETHODIMP GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    STDMETHODIMP QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* pOut) override;
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC** ppEnum) override;
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    // ISpecifyPropertyPages: no pages.
    STDMETHODIMP GetPages(CAUUID* pPages) override;

    // Called by the verbs; overridable by the control (call the base).
    virtual HRESULT InPlaceActivate(LONG iVerb, const RECT* prcPosRect = nullptr);
    // Draws the control into hdc within bounds (also for WM_PAINT of its window).
    virtual HRESULT OnDraw(HDC hdc, const RECT& bounds);
    virtual const CComPropEntry* GetPropertyMap() const { return nullptr; }
    // Where a persisted property's value lives: by default the object's IDispatch property of the
    // entry's DISPID. A control that keeps its persisted values apart from what script changes
    // overrides both.
    virtual HRESULT GetPersistedValue(const CComPropEntry& entry, VARIANT* value);
    virtual HRESULT PutPersistedValue(const CComPropEntry& entry, VARIANT* value);

    void SetDirty(BOOL bDirty) { m_bRequiresSave = bDirty; }
    // Tells the site a property changed (IPropertyNotifySink is not offered; the view is redrawn).
    void FireViewChange();

    bool IsInPlaceActive() const { return m_bInPlaceActive; }
    bool IsUIActive() const { return m_bUIActive; }

    // The site's ambient property, through the client site's IDispatch.
    HRESULT GetAmbientProperty(DISPID dispid, VARIANT* pVar);

    CComPtr<IOleClientSite> m_spClientSite;
    CComPtr<IOleInPlaceSite> m_spInPlaceSite;
    CComPtr<IAdviseSink> m_spAdviseSink;  // of the view
    CComPtr<IOleAdviseHolder> m_spOleAdviseHolder;
    SIZEL m_sizeExtent = {5080, 5080};  // HIMETRIC
    RECT m_rcPos = {0, 0, 0, 0};
    LONG m_nFreezeEvents = 0;

protected:
    CComControlBase() = default;
    virtual ~CComControlBase() = default;

    // Supplied by CComControl.
    virtual IUnknown* ControlUnknown() = 0;
    virtual HWND ControlWindow() const = 0;
    virtual HWND CreateControlWindow(HWND hWndParent, const RECT& rcPos) = 0;
    virtual void DestroyControlWindow() = 0;
    virtual const CLSID& ControlClsid() const = 0;
    virtual DWORD ControlMiscStatus() const = 0;

    // Drops the site, the window and the advises; called when the object goes.
    void ReleaseControl();

private:
    bool m_bInPlaceActive = false;
    bool m_bUIActive = false;
    BOOL m_bRequiresSave = FALSE;
    DWORD m_dwViewAspects = 0;
    DWORD m_dwViewAdvf = 0;
};

// The control base for T: the object root with T's own interfaces plus the control's, and a window
// class of T's. T declares kMiscStatus, GetObjectCLSID and its interface table.
template <class T, class... Interfaces>
class CComControl : public CComObjectRoot<Interfaces...>, public CComControlBase, public CWindowImpl<T> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return this->OuterQueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return this->OuterAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return this->OuterRelease(); }

    BEGIN_MSG_MAP(CComControl)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    END_MSG_MAP()

protected:
    explicit CComControl(IUnknown* pOuter = nullptr) : CComObjectRoot<Interfaces...>(pOuter) {}

    void FinalRelease() override { ReleaseControl(); }

    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&)
    {
        PAINTSTRUCT ps;
        HDC hdc = ::BeginPaint(this->m_hWnd, &ps);
        RECT rc;
        ::GetClientRect(this->m_hWnd, &rc);
        OnDraw(hdc, rc);
        ::EndPaint(this->m_hWnd, &ps);
        return 0;
    }
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

private:
    IUnknown* ControlUnknown() override { return this->GetControllingUnknown(); }
    HWND ControlWindow() const override { return this->m_hWnd; }
    HWND CreateControlWindow(HWND hWndParent, const RECT& rcPos) override
    {
        return CWindowImpl<T>::Create(hWndParent, rcPos, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    }
    void DestroyControlWindow() override
    {
        if (this->m_hWnd)
            CWindowImpl<T>::DestroyWindow();
    }
    const CLSID& ControlClsid() const override { return T::GetObjectCLSID(); }
    DWORD ControlMiscStatus() const override { return T::kMiscStatus; }
};
