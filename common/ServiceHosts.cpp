#include "ServiceHosts.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

// This is the settings key path, opened relative to the root key that the registry readers are
// given.
const wchar_t kServiceSettingsKey[] = L"Software\\TAVREX\\ZCStudio";

namespace {

struct SHostSetting {
    LPCWSTR valueName;
    LPCWSTR defaultList; // under the reserved ".example" domain: a deployment must name its own
};
// Index 0 is the web host list and index 1 the session host list; SettingOf maps every kind except
// the session host to index 0.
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

wchar_t AsciiLower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Case is folded for ASCII letters only: a resolver maps a dotted capital I or a Kelvin sign to a
// name of its own, so such a character never stands for 'i' or 'k'.
bool EqualsAsciiNoCase(LPCWSTR a, LPCWSTR b, int n)
{
    for (int i = 0; i < n; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

bool HostMatchesEntry(const CString& host, const CString& entry)
{
    // An exact match is tried first. Otherwise the entry must be a name and the host a name under
    // it: "cdn.a.org" against "a.org" has start 4, and host[3] is '.'. The length test demands at
    // least one character before that dot, so ".a.org" does not match.
    if (host.GetLength() == entry.GetLength() && EqualsAsciiNoCase(host, entry, host.GetLength()))
        return true;
    if (IsAddress(entry) || host.GetLength() <= entry.GetLength() + 1)
        return false;
    const int start = host.GetLength() - entry.GetLength();
    return host[start - 1] == L'.' && EqualsAsciiNoCase(host.GetString() + start, entry, entry.GetLength());
}

// One entry of a host list: "host", or "http://host" / "https://host" naming the scheme. Only an
// entry that names http lets a launcher fetch code or a control take a page over plain http.
struct SHostEntry {
    CString host;
    bool plainHttp = false;
};

bool ParseEntry(CString text, SHostEntry& entry)
{
    text.Trim();
    entry.plainHttp = false;
    if (text.GetLength() > 7 && _wcsnicmp(text, L"http://", 7) == 0) {
        entry.plainHttp = true;
        text = text.Mid(7);
    } else if (text.GetLength() > 8 && _wcsnicmp(text, L"https://", 8) == 0) {
        text = text.Mid(8);
    }
    text.TrimRight(L'/');
    entry.host = text;
    return IsServiceHostName(text) != FALSE;
}

template <class Visit>
void ForEachEntry(LPCWSTR pszList, Visit visit)
{
    const CString list(pszList);
    int pos = 0;
    // Tokenize passes over empty tokens and sets pos to -1 after the last one. Invalid entries are
    // skipped, and a visitor that returns true ends the walk.
    for (CString text = list.Tokenize(L";", pos); pos >= 0; text = list.Tokenize(L";", pos)) {
        SHostEntry entry;
        if (ParseEntry(text, entry) && visit(entry))
            return;
    }
}

class CRegistrySettings : public IServiceSettingsProvider {
public:
    // The registry is read at every call; nothing is cached.
    CString GetHostList(EServiceHostKind kind) override { return GetServiceHostList(kind); }
    CString GetCodeSignerList() override { return ReadCodeSignerList(); }
};

CRegistrySettings g_registrySettings;
// This is never null, because SetServiceSettingsProvider puts the registry provider back for a
// null argument.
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
    // The previous provider is returned, or null when it was the registry one, so passing the
    // result back restores the earlier state.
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
    // A missing key gives an empty list.
    if (RegOpenKeyExW(hRoot, pszKey ? pszKey : L"", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return list;
    DWORD type = 0;
    DWORD cb = 0;
    // The first query only sizes the value. A value that is not REG_SZ, or is under 2 bytes, or is
    // 64 KiB or more, gives an empty list.
    if (RegQueryValueExW(key, L"CodeSigners", NULL, &type, NULL, &cb) == ERROR_SUCCESS && type == REG_SZ &&
        cb >= sizeof(WCHAR) && cb < 65536) {
        const int chars = static_cast<int>(cb / sizeof(WCHAR));
        // One extra character leaves room for a terminator when the stored text lacks one.
        LPWSTR buffer = list.GetBuffer(chars + 1);
        DWORD cbRead = cb;
        const bool ok = RegQueryValueExW(key, L"CodeSigners", NULL, &type, reinterpret_cast<LPBYTE>(buffer),
                                         &cbRead) == ERROR_SUCCESS &&
                        type == REG_SZ;
        // The terminator goes at the smaller of the sized length and the read length. A failed
        // second read yields an empty list, and ReleaseBuffer takes the length from the first
        // zero.
        buffer[ok ? std::min(chars, static_cast<int>(cbRead / sizeof(WCHAR))) : 0] = 0;
        list.ReleaseBuffer();
    }
    RegCloseKey(key);
    return list;
}

BOOL IsListedCodeSigner(const BYTE* pDigest, size_t cbDigest, LPCWSTR pszList)
{
    // Only 32-byte digests are compared; any other size, or a null argument, gives FALSE.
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
            // Colons, spaces and tabs are passed over, so "AB:CD:..." and "ab cd ..." read alike;
            // letters may be of either case.
            if (c == L':' || c == L' ' || c == L'\t')
                continue;
            const int digit = HexDigit(c);
            // A non-hex character or a 65th digit makes the entry invalid; the bound also keeps
            // writes inside bytes.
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
        // An entry counts only when it has exactly 64 hex digits that equal the digest byte for
        // byte.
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
    // A missing key, a missing value or a value of another type falls through to the default list.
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
                // A failed read leaves the list empty, so the default is used.
                list.ReleaseBuffer(0);
            }
        }
        RegCloseKey(key);
    }
    CString trimmed = list;
    // A value of only blanks and semicolons counts as empty. Otherwise the list is returned
    // untrimmed, since each entry is trimmed when parsed.
    trimmed.Trim(L" \t;");
    return trimmed.IsEmpty() ? CString(setting.defaultList) : list;
}

CString GetPrimaryServiceHost(EServiceHostKind kind)
{
    CString host;
    // The first valid entry wins; the result is empty when no entry is valid.
    ForEachEntry(GetConfiguredHostList(kind), [&](const SHostEntry& entry) {
        host = entry.host;
        return true;
    });
    return host;
}

CString GetPrimaryServiceOrigin(EServiceHostKind kind)
{
    CString origin;
    ForEachEntry(GetConfiguredHostList(kind), [&](const SHostEntry& entry) {
        origin = (entry.plainHttp ? L"http://" : L"https://") + entry.host;
        return true;
    });
    return origin;
}

BOOL IsServiceHostName(LPCWSTR pszHost)
{
    if (!pszHost || !*pszHost)
        return FALSE;
    const size_t n = wcslen(pszHost);
    // The 255-character bound applies to the whole name.
    if (n > 255)
        return FALSE;
    // A bracketed IPv6 address: hex digits, colons and dots inside the brackets.
    if (pszHost[0] == L'[') {
        // "[]" is refused, and the text between the brackets may hold only hex digits, colons and
        // dots.
        if (n < 3 || pszHost[n - 1] != L']')
            return FALSE;
        for (size_t i = 1; i + 1 < n; ++i) {
            const wchar_t c = pszHost[i];
            if (c != L':' && c != L'.' && HexDigit(c) < 0)
                return FALSE;
        }
        return TRUE;
    }
    // Only ASCII letters, digits, '-' and '.' pass, so "a_b.org" and names with non-ASCII letters
    // are refused.
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = pszHost[i];
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
              c == L'.'))
            return FALSE;
    }
    return TRUE;
}

BOOL HostMatchesServiceList(LPCWSTR pszHost, LPCWSTR pszList)
{
    if (!IsServiceHostName(pszHost))
        return FALSE;
    const CString host(pszHost);
    BOOL found = FALSE;
    // found takes each entry's result. The walk stops at the first match, so found ends TRUE only
    // when some entry matched.
    ForEachEntry(pszList, [&](const SHostEntry& entry) { return (found = HostMatchesEntry(host, entry.host)) != FALSE; });
    return found;
}

BOOL IsServiceHost(LPCWSTR pszHost, EServiceHostKind kind)
{
    return HostMatchesServiceList(pszHost, GetConfiguredHostList(kind));
}

BOOL ParseServiceUrl(LPCWSTR pszUrl, SServiceUrl& url)
{
    // The fields are reset first, so a refused URL leaves them at their defaults.
    url = SServiceUrl();
    if (!pszUrl)
        return FALSE;
    for (LPCWSTR p = pszUrl; *p; ++p) {
        // A control character, space, DEL or backslash anywhere refuses the whole URL.
        if (*p <= L' ' || *p == 0x7F || *p == L'\\')
            return FALSE;
    }
    LPCWSTR p = pszUrl;
    // The scheme is compared without regard to case.
    if (_wcsnicmp(p, L"http://", 7) == 0) {
        p += 7;
    } else if (_wcsnicmp(p, L"https://", 8) == 0) {
        url.https = true;
        p += 8;
    } else {
        return FALSE;
    }
    // The authority ends at the first '/', '?' or '#', as every URL reader agrees; one that ends at
    // '?' or '#' (no path) is refused, and so is any '@' in it: what a reader takes for the host
    // must be the one host any other reader finds there.
    const size_t authority = wcscspn(p, L"/?#");
    if (p[authority] == L'?' || p[authority] == L'#')
        return FALSE;
    const CString hostPort(p, static_cast<int>(authority));
    if (hostPort.Find(L'@') >= 0)
        return FALSE;
    // The last colon splits off the port: "a.org:8080" gives host "a.org" and port 8080. In
    // "[::1]" a ']' follows the colon, so there is no port, while "[::1]:81" gives port 81.
    int colon = hostPort.ReverseFind(L':');
    if (colon >= 0 && hostPort.Find(L']', colon) >= 0)
        colon = -1;  // a colon inside an IPv6 address
    url.port = url.https ? 443 : 80;
    url.host = colon >= 0 ? hostPort.Left(colon) : hostPort;
    if (colon >= 0) {
        const CString digits = hostPort.Mid(colon + 1);
        // The port must be one to five digits and nothing else, so "a.org:" and "a.org:+1" are
        // refused. "a.org:99999" passes here but fails the range test, as does port 0.
        if (digits.IsEmpty() || digits.GetLength() > 5 || digits.SpanIncluding(L"0123456789") != digits)
            return FALSE;
        url.port = _wtoi(digits);
        if (url.port < 1 || url.port > 65535)
            return FALSE;
    }
    if (!IsServiceHostName(url.host))
        return FALSE;
    // The path keeps everything from the '/', query and fragment included; a URL with nothing
    // after the authority gets "/".
    url.path = p[authority] ? CString(p + authority) : CString(L"/");
    return TRUE;
}

namespace {

BOOL UrlInList(LPCWSTR pszUrl, LPCWSTR pszList, bool httpsUnlessNamed)
{
    SServiceUrl url;
    if (!ParseServiceUrl(pszUrl, url))
        return FALSE;
    BOOL found = FALSE;
    ForEachEntry(pszList, [&](const SHostEntry& entry) {
        found = HostMatchesEntry(url.host, entry.host) && (url.https || !httpsUnlessNamed || entry.plainHttp);
        return found != FALSE;
    });
    return found;
}

} // namespace

BOOL IsServiceUrlInList(LPCWSTR pszUrl, LPCWSTR pszList)
{
    return UrlInList(pszUrl, pszList, false);
}

BOOL IsServiceUrl(LPCWSTR pszUrl, EServiceHostKind kind)
{
    return IsServiceUrlInList(pszUrl, GetConfiguredHostList(kind));
}

BOOL IsSecureServiceUrlInList(LPCWSTR pszUrl, LPCWSTR pszList)
{
    return UrlInList(pszUrl, pszList, true);
}

BOOL IsSecureServiceUrl(LPCWSTR pszUrl, EServiceHostKind kind)
{
    return IsSecureServiceUrlInList(pszUrl, GetConfiguredHostList(kind));
}

BOOL IsServiceHttpStreamUrl(LPCWSTR pszUrl)
{
    SServiceUrl url;
    // A URL whose host is on either the web or the session host list counts.
    return ParseServiceUrl(pszUrl, url) &&
           (IsServiceHost(url.host, SERVICE_WEB_HOST) || IsServiceHost(url.host, SERVICE_SESSION_HOST));
}

BOOL IsServiceStreamUrl(LPCWSTR pszUrl)
{
    if (!pszUrl)
        return FALSE;
    // The schemes are tried in order; a URL with none of these schemes gives FALSE.
    static const wchar_t* const kSchemes[] = {L"http://", L"https://", L"avis://", L"ogms://", L"mms://", L"zevs://"};
    for (const wchar_t* scheme : kSchemes) {
        const size_t n = wcslen(scheme);
        if (_wcsnicmp(pszUrl, scheme, n) != 0)
            continue;
        // Read as http, so one parser decides the host for every scheme.
        SServiceUrl url;
        if (!ParseServiceUrl(CString(L"http://") + (pszUrl + n), url))
            return FALSE;
        return IsServiceHost(url.host, SERVICE_WEB_HOST) || IsServiceHost(url.host, SERVICE_SESSION_HOST);
    }
    return FALSE;
}
