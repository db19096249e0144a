// fake_setup: a setup program for the launcher tests. It appends its command line to a log and then
// installs the fake program or nothing, as the ini file that ZC_FAKE_SETUP_CONFIG names says:
//   [setup] log=<file> action=install|nothing reg=<ROOT\key\value> folder=<install folder>
//           ini=<version ini name> version=<n> minor=<n> program=<file to copy into the folder>
#include "FakeLog.h"

#include <windows.h>

#include <string>

namespace {

std::string Read(const std::string& config, const char* key)
{
    char value[1024] = {};
    GetPrivateProfileStringA("setup", key, "", value, sizeof(value), config.c_str());
    return value;
}

void WriteRegistryValue(const std::string& path, const std::string& data)
{
    const size_t first = path.find('\\');
    const size_t last = path.rfind('\\');
    if (first == std::string::npos || last == first)
        return;
    const HKEY root = path.compare(0, first, "HKEY_LOCAL_MACHINE") == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.substr(first + 1, last - first - 1).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, path.substr(last + 1).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size() + 1));
    RegCloseKey(key);
}

} // namespace

int main()
{
    char config[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("ZC_FAKE_SETUP_CONFIG", config, MAX_PATH))
        return 1;
    const std::string log = Read(config, "log");
    AppendToLog(log, std::string("cmdline ") + GetCommandLineA() + "\n");
    if (Read(config, "action") != "install")
        return 0;
    const std::string folder = Read(config, "folder");
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string ini = folder + "\\" + Read(config, "ini");
    WritePrivateProfileStringA("GENERAL", "VERSION", Read(config, "version").c_str(), ini.c_str());
    WritePrivateProfileStringA("GENERAL", "MINORVERSION", Read(config, "minor").c_str(), ini.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
    const std::string program = Read(config, "program");
    const size_t slash = program.find_last_of("\\/");
    CopyFileA(program.c_str(), (folder + "\\" + program.substr(slash + 1)).c_str(), FALSE);
    WriteRegistryValue(Read(config, "reg"), folder);
    AppendToLog(log, "installed\n");
    return 0;
}
