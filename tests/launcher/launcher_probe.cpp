// launcher_probe: runs launcher commands for the integration script and prints their codes.
//
//   launcher_probe [--hosts LIST] [--signers LIST] [--temp DIR] [--windows N] [--add-root DER]
//                  [--wait-results MS] [--watch-boxes] SCRIPT
//
// --hosts and --signers replace the HKLM lists for this process (without --signers the registry's
// "CodeSigners" holds); --temp sets the process's temporary folder; --windows makes N windows
// whose handles replace {W1}...{Wn} in commands; --add-root puts a certificate into the machine's
// Root store and ends; --watch-boxes prints "box <caption>|<text>" for every message box the
// commands show (each closes itself after its count-down). SCRIPT holds one step a line (bytes as they are):
//   CMD <command text>                  runs it: "code N" and "folder <found install folder>"
//   BUILD <tab-separated: command, program id, hex of LaunchParam, URL, four flags>
//   STATE <reg value path> <install folder> <ini name> <version> <minor> <program file to copy>
//   STATE <reg value path> <install folder> -           (not installed)
//                                       (fields separated by tabs instead when the folder has spaces)
//   ENV <name> <value>                  for the setups and programs the commands start
// After the script: "result W<i> <code>" for every WM_TALAUNCHER_RESULT the windows got.
#include "LauncherCommand.h"
#include "LauncherRules.h"
#include "LauncherUtil.h"
#include "ProbeSay.h"
#include "ServiceHosts.h"
#include "Win32UtilA.h"
#include "ui/MessageDlg.h"

#include <wincrypt.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

class CProbeSettings : public IServiceSettingsProvider {
public:
    CString hosts;
    CString signers;
    bool ownSigners = false;
    CString GetHostList(EServiceHostKind) override { return hosts; }
    CString GetCodeSignerList() override { return ownSigners ? signers : ReadCodeSignerList(); }
};

std::vector<HWND> g_windows;

std::string WindowTextOf(HWND hWnd)
{
    char text[1024] = {};
    GetWindowTextA(hWnd, text, sizeof(text));
    return text;
}

// A box is activated again whenever another window on the shared desktop took the focus in between:
// each box is told once.
std::set<HWND> g_boxesSeen;

LRESULT CALLBACK BoxWatch(int code, WPARAM wParam, LPARAM lParam)
{
    const HWND hWnd = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_DESTROYWND)
        g_boxesSeen.erase(hWnd);
    if (code == HCBT_ACTIVATE) {
        if (GetPropW(hWnd, MESSAGEDLG_PROPERTY) && g_boxesSeen.insert(hWnd).second)
            Say("box %s|%s", WindowTextOf(hWnd).c_str(),
                WindowTextOf(GetDlgItem(hWnd, IDC_MESSAGEDLG_TEXT)).c_str());
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK ResultWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_TALAUNCHER_RESULT) {
        for (size_t i = 0; i < g_windows.size(); ++i) {
            if (g_windows[i] == hWnd)
                Say("result W%u %d", static_cast<unsigned>(i + 1), static_cast<int>(wParam));
        }
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(line);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

void RunCommand(const std::string& text)
{
    std::string command = text;
    for (size_t i = 0; i < g_windows.size(); ++i)
        command = Replace(command, "{W" + std::to_string(i + 1) + "}",
                          std::to_string(reinterpret_cast<UINT_PTR>(g_windows[i])));
    const int code = TaLauncherMain(command.c_str());
    Say("code %d", code);
    Say("folder %s", GetFoundInstallFolder().GetString());
}

bool SplitValuePath(const std::string& path, HKEY& root, std::string& key, std::string& value)
{
    const size_t first = path.find('\\');
    const size_t last = path.rfind('\\');
    if (first == std::string::npos || last == first)
        return false;
    const std::string rootName = path.substr(0, first);
    root = rootName == "HKEY_LOCAL_MACHINE" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    key = path.substr(first + 1, last - first - 1);
    value = path.substr(last + 1);
    return true;
}

// Puts the installed program's state in place, or takes it away.
void SetState(const std::vector<std::string>& args)
{
    HKEY root;
    std::string key, value;
    if (args.size() < 4 || !SplitValuePath(args[1], root, key, value)) {
        Say("bad STATE");
        return;
    }
    const std::string folder = args[2];
    if (args[3] == "-") {
        HKEY h;
        if (RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE, &h) == ERROR_SUCCESS) {
            RegDeleteValueA(h, value.c_str());
            RegCloseKey(h);
        }
        Say("state none");
        return;
    }
    if (args.size() < 7) {
        Say("bad STATE");
        return;
    }
    CreateDirectoryTree(folder.c_str());
    WriteRegistryString(root, key.c_str(), value.c_str(), folder.c_str());
    const CStringA ini = CombinePath(folder.c_str(), args[3].c_str(), "\\");
    WriteIniString("GENERAL", "VERSION", args[4].c_str(), ini);
    WriteIniString("GENERAL", "MINORVERSION", args[5].c_str(), ini);
    WritePrivateProfileStringA(NULL, NULL, NULL, ini);
    const CStringA target = CombinePath(folder.c_str(), GetFileNameFromPath(args[6].c_str()), "\\");
    CopyFileA(args[6].c_str(), target, FALSE);
    Say("state %s.%s", args[4].c_str(), args[5].c_str());
}

int AddRoot(const wchar_t* path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) {
        Say("no root store");
        return 1;
    }
    const BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                     reinterpret_cast<const BYTE*>(der.data()),
                                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                     nullptr);
    CertCloseStore(store, 0);
    Say(ok ? "root added" : "root refused");
    return ok ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    CProbeSettings settings;
    int windows = 0;
    DWORD waitResults = 300;
    std::wstring script;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == L"--hosts" && more)
            settings.hosts = argv[++i];
        else if (arg == L"--signers" && more) {
            settings.signers = argv[++i];
            settings.ownSigners = true;
        } else if (arg == L"--temp" && more) {
            SetEnvironmentVariableW(L"TMP", argv[++i]);
            SetEnvironmentVariableW(L"TEMP", argv[i]);
        } else if (arg == L"--windows" && more)
            windows = _wtoi(argv[++i]);
        else if (arg == L"--wait-results" && more)
            waitResults = wcstoul(argv[++i], nullptr, 10);
        else if (arg == L"--watch-boxes")
            SetWindowsHookExA(WH_CBT, BoxWatch, nullptr, GetCurrentThreadId());
        else if (arg == L"--add-root" && more)
            return AddRoot(argv[++i]);
        else
            script = arg;
    }
    SetServiceSettingsProvider(&settings);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = ResultWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "LauncherProbeResult";
    RegisterClassA(&wc);
    for (int i = 0; i < windows; ++i)
        g_windows.push_back(CreateWindowA("LauncherProbeResult", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          wc.hInstance, nullptr));

    std::ifstream file(script.c_str(), std::ios::binary);
    if (!file) {
        Say("no script");
        return 2;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("CMD ", 0) == 0)
            RunCommand(line.substr(4));
        else if (line.rfind("BUILD\t", 0) == 0) {
            const std::vector<std::string> f = Split(line, '\t');
            if (f.size() < 9) {
                Say("bad BUILD");
                continue;
            }
            RunCommand(BuildLauncherCommand(f[1].c_str(), f[2].c_str(), FromHex(f[3]).c_str(), f[4].c_str(),
                                            std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8]))
                           .GetString());
        } else if (line.rfind("STATE ", 0) == 0 || line.rfind("STATE\t", 0) == 0)
            SetState(Split(line, line[5]));
        else if (line.rfind("ENV ", 0) == 0) {
            const size_t space = line.find(' ', 4);
            SetEnvironmentVariableA(line.substr(4, space - 4).c_str(),
                                    space == std::string::npos ? "" : line.substr(space + 1).c_str());
        }
    }

    const DWORD end = GetTickCount() + waitResults;
    while (static_cast<int>(end - GetTickCount()) > 0) {
        PumpWindowMessages(nullptr);
        Sleep(20);
    }
    Say("done");
    return 0;
}
