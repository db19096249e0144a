// Where the writer's tests find the codec library stand-in: the build's player folders, made the
// media player's registered folder of the test prefix for as long as a test needs it.
#pragma once

#include <windows.h>

#include <string>

namespace zctest {

// A folder beside the programs' folder of the build ("player", "player-51.40.3").
inline std::string BuildFolder(const char* relative)
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    folder.resize(folder.find_last_of('\\'));
    folder.resize(folder.find_last_of('\\'));
    return folder + "\\" + relative;
}

// Sets HKLM "Software\TAVREX\ZevPlayer" "ProgramFolder" (none: the value is removed) and puts
// back what was there when it ends.
class ScopedPlayerFolder {
public:
    explicit ScopedPlayerFolder(const std::string& folder)
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\TAVREX\\ZevPlayer", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &m_key, nullptr);
        if (!m_key)
            return;
        char old[1024];
        DWORD size = sizeof(old), type = 0;
        if (RegQueryValueExA(m_key, "ProgramFolder", nullptr, &type, (BYTE*)old, &size) == ERROR_SUCCESS &&
            type == REG_SZ) {
            m_had = true;
            m_old.assign(old, strnlen(old, size));
        }
        Set(folder);
    }
    ~ScopedPlayerFolder()
    {
        if (!m_key)
            return;
        if (m_had)
            Set(m_old);
        else
            RegDeleteValueA(m_key, "ProgramFolder");
        RegCloseKey(m_key);
    }
    ScopedPlayerFolder(const ScopedPlayerFolder&) = delete;
    ScopedPlayerFolder& operator=(const ScopedPlayerFolder&) = delete;

private:
    void Set(const std::string& folder)
    {
        if (folder.empty())
            RegDeleteValueA(m_key, "ProgramFolder");
        else
            RegSetValueExA(m_key, "ProgramFolder", 0, REG_SZ, (const BYTE*)folder.c_str(), (DWORD)folder.size() + 1);
    }

    HKEY m_key = nullptr;
    bool m_had = false;
    std::string m_old;
};

}  // namespace zctest
