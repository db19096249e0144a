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
    static const wchar_t kLoopback[] = L"127.0.0.1";
    bool ok = true;
    for (const wchar_t* name : {L"WebHost", L"SessionHost"})
        ok = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(kLoopback), sizeof(kLoopback)) ==
                 ERROR_SUCCESS &&
             ok;
    RegCloseKey(key);
    return ok;
}

} // namespace zctest
