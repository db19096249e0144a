// The control container: a child window that hosts one ActiveX control in place. It is the control's
// client site, in-place site, frame (no MDI, the host window itself as frame, no accelerators) and
// control site, and answers the ambient properties through IDispatch.
//
//     CComPtr<IUnknown> host;
//     CAxHostWindow* ax = nullptr;
//     CAxHostWindow::CreateInstance(&ax);             // one reference for the caller
//     ax->Create(hWndParent, rect);                   // the window keeps its own reference
//     ax->CreateControl(L"{8856F961-340A-11D0-A96B-00C04FD705A2}");
//     ax->QueryControl(IID_IWebBrowser2, (void**)&browser);
//     ...
//     ax->DestroyWindow();                            // deactivates, closes and releases the control
//     ax->Release();
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <vector>

#include "ComObject.h"
#include "ComPtr.h"
#include "ComWindow.h"

// Hosting initialisation: registers the host window class (Create also does it on first use).
BOOL ComAxWinInit();

class CAxHostWindow final : public CComObjectRoot<IOleClientSite, IOleInPlaceSiteEx, IOleInPlaceFrame,
                                                  IOleControlSite, IDispatch>,
                            public CWindowImpl<CAxHostWindow> {
public:
    DECLARE_WND_CLASS_EX(L"ZcAxHostWindow", 0, COLOR_WINDOW)

    static constexpr bool kAggregatable = false;

    // A new host with one reference for the caller; its window is made by Create.
    static HRESULT CreateInstance(CAxHostWindow** ppHost);

    ZC_BEGIN_INTERFACE_TABLE(CAxHostWindow)
        ZC_INTERFACE(IOleClientSite)
        ZC_INTERFACE(IOleInPlaceSiteEx)
        ZC_INTERFACE(IOleInPlaceSite)
        ZC_INTERFACE_VIA(IOleWindow, IOleInPlaceSite)
        ZC_INTERFACE(IOleInPlaceFrame)
        ZC_INTERFACE(IOleInPlaceUIWindow)
        ZC_INTERFACE(IOleControlSite)
        ZC_INTERFACE(IDispatch)
        ZC_INTERFACE_AGGREGATE(IID_IServiceProvider, m_spServices.p)
    ZC_END_INTERFACE_TABLE()

    BEGIN_MSG_MAP(CAxHostWindow)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    END_MSG_MAP()

    // The host window, a child of hWndParent; while it exists it holds a reference to the host.
    HWND Create(HWND hWndParent, const RECT& rect, DWORD dwStyle = 0, UINT_PTR nID = 0);

    // Creates the control of a class given as "{clsid}" or ProgID, loads it from bag (an object
    // element's parameters) or as new, sites it and activates it in place in the host window.
    HRESULT CreateControl(LPCOLESTR name, IPropertyBag* bag = nullptr, IUnknown** ppUnkControl = nullptr);
    // The same for an object made elsewhere.
    HRESULT AttachControl(IUnknown* pControl, IPropertyBag* bag = nullptr);
    // The hosted control's interface riid.
    HRESULT QueryControl(REFIID riid, void** ppv);
    // Connects sink to the control's event interface diid; the connection ends with the control.
    HRESULT AdviseControlEvents(REFIID diid, IUnknown* sink);
    // Deactivates, closes and releases the control and its connections (also done by WM_DESTROY).
    void ReleaseControl();

    // The moniker of the document the host stands for (a page's URL moniker), which the control can
    // ask for through IOleClientSite::GetMoniker; none unless set.
    void SetMoniker(IMoniker* pMoniker) { m_spMoniker = pMoniker; }
    // The document the host stands for, as a browser's site names it to a control: its container
    // (IOleClientSite::GetContainer) and the services of the page (IServiceProvider, answered by that
    // object itself). Neither is offered unless set.
    void SetDocument(IOleContainer* pContainer, IServiceProvider* pServices)
    {
        m_spContainer = pContainer;
        m_spServices = pServices;
    }

    // The ambient user mode the control reads (DISPID_AMBIENT_USERMODE); TRUE unless set.
    void SetUserMode(bool userMode) { m_bUserMode = userMode; }
    bool IsInPlaceActive() const { return m_bInPlaceActive; }
    bool IsUIActive() const { return m_bUIActive; }
    IOleInPlaceActiveObject* GetActiveObject() const { return m_spActiveObject; }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return S_OK; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** ppmk) override;
    STDMETHODIMP GetContainer(IOleContainer** ppContainer) override;
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow
    STDMETHODIMP GetWindow(HWND* phwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite(Ex)
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                                  LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo) override;
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT lprcPosRect) override;
    STDMETHODIMP OnInPlaceActivateEx(BOOL* pfNoRedraw, DWORD dwFlags) override;
    STDMETHODIMP OnInPlaceDeactivateEx(BOOL) override { return OnInPlaceDeactivate(); }
    STDMETHODIMP RequestUIActivate() override { return S_OK; }
    // IOleInPlaceUIWindow, IOleInPlaceFrame: no menus, no tool space, no accelerators.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR) override;
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }
    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override { return S_OK; }
    STDMETHODIMP LockInPlaceActive(BOOL) override { return S_OK; }
    STDMETHODIMP GetExtendedControl(IDispatch** ppDisp) override;
    STDMETHODIMP TransformCoords(POINTL* pPtlHimetric, POINTF* pPtfContainer, DWORD dwFlags) override;
    STDMETHODIMP TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
    STDMETHODIMP OnFocus(BOOL) override { return S_OK; }
    STDMETHODIMP ShowPropertyFrame() override { return E_NOTIMPL; }
    // IDispatch: the ambient properties.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO*, UINT*) override;

protected:
    void OnFinalMessage(HWND hWnd) override;
    void FinalRelease() override;

private:
    CAxHostWindow() = default;
    friend class CComObjectBase;

    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL& bHandled);

    struct Connection {
        IID diid;
        DWORD cookie;
    };

    CComPtr<IUnknown> m_spUnknown;
    CComPtr<IMoniker> m_spMoniker;
    CComPtr<IOleContainer> m_spContainer;
    CComPtr<IServiceProvider> m_spServices;
    CComPtr<IOleObject> m_spOleObject;
    CComPtr<IOleInPlaceObject> m_spInPlaceObject;
    CComPtr<IOleInPlaceActiveObject> m_spActiveObject;
    std::vector<Connection> m_connections;
    bool m_bInPlaceActive = false;
    bool m_bUIActive = false;
    bool m_bUserMode = true;
    bool m_bWindowRef = false;  // the window holds a reference to us
};
