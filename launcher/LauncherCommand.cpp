#include "LauncherCommand.h"

#include "DebugTrace.h"
#include "LauncherRules.h"
#include "LauncherUtil.h"
#include "SetupDownloadDlg.h"
#include "Win32UtilA.h"
#include "net/HttpGetFile.h"
#include "ui/MessageDlg.h"

#include <cstdlib>
#include <ctime>

const UINT WM_TALAUNCHER_RESULT = RegisterWindowMessageA("WM_TALAUNCHER_RESULT");

namespace {

CStringA g_strFoundInstallFolder;
// Its address names the module the launcher is linked into.
const char g_moduleAnchor = 0;

const time_t kFreshSeconds = 10800;

// The command text for the trace: LaunchParam holds the member's session key.
CStringA RedactLaunchParam(const CStringA& text)
{
    const int at = text.Find("LaunchParam=");
    if (at < 0)
        return text;
    const int open = at + static_cast<int>(strlen("LaunchParam="));
    if (open >= text.GetLength() || (text[open] != '\'' && text[open] != '"'))
        return text;
    const int close = text.Find(text[open], open + 1);
    const int end = close < 0 ? text.GetLength() : close;
    CStringA hidden;
    hidden.Format("<%d chars>", end - open - 1);
    return text.Left(open + 1) + hidden + text.Mid(end);
}

void ShowBox(LPCSTR pszText, UINT nCaptionId)
{
    ShowMessageDlg(NULL, pszText, LoadLauncherString(nCaptionId), MB_OK, MDF_COUNTDOWN, 5);
}

// Reads the attribute into the setting when the command has it.
void ReadSigned(CXmlNodeA* pElement, LPCSTR pszName, int& nSetting)
{
    pElement->GetAttributeInt(pszName, nSetting);
}

void ReadUnsigned(CXmlNodeA* pElement, LPCSTR pszName, UINT& nSetting)
{
    pElement->GetAttributeUInt(pszName, nSetting);
}

HWND ReadResultWindow(CXmlNodeA* pElement)
{
    CStringA value;
    if (!pElement->GetAttribute("RetWindowHandle", value))
        return NULL;
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(_strtoui64(value, nullptr, 10)));
}

// Refreshes the command's version file; 0 on success, else the failure's code and text.
int RefreshVersionFile(SLauncherCommand& command, CStringA& strText, BOOL bForce)
{
    const time_t now = time(nullptr);
    const time_t last = GetIniInt("GENERAL", "LASTUPDATETIME", 0, command.strVersionFile);
    const bool fresh = LauncherSettings().nForceCheck == 0 && last - kFreshSeconds <= now && now <= last + kFreshSeconds;
    if (!fresh && !FetchVersionFile(command)) {
        strText = LoadLauncherString(bForce ? IDS_FORCE_VERSION_CHECK_FAILURE : IDS_VERSION_CHECK_FAILURE);
        return 5;
    }
    const CStringA version = GetIniString("GENERAL", "TALAUNCHER_VERSION", "", command.strVersionFile);
    if (version.IsEmpty()) {
        strText = LoadLauncherString(IDS_VERSION_FILE_ERROR);
        return bForce ? 54 : 52;
    }
    if (version != "1000") {
        strText = LoadLauncherString(IDS_LAUNCHER_VERSION);
        return 12;
    }
    return 0;
}

// Minors count only within one major: a newer major is newer whatever its minor.
bool IsMinorOlder(const SProgramVersion& v)
{
    return LauncherSettings().nCheckMinorVersion && v.nServerVersion == v.nLocalVersion &&
           v.nServerMinor > v.nLocalMinor;
}

bool IsOlder(const SProgramVersion& v)
{
    return v.nServerVersion > v.nLocalVersion || IsMinorOlder(v);
}

// Starts the checked program with the page's command line, in its install folder. 0 when it runs;
// 14 when it is not our publishers' or cannot be started; 16, as for its folder and its version,
// when others may change it or a module beside it, which it loads by name whenever it likes.
int StartProgram(const SProgramVersion& v, const CStringA& strLaunchParam)
{
    const CStringA path = CombinePath(v.strInstallFolder, v.strExeName, "\\");
    CStringA commandLine;
    commandLine.Format("\"%s\" %s", path.GetString(), strLaunchParam.GetString());
    DebugTrace("zevtv run param: %s <%d chars>", path.GetString(), strLaunchParam.GetLength());
    CTrustedFile file;
    if (!file.Open(path)) {
        DebugTrace("TaLauncherMain() - %s is not signed by a listed publisher (%ld)", path.GetString(),
                   file.GetTrustResult());
        return 14;
    }
    if (!IsProtectedInstallFile(file.Handle()) || !AreInstallModulesProtected(v.strInstallFolder)) {
        DebugTrace("TaLauncherMain() - %s or a module beside it may be changed by others", path.GetString());
        return 16;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(path, commandLine.GetBuffer(), NULL, NULL, FALSE, 0, NULL, v.strInstallFolder, &startup,
                        &process)) {
        DebugTrace("TaLauncherMain() - %s could not be started (%lu)", path.GetString(), GetLastError());
        return 14;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

// The first steps of both workers: the program id, then a fresh version file.
bool BeginWorker(SLauncherCommand& command, CXmlNodeA* pElement, CStringA& strProgramId, CStringA& strText,
                 int& nCode, BOOL bForce)
{
    if (!pElement->GetAttribute("ProgramID", strProgramId)) {
        strText = LoadLauncherString(IDS_PROGRAM_ID_ERROR);
        nCode = 11;
        return false;
    }
    nCode = RefreshVersionFile(command, strText, bForce);
    return nCode == 0;
}

// The last steps of both workers: a program still older fails, an install ends here, a run starts it.
int InstallOrStart(const SProgramVersion& v, const CStringA& strLaunchParam, BOOL bInstallOnly, int nOlderCode,
                   CStringA& strText, int& nCode)
{
    if (IsOlder(v)) {
        strText = LoadLauncherString(IDS_LATEST_INSTALL_FAILED);
        nCode = nOlderCode;
        return 0;
    }
    if (bInstallOnly) {
        strText = LoadLauncherString(IDS_INSTALL_COMPLETED);
        nCode = 0;
        return 1;
    }
    nCode = StartProgram(v, strLaunchParam);
    if (nCode != 0) {
        strText = LoadLauncherString(nCode == 16 ? IDS_NO_PROGRAM_PATH : IDS_PROGRAM_RUNNING_FAILURE);
        return 0;
    }
    strText.Empty();
    return 1;
}

} // namespace

HMODULE LauncherModule()
{
    static HMODULE hModule = [] {
        HMODULE h = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           &g_moduleAnchor, &h);
        return h;
    }();
    return hModule;
}

CStringA LoadLauncherString(UINT nId)
{
    char buffer[1024] = {};
    LoadStringA(LauncherModule(), nId, buffer, static_cast<int>(sizeof(buffer)));
    return buffer;
}

SLauncherSettings& LauncherSettings()
{
    static SLauncherSettings settings;
    return settings;
}

CStringA GetFoundInstallFolder()
{
    return g_strFoundInstallFolder;
}

int FetchVersionFile(SLauncherCommand& command)
{
    // No version-file URL of our own stands in for an empty one: the fetch simply fails.
    if (command.strVersionFileURL.IsEmpty())
        return 0;
    if (command.strWorkFolder.IsEmpty())
        return 0;
    const CStringA temp = MakeUniqueTempFile(command.strWorkFolder);
    if (temp.IsEmpty())
        return 0;
    if (!HttpGetFile(command.strVersionFileURL, temp, NULL, nullptr, TRUE, command.strAgentName, -1, TRUE, nullptr,
                     nullptr, THREAD_PRIORITY_NORMAL, nullptr, nullptr, IsLauncherUrl)) {
        DeleteFileA(temp);
        return 0;
    }
    DeleteFileA(command.strVersionFile);
    WritePrivateProfileStringA(NULL, NULL, NULL, command.strVersionFile);
    if (!MoveFileA(temp, command.strVersionFile)) {
        DeleteFileA(temp);
        return 0;
    }
    WritePrivateProfileInt("GENERAL", "LASTUPDATETIME", static_cast<int>(time(nullptr)), command.strVersionFile);
    return 1;
}

int CheckProgramVersion(const SLauncherCommand& command, LPCSTR pszProgramId, SProgramVersion& v, CStringA& strText,
                        int& nCode)
{
    const CStringA& file = command.strVersionFile;
    const CStringA pathReg = GetIniString(pszProgramId, "PATH_REG", "", file);
    if (pathReg.IsEmpty()) {
        strText = LoadLauncherString(IDS_VERSION_FILE_ERROR);
        nCode = 51;
        return 0;
    }
    // The version file comes from outside; the folder the launcher starts from and loads modules
    // out of must be one the product's setup chose and a standard user cannot write.
    CStringA registered;
    if (!IsProductRegistryPath(pathReg) || !ReadRegistryPathValue(pathReg, registered) ||
        !IsProtectedInstallFolder(registered, &v.strInstallFolder)) {
        DebugTrace("TaLauncherMain() - no install folder of ours behind %s", pathReg.GetString());
        strText = LoadLauncherString(IDS_NO_PROGRAM_PATH);
        nCode = 16;
        return 0;
    }
    // Names from the version file stay inside the install folder: a path there could start any
    // program with the page's command line.
    v.strExeName = GetIniString(pszProgramId, "EXE_NAME", "", file);
    if (!IsPlainFileName(v.strExeName)) {
        strText = LoadLauncherString(IDS_NO_EXECUTABLE);
        nCode = 17;
        return 0;
    }
    const CStringA iniName = GetIniString(pszProgramId, "INI_FILE_NAME", "", file);
    if (!IsPlainFileName(iniName)) {
        strText = LoadLauncherString(IDS_NO_SETUP_FILE_NAME);
        nCode = 18;
        return 0;
    }
    const CStringA local = CombinePath(v.strInstallFolder, iniName, "\\");
    // A version someone else may write could keep an old program from its update.
    if (FileExists(local) && !IsProtectedInstallFile(local)) {
        strText = LoadLauncherString(IDS_NO_PROGRAM_PATH);
        nCode = 16;
        return 0;
    }
    v.nLocalVersion = GetIniInt("GENERAL", "VERSION", 0, local);
    if (v.nLocalVersion == 0) {
        strText = LoadLauncherString(IDS_WRONG_LOCAL_VERSION);
        nCode = 19;
        return 0;
    }
    v.nLocalMinor = GetIniInt("GENERAL", "MINORVERSION", 0, local);
    v.nServerVersion = GetIniInt(pszProgramId, "VERSION", 0, file);
    if (v.nServerVersion == 0) {
        strText = LoadLauncherString(IDS_WRONG_SERVER_VERSION);
        nCode = 20;
        return 0;
    }
    v.nServerMinor = GetIniInt(pszProgramId, "MINORVERSION", 0, file);
    return 1;
}

int LaunchOrInstall(SLauncherCommand& command, CXmlNodeA* pElement, CStringA& strText, int& nCode, BOOL bCheckOnly,
                    BOOL bInstallMode)
{
    CStringA programId;
    if (!BeginWorker(command, pElement, programId, strText, nCode, FALSE))
        return 0;
    const CStringA launchParam = pElement->GetAttributeString("LaunchParam", "");
    SProgramVersion v;
    CStringA checkText;
    int checkCode = 0;
    const int ok = CheckProgramVersion(command, programId, v, checkText, checkCode);
    if (ok)
        g_strFoundInstallFolder = v.strInstallFolder;
    if (bCheckOnly) {
        if (!ok) {
            strText = LoadLauncherString(IDS_NOT_INSTALLED);
            nCode = 40;
        } else if (v.nServerVersion > v.nLocalVersion) {
            strText = LoadLauncherString(IDS_PREVIOUS_VERSION);
            nCode = 41;
        } else if (IsMinorOlder(v)) {
            strText = LoadLauncherString(IDS_PREVIOUS_MINOR_VERSION);
            nCode = 42;
        } else {
            strText = LoadLauncherString(IDS_LATEST_INSTALLED);
            nCode = 0;
        }
        return 1;
    }
    if (!ok || IsOlder(v)) {
        nCode = 0;
        if (!DownloadAndRunSetup(command, programId, strText, nCode))
            return 0;
        v = SProgramVersion();
        if (!CheckProgramVersion(command, programId, v, strText, nCode))
            return 0;
        g_strFoundInstallFolder = v.strInstallFolder;
    }
    return InstallOrStart(v, launchParam, bInstallMode, 21, strText, nCode);
}

int ForceLaunchOrInstall(SLauncherCommand& command, CXmlNodeA* pElement, CStringA& strText, int& nCode,
                         BOOL bInstallOnly)
{
    CStringA programId;
    if (!BeginWorker(command, pElement, programId, strText, nCode, TRUE))
        return 0;
    const CStringA launchParam = pElement->GetAttributeString("LaunchParam", "");
    if (!DownloadAndRunSetup(command, programId, strText, nCode))
        return 0;
    SProgramVersion v;
    if (!CheckProgramVersion(command, programId, v, strText, nCode))
        return 0;
    g_strFoundInstallFolder = v.strInstallFolder;
    return InstallOrStart(v, launchParam, bInstallOnly, 23, strText, nCode);
}

int ReadLauncherCommand(const char* pszCommand, CXmlDocumentA& document, CStringA& strWord)
{
    CStringA text(pszCommand ? pszCommand : "");
    DebugTrace("TaLauncherMain()-%s", RedactLaunchParam(text).GetString());
    if (text.Left(1) == "\"")
        text.Remove('"');
    text.Replace('\'', '"');
    CXmlNodeA* pRoot = nullptr;
    if (!document.ParseString(text) || !(pRoot = document.GetRoot()))
        return 1;
    if (pRoot->GetName() != "TALAUNCHER_PARAM")
        return 2;
    if (!pRoot->GetAttribute("Command", strWord))
        return 3;
    return 0;
}

int TaLauncherMain(const char* pszCommand)
{
    g_strFoundInstallFolder.Empty();
    int nCode = 0;
    HWND hResultWnd = NULL;
    SLauncherCommand command;
    // Everything the command downloads lives in a folder of its own, gone when the command ends.
    CPrivateFolder work;
    CXmlDocumentA document;
    CStringA word;
    static const UINT kReadFailureText[] = {0, IDS_PARAMETER_ERROR, IDS_PARAMETER_TAG_ERROR,
                                            IDS_COMMAND_PARAMETER_ERROR};
    if (const int failure = ReadLauncherCommand(pszCommand, document, word)) {
        ShowBox(LoadLauncherString(kReadFailureText[failure]), IDS_CAPTION);
        nCode = failure;
    } else {
        CXmlNodeA* pRoot = document.GetRoot();
        SLauncherSettings& settings = LauncherSettings();
        ReadSigned(pRoot, "SilentMessage", settings.nSilentMessage);
        ReadSigned(pRoot, "SilentInstall", settings.nSilentInstall);
        ReadSigned(pRoot, "AutoInstall", settings.nAutoInstall);
        ReadUnsigned(pRoot, "ForceCheck", settings.nForceCheck);
        ReadUnsigned(pRoot, "CheckMinorVersion", settings.nCheckMinorVersion);
        // Only the window this command names hears its result: a handle carried over from an
        // earlier command (another page's) would tell that page how this one went.
        hResultWnd = ReadResultWindow(pRoot);
        if (work.Create(GetTempFolderA())) {
            command.strWorkFolder = work.Path();
            command.strVersionFile = MakeUniqueTempFile(command.strWorkFolder);
        }
        command.strVersionFileURL = pRoot->GetAttributeString("VersionFileURL", "");
        command.strAgentName = pRoot->GetAttributeString("AgentName", "TaLauncher");

        CStringA strText;
        int ok = 0;
        bool known = true;
        if (word == "run")
            ok = LaunchOrInstall(command, pRoot, strText, nCode, FALSE, FALSE);
        else if (word == "checkversion")
            ok = LaunchOrInstall(command, pRoot, strText, nCode, TRUE, FALSE);
        else if (word == "install")
            ok = LaunchOrInstall(command, pRoot, strText, nCode, FALSE, TRUE);
        else if (word == "forceinstall")
            ok = ForceLaunchOrInstall(command, pRoot, strText, nCode, TRUE);
        else if (word == "forcerun")
            ok = ForceLaunchOrInstall(command, pRoot, strText, nCode, FALSE);
        else if (word == "update") {
            ok = FetchVersionFile(command);
            nCode = ok ? 0 : 30;
            if (!ok)
                strText = LoadLauncherString(IDS_UPDATE_FAILURE);
        } else {
            ShowBox(LoadLauncherString(IDS_COMMAND_PARAMETER_ERROR), IDS_PROGRAM_RUNNING_FAILURE);
            nCode = 3;
            known = false;
        }
        if (known && settings.nSilentMessage == 0 && (!ok || !strText.IsEmpty()))
            ShowBox(strText, IDS_CAPTION);
    }

    DebugTrace("nEC:%d", nCode);
    if (hResultWnd) {
        DebugTrace("TaLauncherMain() - WM_TALAUNCHER_RESULT to %p", static_cast<void*>(hResultWnd));
        PostMessageA(hResultWnd, WM_TALAUNCHER_RESULT, static_cast<WPARAM>(nCode), 0);
    }
    if (!command.strVersionFile.IsEmpty())
        DeleteFileA(command.strVersionFile);
    return nCode;
}
