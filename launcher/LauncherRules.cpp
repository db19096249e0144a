#include "LauncherRules.h"

#include "LauncherUtil.h"
#include "ServiceHosts.h"

#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstring>

BOOL IsLauncherUrl(LPCWSTR pszUrl)
{
    return IsServiceUrl(pszUrl, SERVICE_WEB_HOST);
}

BOOL IsLauncherUrlA(LPCSTR pszUrl)
{
    if (!pszUrl)
        return FALSE;
    return IsLauncherUrl(CString(pszUrl));
}

BOOL IsPlainFileName(LPCSTR pszName)
{
    if (!pszName || !*pszName)
        return FALSE;
    const CStringA name(pszName);
    return name.FindOneOf("\\/:") < 0 && name.Find("..") < 0;
}

namespace {

bool Sha256(const BYTE* pData, DWORD cbData, BYTE abDigest[32])
{
    BCRYPT_ALG_HANDLE hAlg = nullptr;
    if (BCryptOpenAlgorithmProvider(&hAlg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return false;
    BCRYPT_HASH_HANDLE hHash = nullptr;
    bool ok = BCryptCreateHash(hAlg, &hHash, nullptr, 0, nullptr, 0, 0) == 0;
    if (ok) {
        ok = BCryptHashData(hHash, const_cast<PUCHAR>(pData), cbData, 0) == 0 &&
             BCryptFinishHash(hHash, abDigest, 32, 0) == 0;
        BCryptDestroyHash(hHash);
    }
    BCryptCloseAlgorithmProvider(hAlg, 0);
    return ok;
}

} // namespace

BOOL GetSignerThumbprint(LPCSTR pszPath, BYTE abDigest[32])
{
    const CStringW path(pszPath ? pszPath : "");
    HCERTSTORE hStore = nullptr;
    HCRYPTMSG hMsg = nullptr;
    DWORD encoding = 0, contentType = 0, formatType = 0;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.GetString(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, &hStore, &hMsg,
                          nullptr))
        return FALSE;
    BOOL ok = FALSE;
    DWORD cbInfo = 0;
    if (CryptMsgGetParam(hMsg, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &cbInfo) && cbInfo) {
        BYTE* pInfo = new BYTE[cbInfo];
        if (CryptMsgGetParam(hMsg, CMSG_SIGNER_CERT_INFO_PARAM, 0, pInfo, &cbInfo)) {
            PCCERT_CONTEXT pCert = CertFindCertificateInStore(hStore, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                              CERT_FIND_SUBJECT_CERT, pInfo, nullptr);
            if (pCert) {
                ok = Sha256(pCert->pbCertEncoded, pCert->cbCertEncoded, abDigest);
                CertFreeCertificateContext(pCert);
            }
        }
        delete[] pInfo;
    }
    CryptMsgClose(hMsg);
    CertCloseStore(hStore, 0);
    return ok;
}

BOOL CTrustedFile::Open(LPCSTR pszPath)
{
    Close();
    m_bUnlistedSigner = FALSE;
    m_hFile = CreateFileA(pszPath ? pszPath : "", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        m_nTrustResult = static_cast<LONG>(GetLastError());
        return FALSE;
    }
    const CStringW path(pszPath);
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.GetString();
    file.hFile = m_hFile;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    m_nTrustResult = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (m_nTrustResult != ERROR_SUCCESS)
        return FALSE;
    BYTE digest[32];
    if (!GetSignerThumbprint(pszPath, digest) || !IsListedCodeSigner(digest, sizeof(digest), GetCodeSignerList())) {
        m_bUnlistedSigner = TRUE;
        return FALSE;
    }
    return TRUE;
}

void CTrustedFile::Close()
{
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
}

CStringA BuildLauncherCommand(LPCSTR pszCommand, LPCSTR pszProgramId, LPCSTR pszLaunchParam, LPCSTR pszVersionUrl,
                              int nSilentInstall, int nAutoInstall, int nForceCheck, int nCheckMinorVersion)
{
    CStringA command;
    command.Format("<TALAUNCHER_PARAM Command='%s'  AgentName='zevcastx1.0' ProgramID='%s' LaunchParam='%s'   "
                   "VersionFileURL='%s' SilentInstall='%d' AutoInstall='%d' ForceCheck='%d' CheckMinorVersion='%d' />",
                   EscapeXmlText(pszCommand, TRUE).GetString(), EscapeXmlText(pszProgramId, TRUE).GetString(),
                   EscapeXmlText(pszLaunchParam, TRUE).GetString(), EscapeXmlText(pszVersionUrl, TRUE).GetString(),
                   nSilentInstall, nAutoInstall, nForceCheck, nCheckMinorVersion);
    return command;
}
