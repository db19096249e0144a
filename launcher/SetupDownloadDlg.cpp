#include "SetupDownloadDlg.h"

#include "DebugTrace.h"
#include "LauncherRules.h"
#include "LauncherUtil.h"
#include "ServiceHosts.h"
#include "Win32UtilA.h"
#include "ui/MessageDlg.h"
#include "ui/Win32Ui.h"

#include <commctrl.h>

namespace {

const UINT_PTR kStartTimer = 1;
const int kUnknownLength = 1048576;

// The box that tells the member the setup cannot run, with where to get it by hand.
void ShowSetupRunFailed(HWND hOwner)
{
    const CStringA site(GetPrimaryServiceOrigin(SERVICE_WEB_HOST) + L"/");
    CStringA text;
    text.Format(LoadLauncherString(IDS_SETUP_RUN_FAILED), site.GetString());
    ShowMessageDlg(hOwner, text, LoadLauncherString(IDS_CAPTION), MB_OK);
}

} // namespace

int DownloadAndRunSetup(const SLauncherCommand& command, LPCSTR pszProgramId, CStringA& strText, int& nCode)
{
    const CStringA name = GetIniString(pszProgramId, "NAME", "", command.strVersionFile);
    const CStringA url = GetIniString(pszProgramId, "DOWN_URL", "", command.strVersionFile);
    // A setup from anywhere but the service's own hosts is wrong setup information.
    if (name.IsEmpty() || url.IsEmpty() || !IsLauncherUrlA(url)) {
        strText = LoadLauncherString(IDS_WRONG_SETUP_INFO);
        nCode = 24;
        return 0;
    }
    CSetupDownloadDlg dlg;
    dlg.m_strProgramId = pszProgramId;
    dlg.m_strName = name;
    dlg.m_strDownloadUrl = url;
    const SLauncherSettings& settings = LauncherSettings();
    dlg.m_strSetupArgs = settings.nSilentInstall ? "/S" : settings.nAutoInstall ? "/A" : "";
    dlg.m_strAgent = command.strAgentName;
    // The setup lands in the command's own folder: a shared name in the shared temporary folder
    // could be blocked, raced or have modules planted beside it.
    if (command.strWorkFolder.IsEmpty()) {
        strText = LoadLauncherString(IDS_INSTALL_FAILED);
        nCode = 7;
        return 0;
    }
    dlg.m_strSetupPath = command.strWorkFolder + "TaLauncherTempSetup.exe";
    if (dlg.DoModal(NULL) == CSetupDownloadDlg::END_SETUP_RAN)
        return 1;
    nCode = dlg.m_bCancelled ? 6 : 7;
    strText = LoadLauncherString(IDS_INSTALL_FAILED);
    return 0;
}

CSetupDownloadDlg::CSetupDownloadDlg()
{
    m_hResourceModule = LauncherModule();
}

LRESULT CSetupDownloadDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    CenterWindowOn(m_hWnd, NULL);
    ::SetTimer(m_hWnd, kStartTimer, 100, NULL);
    return TRUE;
}

LRESULT CSetupDownloadDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam != kStartTimer) {
        bHandled = FALSE;
        return 0;
    }
    ::KillTimer(m_hWnd, kStartTimer);
    StartDownload();
    return 0;
}

void CSetupDownloadDlg::StartDownload()
{
    SetStatusText(LoadLauncherString(IDS_START_TRANSFER));
    BOOL started = FALSE;
    // No overall deadline: the member sees the progress and may cancel.
    for (int attempt = 0; attempt < 2 && !started; ++attempt)
        started = HttpGetFile(m_strDownloadUrl, m_strSetupPath, m_hWnd, &m_nRequestId, FALSE, m_strAgent, -1, TRUE,
                              nullptr, nullptr, THREAD_PRIORITY_NORMAL, nullptr, nullptr, IsLauncherUrl, INFINITE);
    if (!started) {
        EndDialog(END_FAILED);
        return;
    }
    ::SendDlgItemMessageA(m_hWnd, IDC_SETUP_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    ::SendDlgItemMessageA(m_hWnd, IDC_SETUP_PROGRESS, PBM_SETPOS, 0, 0);
    SetStatusText(LoadLauncherString(IDS_START_DOWNLOADING));
}

LRESULT CSetupDownloadDlg::OnStart(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (static_cast<int>(wParam) != m_nRequestId)
        return 0;
    const int length = static_cast<int>(lParam);
    m_nTotal = length > 0 ? length : kUnknownLength;
    m_bDownloading = TRUE;
    return 0;
}

LRESULT CSetupDownloadDlg::OnProgress(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (static_cast<int>(wParam) != m_nRequestId)
        return 0;
    const int bytes = static_cast<int>(lParam);
    int percent = MulDiv(bytes, 100, m_nTotal > 0 ? m_nTotal : kUnknownLength);
    // A server that gave no length (or a wrong one) keeps the bar full, never past its end.
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    const DWORD now = m_pfnTick();
    if (now <= m_dwLastTick + 100 && percent == m_nLastPercent)
        return 0;
    ::SendDlgItemMessageA(m_hWnd, IDC_SETUP_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    SetStatusText(LoadLauncherString(IDS_DOWNLOADING), FormatThousands(bytes).GetString());
    m_dwLastTick = m_pfnTick();
    m_nLastPercent = percent;
    return 0;
}

LRESULT CSetupDownloadDlg::OnComplete(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (static_cast<int>(wParam) != m_nRequestId)
        return 0;
    if (m_bQuestionOpen) {
        // The cancel question's own loop is below us on the stack: waiting here for it to close
        // would never end. The answer decides once it comes (OnCancel).
        m_bCompletionPending = TRUE;
        m_bPendingSuccess = lParam != 0;
        return 0;
    }
    FinishDownload(lParam != 0);
    return 0;
}

void CSetupDownloadDlg::FinishDownload(BOOL bSuccess)
{
    if (!m_bDownloading) {
        EndDialog(END_FAILED);
        return;
    }
    m_bDownloading = FALSE;
    if (bSuccess) {
        SetStatusText(LoadLauncherString(IDS_TRANSFER_COMPLETE));
        RunSetup();
        return;
    }
    SetStatusText(LoadLauncherString(IDS_TRANSFER_FAILED));
    ShowMessageDlg(m_hWnd, LoadLauncherString(IDS_TRANSFER_ERROR), LoadLauncherString(IDS_CAPTION), MB_OK);
    EndDialog(END_FAILED);
}

LRESULT CSetupDownloadDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    if (m_bDownloading) {
        m_bQuestionOpen = TRUE;
        const int answer = ShowMessageDlg(m_hWnd, LoadLauncherString(IDS_CANCEL_QUESTION),
                                          LoadLauncherString(IDS_CAPTION), MB_YESNO);
        m_bQuestionOpen = FALSE;
        if (answer != IDYES) {
            if (m_bCompletionPending) {
                m_bCompletionPending = FALSE;
                FinishDownload(m_bPendingSuccess);
            }
            return 0;
        }
    }
    m_bDownloading = FALSE;
    m_bCompletionPending = FALSE;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDCANCEL), FALSE);
    HttpGetFileCancel(-1);
    m_bCancelled = TRUE;
    EndDialog(IDCANCEL);
    return 0;
}

void CSetupDownloadDlg::RunSetup()
{
    SetStatusText(LoadLauncherString(IDS_INSTALLING), m_strName.GetString());
    CTrustedFile file;
    if (!file.Open(m_strSetupPath)) {
        DebugTrace("RunSetup() - the setup is not signed by a listed publisher (%ld)", file.GetTrustResult());
        file.Close();
        DeleteFileA(m_strSetupPath);
        ShowSetupRunFailed(m_hWnd);
        EndDialog(END_FAILED);
        return;
    }
    // Quoted: a temporary folder with a space would otherwise start whatever its first word names.
    CStringA commandLine;
    commandLine.Format("\"%s\"", m_strSetupPath.GetString());
    if (!m_strSetupArgs.IsEmpty())
        commandLine += " " + m_strSetupArgs;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessA(m_strSetupPath, commandLine.GetBuffer(), NULL, NULL, FALSE, 0, NULL, NULL,
                                        &startup, &process);
    file.Close();
    if (!started) {
        ShowSetupRunFailed(m_hWnd);
        EndDialog(END_FAILED);
        return;
    }
    CloseHandle(process.hThread);
    // Repaints only: the member cannot cancel a setup that already runs.
    while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, WM_PAINT, WM_PAINT, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    CloseHandle(process.hProcess);
    EndDialog(END_SETUP_RAN);
    Sleep(1000);
    DeleteFileA(m_strSetupPath);
}
