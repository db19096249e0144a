// The viewer control a web page embeds to show a broadcast. On its first in-place activation it has
// the program that holds the viewer module installed and current (an "install" launcher command),
// loads the viewer object from that program's folder without the registry, lays the viewer's window
// over its own place in the page and plays CastURL. Script drives the playback through IViewerCtrl
// and hears about it through IViewerEvents.
//
// A page is outside input: whenever the container enables a safety option (as a browser does before
// it hands a page's parameters or script to the control) or the client site belongs to a page, the
// control works only on a page of the service's web hosts: the document that holds it and the
// browser's top-level page (CPageGuard). On another page every acting member, the loading of the
// page's parameters and the activation are refused, and the control stays restricted until it is
// released, whatever the container does after a refused safety request. A container that names no
// page and enables no option (an application) is not restricted.
//
// The viewer holds the control through its sink, so every place that drops the viewer (in-place
// deactivation, Close, SetClientSite(null), destruction) takes the sink back first; otherwise
// neither object would ever be freed and the viewer modules would never unload.
#pragma once

#include "combase.h"
#include "framework.h"
#include "LauncherRules.h"
#include "ZCLauncher.h"
#include "ZCViewer.h"

// The file the viewer object lives in, inside the program's install folder.
extern const char kViewerModuleName[];

class CViewerCtrl final
    : public CComControl<CViewerCtrl, IDispatchImpl<IViewerCtrl>, IObjectSafetyImpl<CViewerCtrl>,
                         ISupportErrorInfoImpl<&IID_IViewerCtrl>,
                         IProvideClassInfo2Impl<&CLSID_ViewerCtrl, &DIID_IViewerEvents>,
                         IConnectionPointContainerImpl, IZCViewerSink> {
public:
    // Recompose on resize, can't link inside, inside-out, activate when visible, set client site first.
    static constexpr DWORD kMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                                         OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
    static const CLSID& GetObjectCLSID() { return CLSID_ViewerCtrl; }

    explicit CViewerCtrl(IUnknown* pOuter);
    ~CViewerCtrl() override;

    static HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv)
    {
        return CComObjectBase::CreateInstance<CViewerCtrl>(pOuter, riid, ppv);
    }

    ZC_BEGIN_INTERFACE_TABLE(CViewerCtrl)
        ZC_INTERFACE(IViewerCtrl)
        ZC_INTERFACE_VIA(IDispatch, IViewerCtrl)
        ZC_CONTROL_INTERFACES()
        ZC_INTERFACE(ISupportErrorInfo)
        ZC_INTERFACE(IProvideClassInfo2)
        ZC_INTERFACE_VIA(IProvideClassInfo, IProvideClassInfo2)
        ZC_INTERFACE(IObjectSafety)
        ZC_INTERFACE(IConnectionPointContainer)
        ZC_INTERFACE_IID(IID_IZCViewerSink, IZCViewerSink)
    ZC_END_INTERFACE_TABLE()

    // The dispids only name the entries: the values live in the persisted fields below.
    ZC_BEGIN_PROP_MAP(CViewerCtrl)
        ZC_PROP_ENTRY(L"ProgramID", 5, VT_BSTR)
        ZC_PROP_ENTRY(L"VersionURL", 4, VT_BSTR)
        ZC_PROP_ENTRY(L"CastURL", 6, VT_BSTR)
        ZC_PROP_ENTRY(L"Volume", 7, VT_UI4)
    ZC_END_PROP_MAP()

    BEGIN_MSG_MAP(CViewerCtrl)
        CHAIN_MSG_MAP(CComControl)
    END_MSG_MAP()

    // IViewerCtrl
    STDMETHODIMP get_IsInstall(LONG* pVal) override;
    STDMETHODIMP get_IsLaunch(LONG* pVal) override;
    STDMETHODIMP get_IsViewerInstall(LONG* pVal) override;
    STDMETHODIMP get_VersionURL(BSTR* pVal) override;
    STDMETHODIMP put_VersionURL(BSTR newVal) override;
    STDMETHODIMP get_ProgramID(BSTR* pVal) override;
    STDMETHODIMP put_ProgramID(BSTR newVal) override;
    STDMETHODIMP get_CastURL(BSTR* pVal) override;
    STDMETHODIMP put_CastURL(BSTR newVal) override;
    STDMETHODIMP get_Volume(UINT* pVal) override;
    STDMETHODIMP put_Volume(UINT newVal) override;
    STDMETHODIMP get_Mute(LONG* pVal) override;
    STDMETHODIMP put_Mute(LONG newVal) override;
    STDMETHODIMP get_CurrentPosition(double* pVal) override;
    STDMETHODIMP put_CurrentPosition(double newVal) override;
    STDMETHODIMP Open() override;
    STDMETHODIMP Close() override;
    STDMETHODIMP Play() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP SendCommand(BSTR szCommand, BSTR szParam1, BSTR szParam2) override;

    // IZCViewerSink
    STDMETHODIMP OnError(IZCViewer* sender, long code) override;
    STDMETHODIMP OnEOF(IZCViewer* sender, long code) override;
    STDMETHODIMP OnState(IZCViewer* sender, long state) override;

    // The control framework's parts this control extends.
    STDMETHODIMP DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                        LPCRECT lprcPosRect) override;
    STDMETHODIMP SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP SetClientSite(IOleClientSite* pClientSite) override;
    HRESULT OnDraw(HDC hdc, const RECT& bounds) override;

    // IObjectSafety: the options cannot be enabled for a page known to be another site's, nor once
    // the object is restricted.
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions) override;
    HRESULT GetPersistedValue(const CComPropEntry& entry, VARIANT* value) override;
    HRESULT PutPersistedValue(const CComPropEntry& entry, VARIANT* value) override;

    // The install command for ProgramID; 1 when it was carried out (whatever its result), 0 when the
    // control lacked what it needs.
    int Run();
    // The viewer object in the site's window at the clip rectangle; S_OK without a viewer when the site
    // has no window.
    HRESULT CreateViewer();

protected:
    void FinalRelease() override;

private:
    // Whether the members may act for the page (see the header's note); a control found restricted
    // drops its viewer.
    BOOL IsCallerAllowed();
    // Takes the sink back, destroys the viewer's window and drops the viewer.
    void ReleaseViewer();
    // Fires one of IViewerEvents with its VT_I4 argument to every connection.
    void FireViewerEvent(DISPID dispid, long value);

    // Persisted values, as the page's object element, a stream or a storage gave them; applied once,
    // at the first in-place activation.
    CComBSTR m_bstrPersistProgramID;
    CComBSTR m_bstrPersistVersionURL;
    CComBSTR m_bstrPersistCastURL;
    ULONG m_nPersistVolume = 50;

    // Working state.
    HWND m_hWndSite = nullptr;
    RECT m_rcClip = {0, 0, 0, 0};
    IZCViewer* m_pViewer = nullptr;
    CStringA m_strInstallFolder;
    int m_nIsLaunch = 0;
    int m_nIsViewerInstall = 0;
    CStringA m_strCastURL;
    UINT m_nVolume = 0;
    CStringA m_strProgramID;
    CStringA m_strClassName = "ZCViewer1.x";
    CStringA m_strVersionURL;
    CPageGuard m_pageGuard;
};

// Frees every module the viewer controls loaded, with the module cache; called when the last control
// goes, after its viewer was released.
void UnloadExternalObjects();
