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
    // The cast flow's (ZCStudioMain_Flow.cpp).
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_STATE, OnStudioState)
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_JOBFINISH, OnStudioJobFinish)
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_ERROR, OnStudioError)
    ON_COMMAND_RANGE(3007, 3011, OnFlowCommand)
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
    SetFlowTimer(kTimerKeyCheck);
    return 0;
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

int CZCStudioMain::UpdateCaptureWindowsPIP(BOOL bPIP)
{
    Record(L"UpdateCaptureWindowsPIP", bPIP);
    return m_nAnswer;
}

void CZCStudioMain::ApplyCaptureWindowsPIPRect()
{
    for (CVCapRecWnd* pWnd : m_pCapRecWnd) {
        if (pWnd)
            pWnd->ApplyPIPRect();
    }
}

void CZCStudioMain::OpenSettingPage(int nPage)
{
    Record(L"OpenSettingPage", nPage);
}

CVCapRecWnd* CZCStudioMain::GetCaptureWindow(int nIndex)
{
    return nIndex == 0 || nIndex == 1 ? m_pCapRecWnd[nIndex] : nullptr;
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

