// The default browser a test can put in: the machine's http command pointed at the fake browser,
// which writes down the arguments it was started with.
#pragma once

#include <windows.h>

#include <string>

namespace zctest {

// The classes root's http command, restored after the test (Wine's classes root does not take
// the user's own class keys, so the machine's value is changed).
class ScopedBrowserCommand
{
public:
    ScopedBrowserCommand()
    {
        m_had = ReadValue(m_previous);
    }
    ~ScopedBrowserCommand()
    {
        if (m_had)
            Write(m_previous);
        else
            RegDeleteTreeW(HKEY_CLASSES_ROOT, L"http");
    }
    void Write(const std::wstring& command) const
    {
        HKEY h = nullptr;
        RegCreateKeyExW(HKEY_CLASSES_ROOT, KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
        RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
    }

private:
    static constexpr const wchar_t* KEY = L"http\\shell\\open\\command";
    bool ReadValue(std::wstring& value) const
    {
        wchar_t buffer[1024];
        DWORD size = sizeof(buffer);
        if (RegGetValueW(HKEY_CLASSES_ROOT, KEY, nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
            return false;
        value = buffer;
        return true;
    }
    bool m_had = false;
    std::wstring m_previous;
};

// The fake browser (tests/common/fake_browser.cpp) beside the running test program.
inline std::wstring FakeBrowserPath()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\') + 1) + L"zc_fake_browser.exe";
}

}  // namespace zctest
