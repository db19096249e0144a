// Points the service-host allow-list of the test prefix at the loopback address, where the fixture
// servers listen. Every test that needs it writes the same values and none removes them, so tests
// running side by side never see each other's change.
#pragma once

#include <windows.h>

namespace zctest {

inline bool UseLoopbackServiceHosts()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\TAVREX\\ZCStudio", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The fixtures serve plain http, which only an entry naming the scheme allows for what drives the
    // launcher; the session list holds hosts, not URLs.
    static const wchar_t kWeb[] = L"http://127.0.0.1";
    static const wchar_t kSession[] = L"127.0.0.1";
    bool ok = RegSetValueExW(key, L"WebHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(kWeb), sizeof(kWeb)) ==
              ERROR_SUCCESS;
    ok = RegSetValueExW(key, L"SessionHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(kSession), sizeof(kSession)) ==
             ERROR_SUCCESS &&
         ok;
    RegCloseKey(key);
    return ok;
}

} // namespace zctest
