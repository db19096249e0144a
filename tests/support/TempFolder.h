// A scratch folder under the temporary folder, removed with everything in it when the test ends.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zctest {

// Removes the folder and all it holds; a read-only file (as a test may leave one) goes too.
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
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(hFind, &data));
        FindClose(hFind);
    }
    RemoveDirectoryW(path.c_str());
}

// Named zc-<tag>-<process>-<serial>, so tests running at the same time never share one and a
// folder left behind by a crash shows whose it was. It lies in the temporary folder unless the
// test needs it under a given parent (a path that ends in a backslash).
class TempFolder
{
public:
    explicit TempFolder(const wchar_t* tag, std::wstring parent = std::wstring())
    {
        if (parent.empty()) {
            wchar_t temp[MAX_PATH];
            GetTempPathW(MAX_PATH, temp);
            parent = temp;
        }
        static int serial = 0;
        m_root = parent + L"zc-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++serial);
        RemoveTree(m_root);  // a leftover of an earlier process with the same id
        CreateDirectoryW(m_root.c_str(), nullptr);
    }
    ~TempFolder() { RemoveTree(m_root); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Without a trailing backslash.
    const std::wstring& Root() const { return m_root; }
    std::wstring Path(const std::wstring& relative) const { return m_root + L"\\" + relative; }

    // Makes every folder of the backslash-separated relative path.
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

    // Creates or replaces the file; a fixture that could not be written fails the test rather than
    // letting it check something else. Result: the file's full path.
    std::wstring Write(const std::wstring& relative, const std::string& bytes) const
    {
        const std::wstring path = Path(relative);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot create " << path;
            return path;
        }
        DWORD written = 0;
        const BOOL ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(h);
        EXPECT_TRUE(ok && written == bytes.size()) << "short write to " << path;
        return path;
    }

    // The file's bytes, or "<missing>" when it cannot be opened.
    std::string Read(const std::wstring& relative) const
    {
        std::string bytes;
        HANDLE h = CreateFileW(Path(relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return "<missing>";
        char chunk[65536];
        DWORD read = 0;
        while (ReadFile(h, chunk, sizeof(chunk), &read, nullptr) && read)
            bytes.append(chunk, read);
        CloseHandle(h);
        return bytes;
    }

    // The names of the files and folders directly inside, as the system lists them.
    std::vector<std::wstring> Names() const
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE hFind = FindFirstFileW((m_root + L"\\*").c_str(), &found);
        if (hFind == INVALID_HANDLE_VALUE)
            return names;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                names.push_back(name);
        } while (FindNextFileW(hFind, &found));
        FindClose(hFind);
        return names;
    }

private:
    std::wstring m_root;
};

}  // namespace zctest
