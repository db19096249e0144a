// The cast flow of the main window: the session key check and, until the flow is built, a record
// of what the other windows ask of it.
#include "ZCStudioMain.h"

#include "GlobalSetting.h"
#include "LangManager.h"
#include "ui/MessageDlg.h"

void CZCStudioMain::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kTimerKeyCheck) {
        KillTimer(kTimerKeyCheck);
        CheckSessionKey();
    } else if (nIDEvent == kTimerKeyDeadline) {
        KillTimer(kTimerKeyDeadline);
        m_studio.Stop();
        FailAndClose(L"Fail to Check Session Key - Timeout\nClosing Program...");
    } else {
        CWnd::OnTimer(nIDEvent);
    }
}

void CZCStudioMain::CheckSessionKey()
{
    if (!m_studio.CheckSessionKey(g_GlobalSetting.sSessionHost, g_GlobalSetting.nSessionPort,
                                  g_GlobalSetting.sUserID, g_GlobalSetting.sSessionKey))
        FailAndClose(L"Fail to Check Session Key\nClosing Program...");
    // The deadline runs in every case: a check that failed at once has already said so.
    SetTimer(kTimerKeyDeadline, 10000, nullptr);
}

void CZCStudioMain::FailAndClose(LPCWSTR pszText)
{
    ShowMessageDlg(m_hWnd, pszText, g_LangManager.GetText(L"TEXT_APP_NAME"), MB_OK);
    PostMessage(WM_CLOSE, 0, 0);
}

LRESULT CZCStudioMain::OnStudioState(WPARAM, LPARAM)
{
    return 0;
}

LRESULT CZCStudioMain::OnStudioJobFinish(WPARAM wParam, LPARAM)
{
    const auto* pFinish = reinterpret_cast<const SJobFinish*>(wParam);
    if (pFinish && pFinish->nJob == STUDIO_JOB_CHECK_KEY)
        EndSessionKeyCheck(*pFinish);
    return 0;
}

void CZCStudioMain::EndSessionKeyCheck(const SJobFinish& finish)
{
    KillTimer(kTimerKeyDeadline);
    if (finish.nKind == FINISH_SUCCESS) {
        m_studio.Stop();
        return;
    }
    const wchar_t* pszBase = finish.nState == STUDIO_SESSION_CONNECTING ? L"Fail to connect SESSION Server"
                             : finish.nState == STUDIO_AUTH_SENT       ? L"Fail to check Session Key"
                                                                       : L"";
    CString text;
    if (finish.nKind == FINISH_SOCKET_ERROR)
        text.Format(L"%s - SocketErr(%d)", pszBase, finish.nValue);
    else if (finish.nKind == FINISH_SERVER_RESULT)
        text.Format(L"%s - ServerErr(%d)", pszBase, finish.nValue);
    else
        text.Format(L"%s - ZCLibErr(0x%X)", pszBase, static_cast<unsigned>(finish.nValue));
    text += L"\nClosing Program...";
    FailAndClose(text);
}

void CZCStudioMain::UpdateCastInfo()
{
    Record(L"UpdateCastInfo");
}

void CZCStudioMain::ShowMsg(BOOL bShow)
{
    Record(L"ShowMsg", bShow);
}

void CZCStudioMain::ShowLogo(BOOL bShow)
{
    Record(L"ShowLogo", bShow);
}

void CZCStudioMain::RestartThumbnailTimer()
{
    Record(L"RestartThumbnailTimer");
}

void CZCStudioMain::StopThumbnailTimer()
{
    Record(L"StopThumbnailTimer");
}

void CZCStudioMain::OnClose()
{
    DestroyWindow();
}

LRESULT CZCStudioMain::OnStudioError(WPARAM, LPARAM)
{
    return 0;
}

void CZCStudioMain::OnFlowCommand(UINT nID)
{
    Record(L"Command", static_cast<int>(nID));
}
