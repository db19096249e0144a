// What the registration probes share: a check that prints one line and counts the failures (the
// probe's exit code), and the registry's class keys read as text.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <string>

inline int g_failed = 0;

inline void Check(bool ok, const std::string& what, const std::wstring& detail = std::wstring())
{
    std::printf("%s %s%s%ls\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    g_failed += ok ? 0 : 1;
}

inline std::wstring GuidText(REFGUID guid)
{
    wchar_t text[64] = {};
    StringFromGUID2(guid, text, 64);
    return text;
}

// A REG_SZ value under HKEY_CLASSES_ROOT (name null: the key's default); "<missing>" when absent.
inline std::wstring ReadString(const std::wstring& key, const wchar_t* name)
{
    wchar_t value[1024] = {};
    DWORD cb = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &cb) != ERROR_SUCCESS)
        return L"<missing>";
    return value;
}
