/*
 * A scriptable COM control that a hosting page uses to start or reach a desktop program. The page
 * first sets the version address, window class and program id, then calls Run. Run either hands
 * the member id to an already running window through WM_COPYDATA, or builds a launcher command and
 * waits for that window to appear. Each page-facing setter and action first asks the page guard
 * whether the site and current safety options allow the caller. FindApp caches the target window
 * and whether it is hung, and SendMessageToApp and Run's focus step read that cache, so FindApp
 * must run before them.
 */
#include "Launcher.h"

#include "DebugTrace.h"
#include "LauncherCommand.h"
#include "LauncherRules.h"
#include "LauncherUtil.h"
#include "ServiceHosts.h"
#include "Win32UtilA.h"
#include "net/HttpGetFile.h"
#include "resource.h"
#include "ui/MessageDlg.h"

#include <cstdlib>

// Registered at load; every process that registers the same text gets the same id, so the running
// program can recognise the focus request Run posts.
const UINT WM_ZEVTVX_SETFOCUS = ::RegisterWindowMessageA("WM_ZEVTVX_SETFOCUS");

namespace {

// A null BSTR, which COM treats as empty, becomes empty text before narrowing, so no caller
// converts a null pointer.
CStringA ToAnsi(BSTR text)
{
    return CStringA(text ? text : L"");
}

// A name that stays inside the folder it is combined with: no folder part, no "..", no control
// character.
BOOL IsSafeFileName(LPCSTR pszName)
{
    if (!IsPlainFileName(pszName))
        return FALSE;
    // Bytes are read as unsigned, so bytes of 0x80 and above pass while C0 controls and DEL fail;
    // "a\tb" fails at the tab.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszName); *p; ++p) {
        if (*p < 0x20 || *p == 0x7F)
            return FALSE;
    }
    return TRUE;
}

BOOL EndsWithNoCase(const CStringA& text, LPCSTR pszEnd)
{
    const int n = static_cast<int>(strlen(pszEnd));
    // The length test comes first so Right never asks for more characters than exist; "LOGO.ICO"
    // matches ".ico" in any case.
    return text.GetLength() >= n && text.Right(n).CompareNoCase(pszEnd) == 0;
}

// How long a text is, for traces: what pages hand to the program carries the member's session key.
CStringA Redacted(LPCSTR pszText)
{
    CStringA text;
    // Only the length reaches the trace, e.g. "<12 chars>", and 0 for a null text.
    text.Format("<%d chars>", pszText ? static_cast<int>(strlen(pszText)) : 0);
    return text;
}

} // namespace

CLauncher::CLauncher(IUnknown* pOuter) : CComObjectRoot(pOuter)
{
    SetMessageDlgIcon(g_ComModule.GetModuleInstance(), IDI_LAUNCHER);
}

void CLauncher::FinalRelease()
{
    m_spSite.Release();
}

// --- the page -----------------------------------------------------------------------------------

BOOL CLauncher::IsCallerAllowed()
{
    // The answer depends on the site the page set through SetSite and the safety options currently
    // in force.
    return m_pageGuard.IsCallerAllowed(m_spSite, m_dwCurrentSafety);
}

STDMETHODIMP CLauncher::SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions)
{
    if (m_pageGuard.IsSafetyRequestRefused(m_spSite, dwOptionSetMask, dwEnabledOptions)) {
        // What the caller asks of an interface we lack is still answered as such.
        DWORD supported = 0, enabled = 0;
        // Asking GetInterfaceSafetyOptions separates an interface the control lacks
        // (E_NOINTERFACE) from a refused request on one it has (E_FAIL).
        return GetInterfaceSafetyOptions(riid, &supported, &enabled) == E_NOINTERFACE ? E_NOINTERFACE : E_FAIL;
    }
    return IObjectSafetyImpl::SetInterfaceSafetyOptions(riid, dwOptionSetMask, dwEnabledOptions);
}

STDMETHODIMP CLauncher::SetSite(IUnknown* pUnkSite)
{
    // The smart pointer releases any earlier site; a null site is kept as null, and FinalRelease
    // drops whatever is held.
    m_spSite = pUnkSite;
    return S_OK;
}

STDMETHODIMP CLauncher::GetSite(REFIID riid, void** ppvSite)
{
    if (!ppvSite)
        return E_POINTER;
    *ppvSite = nullptr;
    if (!m_spSite)
        return E_FAIL;
    return m_spSite->QueryInterface(riid, ppvSite);
}

// --- members --------------------------------------------------------------------------------------

STDMETHODIMP CLauncher::Test(BSTR str)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    ::MessageBoxA(nullptr, ToAnsi(str), "", MB_OK);
    return S_OK;
}

// The page learns the outcome from m_nLaunchErrorCode and m_bLaunched, not from the result: S_OK
// covers not-ready, launcher failure and a new launch, while S_FALSE means a running program was
// handed the id.
STDMETHODIMP CLauncher::Run(BSTR szID, BSTR szPW, BSTR /*szParam*/)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    if (m_strVersionURL.IsEmpty() || m_strClassName.IsEmpty() || m_strProgramID.IsEmpty()) {
        DebugTrace(L"CLauncher::Run() 실패 - 초기화가 덜됨  - versionurl:%s classname:%s programid:%s",
                   CString(m_strVersionURL), CString(m_strClassName), CString(m_strProgramID));
        m_nLaunchErrorCode = LAUNCH_ERROR_NOT_READY;
        return S_OK;
    }
    InstallOemSkin();
    const CStringA id = ToAnsi(szID);
    const CStringA pw = ToAnsi(szPW);
    // A password containing "force" skips the running-window check, so the launcher runs even when
    // a window of the class exists.
    if (pw.Find("force") < 0 && FindApp()) {
        m_bLaunched = 1;
        ::Sleep(200);
        // The page cannot see the program's answer otherwise: a running studio takes no command line.
        m_nLaunchErrorCode = SendMessageToApp(id) ? 0 : LAUNCH_ERROR_HANDOVER_REFUSED;
        // Bringing a hung window forward could block on it too.
        if (!m_bTargetHung && ::PostMessageA(m_hTargetWindow, WM_ZEVTVX_SETFOCUS, 0, 0))
            ::SetForegroundWindow(m_hTargetWindow);
        return S_FALSE;
    }
    const CStringA command = BuildLauncherCommand("run", m_strProgramID, id, m_strVersionURL, m_bSilentInstall,
                                                  m_bAutoInstall, m_bForceCheck, m_bCheckMinorVersion);
    // A nonzero code returns at once, leaving m_bLaunched as it was and skipping the second skin
    // install and the wait.
    m_nLaunchErrorCode = TaLauncherMain(command);
    if (m_nLaunchErrorCode != 0)
        return S_OK;
    InstallOemSkin();
    // Each try sleeps 200 ms, so m_nLaunchTimeOut counts seconds: 10 gives 50 tries, about ten
    // seconds plus FindApp's own waits; zero or less means no waiting.
    for (int attempt = 0; attempt < m_nLaunchTimeOut * 5; ++attempt) {
        const int found = FindApp();
        ::Sleep(200);
        if (found) {
            m_bLaunched = 1;
            break;
        }
    }
    return S_OK;
}

STDMETHODIMP CLauncher::get_bLaunched(LONG* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = m_bLaunched;
    return S_OK;
}

STDMETHODIMP CLauncher::get_nLaunchErrorCode(LONG* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = m_nLaunchErrorCode;
    return S_OK;
}

STDMETHODIMP CLauncher::SendCommand(BSTR szCommand)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    // Commands go only to a window found at this moment; without one the call still returns S_OK.
    if (!FindApp()) {
        DebugTrace(L"CLauncher::SendCommand() 실패");
        return S_OK;
    }
    // The buffer is released with free after sending, and a null result skips the send.
    char* text = WideToMultiByteAlloc(szCommand ? szCommand : L"", 949);
    DebugTrace("@@<CLauncher::SendCommand:%s", Redacted(text));
    if (text) {
        SendMessageToApp(text);
        free(text);
    }
    return S_OK;
}

STDMETHODIMP CLauncher::SetVersionURL(BSTR szVersionURL)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    m_strVersionURL = ToAnsi(szVersionURL);
    // A refused address leaves the field empty, so Run keeps reporting LAUNCH_ERROR_NOT_READY
    // until an accepted one is set.
    if (!IsLauncherUrlA(m_strVersionURL)) {
        DebugTrace(L"SetVersionURL() 실패 - 잘못된 주소");
        m_strVersionURL.Empty();
    }
    return S_OK;
}

STDMETHODIMP CLauncher::get_IsInstalled(LONG* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = 1;
    return S_OK;
}

STDMETHODIMP CLauncher::get_IsInstall(LONG* pVal)
{
    return get_IsInstalled(pVal);
}

STDMETHODIMP CLauncher::SetClassName(BSTR szClassName)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    m_strClassName = ToAnsi(szClassName);
    return S_OK;
}

STDMETHODIMP CLauncher::SetProgramID(BSTR szProgramID)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    m_strProgramID = ToAnsi(szProgramID);
    return S_OK;
}

STDMETHODIMP CLauncher::Zev_SetOemSkin(BSTR szSkinURL, ULONG dwCRC)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    m_strOemSkinURL = ToAnsi(szSkinURL);
    m_dwOemSkinCRC = dwCRC;
    return S_OK;
}

// Each generated setter is guarded like the other page calls and stores the value without any
// range check.
#define LAUNCHER_PUT(name, field)                  \
    STDMETHODIMP CLauncher::put_##name(LONG newVal) \
    {                                              \
        if (!IsCallerAllowed())                    \
            return E_ACCESSDENIED;                 \
        field = newVal;                            \
        return S_OK;                               \
    }
LAUNCHER_PUT(bSilentInstall, m_bSilentInstall)
LAUNCHER_PUT(bAutoInstall, m_bAutoInstall)
LAUNCHER_PUT(bForceCheck, m_bForceCheck)
LAUNCHER_PUT(nLaunchTimeOut, m_nLaunchTimeOut)
LAUNCHER_PUT(bCheckMinorVersion, m_bCheckMinorVersion)
#undef LAUNCHER_PUT

STDMETHODIMP CLauncher::MakeShortcut(BSTR szURL, BSTR szShortcutName, BSTR szIconURL, BSTR szIconName)
{
    if (!IsCallerAllowed())
        return E_ACCESSDENIED;
    CStringA desktop, programFiles;
    // The desktop and program-files folders come from the registry; if either is missing or not a
    // folder, nothing is written and S_OK is still returned.
    if (!ReadRegistryString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            "Desktop", desktop) ||
        !ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                            programFiles) ||
        !IsDirectory(desktop) || !IsDirectory(programFiles))
        return S_OK;
    const CStringA url = ToAnsi(szURL);
    const CStringA name = ToAnsi(szShortcutName);
    const CStringA iconUrl = ToAnsi(szIconURL);
    const CStringA iconName = ToAnsi(szIconName);
    // Names come from the page: anything but a plain name could put a file in another folder.
    if (!IsSafeFileName(name) || (!iconName.IsEmpty() && (!IsSafeFileName(iconName) || !EndsWithNoCase(iconName, ".ico"))))
        return S_OK;
    if (!IsLauncherUrlA(url)) {
        DebugTrace(L"CLauncher::MakeShortcut - not a service URL");
        return S_OK;
    }
    CStringA path = CombinePath(desktop, name, "\\");
    CStringA iconPath;
    // The icon is fetched only when both its address and name are given and the address is
    // accepted; otherwise the shortcut gets no icon.
    if (!iconUrl.IsEmpty() && !iconName.IsEmpty() && IsLauncherUrlA(iconUrl)) {
        const CStringA iconFolder = CombinePath(programFiles, "TAVREX\\common", "\\");
        CreateDirectoryTree(iconFolder);
        // Existence is checked after the attempt, so a folder that already existed counts as
        // success.
        if (!IsDirectory(iconFolder))
            return S_OK;
        iconPath = CombinePath(iconFolder, iconName, "\\");
        // A failed download clears the path, so the shortcut carries no icon rather than naming a
        // missing file.
        if (!HttpGetFile(iconUrl, iconPath, nullptr, nullptr, TRUE, "HttpGetFile", -1, TRUE, nullptr, nullptr,
                         THREAD_PRIORITY_NORMAL, nullptr, nullptr, IsLauncherUrl))
            iconPath.Empty();
    }
    // "Studio" becomes "Studio.url"; a name already ending in ".URL" is kept as it is.
    if (!EndsWithNoCase(path, ".url"))
        path += ".url";
    WriteInternetShortcut(path, url, iconPath, 0);
    return S_OK;
}

// --- the program ----------------------------------------------------------------------------------

int CLauncher::FindApp()
{
    // An empty class name skips the search; every call resets the hung flag so it reflects only
    // this window.
    m_hTargetWindow = m_strClassName.IsEmpty() ? nullptr : ::FindWindowA(m_strClassName, nullptr);
    m_bTargetHung = false;
    if (!m_hTargetWindow) {
        DebugTrace(L"CLauncher::FindApp 실패");
        return 0;
    }
    // Wait for the program to take its messages, but never for a hung one.
    DWORD_PTR answer = 0;
    // SendMessageTimeout returns zero on timeout or a hung window; the window still counts as
    // found, but later sends to it are refused.
    m_bTargetHung = !::SendMessageTimeoutA(m_hTargetWindow, WM_NULL, 0, 0, SMTO_ABORTIFHUNG,
                                           LAUNCHER_SEND_TIMEOUT_MS, &answer);
    return 1;
}

int CLauncher::SendMessageToApp(LPCSTR pszText)
{
    if (!m_hTargetWindow) {
        DebugTrace(L"CLauncher::SendMessageToApp()실패 - %s", CString(Redacted(pszText)));
        return 0;
    }
    if (m_bTargetHung)
        return 0;
    // The tag 9998 marks the payload, and the size includes the terminating zero so the receiver
    // gets a complete C string.
    COPYDATASTRUCT data = {};
    data.dwData = 9998;
    data.cbData = static_cast<DWORD>(strlen(pszText) + 1);
    data.lpData = const_cast<char*>(pszText);
    // Up to ten sends 300 ms apart; only an answer of 1 counts as accepted, so a program answering
    // 0 each time costs about 2.7 s of sleeps and yields 0.
    for (int send = 0; send < 10; ++send) {
        if (send > 0) {
            ::Sleep(300);
            DebugTrace(L"CLauncher::SendMessageToApp() - 재시도");
        }
        DWORD_PTR answer = 0;
        if (!::SendMessageTimeoutA(m_hTargetWindow, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                   SMTO_ABORTIFHUNG, LAUNCHER_SEND_TIMEOUT_MS, &answer)) {
            // Hung or gone: another try would only block the page again.
            m_bTargetHung = true;
            return 0;
        }
        if (answer == 1)
            return 1;
    }
    return 0;
}

void CLauncher::InstallOemSkin()
{
    // With no skin address set, nothing is installed.
    if (m_strOemSkinURL.IsEmpty())
        return;
    CStringA fileName;
    // The file name taken from the address must be a plain name, so the download stays inside the
    // skins folder.
    if (!IsLauncherUrlA(m_strOemSkinURL) || !ParseUrlParts(m_strOemSkinURL, fileName) || !IsSafeFileName(fileName)) {
        DebugTrace(L"CLauncher::InstallOemSkin - not a service URL of a skin file");
        return;
    }
    CStringA player;
    // Without the registry value the folder is built under the program-files folder.
    if (!ReadRegistryString(HKEY_LOCAL_MACHINE, "SoftWare\\Tavrex\\ZevPlayer", "ProgramFolder", player)) {
        char programFiles[MAX_PATH] = {};
        GetProgramFilesFolder(programFiles);
        player = CombinePath(programFiles, "\\Tavrex\\ZevPlayer", "\\");
    }
    const CStringA skins = CombinePath(player, "\\skins", "\\");
    if (!IsDirectory(skins))
        CreateDirectoryTree(skins);
    const CStringA target = CombinePath(skins, fileName, "\\");
    // An existing file is kept when no CRC was given (0) or the CRC matches; a mismatch downloads
    // over it, and a failed CRC read leaves everything unchanged.
    if (FileExists(target)) {
        if (m_dwOemSkinCRC == 0) {
            WriteOemSkinOption(fileName);
            return;
        }
        UINT32 crc = 0;
        if (!FileCrc32(target, &crc, 0))
            return;
        if (crc == m_dwOemSkinCRC) {
            WriteOemSkinOption(fileName);
            return;
        }
    }
    // The option is written only after a successful download, so it never names a file that failed
    // to arrive.
    if (HttpGetFile(m_strOemSkinURL, target, nullptr, nullptr, TRUE, "zevcastx1.0", -1, TRUE, nullptr, nullptr,
                    THREAD_PRIORITY_NORMAL, nullptr, nullptr, IsLauncherUrl))
        WriteOemSkinOption(fileName);
}

void CLauncher::WriteOemSkinOption(LPCSTR pszFileName)
{
    // Stored per user, naming just the file inside the skins folder.
    WriteRegistryString(HKEY_CURRENT_USER, "SoftWare\\Tavrex\\ZevPlayer\\Option", "sSetOemSkin", pszFileName);
}
