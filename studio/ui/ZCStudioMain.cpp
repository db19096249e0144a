#include "ZCStudioMain.h"

#include "GlobalSetting.h"
#include "LangManager.h"
#include "CastInfo.h"
#include "StudioForwarders.h"
#include "StudioInstance.h"
#include "ui/MessageDlg.h"

namespace {
constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr UINT kProgramIconId = 128;
} // namespace

BEGIN_MESSAGE_MAP(CZCStudioMain, CWnd)
    ON_WM_CREATE()
    ON_WM_TIMER()
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_STATE, OnStudioState)
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_JOBFINISH, OnStudioJobFinish)
END_MESSAGE_MAP()

CZCStudioMain::CZCStudioMain() = default;

CZCStudioMain::~CZCStudioMain()
{
    if (GetStudioMainWnd() == this)
        SetStudioMainWnd(nullptr);
}

BOOL CZCStudioMain::Create()
{
    const HINSTANCE hInstance = AfxGetInstanceHandle();
    WNDCLASSW wc = {};
    if (!GetClassInfoW(hInstance, kStudioMainClass, &wc)) {
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = hInstance;
        wc.hIcon = ::LoadIconW(hInstance, MAKEINTRESOURCEW(kProgramIconId));
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
        wc.lpszClassName = kStudioMainClass;
        if (!AfxRegisterClass(&wc))
            return FALSE;
    }
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    if (!CreateEx(WS_EX_APPWINDOW, kStudioMainClass, L"ZCStudio",
                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, x, y, kWidth, kHeight, nullptr, nullptr))
        return FALSE;
    ShowWindow(SW_SHOW);
    UpdateWindow();
    return TRUE;
}

int CZCStudioMain::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    SetStudioMainWnd(this);
    PublishStudioWindow(m_hWnd);
    m_studio.Create(this, kEngineWindowId);

    const CString caption = g_LangManager.GetText(L"TEXT_APP_NAME");
    const HWND hNotice = ShowMessageDlgModeless(NULL, L"Loading source info.", caption, 0);
    const int loaded = g_GlobalSetting.LoadSourceInfo(m_studio.GetUserAgent());
    if (hNotice)
        CloseMessageDlg(hNotice);
    if (!loaded) {
        ShowStudioMessage(L"Fail to load source info.", caption);
        WithdrawStudioWindow();
        SetStudioMainWnd(nullptr);
        return -1;
    }
    g_GlobalSetting.ValidateCastInfo();
    if (!g_GlobalSetting.CastInfo.sCastName.IsEmpty())
        SetWindowText(L"ZCStudio - " + g_GlobalSetting.CastInfo.sCastName);
    SetTimer(kTimerKeyCheck, 100, nullptr);
    return 0;
}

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

void CZCStudioMain::Record(LPCWSTR pszName, int nFirst, int nSecond)
{
    CString line = pszName;
    for (int value : {nFirst, nSecond}) {
        if (value != INT_MIN) {
            CString number;
            number.Format(L" %d", value);
            line += number;
        }
    }
    m_arCalls.Add(line);
}

int CZCStudioMain::ShowCaptureWindow(int nIndex, BOOL bShow)
{
    Record(L"ShowCaptureWindow", nIndex, bShow);
    return m_nAnswer;
}

void CZCStudioMain::UpdateCaptureWindowsPIP(BOOL bPIP)
{
    Record(L"UpdateCaptureWindowsPIP", bPIP);
}

void CZCStudioMain::OpenSettingPage(int nPage)
{
    Record(L"OpenSettingPage", nPage);
}

CVCapRecWnd* CZCStudioMain::GetCaptureWindow(int nIndex)
{
    return nIndex == 0 || nIndex == 1 ? m_pCapRecWnd[nIndex] : nullptr;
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

int CZCStudioMain::SetCaptureShowMouse(int nCapture, BOOL bShow)
{
    Record(L"SetCaptureShowMouse", nCapture, bShow);
    return m_nAnswer;
}

int CZCStudioMain::SetCaptureKeepRatio(int nCapture, BOOL bKeep)
{
    Record(L"SetCaptureKeepRatio", nCapture, bKeep);
    return m_nAnswer;
}

CZCStudio_Dev* CZCStudioMain::GetStudioDev()
{
    Record(L"GetStudioDev");
    return &m_studio;
}

void CZCStudioMain::RestartThumbnailTimer()
{
    Record(L"RestartThumbnailTimer");
}

void CZCStudioMain::StopThumbnailTimer()
{
    Record(L"StopThumbnailTimer");
}
