// Scratch registry keys for the Win32 helper tests, removed when the test ends.
#pragma once

#include <windows.h>

#include <string>

namespace zctest {

// A key of its own under HKEY_CURRENT_USER\Software\ZevCastTest, deleted with its subkeys.
class TestRegKey
{
public:
    explicit TestRegKey(const wchar_t* tag)
    {
        static int serial = 0;
        m_path = std::wstring(L"Software\\ZevCastTest\\") + tag + L"-" +
                 std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
        RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
        RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &m_hKey, nullptr);
    }
    ~TestRegKey()
    {
        if (m_hKey)
            RegCloseKey(m_hKey);
        RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\ZevCastTest");  // only when empty
    }
    TestRegKey(const TestRegKey&) = delete;
    TestRegKey& operator=(const TestRegKey&) = delete;

    HKEY Handle() const { return m_hKey; }
    const std::wstring& Path() const { return m_path; }

    void SetString(const std::wstring& subKey, const wchar_t* name, const std::wstring& value) const
    {
        HKEY h = nullptr;
        RegCreateKeyExW(m_hKey, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
        RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
    }
    void DeleteValue(const std::wstring& subKey, const wchar_t* name) const
    {
        HKEY h = nullptr;
        if (RegOpenKeyExW(m_hKey, subKey.c_str(), 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS) {
            RegDeleteValueW(h, name);
            RegCloseKey(h);
        }
    }

private:
    std::wstring m_path;
    HKEY m_hKey = nullptr;
};

}  // namespace zctest
