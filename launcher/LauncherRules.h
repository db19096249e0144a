// The two rules every download and start of the launcher obeys. What the launcher fetches ends as
// code running on the member's machine:
// - it fetches only from the service's web hosts (the HKLM allow-list, common/ServiceHosts.h), and
//   follows redirects only to them;
// - it runs or loads only files whose Authenticode signature holds and whose signer certificate is
//   one the deployment lists (HKLM "CodeSigners"); with none listed nothing runs.
#pragma once

#include "framework.h"

// An https URL of one of the configured web hosts, or an http one of a host entry that names
// "http://" (the HttpGetFile URL filter; also the rule for the pages that drive the controls).
BOOL IsLauncherUrl(LPCWSTR pszUrl);
BOOL IsLauncherUrlA(LPCSTR pszUrl);

// The URL of the page an object is on, from its site: a browser's location (IServiceProvider,
// SID_SWebBrowserApp, IWebBrowser2::LocationURL), else the display name of the container's moniker
// (IOleClientSite::GetMoniker). FALSE when the site cannot tell.
BOOL GetSitePageUrl(IUnknown* pSite, CString& strUrl);
// Whether the site's page is one of the service's, by the rule of IsLauncherUrl.
BOOL IsServicePage(IUnknown* pSite);
// Whether a container asks to enable an untrusted-caller or untrusted-data option on a page known to
// be off the service: such a request is refused (the page, when known, goes to the trace).
BOOL IsUnsafeForPage(IUnknown* pSite, DWORD dwOptionSetMask, DWORD dwEnabledOptions);

// A PATH_REG text ("ROOT\\key path\\value") the launcher may read an install folder from: a value of
// the product's own keys, HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER "Software\\TAVREX" or a key under it.
// Any other key may hold a folder someone else chose (a download folder, a share).
BOOL IsProductRegistryPath(LPCSTR pszPathReg);

// An install folder the launcher may start a program or load a module from: a local folder under
// Program Files (either of them) or the system folder, where a standard user cannot write, so no
// module can have been planted beside the signed program that it loads next.
BOOL IsProtectedInstallFolder(LPCSTR pszFolder);

// A file name without folder: no '\', '/', ':' or "..", not empty.
BOOL IsPlainFileName(LPCSTR pszName);

// A file opened for reading with read sharing only, so that nobody can change, rename or delete it
// while it is held, and checked against the publisher rule. Keep it open until the file has been
// started or loaded.
class CTrustedFile {
public:
    CTrustedFile() = default;
    ~CTrustedFile() { Close(); }
    CTrustedFile(const CTrustedFile&) = delete;
    CTrustedFile& operator=(const CTrustedFile&) = delete;

    // TRUE when the file is open, its signature verifies and its signer is listed.
    BOOL Open(LPCSTR pszPath);
    void Close();
    // What WinVerifyTrust said (ERROR_SUCCESS when the signature held), or the open's error.
    LONG GetTrustResult() const { return m_nTrustResult; }
    // Whether the signature held but the signer is not listed.
    BOOL IsUnlistedSigner() const { return m_bUnlistedSigner; }

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    LONG m_nTrustResult = 0;
    BOOL m_bUnlistedSigner = FALSE;
};

// SHA-256 of the certificate that signed the file's Authenticode signature; FALSE when it has none.
BOOL GetSignerThumbprint(LPCSTR pszPath, BYTE abDigest[32]);

// The launcher command text, every value escaped, as the launcher object and the viewer control
// send it.
CStringA BuildLauncherCommand(LPCSTR pszCommand, LPCSTR pszProgramId, LPCSTR pszLaunchParam, LPCSTR pszVersionUrl,
                              int nSilentInstall, int nAutoInstall, int nForceCheck, int nCheckMinorVersion);
