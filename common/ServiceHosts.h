// The hosts of the service the studio may talk to, and the one rule that decides whether a URL or a
// host is one of them. A cast description, the session server it names, thumbnail uploads and the
// launcher's pages and downloads all come from outside the program; each is used only when this rule
// lets it through. The lists live under HKEY_LOCAL_MACHINE, so neither a web page nor a member can
// widen them.
#pragma once

#include "framework.h"

// HKLM key of the deployment's settings; "WebHost" and "SessionHost" hold ';'-separated host lists.
extern const wchar_t kServiceSettingsKey[];

enum EServiceHostKind {
    SERVICE_WEB_HOST = 0,     // cast description, category and language pages, thumbnail uploads
    SERVICE_SESSION_HOST = 1, // the session server
};

// The configured list of the kind (REG_SZ), or the built-in default when the value is missing, empty
// or of another type. Root and key are there for tests; the studio reads HKLM.
CString GetServiceHostList(EServiceHostKind kind, HKEY hRoot = HKEY_LOCAL_MACHINE,
                           LPCWSTR pszKey = kServiceSettingsKey);
// The host of the first entry of the configured list: the host of the studio's default addresses.
CString GetPrimaryServiceHost(EServiceHostKind kind);
// The same entry as an origin: "http://host" when the entry names http, else "https://host".
CString GetPrimaryServiceOrigin(EServiceHostKind kind);

// A host name as the lists take it: ASCII letters, digits, '-' and '.', or a bracketed IPv6 address.
// Anything else (a dotted capital I, a Kelvin sign, a '%' escape) is no service host.
BOOL IsServiceHostName(LPCWSTR pszHost);

// Whether the host is one of the list's entries (ASCII letters compared without case) or a name under
// one of them on a dot boundary ("cdn.example.com" under "example.com", never "badexample.com"). An
// entry that is an IP address matches only itself. Entries are trimmed; empty ones, and entries that
// are no host name, count for nothing. An entry may name its scheme, "http://host" or "https://host";
// its host is matched the same way.
BOOL HostMatchesServiceList(LPCWSTR pszHost, LPCWSTR pszList);

// Where the lists come from: the registry (HKLM, above) unless a program puts another source in
// place, as a test program does to name its own hosts. A replaced provider stays in place until it
// is replaced again; nullptr puts the registry back. The previous provider is returned.
class IServiceSettingsProvider {
public:
    virtual ~IServiceSettingsProvider() = default;
    virtual CString GetHostList(EServiceHostKind kind) = 0;
    // "CodeSigners": SHA-256 thumbprints of the certificates whose signed programs the launcher may
    // run, ';'-separated; empty (the default) lets nothing run.
    virtual CString GetCodeSignerList() = 0;
};
IServiceSettingsProvider* SetServiceSettingsProvider(IServiceSettingsProvider* pProvider);
// The lists as the current provider gives them.
CString GetConfiguredHostList(EServiceHostKind kind);
CString GetCodeSignerList();
// The registry's signer list (REG_SZ "CodeSigners" under the key), empty when missing.
CString ReadCodeSignerList(HKEY hRoot = HKEY_LOCAL_MACHINE, LPCWSTR pszKey = kServiceSettingsKey);
// Whether a SHA-256 digest (32 bytes) is in a signer list: hex entries separated by ';', colons,
// spaces and letter case ignored; an entry that is not 64 hex digits counts for nothing.
BOOL IsListedCodeSigner(const BYTE* pDigest, size_t cbDigest, LPCWSTR pszList);

// May this host be used as a host of that kind of service? (the configured list)
BOOL IsServiceHost(LPCWSTR pszHost, EServiceHostKind kind);
// A URL split the one way the allow-list and the HTTP clients read it. http or https; the authority
// ends at the first '/', '?' or '#' and must end at '/' or at the end of the URL; no '@' in it; a host
// that IsServiceHostName accepts; a port of 1 to 65535 (80 or 443 when none is given); no space,
// control character or backslash anywhere. path starts with '/' and keeps the query.
struct SServiceUrl {
    bool https = false;
    CString host;
    int port = 0;
    CString path;
};
BOOL ParseServiceUrl(LPCWSTR pszUrl, SServiceUrl& url);

// May this URL be fetched from or posted to? A URL ParseServiceUrl takes, whose host the list of that
// kind allows (any port).
BOOL IsServiceUrlInList(LPCWSTR pszUrl, LPCWSTR pszList);
BOOL IsServiceUrl(LPCWSTR pszUrl, EServiceHostKind kind);
// A live stream the studio may play from a cast description: a URL of a stream scheme the live graph
// plays (http, https, avis, ogms, mms, zevs) whose host, read as ParseServiceUrl reads it, is a web
// or a session host. A file path, a share or any other scheme is none.
BOOL IsServiceStreamUrl(LPCWSTR pszUrl);
// The same rule for the URLs that can be asked over HTTP: where such a stream's server may send the
// studio with a redirect. http or https only.
BOOL IsServiceHttpStreamUrl(LPCWSTR pszUrl);

// The same for what ends as code or as a page that drives the controls (version files, setups, the
// launcher's pages, every page the studio's browsers show): https, or plain http only when the
// matching entry names "http://".
BOOL IsSecureServiceUrlInList(LPCWSTR pszUrl, LPCWSTR pszList);
BOOL IsSecureServiceUrl(LPCWSTR pszUrl, EServiceHostKind kind);
