// The cast flow of the main window: the session key check, preview, cast, stop, recording and quit,
// the nine window timers and every report of the engine. The engine's job finish and its error 1
// are sent from inside its own callbacks: their records live only during the handler, a box shown
// there runs its modal loop inside the engine's call, and the engine looks at its state again
// after each, so the handlers may stop it inline.
#include "ZCStudioMain.h"

#include "CDlgSetting.h"
#include "GlobalSetting.h"
#include "LangManager.h"
#include "ui/MessageDlg.h"
#include "ui/Win32Ui.h"
#include "ZXConButton.h"
#include "ZXWindowChild.h"
#include "ZXWindowMain.h"

namespace {

// Milliseconds by timer id; timer 3 takes the thumbnail interval.
constexpr UINT kTimerPeriods[CZCStudioMain::kFlowTimerCount] = {0, 500, 1000, 0, 1000, 10000, 60000, 100, 10000, 3000};
constexpr int kOSVista = 13;

UINT g_nTimerDivisor = 1;

BOOL SystemLocalTime(SYSTEMTIME* pTime)
{
    ::GetLocalTime(pTime);
    return TRUE;
}

CZCStudioMain::PFN_LOCALTIME g_pfnLocalTime = SystemLocalTime;
CZCStudioMain::PFN_DWMENABLED g_pfnDwmEnabled = IsDwmCompositionEnabled;
CZCStudioMain::PFN_ENABLEDWM g_pfnDwmEnable = EnableDwmComposition;

CZevCastSource* FirstSource()
{
    const CSourceInfoArray& list = g_GlobalSetting.SrcList;
    return list.GetSize() > 0 && list[0] ? list[0]->pSource : nullptr;
}

// "<base> - SocketErr(n)" and its kin; empty for a kind that says nothing.
CString FinishText(LPCWSTR pszBase, const SJobFinish& finish)
{
    CString text;
    if (finish.nKind == FINISH_SOCKET_ERROR)
        text.Format(L"%s - SocketErr(%d)", pszBase, finish.nValue);
    else if (finish.nKind == FINISH_SERVER_RESULT)
        text.Format(L"%s - ServerErr(%d)", pszBase, finish.nValue);
    else if (finish.nKind == FINISH_HRESULT)
        text.Format(L"%s - ZCLibErr(0x%X)", pszBase, static_cast<unsigned>(finish.nValue));
    return text;
}

} // namespace

UINT CZCStudioMain::GetFlowTimerPeriod(UINT nID)
{
    if (nID >= kFlowTimerCount)
        return 0;
    const UINT nPeriod = nID == kTimerThumbNext ? static_cast<UINT>(g_GlobalSetting.nThumbInterval) : kTimerPeriods[nID];
    return nPeriod / g_nTimerDivisor > 0 ? nPeriod / g_nTimerDivisor : 1;
}

void CZCStudioMain::SetFlowTimerDivisor(UINT nDivisor)
{
    g_nTimerDivisor = nDivisor > 0 ? nDivisor : 1;
}

BOOL CZCStudioMain::SetFlowTimer(UINT nID)
{
    if (nID == 0 || nID >= kFlowTimerCount || !SetTimer(nID, GetFlowTimerPeriod(nID), nullptr))
        return FALSE;
    m_nFlowTimers |= 1u << nID;
    return TRUE;
}

void CZCStudioMain::KillFlowTimer(UINT nID)
{
    if (nID == 0 || nID >= kFlowTimerCount)
        return;
    if (m_hWnd)
        KillTimer(nID);
    m_nFlowTimers &= ~(1u << nID);
}

void CZCStudioMain::SetFlowSeams(PFN_LOCALTIME pfnLocalTime, PFN_DWMENABLED pfnDwmEnabled, PFN_ENABLEDWM pfnDwmEnable)
{
    g_pfnLocalTime = pfnLocalTime ? pfnLocalTime : SystemLocalTime;
    g_pfnDwmEnabled = pfnDwmEnabled ? pfnDwmEnabled : IsDwmCompositionEnabled;
    g_pfnDwmEnable = pfnDwmEnable ? pfnDwmEnable : EnableDwmComposition;
}

CString CZCStudioMain::MakeRecordingPath(LPCWSTR pszFolder, LPCWSTR pszUserID, const SYSTEMTIME* pTime)
{
    CString stamp = L"save";
    if (pTime)
        stamp.Format(L"%d%02d%02d_%02d%02d%02d", pTime->wYear, pTime->wMonth, pTime->wDay, pTime->wHour,
                     pTime->wMinute, pTime->wSecond);
    CString base;
    base.Format(L"%s\\%s_%s", pszFolder, pszUserID, stamp.GetString());
    // The recording file is created anew, so a second recording within the same second would
    // overwrite the first.
    CString path = base + L".ogm";
    for (int n = 2; ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES && n < 10000; ++n)
        path.Format(L"%s_%d.ogm", base.GetString(), n);
    return path;
}

BOOL CZCStudioMain::IsRunning() const
{
    const int nState = m_studio.GetState();
    return nState == STUDIO_PREVIEWING || nState == STUDIO_CASTING;
}

const SSourceDevInfoEx* CZCStudioMain::TVSettings()
{
    CDlgSetting* pDlg = FlowSettingDlg();
    return pDlg && pDlg->GetSourceKind() == 2 ? &g_GlobalSetting.DevInfoEx : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Timers

void CZCStudioMain::OnTimer(UINT_PTR nIDEvent)
{
    switch (nIDEvent) {
    case kTimerTray:
        m_nTrayFrame = (m_nTrayFrame + 1) % 3;
        if (m_studio.GetState() == STUDIO_CASTING)
            FlowTrayIcon(m_nTrayFrame, TRUE);
        else if (m_studio.GetState() == STUDIO_PREVIEWING)
            FlowTrayIcon(m_nTrayFrame, FALSE);
        break;
    case kTimerThumbFirst:
    case kTimerThumbNext:
        OnThumbnailTimer(static_cast<UINT>(nIDEvent));
        break;
    case kTimerCastTime:
        FlowRefreshCastTime();
        break;
    case kTimerCastDeadline:
        KillFlowTimer(kTimerCastDeadline);
        StopFlow();
        FlowMessage(L"Fail to Start Cast - Timeout");
        break;
    case kTimerPing:
        m_studio.SendPing();
        break;
    case kTimerKeyCheck:
        KillFlowTimer(kTimerKeyCheck);
        CheckSessionKey();
        break;
    case kTimerKeyDeadline:
        KillFlowTimer(kTimerKeyDeadline);
        StopFlow();
        FailAndClose(L"Fail to Check Session Key - Timeout\nClosing Program...");
        break;
    case kTimerKeepAwake:
        ResetIdleTimers();
        break;
    default:
        CWnd::OnTimer(nIDEvent);
    }
}

void CZCStudioMain::OnThumbnailTimer(UINT nID)
{
    if (nID == kTimerThumbNext) {
        if (m_studio.CaptureThumbnail(1, 0, 128))
            m_studio.StartThumbUpload();
        return;
    }
    if (!m_studio.HasThumbnail()) {
        m_studio.CaptureThumbnail(1, 0, 128);
    } else if (m_studio.StartThumbUpload()) {
        KillFlowTimer(kTimerThumbFirst);
        // A timer of 0 ms fires at the system's shortest period: a snapshot and an upload each time.
        if (g_GlobalSetting.nThumbInterval > 0)
            SetFlowTimer(kTimerThumbNext);
    }
}

void CZCStudioMain::RestartThumbnailTimer()
{
    KillFlowTimer(kTimerThumbFirst);
    KillFlowTimer(kTimerThumbNext);
    m_studio.DeleteAllThumbnails();
    SetFlowTimer(kTimerThumbFirst);
}

void CZCStudioMain::StopThumbnailTimer()
{
    KillFlowTimer(kTimerThumbFirst);
    KillFlowTimer(kTimerThumbNext);
}

// ---------------------------------------------------------------------------------------------
// Session key check

void CZCStudioMain::CheckSessionKey()
{
    FlowDisableStateButtons();
    if (!m_studio.CheckSessionKey(g_GlobalSetting.sSessionHost, g_GlobalSetting.nSessionPort,
                                  g_GlobalSetting.sUserID, g_GlobalSetting.sSessionKey))
        FailAndClose(L"Fail to Check Session Key\nClosing Program...");
    // The deadline runs in every case: a check that failed at once has already said so.
    SetFlowTimer(kTimerKeyDeadline);
}

void CZCStudioMain::FailAndClose(LPCWSTR pszText)
{
    FlowMessage(pszText);
    PostMessage(WM_CLOSE, 0, 0);
}

void CZCStudioMain::EndSessionKeyCheck(const SJobFinish& finish)
{
    KillFlowTimer(kTimerKeyDeadline);
    if (finish.nKind != FINISH_SUCCESS) {
        const wchar_t* pszBase = finish.nState == STUDIO_SESSION_CONNECTING ? L"Fail to connect SESSION Server"
                                 : finish.nState == STUDIO_AUTH_SENT       ? L"Fail to check Session Key"
                                                                           : L"";
        FailAndClose(FinishText(pszBase, finish) + L"\nClosing Program...");
    } else {
        StopFlow();
    }
    KillFlowTimer(kTimerCastDeadline);
    if (g_GlobalSetting.nOSCode >= kOSVista && !m_bDwmWasOn && g_pfnDwmEnabled()) {
        // Composition stays off for the studio's whole run; the window's end turns it on again.
        m_bDwmWasOn = TRUE;
        g_pfnDwmEnable(FALSE);
    }
}

// ---------------------------------------------------------------------------------------------
// The engine's reports

LRESULT CZCStudioMain::OnStudioJobFinish(WPARAM wParam, LPARAM)
{
    if (!wParam)
        return 0;
    const SJobFinish finish = *reinterpret_cast<const SJobFinish*>(wParam);
    switch (finish.nJob) {
    case STUDIO_JOB_CHECK_KEY:
        EndSessionKeyCheck(finish);
        break;
    case STUDIO_JOB_START_CAST:
        EndCastStart(finish);
        break;
    default:
        if (finish.nState != STUDIO_CASTING)
            FlowRefreshStateControls(finish.nState);
        if (finish.nJob == STUDIO_JOB_STOP) {
            EndRunning();
        } else if (finish.nJob == STUDIO_JOB_PREVIEW && finish.nKind == FINISH_SUCCESS) {
            FlowRebindDevice(FALSE);
        }
        break;
    }
    return 0;
}

void CZCStudioMain::EndCastStart(const SJobFinish& finish)
{
    KillFlowTimer(kTimerCastDeadline);
    if (finish.nKind != FINISH_SUCCESS) {
        const wchar_t* pszBase = L"";
        switch (finish.nState) {
        case STUDIO_SESSION_CONNECTING: pszBase = L"Fail to connect SESSION Server"; break;
        case STUDIO_AUTH_SENT: pszBase = L"Fail to check Session Key"; break;
        case STUDIO_STARTCAST_SENT: pszBase = L"Fail to request Cast"; break;
        case STUDIO_OUTPUT_STARTING: pszBase = L"Fail to Connect SOURCE Server"; break;
        case STUDIO_OUTPUT_STARTED: pszBase = L"Fail to Prepare Cast"; break;
        default: break;
        }
        const CString text = FinishText(pszBase, finish);
        if (!text.IsEmpty())
            FlowMessage(text);
        StopFlow();
        return;
    }
    CZevCastSource* pSource = FirstSource();
    if (IsLiveSource(pSource)) {
        m_bLive = TRUE;
        m_studio.SetLiveCaptureRect();
        m_studio.SetLiveAudioVolume(g_GlobalSetting.nAudioOutVolume);
    } else {
        AttachCaptureWindows();
        ApplyCaptureOptions();
    }
    m_studio.DeleteAllThumbnails();
    SetFlowTimer(kTimerThumbFirst);
    SetFlowTimer(kTimerCastTime);
    SetFlowTimer(kTimerPing);
    g_GlobalSetting.sCastIDText = m_studio.GetCastID();
    ShowMsg(m_bMsgShown);
    ShowLogo(m_bLogoShown);
    FlowRebindDevice(FALSE);
    FlowRefreshStateControls(finish.nState);
}

void CZCStudioMain::EndRunning()
{
    // Nothing of a cast or preview runs on an idle engine, whoever stopped it: a stop while
    // casting is told by the end of job 1 alone, any other by state 0.
    for (UINT nID : {kTimerCastDeadline, kTimerTray, kTimerThumbFirst, kTimerThumbNext, kTimerCastTime, kTimerPing,
                     kTimerKeepAwake})
        KillFlowTimer(nID);
    FlowRemoveTrayIcon();
    if (m_bClosing)
        PostMessage(WM_CLOSE, 0, 0);
}

LRESULT CZCStudioMain::OnStudioState(WPARAM wParam, LPARAM)
{
    // Posted: a stop's 0 can arrive after the next start already runs; only an idle engine counts.
    if (wParam != STUDIO_IDLE || m_studio.GetState() != STUDIO_IDLE)
        return 0;
    EndRunning();
    return 0;
}

LRESULT CZCStudioMain::OnStudioError(WPARAM wParam, LPARAM lParam)
{
    CString text;
    switch (wParam) {
    case STUDIO_ERR_STOPPED_BY_SERVER: {
        const auto* pInfo = reinterpret_cast<const SStopCastInfo*>(lParam);
        if (!pInfo)
            break;
        if (pInfo->nCode == 1)
            text.Format(L"Stopped Cast : %s", pInfo->sText.GetString());
        else
            text.Format(L"Stopped Cast : %d", pInfo->nCode);
        FlowMessage(text);
        PostMessage(WM_COMMAND, 3009, 0);
        break;
    }
    case STUDIO_ERR_SESSION_LOST:
        FlowMessage(L"Session Server Disconnted");
        PostMessage(WM_COMMAND, 3009, 0);
        break;
    case STUDIO_ERR_SOURCE_SERVER_LOST:
        FlowMessage(L"SRC Server Disconnted");
        PostMessage(WM_COMMAND, 3009, 0);
        break;
    case STUDIO_ERR_RECORDING:
        FlowRefreshRecordButtons(TRUE);
        // The member must hear of it, not find it later. A stop may give up a disk still holding the
        // recording's tail: then there is no cast left to go on, but the recording lacks its end.
        if (lParam == STUDIO_RECORDING_BEHIND)
            FlowMessage(m_studio.GetState() != STUDIO_IDLE
                            ? L"Recording stopped: the disk could not keep up with the cast.\nThe cast goes on."
                            : L"Recording stopped: the disk could not keep up with the cast.\nThe end of the recording is missing.");
        break;
    case STUDIO_ERR_SOURCE_ENDED:
        PostMessage(WM_COMMAND, 3009, 0);
        text.Format(L"%s\n%s", L"Disconned from Cast source.", L"Live is over or Network disconnected.");
        FlowMessage(text);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CZCStudioMain::OnRecordingEnded(WPARAM, LPARAM)
{
    // A stopped recording's file is whole: another may begin.
    FlowRefreshRecordButtons(FALSE);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Commands

void CZCStudioMain::OnFlowCommand(UINT nID)
{
    switch (nID) {
    case 3007: OnPreview(); break;
    case 3008: OnCast(); break;
    case 3009: StopFlow(); break;
    default: ToggleRecording(); break;
    }
}

void CZCStudioMain::AttachCaptureWindows()
{
    // Lent by the engine for as long as its graph runs.
    FlowSetCaptureFilter(m_studio.QueryCaptureFilter());
}

void CZCStudioMain::ApplyCaptureOptions()
{
    const CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    if (info.bUsePIP == 1) {
        const int nSub = info.nPIPMain != 1 ? 1 : 0;
        if (GetCaptureWindow(nSub) && m_studio.QueryCaptureFilter())
            ShowCaptureWindow(nSub, TRUE);
        UpdateCaptureWindowsPIP(TRUE);
        ApplyCaptureWindowsPIPRect();
    } else {
        UpdateCaptureWindowsPIP(FALSE);
    }
    for (int i = 0; i < 2; ++i) {
        if (CVCapRecWnd* pWnd = GetCaptureWindow(i)) {
            pWnd->SetShowMouse(info.bCaptureShowMouse);
            pWnd->SetKeepRatio(info.bCaptureKeepRatio);
        }
    }
}

BOOL CZCStudioMain::BeginStart(BOOL bValidate)
{
    FlowShowVideo(TRUE);
    FlowDisableStateButtons();
    if (CDlgSetting* pDlg = FlowSettingDlg()) {
        if (!pDlg->StoreSettings(bValidate)) {
            FlowRefreshStateControls(m_studio.GetState());
            return FALSE;
        }
    }
    FlowRefreshTitle();
    return TRUE;
}

void CZCStudioMain::OnPreview()
{
    if (!BeginStart(FALSE))
        return;
    if (m_studio.StartPreview(FirstSource(), &g_GlobalSetting.CastInfo, TVSettings()))
        AttachCaptureWindows();
    ShowMsg(g_GlobalSetting.bMsgShow);
    if (IsRunning())
        ShowLogo(g_GlobalSetting.bLogoShow);
    ApplyCaptureOptions();
    FlowRefreshStateControls(m_studio.GetState());
}

void CZCStudioMain::OnCast()
{
    if (!BeginStart(TRUE))
        return;
    m_studio.ApplyPlugIns(&g_GlobalSetting.ActivePlugIn);
    const BOOL bAccepted = m_studio.StartCast(g_GlobalSetting.sSessionHost, g_GlobalSetting.nSessionPort,
                                              g_GlobalSetting.sUserID, g_GlobalSetting.sSessionKey, FirstSource(),
                                              &g_GlobalSetting.CastInfo, TVSettings());
    // A start can fail, and be stopped, before it returns: only a start still under way gets the
    // deadline and keeps the machine awake.
    if (bAccepted && m_studio.GetJob() == STUDIO_JOB_START_CAST) {
        SetFlowTimer(kTimerCastDeadline);
        ShowMsg(g_GlobalSetting.bMsgShow);
        if (IsRunning())
            ShowLogo(g_GlobalSetting.bLogoShow);
        SetFlowTimer(kTimerKeepAwake);
    } else if (!bAccepted) {
        FlowMessage(L"Fail to Start Cast");
    }
    FlowRefreshStateControls(m_studio.GetState());
}

void CZCStudioMain::StopFlow()
{
    FlowShowVideo(FALSE);
    FlowSetCaptureFilter(nullptr);
    for (UINT nID : {kTimerThumbFirst, kTimerThumbNext, kTimerCastTime, kTimerCastDeadline, kTimerPing, kTimerKeepAwake})
        KillFlowTimer(nID);
    m_studio.Stop();
    // Only once the broadcast graph has let the capture device go can the dialog open it in a
    // graph of its own; a closing studio opens nothing.
    if (!m_bClosing)
        FlowRebindDevice(TRUE);
    FlowRefreshStateControls(m_studio.GetState());
    m_bMsgShown = FALSE;
    m_bLogoShown = FALSE;
    g_GlobalSetting.sCastIDText.Empty();
    m_bLive = FALSE;
}

void CZCStudioMain::ToggleRecording()
{
    FlowRefreshRecordButtons(TRUE);
    if (m_studio.IsRecording()) {
        m_studio.StopRecording();
    } else if (!m_studio.IsRecordingEnding()) {
        // Not while a stopped recording's tail still goes to the disk, whatever sent the command.
        SYSTEMTIME now = {};
        const BOOL bTime = g_pfnLocalTime(&now);
        m_studio.StartRecording(
            MakeRecordingPath(g_GlobalSetting.sOgmFile_Path, g_GlobalSetting.sUserID, bTime ? &now : nullptr));
    }
    FlowRefreshRecordButtons(FALSE);
}

void CZCStudioMain::OnClose()
{
    FlowDisableStateButtons();
    const int nState = m_studio.GetState();
    if (nState == STUDIO_CASTING) {
        if (FlowMessage(L"Quit now?", MB_YESNO) == IDYES) {
            m_bClosing = TRUE;
            StopFlow();
        } else {
            FlowRefreshStateControls(STUDIO_CASTING);
        }
        return;
    }
    // A preview or a cast still starting would run on under a destroyed window.
    if (nState != STUDIO_IDLE) {
        m_bClosing = TRUE;
        m_studio.Stop();
    }
    DestroyWindow();
}

// ---------------------------------------------------------------------------------------------
// Overlays and the cast information

void CZCStudioMain::UpdateCastInfo()
{
    if (m_studio.GetState() == STUDIO_CASTING)
        m_studio.RequestSetCastInfo(&g_GlobalSetting.CastInfo);
    if (IsRunning())
        FlowRefreshTitle();
}

void CZCStudioMain::ShowMsg(BOOL bShow)
{
    if (IsRunning()) {
        m_studio.ApplyMsgStyle(&g_GlobalSetting.MsgOption);
        CString text;
        if (bShow) {
            text = g_GlobalSetting.MsgOption.sMsg;
            text.Replace(L"\r\n", L"\n");
        }
        m_studio.SetMsgText(text);
    }
    m_bMsgShown = bShow;
}

void CZCStudioMain::ShowLogo(BOOL bShow)
{
    if (IsRunning()) {
        m_studio.SetLogoOption(&g_GlobalSetting.LogoOption);
        m_studio.ApplyLogo(bShow);
    }
    m_bLogoShown = bShow;
}

// ---------------------------------------------------------------------------------------------
// What the flow asks of the window half

void CZCStudioMain::FlowDisableStateButtons()
{
    DisableCastControls();
}

void CZCStudioMain::FlowRefreshStateControls(int nState)
{
    UpdateStateControls(nState);
}

void CZCStudioMain::FlowRefreshRecordButtons(BOOL bDisableBoth)
{
    RefreshRecordButtons(m_studio.GetState());
    if (bDisableBoth) {
        for (ZXConButton* pButton : {m_pBtnRecStart, m_pBtnRecStop}) {
            if (pButton)
                pButton->SetEnable(FALSE, TRUE);
        }
    }
}

void CZCStudioMain::FlowShowVideo(BOOL bShow)
{
    if (m_pVideo)
        m_pVideo->SetShow(bShow, TRUE);
    if (bShow && m_pSkin)
        m_pSkin->RefreshAll();
}

void CZCStudioMain::FlowRefreshTitle()
{
    RefreshTitle(m_studio.GetState());
}

void CZCStudioMain::FlowRefreshCastTime()
{
    RefreshCastTime();
}

void CZCStudioMain::FlowSetCaptureFilter(IZcfVideo* pFilter)
{
    SetCaptureFilter(pFilter);
}

void CZCStudioMain::FlowTrayIcon(int nFrame, BOOL bCasting)
{
    // The tray call destroys the icon it is given: it gets a copy.
    const HICON hFrame = m_hTrayIcons[(bCasting ? 3 : 0) + nFrame % 3];
    if (hFrame)
        ModifyTrayIcon(m_hWnd, kTrayIconId, ::CopyIcon(hFrame),
                       bCasting ? L"방송 중입니다.(제브캐스트)" : L"미리보기 중입니다.(제브캐스트)");
}

void CZCStudioMain::FlowRemoveTrayIcon()
{
    DeleteTrayIcon(m_hWnd, kTrayIconId);
}

CDlgSetting* CZCStudioMain::FlowSettingDlg()
{
    return m_pDlgSetting && m_pDlgSetting->m_hWnd ? m_pDlgSetting : nullptr;
}

void CZCStudioMain::FlowRebindDevice(BOOL bIdle)
{
    if (CDlgSetting* pDlg = FlowSettingDlg())
        pDlg->RebindDevice(bIdle);
}

int CZCStudioMain::FlowMessage(LPCWSTR pszText, UINT nType)
{
    return ShowMessageDlg(m_hWnd, pszText, g_LangManager.GetText(L"TEXT_APP_NAME"), nType);
}
