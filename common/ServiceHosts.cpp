#include "ServiceHosts.h"

#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

const wchar_t kServiceSettingsKey[] = L"Software\\TAVREX\\ZCStudio";

namespace {

struct SHostSetting {
    LPCWSTR valueName;
    LPCWSTR defaultList; // under the reserved ".example" domain: a deployment must name its own
};
const SHostSetting kHostSettings[] = {
    {L"WebHost", L"www.zevcast.example"},
    {L"SessionHost", L"session.zevcast.example"},
};

const SHostSetting& SettingOf(EServiceHostKind kind)
{
    return kHostSettings[kind == SERVICE_SESSION_HOST ? 1 : 0];
}

// Dotted digits, or anything with a colon or bracket (IPv6): such an entry names one machine, and a
// "name under it" would be no name at all.
bool IsAddress(const CString& host)
{
    if (host.FindOneOf(L":[]") >= 0)
        return true;
    for (int i = 0; i < host.GetLength(); ++i) {
        const wchar_t c = host[i];
        if (c != L'.' && (c < L'0' || c > L'9'))
            return false;
    }
    return !host.IsEmpty();
}

bool HostMatchesEntry(const CString& host, const CString& entry)
{
    if (host.CompareNoCase(entry) == 0)
        return true;
    if (IsAddress(entry) || host.GetLength() <= entry.GetLength() + 1)
        return false;
    const int start = host.GetLength() - entry.GetLength();
    return host[start - 1] == L'.' && host.Mid(start).CompareNoCase(entry) == 0;
}

class CRegistrySettings : public IServiceSettingsProvider {
public:
    CString GetHostList(EServiceHostKind kind) override { return GetServiceHostList(kind); }
    CString GetCodeSignerList() override { return ReadCodeSignerList(); }
};

CRegistrySettings g_registrySettings;
IServiceSettingsProvider* g_pSettings = &g_registrySettings;

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

} // namespace

IServiceSettingsProvider* SetServiceSettingsProvider(IServiceSettingsProvider* pProvider)
{
    IServiceSettingsProvider* pPrevious = g_pSettings == &g_registrySettings ? nullptr : g_pSettings;
    g_pSettings = pProvider ? pProvider : &g_registrySettings;
    return pPrevious;
}

CString GetConfiguredHostList(EServiceHostKind kind)
{
    return g_pSettings->GetHostList(kind);
}

CString GetCodeSignerList()
{
    return g_pSettings->GetCodeSignerList();
}

CString ReadCodeSignerList(HKEY hRoot, LPCWSTR pszKey)
{
    CString list;
    HKEY key = NULL;
    if (RegOpenKeyExW(hRoot, pszKey ? pszKey : L"", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return list;
    DWORD type = 0;
    DWORD cb = 0;
    if (RegQueryValueExW(key, L"CodeSigners", NULL, &type, NULL, &cb) == ERROR_SUCCESS && type == REG_SZ &&
        cb >= sizeof(WCHAR) && cb < 65536) {
        const int chars = static_cast<int>(cb / sizeof(WCHAR));
        LPWSTR buffer = list.GetBuffer(chars + 1);
        DWORD cbRead = cb;
        const bool ok = RegQueryValueExW(key, L"CodeSigners", NULL, &type, reinterpret_cast<LPBYTE>(buffer),
                                         &cbRead) == ERROR_SUCCESS &&
                        type == REG_SZ;
        buffer[ok ? std::min(chars, static_cast<int>(cbRead / sizeof(WCHAR))) : 0] = 0;
        list.ReleaseBuffer();
    }
    RegCloseKey(key);
    return list;
}

BOOL IsListedCodeSigner(const BYTE* pDigest, size_t cbDigest, LPCWSTR pszList)
{
    if (!pDigest || cbDigest != 32 || !pszList)
        return FALSE;
    const CString list(pszList);
    int pos = 0;
    for (CString entry = list.Tokenize(L";", pos); pos >= 0; entry = list.Tokenize(L";", pos)) {
        BYTE bytes[32];
        int nibbles = 0;
        bool valid = true;
        for (int i = 0; i < entry.GetLength() && valid; ++i) {
            const wchar_t c = entry[i];
            if (c == L':' || c == L' ' || c == L'\t')
                continue;
            const int digit = HexDigit(c);
            if (digit < 0 || nibbles >= 64) {
                valid = false;
                break;
            }
            if (nibbles % 2 == 0)
                bytes[nibbles / 2] = static_cast<BYTE>(digit << 4);
            else
                bytes[nibbles / 2] |= static_cast<BYTE>(digit);
            ++nibbles;
        }
        if (valid && nibbles == 64 && memcmp(bytes, pDigest, 32) == 0)
            return TRUE;
    }
    return FALSE;
}

CString GetServiceHostList(EServiceHostKind kind, HKEY hRoot, LPCWSTR pszKey)
{
    const SHostSetting& setting = SettingOf(kind);
    CString list;
    HKEY key = NULL;
    if (RegOpenKeyExW(hRoot, pszKey ? pszKey : L"", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0;
        DWORD cb = 0;
        if (RegQueryValueExW(key, setting.valueName, NULL, &type, NULL, &cb) == ERROR_SUCCESS && type == REG_SZ &&
            cb >= sizeof(WCHAR)) {
            const int chars = static_cast<int>(cb / sizeof(WCHAR));
            LPWSTR buffer = list.GetBuffer(chars + 1);
            if (RegQueryValueExW(key, setting.valueName, NULL, &type, reinterpret_cast<LPBYTE>(buffer), &cb) ==
                    ERROR_SUCCESS &&
                type == REG_SZ) {
                buffer[std::min(chars, static_cast<int>(cb / sizeof(WCHAR)))] = 0;
                list.ReleaseBuffer();
            } else {
                list.ReleaseBuffer(0);
            }
        }
        RegCloseKey(key);
    }
    CString trimmed = list;
    trimmed.Trim(L" \t;");
    return trimmed.IsEmpty() ? CString(setting.defaultList) : list;
}

CString GetPrimaryServiceHost(EServiceHostKind kind)
{
    const CString list = GetConfiguredHostList(kind);
    int pos = 0;
    for (CString entry = list.Tokenize(L";", pos); pos >= 0; entry = list.Tokenize(L";", pos)) {
        entry.Trim();
        if (!entry.IsEmpty())
            return entry;
    }
    return CString();
}

BOOL HostMatchesServiceList(LPCWSTR pszHost, LPCWSTR pszList)
{
    const CString host(pszHost);
    if (host.IsEmpty())
        return FALSE;
    const CString list(pszList);
    int pos = 0;
    for (CString entry = list.Tokenize(L";", pos); pos >= 0; entry = list.Tokenize(L";", pos)) {
        entry.Trim();
        if (!entry.IsEmpty() && HostMatchesEntry(host, entry))
            return TRUE;
    }
    return FALSE;
}

BOOL IsServiceHost(LPCWSTR pszHost, EServiceHostKind kind)
{
    return HostMatchesServiceList(pszHost, GetConfiguredHostList(kind));
}

BOOL IsServiceUrlInList(LPCWSTR pszUrl, LPCWSTR pszList)
{
    if (!pszUrl || !*pszUrl)
        return FALSE;
    for (LPCWSTR p = pszUrl; *p; ++p) {
        if (*p <= L' ' || *p == 0x7F || *p == L'\\')
            return FALSE;
    }
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = 1;
    parts.dwUserNameLength = 1;
    parts.dwPasswordLength = 1;
    if (!InternetCrackUrlW(pszUrl, 0, 0, &parts))
        return FALSE;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return FALSE;
    if (parts.dwUserNameLength || parts.dwPasswordLength || !parts.lpszHostName || !parts.dwHostNameLength)
        return FALSE;
    // An '@' in the authority with an empty user name still means "the host is what follows".
    const CString url(pszUrl);
    const int authority = url.Find(L"//");
    if (authority >= 0) {
        for (int i = authority + 2; i < url.GetLength() && !wcschr(L"/?#", url[i]); ++i) {
            if (url[i] == L'@')
                return FALSE;
        }
    }
    const CString host(parts.lpszHostName, static_cast<int>(parts.dwHostNameLength));
    return HostMatchesServiceList(host, pszList);
}

BOOL IsServiceUrl(LPCWSTR pszUrl, EServiceHostKind kind)
{
    return IsServiceUrlInList(pszUrl, GetConfiguredHostList(kind));
}
