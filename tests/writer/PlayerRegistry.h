// Where the tests find the codec library stand-in: the build's player folders, registered as the
// media player's folder.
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

// The test prefix is shared by every test running at the same time, and the media player's folder
// in it (HKLM "Software\TAVREX\ZevPlayer" "ProgramFolder") is read by whoever needs the codec
// library or the player's skins. Every test agrees on one value, the build's "player" folder: it is
// written when it differs and left in place, so no test can take it away from another mid-run.
// Another value, or none, is set for this process only (ProcessPlayerFolder).
inline void SharePlayerFolder()
{
    const std::string folder = BuildFolder("player");
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\TAVREX\\ZevPlayer", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    char old[1024] = {};
    DWORD size = sizeof(old) - 1, type = 0;
    if (RegQueryValueExA(key, "ProgramFolder", nullptr, &type, (BYTE*)old, &size) != ERROR_SUCCESS ||
        type != REG_SZ || folder != old)
        RegSetValueExA(key, "ProgramFolder", 0, REG_SZ, (const BYTE*)folder.c_str(), (DWORD)folder.size() + 1);
    RegCloseKey(key);
}

// For test fixtures: shares the folder when the fixture is made; nothing is undone.
class SharedPlayerFolder {
public:
    SharedPlayerFolder() { SharePlayerFolder(); }
    SharedPlayerFolder(const SharedPlayerFolder&) = delete;
    SharedPlayerFolder& operator=(const SharedPlayerFolder&) = delete;
};

// For as long as it lives, this process sees a machine root of its own (a scratch key under HKCU)
// that holds only the player's folder, or no player at all for an empty name. Code that loads the
// codec library in this process sees it; other processes and the shared prefix do not.
class ProcessPlayerFolder {
public:
    explicit ProcessPlayerFolder(const std::string& folder)
    {
        m_root = "Software\\ZevCastTest\\MachineRoot" + std::to_string(GetCurrentProcessId());
        if (RegCreateKeyExA(HKEY_CURRENT_USER, m_root.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                            nullptr) != ERROR_SUCCESS)
            return;
        if (!folder.empty()) {
            HKEY player = nullptr;
            if (RegCreateKeyExA(m_key, "Software\\TAVREX\\ZevPlayer", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &player,
                                nullptr) == ERROR_SUCCESS) {
                RegSetValueExA(player, "ProgramFolder", 0, REG_SZ, (const BYTE*)folder.c_str(),
                               (DWORD)folder.size() + 1);
                RegCloseKey(player);
            }
        }
        m_overridden = RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_key) == ERROR_SUCCESS;
    }
    ~ProcessPlayerFolder()
    {
        if (m_overridden)
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (m_key) {
            RegCloseKey(m_key);
            RegDeleteTreeA(HKEY_CURRENT_USER, m_root.c_str());
        }
    }
    bool Active() const { return m_overridden; }
    ProcessPlayerFolder(const ProcessPlayerFolder&) = delete;
    ProcessPlayerFolder& operator=(const ProcessPlayerFolder&) = delete;

private:
    std::string m_root;
    HKEY m_key = nullptr;
    bool m_overridden = false;
};

}  // namespace zctest
