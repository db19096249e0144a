#include "LauncherRules.h"

#include "DebugTrace.h"
#include "LauncherUtil.h"
#include "combase.h"
#include "ServiceHosts.h"

#include <bcrypt.h>
#include <shlobj.h>
#include <exdisp.h>
#include <objsafe.h>
#include <servprov.h>
#include <shlguid.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstring>

BOOL IsLauncherUrl(LPCWSTR pszUrl)
{
    return IsSecureServiceUrl(pszUrl, SERVICE_WEB_HOST);
}

BOOL IsLauncherUrlA(LPCSTR pszUrl)
{
    if (!pszUrl)
        return FALSE;
    return IsLauncherUrl(CString(pszUrl));
}

BOOL GetSitePageUrl(IUnknown* pSite, CString& strUrl)
{
    strUrl.Empty();
    if (!pSite)
        return FALSE;
    // A browser tells where it is; other containers name their document by a moniker.
    CComPtr<IServiceProvider> provider;
    if (SUCCEEDED(pSite->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider))) && provider) {
        CComPtr<IWebBrowser2> browser;
        if (SUCCEEDED(provider->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2,
                                             reinterpret_cast<void**>(&browser))) &&
            browser) {
            BSTR location = nullptr;
            if (SUCCEEDED(browser->get_LocationURL(&location)) && location && *location)
                strUrl = location;
            ::SysFreeString(location);
            if (!strUrl.IsEmpty())
                return TRUE;
        }
    }
    CComPtr<IOleClientSite> clientSite;
    if (FAILED(pSite->QueryInterface(IID_IOleClientSite, reinterpret_cast<void**>(&clientSite))) || !clientSite)
        return FALSE;
    CComPtr<IMoniker> moniker;
    if (FAILED(clientSite->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &moniker)) || !moniker)
        return FALSE;
    CComPtr<IBindCtx> bindCtx;
    if (FAILED(::CreateBindCtx(0, &bindCtx)))
        return FALSE;
    LPOLESTR name = nullptr;
    if (SUCCEEDED(moniker->GetDisplayName(bindCtx, nullptr, &name)) && name)
        strUrl = name;
    ::CoTaskMemFree(name);
    return !strUrl.IsEmpty();
}

BOOL IsServicePage(IUnknown* pSite)
{
    CString url;
    return GetSitePageUrl(pSite, url) && IsLauncherUrl(url);
}

namespace {

// Whether path is folder itself or inside it; both are full paths, letter case of ASCII ignored.
bool IsInsideFolder(const CStringA& path, CStringA folder)
{
    folder.TrimRight('\\');
    if (folder.GetLength() < 3 || path.GetLength() < folder.GetLength())
        return false;
    if (_strnicmp(path, folder, folder.GetLength()) != 0)
        return false;
    return path.GetLength() == folder.GetLength() || path[folder.GetLength()] == '\\';
}

} // namespace

BOOL IsProductRegistryPath(LPCSTR pszPathReg)
{
    if (!pszPathReg)
        return FALSE;
    const CStringA text(pszPathReg);
    // ASCII only: the registry reader walks double-byte characters, this test bytes.
    for (int i = 0; i < text.GetLength(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return FALSE;
    }
    const int first = text.Find('\\');
    const int last = text.ReverseFind('\\');
    if (first <= 0 || last <= first)
        return FALSE;
    const CStringA root = text.Left(first);
    if (root != "HKEY_LOCAL_MACHINE" && root != "HKEY_CURRENT_USER")
        return FALSE;
    CStringA key = text.Mid(first + 1, last - first - 1);
    static const char kProductKey[] = "Software\\TAVREX";
    const int n = static_cast<int>(sizeof(kProductKey) - 1);
    if (key.GetLength() < n || _strnicmp(key, kProductKey, n) != 0)
        return FALSE;
    // The product key itself or a key under it, with no empty key name on the way.
    return (key.GetLength() == n || key[n] == '\\') && key.Find("\\\\") < 0 && key.Right(1) != "\\";
}

BOOL IsProtectedInstallFolder(LPCSTR pszFolder)
{
    if (!pszFolder || !*pszFolder)
        return FALSE;
    char full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA(pszFolder, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return FALSE;
    const CStringA path(full);
    // A drive letter's folder only: no share, no device or "\\\\?\\" path whose text escapes the
    // comparison below.
    if (path.GetLength() < 3 || path[1] != ':' || path[2] != '\\' || path.Find('~') >= 0)
        return FALSE;
    char folder[MAX_PATH] = {};
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
        if (SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)) &&
            IsInsideFolder(path, folder) && path.GetLength() > static_cast<int>(strlen(folder)) + 1)
            return TRUE;
    }
    const UINT system = GetSystemDirectoryA(folder, MAX_PATH);
    return system > 0 && system < MAX_PATH && IsInsideFolder(path, folder);
}

BOOL IsUnsafeForPage(IUnknown* pSite, DWORD dwOptionSetMask, DWORD dwEnabledOptions)
{
    if (!(dwOptionSetMask & dwEnabledOptions & (INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA)))
        return FALSE;
    CString url;
    if (!GetSitePageUrl(pSite, url) || IsLauncherUrl(url))
        return FALSE;
    DebugTrace(L"not safe for the page %s", url.GetString());
    return TRUE;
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
