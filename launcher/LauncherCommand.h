// The launcher command: one TALAUNCHER_PARAM element that starts, checks, installs or updates a
// program described by a version file fetched over HTTP. Result codes are the launcher's own
// (0 success; see docs/launcher.md).
#pragma once

#include "framework.h"
#include "xml/XmlDocument.h"

// Posted to the window a command names in RetWindowHandle: wParam the result code, lParam 0.
extern const UINT WM_TALAUNCHER_RESULT;

// Settings that outlive a command: an attribute a command leaves out keeps the previous command's
// value (SilentMessage starts at 1, the others at 0).
struct SLauncherSettings {
    int nSilentMessage = 1;
    int nSilentInstall = 0;
    int nAutoInstall = 0;
    UINT nForceCheck = 0;
    UINT nCheckMinorVersion = 0;
};
SLauncherSettings& LauncherSettings();

// What one command carries through its steps. A page can start a command while another one's
// setup dialog runs, so nothing of it is module-wide.
struct SLauncherCommand {
    CStringA strVersionFileURL;
    CStringA strAgentName;
    CStringA strVersionFile; // this command's copy of the version file
    CStringA strWorkFolder;  // this command's private folder for its downloads, ending with '\\'
};

// The install folder the last successful version check found; emptied when a command starts.
CStringA GetFoundInstallFolder();

int TaLauncherMain(const char* pszCommand);
// The command text as TaLauncherMain reads it (a page's text: any bytes): a text that starts with
// a double quote loses all of them, single quotes become double ones, then the XML. 0 when the root
// is a TALAUNCHER_PARAM element with a Command (its word in strWord), else the code 1 to 3.
int ReadLauncherCommand(const char* pszCommand, CXmlDocumentA& document, CStringA& strWord);

struct SProgramVersion {
    CStringA strInstallFolder;
    CStringA strExeName;
    int nLocalVersion = 0;
    int nLocalMinor = 0;
    int nServerVersion = 0;
    int nServerMinor = 0;
};

int LaunchOrInstall(SLauncherCommand& command, CXmlNodeA* pElement, CStringA& strText, int& nCode, BOOL bCheckOnly,
                    BOOL bInstallMode);
int ForceLaunchOrInstall(SLauncherCommand& command, CXmlNodeA* pElement, CStringA& strText, int& nCode,
                         BOOL bInstallOnly);
int CheckProgramVersion(const SLauncherCommand& command, LPCSTR pszProgramId, SProgramVersion& version,
                        CStringA& strText, int& nCode);
int FetchVersionFile(SLauncherCommand& command);

// A string of the launcher's table.
CStringA LoadLauncherString(UINT nId);
// The module that holds the launcher's resources (the one its code is linked into).
HMODULE LauncherModule();
