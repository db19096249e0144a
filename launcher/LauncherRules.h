// The two rules every download and start of the launcher obeys. What the launcher fetches ends as
// code running on the member's machine:
// - it fetches only from the service's web hosts (the HKLM allow-list, common/ServiceHosts.h), and
//   follows redirects only to them;
// - it runs or loads only files whose Authenticode signature holds and whose signer certificate is
//   one the deployment lists (HKLM "CodeSigners"); with none listed nothing runs.
#pragma once

#include "framework.h"

// An http or https URL of one of the configured web hosts (the HttpGetFile URL filter).
BOOL IsLauncherUrl(LPCWSTR pszUrl);
BOOL IsLauncherUrlA(LPCSTR pszUrl);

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
