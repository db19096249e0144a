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
// The first host of the configured list: the host of the studio's default service addresses.
CString GetPrimaryServiceHost(EServiceHostKind kind);

// Whether the host is one of the list's entries (without regard to case) or a name under one of them
// on a dot boundary ("cdn.example.com" under "example.com", never "badexample.com"). An entry that is
// an IP address matches only itself. Entries are trimmed; empty ones count for nothing.
BOOL HostMatchesServiceList(LPCWSTR pszHost, LPCWSTR pszList);

// May this host be used as a host of that kind of service? (the configured list)
BOOL IsServiceHost(LPCWSTR pszHost, EServiceHostKind kind);
// May this URL be fetched from or posted to? http or https, no user name or password, no space,
// control character or backslash anywhere, and a host the list of that kind allows (any port).
BOOL IsServiceUrlInList(LPCWSTR pszUrl, LPCWSTR pszList);
BOOL IsServiceUrl(LPCWSTR pszUrl, EServiceHostKind kind);
