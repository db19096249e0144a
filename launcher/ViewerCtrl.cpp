#include "ViewerCtrl.h"

#include "DShowHelpers.h"
#include "DebugTrace.h"
#include "LauncherCommand.h"
#include "LauncherRules.h"
#include "ServiceHosts.h"
#include "Win32UtilA.h"

const char kViewerModuleName[] = "ZCViewer.dll";

namespace {

// Persisted defaults of a new control.
const wchar_t kDefaultProgramID[] = L"ZEVCASTSTUDIO";
const wchar_t kVersionFilePath[] = L"/zevcast/TaVersion.ini";
const ULONG kDefaultVolume = 50;

enum : DISPID {
    DISPID_VIEWER_STATE = 1,
    DISPID_VIEWER_EOF = 2,
    DISPID_VIEWER_ERROR = 3,
};

enum : DISPID {
    DISPID_VERSIONURL = 4,
    DISPID_PROGRAMID = 5,
    DISPID_CASTURL = 6,
    DISPID_VOLUME = 7,
};

// Live ViewerCtrl objects of the process; the last one to go unloads the viewer modules.
volatile LONG g_nLiveControls = 0;

// The launcher's modules are ANSI paths; the controls of the process share one cache, freed only when
// the last control goes.
ModuleCache& ViewerModules()
{
    static ModuleCache cache;
    return cache;
}

HRESULT CreateObjectFromModuleA(LPCSTR pszPath, REFCLSID clsid, REFIID iid, void** ppv)
{
    if (!pszPath)
        return ppv ? E_INVALIDARG : E_POINTER;
    return CreateObjectFromModule(ViewerModules(), CString(pszPath), clsid, iid, ppv);
}

// The viewer module is code a registry value points to: before its first load it must be one our
// publishers signed, and it stays open (no writer can swap it) until it is loaded.
HRESULT CreateTrustedViewer(LPCSTR pszPath, IZCViewer** ppViewer)
{
    if (ViewerModules().FindPath(CString(pszPath)))
        return CreateObjectFromModuleA(pszPath, CLSID_ZCViewer, IID_IZCViewer, reinterpret_cast<void**>(ppViewer));
    if (::GetFileAttributesA(pszPath) == INVALID_FILE_ATTRIBUTES)
        return E_FAIL;  // as the loader answers for a module it cannot load
    CTrustedFile file;
    if (!file.Open(pszPath)) {
        DebugTrace(L"CViewerCtrl - refused module %s (trust 0x%08lx)", CString(pszPath),
                   static_cast<unsigned long>(file.GetTrustResult()));
        const HRESULT trust = static_cast<HRESULT>(file.GetTrustResult());
        return FAILED(trust) && !file.IsUnlistedSigner() ? trust : E_ACCESSDENIED;
    }
    // As for its folder: whoever may write it could put back an older module of the same signer, and
    // whoever may write a module beside it (the filters it loads by name) could run his own code here.
    const CStringA path(pszPath);
    if (!IsProtectedInstallFile(file.Handle()) || !AreInstallModulesProtected(path.Left(path.ReverseFind('\\'))))
        return E_ACCESSDENIED;
    return CreateObjectFromModuleA(pszPath, CLSID_ZCViewer, IID_IZCViewer, reinterpret_cast<void**>(ppViewer));
}

CComBSTR DefaultVersionURL()
{
    return CComBSTR(static_cast<LPCWSTR>(GetPrimaryServiceOrigin(SERVICE_WEB_HOST) + kVersionFilePath));
}

HRESULT ToBSTR(const CStringA& text, BSTR* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = CComBSTR(static_cast<LPCSTR>(text)).Detach();
    return *pVal || text.IsEmpty() ? S_OK : E_OUTOFMEMORY;
}

CStringA ToAnsi(BSTR text)
{
    return CStringA(text ? text : L"");
}

} // namespace

void UnloadExternalObjects()
{
    ViewerModules().FreeModules();
}

CViewerCtrl::CViewerCtrl(IUnknown* pOuter)
    : CComControl(pOuter),
      m_bstrPersistProgramID(kDefaultProgramID),
      m_bstrPersistVersionURL(DefaultVersionURL()),
      m_nPersistVolume(kDefaultVolume)
{
    AddConnectionPoint(DIID_IViewerEvents);
    ::InterlockedIncrement(&g_nLiveControls);
}

CViewerCtrl::~CViewerCtrl()
{
    ReleaseViewer();
    if (::InterlockedDecrement(&g_nLiveControls) == 0) {
        ::OutputDebugStringA("UnloadExternalObjects");
        UnloadExternalObjects();
    }
}

void CViewerCtrl::FinalRelease()
{
    ReleaseViewer();
    UnadviseAllConnections();
    CComControl::FinalRelease();
}

void CViewerCtrl::ReleaseViewer()
{
    if (!m_pViewer)
        return;
    IZCViewer* viewer = m_pViewer;
    m_pViewer = nullptr;
    viewer->SetSink(nullptr);
    viewer->Destroy();
    viewer->Release();
}

void CViewerCtrl::FireViewerEvent(DISPID dispid, long value)
{
    // A page's handler may release the control while it runs.
    CComPtr<IUnknown> keep(GetControllingUnknown());
    FireEvent(DIID_IViewerEvents, dispid, {CComVariant(value)});
}

// ---------------------------------------------------------------------------------------------
// Persistence: the container's values are kept apart until the first in-place activation.

HRESULT CViewerCtrl::GetPersistedValue(const CComPropEntry& entry, VARIANT* value)
{
    CComVariant result;
    switch (entry.dispid) {
    case DISPID_PROGRAMID:
        result = m_bstrPersistProgramID;
        break;
    case DISPID_VERSIONURL:
        result = m_bstrPersistVersionURL;
        break;
    case DISPID_CASTURL:
        result = m_bstrPersistCastURL;
        break;
    case DISPID_VOLUME:
        result.vt = VT_UI4;
        result.ulVal = m_nPersistVolume;
        break;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
    return result.Detach(value);
}

HRESULT CViewerCtrl::PutPersistedValue(const CComPropEntry& entry, VARIANT* value)
{
    // A page's parameters are its data: another site's page hands the control none.
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    CComVariant v;
    HRESULT hr = v.Copy(value);
    if (SUCCEEDED(hr))
        hr = v.ChangeType(entry.vt);
    if (FAILED(hr))
        return hr;
    switch (entry.dispid) {
    case DISPID_PROGRAMID:
        m_bstrPersistProgramID = v.bstrVal;
        break;
    case DISPID_VERSIONURL:
        m_bstrPersistVersionURL = v.bstrVal;
        break;
    case DISPID_CASTURL:
        m_bstrPersistCastURL = v.bstrVal;
        break;
    case DISPID_VOLUME:
        m_nPersistVolume = v.ulVal;
        break;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
    SetDirty(TRUE);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The page

BOOL CViewerCtrl::IsCallerAllowed()
{
    if (m_pageGuard.IsCallerAllowed(m_spClientSite, m_dwCurrentSafety))
        return TRUE;
    // A viewer made for a service page does not stay with another site's.
    if (m_pageGuard.IsRestricted())
        ReleaseViewer();
    return FALSE;
}

STDMETHODIMP CViewerCtrl::SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions)
{
    if (m_pageGuard.IsSafetyRequestRefused(m_spClientSite, dwOptionSetMask, dwEnabledOptions)) {
        ReleaseViewer();
        // What the caller asks of an interface we lack is still answered as such.
        DWORD supported = 0, enabled = 0;
        return GetInterfaceSafetyOptions(riid, &supported, &enabled) == E_NOINTERFACE ? E_NOINTERFACE : E_FAIL;
    }
    return IObjectSafetyImpl::SetInterfaceSafetyOptions(riid, dwOptionSetMask, dwEnabledOptions);
}

// ---------------------------------------------------------------------------------------------
// IViewerCtrl

STDMETHODIMP CViewerCtrl::get_IsInstall(LONG* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = 1;
    return S_OK;
}

STDMETHODIMP CViewerCtrl::get_IsLaunch(LONG* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = m_nIsLaunch;
    return S_OK;
}

STDMETHODIMP CViewerCtrl::get_IsViewerInstall(LONG* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = m_nIsViewerInstall;
    return S_OK;
}

STDMETHODIMP CViewerCtrl::get_VersionURL(BSTR* pVal)
{
    return ToBSTR(m_strVersionURL, pVal);
}

STDMETHODIMP CViewerCtrl::put_VersionURL(BSTR newVal)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    m_strVersionURL = ToAnsi(newVal);
    return S_OK;
}

STDMETHODIMP CViewerCtrl::get_ProgramID(BSTR* pVal)
{
    return ToBSTR(m_strProgramID, pVal);
}

STDMETHODIMP CViewerCtrl::put_ProgramID(BSTR newVal)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    m_strProgramID = ToAnsi(newVal);
    return S_OK;
}

STDMETHODIMP CViewerCtrl::get_CastURL(BSTR* pVal)
{
    return ToBSTR(m_strCastURL, pVal);
}

STDMETHODIMP CViewerCtrl::put_CastURL(BSTR newVal)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    m_strCastURL = ToAnsi(newVal);
    return S_OK;
}

STDMETHODIMP CViewerCtrl::get_Volume(UINT* pVal)
{
    if (!pVal)
        return E_POINTER;
    int volume = 0;
    if (m_pViewer && SUCCEEDED(m_pViewer->GetVolume(&volume)))
        m_nVolume = static_cast<UINT>(volume);
    *pVal = m_nVolume;
    return S_OK;
}

STDMETHODIMP CViewerCtrl::put_Volume(UINT newVal)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    m_nVolume = newVal;
    if (m_pViewer)
        m_pViewer->SetVolume(static_cast<int>(newVal));
    return S_OK;
}

STDMETHODIMP CViewerCtrl::get_Mute(LONG* pVal)
{
    if (!pVal)
        return E_POINTER;
    int mute = 0;
    if (m_pViewer && SUCCEEDED(m_pViewer->GetMute(&mute)))
        *pVal = mute;
    return S_OK;
}

STDMETHODIMP CViewerCtrl::put_Mute(LONG newVal)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    if (m_pViewer)
        m_pViewer->SetMute(newVal);
    return S_OK;
}

STDMETHODIMP CViewerCtrl::get_CurrentPosition(double* pVal)
{
    if (!pVal)
        return E_POINTER;
    LONGLONG position = 0;
    if (!m_pViewer || FAILED(m_pViewer->GetPosition(&position)))
        position = 0;
    *pVal = static_cast<double>(position) * 1e-7;
    return S_OK;
}

STDMETHODIMP CViewerCtrl::put_CurrentPosition(double)
{
    // Live casts cannot be sought; pages still write it.
    return S_OK;
}

STDMETHODIMP CViewerCtrl::Open()
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    if (!m_nIsViewerInstall)
        return E_FAIL;
    CComPtr<IUnknown> keep(GetControllingUnknown());
    if (!m_pViewer) {
        const HRESULT hr = CreateViewer();
        if (FAILED(hr))
            return hr;
    }
    // The site had no window to put a viewer in.
    if (!m_pViewer)
        return E_FAIL;
    if (!m_strCastURL.IsEmpty())
        m_pViewer->Open(CComBSTR(static_cast<LPCSTR>(m_strCastURL)));
    return S_OK;
}

STDMETHODIMP CViewerCtrl::Close()
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    if (m_pViewer)
        m_pViewer->Close();
    return S_OK;
}

STDMETHODIMP CViewerCtrl::Play()
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    if (m_pViewer)
        m_pViewer->Play();
    return S_OK;
}

STDMETHODIMP CViewerCtrl::Stop()
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    if (m_pViewer)
        m_pViewer->Stop();
    return S_OK;
}

STDMETHODIMP CViewerCtrl::SendCommand(BSTR szCommand, BSTR szParam1, BSTR szParam2)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    return m_pViewer ? m_pViewer->SendCommand(szCommand, szParam1, szParam2) : E_FAIL;
}

// ---------------------------------------------------------------------------------------------
// IZCViewerSink

STDMETHODIMP CViewerCtrl::OnError(IZCViewer*, long code)
{
    FireViewerEvent(DISPID_VIEWER_ERROR, code);
    return S_OK;
}

STDMETHODIMP CViewerCtrl::OnEOF(IZCViewer*, long code)
{
    FireViewerEvent(DISPID_VIEWER_EOF, code);
    return S_OK;
}

STDMETHODIMP CViewerCtrl::OnState(IZCViewer*, long state)
{
    FireViewerEvent(DISPID_VIEWER_STATE, state);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Activation, placement and drawing

STDMETHODIMP CViewerCtrl::DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                                 LPCRECT lprcPosRect)
{
    // The install command fires events, and a page's handler may release us.
    CComPtr<IUnknown> keep(GetControllingUnknown());
    // On a page the control may not act for it does not even show: nothing is installed, loaded or
    // opened. A container may name the site only here.
    if (pActiveSite && !m_spClientSite)
        m_spClientSite = pActiveSite;
    const bool activating = iVerb == OLEIVERB_PRIMARY || iVerb == OLEIVERB_SHOW || iVerb == OLEIVERB_INPLACEACTIVATE ||
                            iVerb == OLEIVERB_UIACTIVATE;
    if (activating && !IsCallerAllowed()) {
        DebugTrace(L"CViewerCtrl - not activated for a page off the service");
        return E_ACCESSDENIED;
    }
    const HRESULT hr = CComControl::DoVerb(iVerb, lpmsg, pActiveSite, lindex, hwndParent, lprcPosRect);
    if (FAILED(hr))
        return hr;
    if (iVerb == OLEIVERB_INPLACEACTIVATE) {
        if (!m_nIsLaunch) {
            put_ProgramID(m_bstrPersistProgramID);
            put_VersionURL(m_bstrPersistVersionURL);
            put_CastURL(m_bstrPersistCastURL);
            put_Volume(m_nPersistVolume);
            m_nIsViewerInstall = Run();
            if (m_nIsViewerInstall == 1)
                Open();
        }
        m_nIsLaunch = 1;
    }
    return hr;
}

int CViewerCtrl::Run()
{
    if (m_strVersionURL.IsEmpty() || m_strClassName.IsEmpty() || m_strProgramID.IsEmpty()) {
        DebugTrace(L"CViewerCtrl::Run() 실패 - 초기화가 덜됨  - versionurl:%s classname:%s programid:%s",
                   CString(m_strVersionURL), CString(m_strClassName), CString(m_strProgramID));
        return 0;
    }
    // Both values come from the page: escaped, they stay single attribute values.
    const CStringA command = BuildLauncherCommand("install", m_strProgramID, "", m_strVersionURL, 0, 0, 0, 0);
    const int code = TaLauncherMain(command);
    if (code != 0)
        FireViewerEvent(DISPID_VIEWER_ERROR, code);
    else
        m_strInstallFolder = GetFoundInstallFolder();
    return 1;
}

HRESULT CViewerCtrl::CreateViewer()
{
    if (m_pViewer)
        return S_OK;
    CComPtr<IOleInPlaceSite> site = m_spInPlaceSite;
    if (!site && m_spClientSite)
        m_spClientSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site));
    if (!site)
        return E_FAIL;
    HRESULT hr = site->GetWindow(&m_hWndSite);
    if (FAILED(hr))
        return hr;
    if (!::IsWindow(m_hWndSite))
        return S_OK;
    // A failed install leaves no folder: a bare module name would be looked for along the search
    // path, and the file checked would not be the file loaded.
    if (m_strInstallFolder.IsEmpty())
        return E_FAIL;
    char path[MAX_PATH] = {};
    const DWORD length = ::GetFullPathNameA(CombinePath(m_strInstallFolder, kViewerModuleName, "\\"), MAX_PATH, path,
                                            nullptr);
    if (length == 0 || length >= MAX_PATH)
        return E_FAIL;
    IZCViewer* viewer = nullptr;
    hr = CreateTrustedViewer(path, &viewer);
    if (FAILED(hr))
        return hr;
    hr = viewer->Create(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, m_rcClip.left, m_rcClip.top,
                        m_rcClip.right - m_rcClip.left, m_rcClip.bottom - m_rcClip.top, m_hWndSite);
    if (FAILED(hr)) {
        viewer->Release();
        return hr;
    }
    m_pViewer = viewer;
    // The page's Volume was set before there was a viewer to take it.
    m_pViewer->SetVolume(static_cast<int>(m_nVolume));
    m_pViewer->SetSink(this);
    return S_OK;
}

STDMETHODIMP CViewerCtrl::SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect)
{
    const HRESULT hr = CComControl::SetObjectRects(lprcPosRect, lprcClipRect);
    if (FAILED(hr) || !lprcClipRect || ::EqualRect(lprcClipRect, &m_rcClip))
        return hr;
    // Kept even without a viewer: the viewer is created at the last clip the container gave.
    m_rcClip = *lprcClipRect;
    if (m_pViewer)
        m_pViewer->Move(m_rcClip.left, m_rcClip.top, m_rcClip.right - m_rcClip.left, m_rcClip.bottom - m_rcClip.top,
                        TRUE);
    return hr;
}

STDMETHODIMP CViewerCtrl::InPlaceDeactivate()
{
    const HRESULT hr = CComControl::InPlaceDeactivate();
    ReleaseViewer();
    return hr;
}

STDMETHODIMP CViewerCtrl::SetClientSite(IOleClientSite* pClientSite)
{
    if (!pClientSite) {
        InPlaceDeactivate();
        ReleaseViewer();
    }
    const HRESULT hr = CComControl::SetClientSite(pClientSite);
    // Moved to another site's page, the control is restricted at once: its viewer goes now, not at
    // the page's next call.
    if (pClientSite)
        IsCallerAllowed();
    return hr;
}

HRESULT CViewerCtrl::OnDraw(HDC hdc, const RECT& bounds)
{
    if (m_pViewer)
        return S_OK;
    const int saved = ::SaveDC(hdc);
    ::IntersectClipRect(hdc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    ::Rectangle(hdc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    ::SetTextAlign(hdc, TA_CENTER | TA_BASELINE);
    static const char kText[] = "ATL 7.0 : ViewerCtrl";
    ::TextOutA(hdc, (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2, kText,
               static_cast<int>(sizeof(kText) - 1));
    ::RestoreDC(hdc, saved);
    return S_OK;
}
