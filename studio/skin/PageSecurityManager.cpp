#include "PageSecurityManager.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Each an action the zone's policy words as a permission (allowing it gives the power), so that
// URLPOLICY_DISALLOW takes the power away. Actions worded the other way round (a restriction
// turned on or off) are left alone: refusing them would loosen them.
const DWORD kRefusedActions[] = {
    // Code that runs outside the page's script, with the member's rights.
    URLACTION_DOWNLOAD_SIGNED_ACTIVEX,
    URLACTION_DOWNLOAD_UNSIGNED_ACTIVEX,
    URLACTION_ACTIVEX_RUN,
    URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY,
    URLACTION_ACTIVEX_OVERRIDE_DATA_SAFETY,
    URLACTION_ACTIVEX_OVERRIDE_SCRIPT_SAFETY,
    URLACTION_ACTIVEX_CONFIRM_NOOBJECTSAFETY,
    URLACTION_ACTIVEX_OVERRIDE_OPTIN,
    URLACTION_ACTIVEX_SCRIPTLET_RUN,
    URLACTION_ACTIVEX_OVERRIDE_DOMAINLIST,
    URLACTION_SCRIPT_OVERRIDE_SAFETY,
    // Even an object marked safe reads what its zone lets it: in the local machine zone, any file.
    URLACTION_SCRIPT_SAFE_ACTIVEX,
    URLACTION_BEHAVIOR_RUN,
    URLACTION_HTML_JAVA_RUN,
    URLACTION_SCRIPT_JAVA_USE,
    URLACTION_DOTNET_USERCONTROLS,
    URLACTION_WINDOWS_BROWSER_APPLICATIONS,
    URLACTION_WINFX_SETUP,
    // Data of another domain, a local file's included.
    URLACTION_CROSS_DOMAIN_DATA,
    // Files and the machine.
    URLACTION_SHELL_INSTALL_DTITEMS,
    URLACTION_SHELL_MOVE_OR_COPY,
    URLACTION_SHELL_FILE_DOWNLOAD,
    URLACTION_SHELL_VERB,
    URLACTION_SHELL_WEBVIEW_VERB,
    URLACTION_SHELL_EXECUTE_HIGHRISK,
    URLACTION_SHELL_EXECUTE_MODRISK,
    URLACTION_SHELL_EXECUTE_LOWRISK,
    URLACTION_HTML_INCLUDE_FILE_PATH,
    URLACTION_SCRIPT_PASTE,
    URLACTION_ALLOW_RESTRICTEDPROTOCOLS,
};

}  // namespace

bool IsRefusedUrlAction(DWORD dwAction)
{
    return std::find(std::begin(kRefusedActions), std::end(kRefusedActions), dwAction) != std::end(kRefusedActions);
}

STDMETHODIMP CPageSecurityManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IInternetSecurityManager) {
        *ppv = static_cast<IInternetSecurityManager*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CPageSecurityManager::AddRef()
{
    return static_cast<ULONG>(::InterlockedIncrement(&m_refs));
}

STDMETHODIMP_(ULONG) CPageSecurityManager::Release()
{
    const LONG refs = ::InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    return static_cast<ULONG>(refs);
}

STDMETHODIMP CPageSecurityManager::SetSecuritySite(IInternetSecurityMgrSite*) { return INET_E_DEFAULT_ACTION; }

STDMETHODIMP CPageSecurityManager::GetSecuritySite(IInternetSecurityMgrSite** ppSite)
{
    if (ppSite)
        *ppSite = nullptr;
    return INET_E_DEFAULT_ACTION;
}

STDMETHODIMP CPageSecurityManager::MapUrlToZone(LPCWSTR, DWORD*, DWORD) { return INET_E_DEFAULT_ACTION; }

STDMETHODIMP CPageSecurityManager::GetSecurityId(LPCWSTR, BYTE*, DWORD*, DWORD_PTR) { return INET_E_DEFAULT_ACTION; }

// The page does not matter: a skin's own file is refused the same as anything else.
STDMETHODIMP CPageSecurityManager::ProcessUrlAction(LPCWSTR, DWORD dwAction, BYTE* pPolicy, DWORD cbPolicy, BYTE*,
                                                    DWORD, DWORD, DWORD)
{
    if (!IsRefusedUrlAction(dwAction))
        return INET_E_DEFAULT_ACTION;
    if (!pPolicy || cbPolicy < sizeof(DWORD))
        return E_INVALIDARG;
    const DWORD policy = URLPOLICY_DISALLOW;
    std::memcpy(pPolicy, &policy, sizeof(policy));
    return S_FALSE;
}

STDMETHODIMP CPageSecurityManager::QueryCustomPolicy(LPCWSTR, REFGUID, BYTE** ppPolicy, DWORD* pcbPolicy, BYTE*, DWORD,
                                                     DWORD)
{
    if (ppPolicy)
        *ppPolicy = nullptr;
    if (pcbPolicy)
        *pcbPolicy = 0;
    return INET_E_DEFAULT_ACTION;
}

STDMETHODIMP CPageSecurityManager::SetZoneMapping(DWORD, LPCWSTR, DWORD) { return INET_E_DEFAULT_ACTION; }

STDMETHODIMP CPageSecurityManager::GetZoneMappings(DWORD, IEnumString** ppenumString, DWORD)
{
    if (ppenumString)
        *ppenumString = nullptr;
    return INET_E_DEFAULT_ACTION;
}
