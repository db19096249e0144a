// The security manager the studio's browser host offers its WebBrowser control: no page the
// studio shows gets a power over the member's machine, whatever zone the browser puts it in.
//
// A skin's own HTML page is a local file, and the browser runs it in the local machine zone, where
// by default an ActiveX object may be created and scripted, objects not marked safe included. Such
// a page could read any file the member can read through such an object and send it away with an
// image request: no navigation is involved, so nothing the listener judges ever sees it. A service
// page, or a document an attacker slipped into one, gets the Internet zone's defaults, which still
// run ActiveX controls and offer downloads. The control asks its client site's IServiceProvider
// for SID_SInternetSecurityManager before it applies a zone's policy; this manager answers there.
#pragma once

#include <windows.h>
#include <urlmon.h>

// Whether the manager refuses the URL action, for every page alike: ActiveX and other code that
// runs outside the page's script (objects, their downloads, scriptlets, binary behaviours, applets,
// .NET controls and applications), scripting of objects not marked safe, data read across domains,
// and file access (downloads, the shell's verbs and execution, file moves, the local path of an
// uploaded file, the clipboard). Every other action keeps the zone's default.
bool IsRefusedUrlAction(DWORD dwAction);

// A counted COM object; the site holds one reference and the control takes its own.
class CPageSecurityManager final : public IInternetSecurityManager {
public:
    CPageSecurityManager() = default;
    CPageSecurityManager(const CPageSecurityManager&) = delete;
    CPageSecurityManager& operator=(const CPageSecurityManager&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Zones, security ids, custom policies and the site stay the default manager's
    // (INET_E_DEFAULT_ACTION): only the actions above are this manager's to decide.
    STDMETHODIMP SetSecuritySite(IInternetSecurityMgrSite* pSite) override;
    STDMETHODIMP GetSecuritySite(IInternetSecurityMgrSite** ppSite) override;
    STDMETHODIMP MapUrlToZone(LPCWSTR pwszUrl, DWORD* pdwZone, DWORD dwFlags) override;
    STDMETHODIMP GetSecurityId(LPCWSTR pwszUrl, BYTE* pbSecurityId, DWORD* pcbSecurityId, DWORD_PTR dwReserved) override;
    // A refused action: URLPOLICY_DISALLOW and S_FALSE, or E_INVALIDARG when there is no room for
    // the policy (an error refuses too). Anything else: INET_E_DEFAULT_ACTION.
    STDMETHODIMP ProcessUrlAction(LPCWSTR pwszUrl, DWORD dwAction, BYTE* pPolicy, DWORD cbPolicy, BYTE* pContext,
                                  DWORD cbContext, DWORD dwFlags, DWORD dwReserved) override;
    STDMETHODIMP QueryCustomPolicy(LPCWSTR pwszUrl, REFGUID guidKey, BYTE** ppPolicy, DWORD* pcbPolicy, BYTE* pContext,
                                   DWORD cbContext, DWORD dwReserved) override;
    STDMETHODIMP SetZoneMapping(DWORD dwZone, LPCWSTR lpszPattern, DWORD dwFlags) override;
    STDMETHODIMP GetZoneMappings(DWORD dwZone, IEnumString** ppenumString, DWORD dwFlags) override;

private:
    ~CPageSecurityManager() = default;

    LONG m_refs = 1;
};
