#include "LauncherRules.h"

#include "DebugTrace.h"
#include "LauncherUtil.h"
#include "Win32UtilA.h"
#include "combase.h"
#include "ServiceHosts.h"

#include <bcrypt.h>
#include <shlobj.h>
#include <aclapi.h>
#include <sddl.h>
#include <winnetwk.h>
#include <docobj.h>
#include <exdisp.h>
#include <mshtml.h>
#include <objsafe.h>
#include <servprov.h>
#include <shlguid.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cctype>
#include <cstring>
#include <vector>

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

namespace {

const DWORD kUntrustedOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

bool TakeText(BSTR text, CString& out)
{
    if (text && *text)
        out = text;
    ::SysFreeString(text);
    return !out.IsEmpty();
}

// A document's URL, else its location's.
bool GetDocumentUrl(IHTMLDocument2* pDocument, CString& strUrl)
{
    BSTR text = nullptr;
    if (SUCCEEDED(pDocument->get_URL(&text)) && TakeText(text, strUrl))
        return true;
    CComPtr<IHTMLLocation> location;
    text = nullptr;
    return SUCCEEDED(pDocument->get_location(&location)) && location && SUCCEEDED(location->get_href(&text)) &&
           TakeText(text, strUrl);
}

// The document that holds the object: an object element's client site has it as its container; the
// site of an object a page's script made hands it out as the container's dispatch.
CComPtr<IHTMLDocument2> FindSiteDocument(IUnknown* pSite)
{
    CComPtr<IHTMLDocument2> document;
    CComPtr<IOleClientSite> clientSite;
    if (SUCCEEDED(pSite->QueryInterface(IID_IOleClientSite, reinterpret_cast<void**>(&clientSite))) && clientSite) {
        CComPtr<IOleContainer> container;
        if (SUCCEEDED(clientSite->GetContainer(&container)) && container)
            container->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&document));
    }
    CComPtr<IServiceProvider> provider;
    if (!document && SUCCEEDED(pSite->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider))) &&
        provider)
        provider->QueryService(SID_SContainerDispatch, IID_IHTMLDocument2, reinterpret_cast<void**>(&document));
    return document;
}

// The browser of the top-level page: a site answers SID_SWebBrowserApp with the browser of the frame
// that holds the object, and only the top-level browser's own services lead to the top.
CComPtr<IWebBrowser2> FindTopBrowser(IServiceProvider* pServices)
{
    CComPtr<IServiceProvider> topServices;
    CComPtr<IWebBrowser2> top;
    if (SUCCEEDED(pServices->QueryService(SID_STopLevelBrowser, IID_IServiceProvider,
                                          reinterpret_cast<void**>(&topServices))) &&
        topServices)
        topServices->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, reinterpret_cast<void**>(&top));
    return top;
}

bool HasFrameBrowser(IServiceProvider* pServices)
{
    CComPtr<IWebBrowser2> frame;
    return SUCCEEDED(pServices->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, reinterpret_cast<void**>(&frame))) &&
           frame;
}

// The display name of the moniker a container names its document by.
bool GetContainerMonikerName(IUnknown* pSite, CString& strName)
{
    CComPtr<IOleClientSite> clientSite;
    if (FAILED(pSite->QueryInterface(IID_IOleClientSite, reinterpret_cast<void**>(&clientSite))) || !clientSite)
        return false;
    CComPtr<IMoniker> moniker;
    CComPtr<IBindCtx> bindCtx;
    if (FAILED(clientSite->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &moniker)) || !moniker ||
        FAILED(::CreateBindCtx(0, &bindCtx)))
        return false;
    LPOLESTR name = nullptr;
    if (SUCCEEDED(moniker->GetDisplayName(bindCtx, nullptr, &name)) && name && *name)
        strName = name;
    ::CoTaskMemFree(name);
    return !strName.IsEmpty();
}

} // namespace

SitePage JudgeSitePage(IUnknown* pSite, CString* pstrPage)
{
    if (pstrPage)
        pstrPage->Empty();
    if (!pSite)
        return SitePage::kNone;
    CString pages[2];
    int named = 0;
    bool browser = false, unread = false;
    if (CComPtr<IHTMLDocument2> document = FindSiteDocument(pSite)) {
        browser = true;
        if (GetDocumentUrl(document, pages[named]))
            ++named;
        else
            unread = true;
    }
    CComPtr<IServiceProvider> services;
    if (SUCCEEDED(pSite->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services))) && services) {
        if (CComPtr<IWebBrowser2> top = FindTopBrowser(services)) {
            browser = true;
            BSTR location = nullptr;
            if (SUCCEEDED(top->get_LocationURL(&location)) && TakeText(location, pages[named]))
                ++named;
            else
                unread = true;
        } else if (HasFrameBrowser(services)) {
            // In a browser whose top-level page cannot be reached: not known yet.
            browser = true;
            unread = true;
        }
    }
    if (!browser && GetContainerMonikerName(pSite, pages[0]))
        named = 1;
    for (int i = 0; i < named; ++i) {
        if (!IsLauncherUrl(pages[i])) {
            if (pstrPage)
                *pstrPage = pages[i];
            return SitePage::kForeign;
        }
    }
    if (named == 0)
        return browser ? SitePage::kUnknown : SitePage::kNone;
    if (pstrPage)
        *pstrPage = pages[0];
    return unread ? SitePage::kUnknown : SitePage::kService;
}

BOOL CPageGuard::IsCallerAllowed(IUnknown* pSite, DWORD dwEnabledSafety)
{
    if (m_bRestricted)
        return FALSE;
    CString page;
    switch (JudgeSitePage(pSite, &page)) {
    case SitePage::kService:
        return TRUE;
    case SitePage::kForeign:
        Restrict(page);
        return FALSE;
    case SitePage::kUnknown:
        return FALSE;
    case SitePage::kNone:
        break;
    }
    // No page: an application's object, unless its container asked for a page's safety.
    return !(dwEnabledSafety & kUntrustedOptions);
}

BOOL CPageGuard::IsSafetyRequestRefused(IUnknown* pSite, DWORD dwOptionSetMask, DWORD dwEnabledOptions)
{
    if (!(dwOptionSetMask & dwEnabledOptions & kUntrustedOptions))
        return FALSE;
    if (m_bRestricted)
        return TRUE;
    CString page;
    if (JudgeSitePage(pSite, &page) != SitePage::kForeign)
        return FALSE;
    Restrict(page);
    return TRUE;
}

void CPageGuard::Restrict(const CString& strPage)
{
    m_bRestricted = TRUE;
    DebugTrace(L"restricted: the page %s is not the service's", strPage.GetString());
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

namespace {

bool IsDriveFolderPath(const CStringA& path)
{
    return path.GetLength() >= 3 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}

// A drive letter that stands for a share (a mapped network drive, connected or only remembered): its
// content is whoever serves it, and opening anything on it would connect there.
bool IsNetworkDrive(char letter)
{
    const char root[] = {letter, ':', '\\', 0};
    if (GetDriveTypeA(root) == DRIVE_REMOTE)
        return true;
    const char device[] = {letter, ':', 0};
    char remote[MAX_PATH] = {};
    DWORD length = sizeof(remote);
    const DWORD result = WNetGetConnectionA(device, remote, &length);
    return result == NO_ERROR || result == ERROR_MORE_DATA || result == ERROR_CONNECTION_UNAVAIL;
}

// What a folder is, whatever its spelling: opened, then named by the file system (long names, no "..",
// links followed) in drive form. Empty for a share or anything that is not a local folder: a share's
// content is whoever serves it, and no name of it is ever opened, so no connection leaves the machine.
CStringA ResolveFolder(LPCSTR pszFolder)
{
    char full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA(pszFolder, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return "";
    const CStringA path(full);
    const CStringA local = path.Left(4) == "\\\\?\\" || path.Left(4) == "\\\\.\\" ? path.Mid(4) : path;
    if (!IsDriveFolderPath(local) || IsNetworkDrive(local[0]))
        return "";
    HANDLE handle = CreateFileA(full, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return "";
    BY_HANDLE_FILE_INFORMATION info = {};
    char named[MAX_PATH + 8] = {};
    DWORD namedLength = 0;
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        namedLength = GetFinalPathNameByHandleA(handle, named, sizeof(named), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (namedLength == 0 || namedLength >= sizeof(named))
        return "";
    CStringA resolved(named);
    if (resolved.Left(4) == "\\\\?\\")
        resolved = resolved.Mid(4);
    // A link to a share comes back as "UNC\server\share\...".
    if (!IsDriveFolderPath(resolved) || resolved.GetLength() >= MAX_PATH)
        return "";
    resolved.TrimRight('\\');
    return resolved;
}

// Both Program Files folders of the machine, resolved; a 32-bit process finds the 64-bit one only in
// the registry.
std::vector<CStringA> ProgramFilesFolders()
{
    std::vector<CStringA> folders;
    auto add = [&folders](LPCSTR pszFolder) {
        const CStringA resolved = ResolveFolder(pszFolder);
        if (!resolved.IsEmpty())
            folders.push_back(resolved);
    };
    char folder[MAX_PATH] = {};
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
        if (SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)))
            add(folder);
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        DWORD type = 0, size = sizeof(folder) - 1;
        ZeroMemory(folder, sizeof(folder));
        if (RegQueryValueExA(key, "ProgramW6432Dir", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            add(folder);
        RegCloseKey(key);
    }
    return folders;
}

// The rights that let someone put a file or folder into a folder, change a file, delete or rename
// either (a module deleted is looked for along the search path), or give himself those rights.
// FILE_WRITE_ATTRIBUTES too: with it an empty folder can be made a mount point (a folder's reparse
// point needs write-data or write-attributes), which sends whatever is looked up in it elsewhere.
// Extended attributes (FILE_WRITE_EA) hold data beside a file that neither the loader nor the name
// lookup reads. The generic rights map to the file system's: GENERIC_WRITE includes write-data,
// GENERIC_ALL everything; GENERIC_READ and GENERIC_EXECUTE nothing of these.
const DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                           WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The service account that owns the system's own files.
bool IsTrustedInstaller(PSID pSid)
{
    PSID trustedInstaller = nullptr;
    if (!ConvertStringSidToSidA("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &trustedInstaller))
        return false;
    const bool same = EqualSid(pSid, trustedInstaller);
    LocalFree(trustedInstaller);
    return same;
}

bool IsAdministration(PSID pSid, PSID pAlsoTrusted)
{
    return IsWellKnownSid(pSid, WinBuiltinAdministratorsSid) || IsWellKnownSid(pSid, WinLocalSystemSid) ||
           IsTrustedInstaller(pSid) || (pAlsoTrusted && EqualSid(pSid, pAlsoTrusted));
}

// The SID at pStart when a whole valid one lies before pEnd.
PSID SidWithin(const BYTE* pStart, const BYTE* pEnd)
{
    const size_t kFixed = 8;  // revision, sub-authority count, identifier authority
    if (!pStart || pEnd - pStart < static_cast<ptrdiff_t>(kFixed))
        return nullptr;
    const size_t length = kFixed + sizeof(DWORD) * pStart[1];
    if (static_cast<size_t>(pEnd - pStart) < length || !IsValidSid(const_cast<BYTE*>(pStart)))
        return nullptr;
    return const_cast<BYTE*>(pStart);
}

// An allow entry of any kind: the rights it grants and to whom. False for entries that grant nothing
// (deny, audit). The SID is null where the entry names none that can be read.
bool ReadAllowEntry(const ACE_HEADER* pAce, ACCESS_MASK& mask, PSID& sid)
{
    const BYTE* start = reinterpret_cast<const BYTE*>(pAce);
    const BYTE* end = start + pAce->AceSize;
    const BYTE* sidStart = nullptr;
    switch (pAce->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        sidStart = start + offsetof(ACCESS_ALLOWED_ACE, SidStart);
        break;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        if (pAce->AceSize >= offsetof(ACCESS_ALLOWED_OBJECT_ACE, ObjectType)) {
            const DWORD flags = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(pAce)->Flags;
            sidStart = start + offsetof(ACCESS_ALLOWED_OBJECT_ACE, ObjectType);
            if (flags & ACE_OBJECT_TYPE_PRESENT)
                sidStart += sizeof(GUID);
            if (flags & ACE_INHERITED_OBJECT_TYPE_PRESENT)
                sidStart += sizeof(GUID);
        }
        break;
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
        break;  // server and client SIDs: whom it serves is not one SID
    default:
        return false;
    }
    mask = pAce->AceSize >= sizeof(ACE_HEADER) + sizeof(ACCESS_MASK)
               ? reinterpret_cast<const ACCESS_ALLOWED_ACE*>(pAce)->Mask
               : GENERIC_ALL;
    sid = SidWithin(sidStart, end);
    return true;
}

// Under Wine every file belongs to the one account Wine runs as, which holds at least WRITE_DAC on
// every file and is a member of Administrators: there is no other user to keep out. There that
// account counts as the administration; on Windows nobody's own account does.
PSID WineAccount()
{
    static BYTE s_sid[SECURITY_MAX_SID_SIZE];
    static const bool s_found = [] {
        if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
            return false;
        BYTE admins[SECURITY_MAX_SID_SIZE];
        DWORD adminsSize = sizeof(admins);
        BOOL isAdmin = FALSE;
        if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize) ||
            !CheckTokenMembership(nullptr, admins, &isAdmin) || !isAdmin)
            return false;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
        BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD size = 0;
        const bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) &&
                        CopySid(sizeof(s_sid), s_sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
        CloseHandle(token);
        return ok;
    }();
    return s_found ? s_sid : nullptr;
}

bool IsInstallObjectOpen(PSECURITY_DESCRIPTOR pDescriptor, const CStringA& strWhat)
{
    const BOOL open = IsDescriptorOpenToOthers(pDescriptor, WineAccount());
    if (open)
        DebugTrace("install folder: %s may be changed by others than the administrators", strWhat.GetString());
    return open != FALSE;
}

// A DACL or owner that cannot be read counts as open.
bool IsPathOpenToOthers(const CStringA& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    const bool open = IsInstallObjectOpen(descriptor, path);
    LocalFree(descriptor);
    return open;
}

} // namespace

BOOL IsDescriptorOpenToOthers(PSECURITY_DESCRIPTOR pDescriptor, PSID pAlsoTrusted)
{
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    if (!pDescriptor || !GetSecurityDescriptorOwner(pDescriptor, &owner, &defaulted) || !owner ||
        !IsAdministration(owner, pAlsoTrusted))
        return TRUE;
    // No DACL at all gives everyone everything.
    if (!GetSecurityDescriptorDacl(pDescriptor, &present, &dacl, &defaulted) || !present || !dacl)
        return TRUE;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)))
            return TRUE;
        ACCESS_MASK mask = 0;
        PSID sid = nullptr;
        if (!ReadAllowEntry(header, mask, sid) || !(mask & kWriteRights))
            continue;
        // Entries that only pass on to children count too: whatever a standard user may change in the
        // folder is as good as the folder. CREATOR OWNER only passes rights on to a child's creator.
        if (!sid || (!IsAdministration(sid, pAlsoTrusted) && !IsWellKnownSid(sid, WinCreatorOwnerSid)))
            return TRUE;
    }
    return FALSE;
}

BOOL IsProtectedInstallFolder(LPCSTR pszFolder, CStringA* pstrResolved)
{
    if (!pszFolder || !*pszFolder)
        return FALSE;
    const CStringA folder = ResolveFolder(pszFolder);
    if (folder.IsEmpty())
        return FALSE;
    for (const CStringA& programFiles : ProgramFilesFolders()) {
        // The program's own folder: below Program Files, not Program Files itself.
        if (!IsInsideFolder(folder, programFiles) || folder.GetLength() == programFiles.GetLength())
            continue;
        // Whoever may write in a folder on the way may also put another folder in place of the next.
        for (CStringA step = folder; step.GetLength() >= programFiles.GetLength();
             step = step.Left(step.ReverseFind('\\'))) {
            if (IsPathOpenToOthers(step))
                return FALSE;
        }
        if (pstrResolved)
            *pstrResolved = folder;
        return TRUE;
    }
    return FALSE;
}

BOOL IsProtectedInstallFile(LPCSTR pszPath)
{
    return pszPath && FileExists(pszPath) && !IsPathOpenToOthers(pszPath);
}

BOOL IsProtectedInstallFile(HANDLE hFile)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(hFile, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return FALSE;
    const bool open = IsInstallObjectOpen(descriptor, "a module");
    LocalFree(descriptor);
    return !open;
}

namespace {

// Every image the loader maps starts with the DOS header's mark, whatever the file is called.
bool IsLoadableImage(const CStringA& path)
{
    HANDLE file = CreateFileA(path, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    char mark[2] = {};
    DWORD read = 0;
    const BOOL ok = ReadFile(file, mark, sizeof(mark), &read, nullptr);
    CloseHandle(file);
    return !ok || (read == sizeof(mark) && mark[0] == 'M' && mark[1] == 'Z');
}

} // namespace

BOOL AreInstallModulesProtected(LPCSTR pszFolder)
{
    if (!pszFolder || !*pszFolder)
        return FALSE;
    const CStringA folder(pszFolder);
    WIN32_FIND_DATAA found = {};
    HANDLE search = FindFirstFileExA(CombinePath(folder, "*", "\\"), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL closed = TRUE;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const CStringA path = CombinePath(folder, found.cFileName, "\\");
        if (IsLoadableImage(path) && IsPathOpenToOthers(path))
            closed = FALSE;
    } while (closed && FindNextFileA(search, &found));
    FindClose(search);
    return closed;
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
