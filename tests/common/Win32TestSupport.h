// Scratch folders and registry keys for the Win32 helper tests, removed when the test ends.
#pragma once

#include <windows.h>

#include <string>

namespace zctest {

inline void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(hFind, &data));
        FindClose(hFind);
    }
    RemoveDirectoryW(path.c_str());
}

// A fresh folder under the temporary folder (no trailing backslash).
class TempTree
{
public:
    explicit TempTree(const wchar_t* tag)
    {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        static int serial = 0;
        m_root = std::wstring(base) + L"zc-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) +
                 L"-" + std::to_wstring(++serial);
        RemoveTree(m_root);
        CreateDirectoryW(m_root.c_str(), nullptr);
    }
    ~TempTree() { RemoveTree(m_root); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::wstring& Root() const { return m_root; }
    std::wstring Path(const std::wstring& relative) const { return m_root + L"\\" + relative; }

    void MakeFolder(const std::wstring& relative) const
    {
        std::wstring path = m_root;
        size_t start = 0;
        while (start <= relative.size()) {
            size_t end = relative.find(L'\\', start);
            if (end == std::wstring::npos)
                end = relative.size();
            path += L"\\" + relative.substr(start, end - start);
            CreateDirectoryW(path.c_str(), nullptr);
            start = end + 1;
        }
    }

    std::wstring WriteFile(const std::wstring& relative, const std::string& bytes) const
    {
        const std::wstring path = Path(relative);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (h != INVALID_HANDLE_VALUE) {
            ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(h);
        }
        return path;
    }

private:
    std::wstring m_root;
};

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
