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

// What a site says of the page an object is on:
// - kNone: it names no page and belongs to no browser (an application's container, or no site);
// - kUnknown: it belongs to a browser but the page cannot be read (yet);
// - kService: every page it names is a service page (by the rule of IsLauncherUrl);
// - kForeign: a page it names is not.
// The pages are the document that holds the object (the client site's container document, or the
// script site's document for an object a script made) and the browser's top-level page (the
// SID_STopLevelBrowser services' SID_SWebBrowserApp, IWebBrowser2::LocationURL; the site's own
// SID_SWebBrowserApp is the frame's browser): a frame of another site inside a service page must not
// pass for the service page, nor the service's frame inside another site's page. They are read anew
// at every call, as a page may navigate while the object lives. A container that names neither names
// its document by its moniker (IOleClientSite::GetMoniker).
enum class SitePage { kNone, kUnknown, kService, kForeign };
SitePage JudgeSitePage(IUnknown* pSite, CString* pstrPage = nullptr);

// The page rule of an object a page may script. A container that enables a safety option (as a
// browser does before it hands the object a page's data or script) or a site that belongs to a page
// makes the object a page's: then it acts only for a service page. Once a safety request was refused
// or the page was found to be another site's, the object is restricted for the rest of its life: a
// browser that goes on after a refusal, or a site swapped for another, gets nothing more.
class CPageGuard {
public:
    // Whether the object may act for its caller; dwEnabledSafety is the options enabled so far.
    BOOL IsCallerAllowed(IUnknown* pSite, DWORD dwEnabledSafety);
    // Whether a request to enable options must be refused: the object is restricted, or the request
    // enables an untrusted-caller or untrusted-data option on a page known to be another site's (which
    // restricts the object).
    BOOL IsSafetyRequestRefused(IUnknown* pSite, DWORD dwOptionSetMask, DWORD dwEnabledOptions);
    BOOL IsRestricted() const { return m_bRestricted; }

private:
    void Restrict(const CString& strPage);

    BOOL m_bRestricted = FALSE;
};

// A PATH_REG text ("ROOT\\key path\\value") the launcher may read an install folder from: a value of
// the product's own keys, HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER "Software\\TAVREX" or a key under it.
// Any other key may hold a folder someone else chose (a download folder, a share).
BOOL IsProductRegistryPath(LPCSTR pszPathReg);

// Whether someone besides the machine's administration (Administrators, SYSTEM, TrustedInstaller)
// may change what a security descriptor guards: an owner that is not one of them (an owner may always
// rewrite the DACL), no DACL, or an allow entry of any kind (plain, callback, object) that grants a
// write, append, write-attributes (enough to make an empty folder a mount point), delete,
// delete-child, WRITE_DAC or WRITE_OWNER right to another SID, whether for the object itself or for
// what inherits from it. CREATOR OWNER only passes rights on to a child's creator. Deny entries are
// not weighed, so the answer can only err to the safe side. pAlsoTrusted: one more SID counted as the
// administration, or null.
BOOL IsDescriptorOpenToOthers(PSECURITY_DESCRIPTOR pDescriptor, PSID pAlsoTrusted = nullptr);

// An install folder the launcher may start a program or load a module from: the program's own folder
// under Program Files (either of them), where a standard user cannot write, so no module can have
// been planted beside the signed program that it loads next. The folder is judged as what it is, not
// by its spelling: short names, ".." and "\\?\" forms are resolved by opening it; a share is none,
// and a drive letter mapped to one is refused before anything is opened on it. Neither it nor a
// folder above it up to Program Files may be open to others (IsDescriptorOpenToOthers). pstrResolved
// receives the folder's own path (long names, drive form), which is what should be started or loaded
// from.
BOOL IsProtectedInstallFolder(LPCSTR pszFolder, CStringA* pstrResolved = nullptr);

// A file the launcher reads or loads from a protected install folder (the program's INI file, the
// viewer module): present, and no one but the administration may change it. The handle form judges
// an open file (read with READ_CONTROL).
BOOL IsProtectedInstallFile(LPCSTR pszPath);
BOOL IsProtectedInstallFile(HANDLE hFile);

// The modules in a protected install folder, which a program started from it, or a module loaded
// from it, loads by name from there at any later time: every file the loader could map (an image,
// whatever its name; one that cannot be read counts as one). TRUE when no one but the administration
// may change any of them; data files are not judged.
BOOL AreInstallModulesProtected(LPCSTR pszFolder);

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
    HANDLE Handle() const { return m_hFile; }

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
