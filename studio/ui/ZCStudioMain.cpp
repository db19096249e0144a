#include "ZCStudioMain.h"

#include <dshow.h>
#include <shellapi.h>
#include <stdio.h>

#include "CDlgOption.h"
#include "CDlgSetting.h"
#include "CastInfo.h"
#include "DebugTrace.h"
#include "GlobalSetting.h"
#include "LangManager.h"
#include "SkinIds.h"
#include "SkinPageHost.h"
#include "StudioInstance.h"
#include "Win32Util.h"
#include "ZCaptureFilters.h"
#include "ZXConButton.h"
#include "ZXConStatic.h"
#include "ZXSkinMessages.h"
#include "ZXWindowChild.h"
#include "ZXWindowMain.h"
#include "ZevCastSource.h"
#include "resource.h"
#include "ui/MessageDlg.h"
#include "ui/Win32Ui.h"

namespace {
constexpr UINT kProgramIconId = 128;
constexpr DWORD kMainStyle = 0x900B0000;  // popup, visible, system menu, minimise and maximise boxes
constexpr int kSnapDistance = 16;
constexpr UINT kPreviewIcons[2][3] = {{141, 142, 143}, {144, 145, 146}};
constexpr UINT kCastIcons[2][3] = {{135, 136, 137}, {138, 139, 140}};
constexpr const wchar_t* kTipPreview = L"미리보기 중입니다.(제브캐스트)";
constexpr const wchar_t* kTipCast = L"방송 중입니다.(제브캐스트)";

BOOL QueryShellTaskbar(RECT* pRect, UINT* pState)
{
    const HWND hTaskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr);
    if (!hTaskbar || !::GetWindowRect(hTaskbar, pRect))
        return FALSE;
    APPBARDATA data = {};
    data.cbSize = sizeof(data);
    data.hWnd = hTaskbar;
    *pState = static_cast<UINT>(::SHAppBarMessage(ABM_GETSTATE, &data));
    return TRUE;
}

int LoadDescription(LPCWSTR pszUserAgent)
{
    return g_GlobalSetting.LoadSourceInfo(pszUserAgent);
}

BOOL OpenWithShell(LPCWSTR pszPath)
{
    return reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", pszPath, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

CZCStudioMain::PFN_QUERYTASKBAR g_pfnQueryTaskbar = QueryShellTaskbar;
CZCStudioMain::PFN_ENABLEDWM g_pfnEnableDwm = EnableDwmComposition;
CZCStudioMain::PFN_LOADSOURCEINFO g_pfnLoadSourceInfo = LoadDescription;
CZCStudioMain::PFN_SHELLOPEN g_pfnShellOpen = OpenWithShell;

void ShowControl(ZXConBase* pControl, BOOL bShow)
{
    if (pControl)
        pControl->SetShow(bShow, TRUE);
}

void EnableControl(ZXConBase* pControl, BOOL bEnable)
{
    if (pControl)
        pControl->SetEnable(bEnable, TRUE);
}

// "a,b" of the skin's MainWindow element; FALSE when missing or not two numbers.
BOOL ReadSizePair(ZXWindowMain* pSkin, const wchar_t* pszName, int* pFirst, int* pSecond)
{
    CXmlNode* root = pSkin->GetSkinRootElement();
    CXmlNode* element = root ? root->FindChildElement(L"MainWindow") : nullptr;
    CString value;
    if (!element || !element->GetAttribute(pszName, value))
        return FALSE;
    return swscanf(value, L" %d , %d", pFirst, pSecond) == 2;
}

// Whether the system knows at least one audio capture device.
BOOL HasAudioInputDevice()
{
    ICreateDevEnum* pDevEnum = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                  reinterpret_cast<void**>(&pDevEnum))))
        return FALSE;
    IEnumMoniker* pEnum = nullptr;
    BOOL found = FALSE;
    if (pDevEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &pEnum, 0) == S_OK && pEnum) {
        IMoniker* pMoniker = nullptr;
        if (pEnum->Next(1, &pMoniker, nullptr) == S_OK && pMoniker) {
            found = TRUE;
            pMoniker->Release();
        }
        pEnum->Release();
    }
    pDevEnum->Release();
    return found;
}

// Where the skin, language and control-id files are: the program's folder unless a test names a kit.
CString HomeFolder()
{
    CString folder = CSkinPageHost::GetHomeFolder();
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'\\')
        folder += L'\\';
    return folder;
}

BOOL IsExistingFolder(LPCWSTR pszPath)
{
    const DWORD attributes = ::GetFileAttributesW(pszPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

BEGIN_MESSAGE_MAP(CZCStudioMain, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_NCLBUTTONDOWN()
    ON_WM_GETMINMAXINFO()
    ON_WM_WINDOWPOSCHANGED()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_REGISTERED_MESSAGE(WM_TRAY_NOTIFY, OnTrayNotify)
    ON_REGISTERED_MESSAGE(WM_ZXSKIN_NOTIFY, OnSkinNotify)
    ON_COMMAND_RANGE(3001, 3004, OnWindowCommand)
    ON_COMMAND_RANGE(3012, 3031, OnWindowCommand)
    ON_COMMAND_RANGE(3118, 3155, OnWindowCommand)
    ON_COMMAND(ID_SKIN_RELOAD, OnSkinReload)
    ON_COMMAND(ID_HELP, OnHelpCommand)
    // The cast flow's (ZCStudioMain_Flow.cpp).
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_STATE, OnStudioState)
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_JOBFINISH, OnStudioJobFinish)
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_ERROR, OnStudioError)
    ON_REGISTERED_MESSAGE(WM_ZCSTUDIO_RECORDING_ENDED, OnRecordingEnded)
    ON_COMMAND_RANGE(3007, 3011, OnFlowCommand)
END_MESSAGE_MAP()

CZCStudioMain::CZCStudioMain() : m_dlgAbout(nullptr) {}

CZCStudioMain::~CZCStudioMain()
{
    if (GetStudioMainWnd() == this)
        SetStudioMainWnd(nullptr);
    if (m_hWnd)
        DestroyWindow();
}

// ---- Seams ---------------------------------------------------------------------------------------

CZCStudioMain::PFN_QUERYTASKBAR CZCStudioMain::SetTaskbarQuery(PFN_QUERYTASKBAR pfn)
{
    const PFN_QUERYTASKBAR previous = g_pfnQueryTaskbar;
    g_pfnQueryTaskbar = pfn ? pfn : QueryShellTaskbar;
    return previous;
}

CZCStudioMain::PFN_ENABLEDWM CZCStudioMain::SetDwmSwitch(PFN_ENABLEDWM pfn)
{
    const PFN_ENABLEDWM previous = g_pfnEnableDwm;
    g_pfnEnableDwm = pfn ? pfn : EnableDwmComposition;
    return previous;
}

CZCStudioMain::PFN_LOADSOURCEINFO CZCStudioMain::SetSourceInfoLoader(PFN_LOADSOURCEINFO pfn)
{
    const PFN_LOADSOURCEINFO previous = g_pfnLoadSourceInfo;
    g_pfnLoadSourceInfo = pfn ? pfn : LoadDescription;
    return previous;
}

CZCStudioMain::PFN_SHELLOPEN CZCStudioMain::SetShellOpen(PFN_SHELLOPEN pfn)
{
    const PFN_SHELLOPEN previous = g_pfnShellOpen;
    g_pfnShellOpen = pfn ? pfn : OpenWithShell;
    return previous;
}

// ---- Creation and start-up -----------------------------------------------------------------------

BOOL CZCStudioMain::Create()
{
    const HINSTANCE hInstance = AfxGetInstanceHandle();
    WNDCLASSW wc = {};
    if (!::GetClassInfoW(hInstance, kClassName, &wc)) {
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = hInstance;
        wc.hIcon = ::LoadIconW(hInstance, MAKEINTRESOURCEW(kProgramIconId));
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        if (!AfxRegisterClass(&wc))
            return FALSE;
    }
    return CreateEx(WS_EX_APPWINDOW, kClassName, g_LangManager.GetText(L"TEXT_APP_NAME"), kMainStyle, 0, 0,
                    m_nMinTrackW, m_nMinTrackH, nullptr, nullptr);
}

int CZCStudioMain::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    m_hAccel = ::LoadAcceleratorsW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_ACCEL_MAIN));
    CenterWindowOn(m_hWnd, nullptr);
    SetStudioMainWnd(this);

    if (!HasAudioInputDevice()) {
        ShowStudioMessage(L"Not found Audio device.\n\nMust have a Audio device for Cast.",
                          g_LangManager.GetText(L"TEXT_APP_NAME"));
        SetStudioMainWnd(nullptr);
        return -1;
    }
    PublishStudioWindow(m_hWnd);
    if (!InitStudio()) {
        WithdrawStudioWindow();
        SetStudioMainWnd(nullptr);
        return -1;
    }
    UpdateStateControls(-1);
    SetFlowTimer(kTimerKeyCheck);
    return 0;
}

BOOL CZCStudioMain::InitStudio()
{
    m_studio.Create(this, kEngineWindowId);

    // The start is refused without a description, or with one from outside the service's hosts:
    // LoadSourceInfo says no to both.
    const CString caption = g_LangManager.GetText(L"TEXT_APP_NAME");
    const HWND hNotice = ShowMessageDlgModeless(NULL, L"Loading source info.", caption, 0);
    const int loaded = g_pfnLoadSourceInfo(m_studio.GetUserAgent());
    if (hNotice)
        CloseMessageDlg(hNotice);
    if (!loaded) {
        ShowStudioMessage(L"Fail to load source info.", caption);
        return FALSE;
    }
    g_GlobalSetting.ValidateCastInfo();

    if (CreateSettingDialog()) {
        PlaceSettingDialog();
        m_pDlgSetting->ShowWindow(SW_SHOW);
    }
    if (!LoadMainSkin())
        return FALSE;
    if (!m_snap.IsAttached())
        m_snap.Attach(m_hWnd, TRUE, kSnapDistance, TRUE, FALSE, TRUE);
    LoadTrayIcons();

    m_studio.SetThumbUploadURL(g_GlobalSetting.sThumbUrl);
    CString base, sub;
    ThumbFolder(g_GlobalSetting.sUserID, &base, &sub);
    m_studio.SetThumbFolder(base, sub);
    return TRUE;
}

void CZCStudioMain::ThumbFolder(LPCWSTR pszUserID, CString* pBase, CString* pSub)
{
    // One folder per member: the engine deletes and uploads every picture its prefix matches, and a
    // prefix of the user id alone would take "johnny"'s pictures for "john"'s.
    const CString root = CombinePath(GetAppDataFolder(HKEY_CURRENT_USER, L"TAVREX", L"ZCStudio"), L"THUMB");
    *pBase = CombinePath(root, CString(L"Thumb") + pszUserID);
    *pSub = L"Thumb";
}

void CZCStudioMain::LoadTrayIcons()
{
    const int modern = GetOSVersionCode() > OSV_WIN2000 ? 1 : 0;
    const HINSTANCE hInstance = AfxGetInstanceHandle();
    for (int i = 0; i < 3; ++i) {
        if (!m_hTrayIcons[i])
            m_hTrayIcons[i] = ::LoadIconW(hInstance, MAKEINTRESOURCEW(kPreviewIcons[modern][i]));
        if (!m_hTrayIcons[3 + i])
            m_hTrayIcons[3 + i] = ::LoadIconW(hInstance, MAKEINTRESOURCEW(kCastIcons[modern][i]));
    }
}

// ---- Settings dialog -----------------------------------------------------------------------------

BOOL CZCStudioMain::CreateSettingDialog()
{
    m_pDlgSetting = new CDlgSetting;
    if (!m_pDlgSetting->Create(this)) {
        delete m_pDlgSetting;
        m_pDlgSetting = nullptr;
        return FALSE;
    }
    return TRUE;
}

void CZCStudioMain::DestroySettingDialog()
{
    if (!m_pDlgSetting)
        return;
    if (m_pDlgSetting->m_hWnd)
        m_pDlgSetting->DestroyWindow();
    delete m_pDlgSetting;
    m_pDlgSetting = nullptr;
}

void CZCStudioMain::PlaceSettingDialog()
{
    if (!m_pDlgSetting)
        return;
    RECT rc;
    GetWindowRect(&rc);
    m_pDlgSetting->SuspendSnap(TRUE);
    m_pDlgSetting->SetWindowPos(nullptr, rc.right, rc.top, kSettingWidth, kSettingHeight,
                                SWP_NOZORDER | SWP_NOACTIVATE);
    FitWindowToWorkArea(m_pDlgSetting->m_hWnd);
    m_pDlgSetting->SuspendSnap(FALSE);
}

void CZCStudioMain::ShowSettingDialog(BOOL bShow)
{
    if (!m_pDlgSetting)
        return;
    if (bShow) {
        FitWindowToWorkArea(m_pDlgSetting->m_hWnd);
        m_pDlgSetting->ShowWindow(SW_SHOW);
    } else {
        m_pDlgSetting->ShowWindow(SW_HIDE);
    }
    g_GlobalSetting.bSettingShow = bShow ? 1 : 0;
    RefreshSettingButtons();
}

void CZCStudioMain::RefreshSettingButtons()
{
    const BOOL visible = m_pDlgSetting && m_pDlgSetting->IsWindowVisible();
    ShowControl(m_pBtnSettingShow, !visible);
    ShowControl(m_pBtnSettingHide, visible);
}

void CZCStudioMain::OpenSettingPage(int nPage)
{
    if (!m_pDlgSetting || !m_pDlgSetting->m_hWnd || nPage < 0 || nPage > 5)
        return;
    // Pages 3-5 live on the source or effect pane: that pane opens first.
    static constexpr UINT kPanes[6] = {CMD_SET_PAGE_INFO, CMD_SET_PAGE_SOURCE, CMD_SET_PAGE_EFFECT,
                                       CMD_SET_PAGE_SOURCE, CMD_SET_PAGE_SOURCE, CMD_SET_PAGE_EFFECT};
    static constexpr UINT kPages[6] = {0, 0, 0, CMD_SET_CAPTURE_OPTION, CMD_SET_TYPE_CONFIG, CMD_SET_PLUGIN};
    m_pDlgSetting->SendMessage(WM_COMMAND, kPanes[nPage], 0);
    if (kPages[nPage])
        m_pDlgSetting->SendMessage(WM_COMMAND, kPages[nPage], 0);
}

// ---- Skin ----------------------------------------------------------------------------------------

void CZCStudioMain::DestroySkin()
{
    if (m_pSkin) {
        if (m_pSkin->GetHwnd())
            m_pSkin->DestroyWindow();
        delete m_pSkin;
        m_pSkin = nullptr;
    }
    m_pVideo = nullptr;
    m_pBtnPreview = m_pBtnCast = m_pBtnStop = nullptr;
    m_pBtnRecStart = m_pBtnRecStop = m_pBtnRecFolder = nullptr;
    m_pBtnMaximize = m_pBtnRestore = nullptr;
    m_pBtnSettingShow = m_pBtnSettingHide = nullptr;
    m_pTxtTitle = m_pTxtCastTime = nullptr;
    m_nMinTrackW = kDefaultMinWidth;
    m_nMinTrackH = kDefaultMinHeight;
    m_nMaxTrackW = m_nMaxTrackH = -1;
}

BOOL CZCStudioMain::LoadMainSkin()
{
    DestroySkin();
    m_pSkin = new ZXWindowMain(nullptr);
    const CString program = HomeFolder();
    CString source = program + L"default_skin.zip";
    if (::GetFileAttributesW(source) == INVALID_FILE_ATTRIBUTES) {
        source = program + L"default_skin";
        if (!IsExistingFolder(source)) {
            DestroySkin();
            return FALSE;
        }
    }
    m_pSkin->SetLanguage(program + L"lang\\" + g_GlobalSetting.sLangIniFileName, L"SKIN",
                         g_LangManager.GetCodePage());
    m_pSkin->SetSkinSource(source);
    if (!m_pSkin->LoadSkin(L"main.xml", 0, FALSE)) {
        CString text;
        text.Format(L"스킨을 열 수 없습니다. \n\n에러내용:\n %s", static_cast<LPCWSTR>(m_pSkin->GetLastErrorText()));
        ShowStudioMessage(text, g_LangManager.GetText(L"TEXT_APP_NAME"));
        DestroySkin();
        return FALSE;
    }
    if (!m_pSkin->Create(m_hWnd, RECT{0, 0, 10, 10}, WS_CHILD, 0, 0, FALSE)) {
        DestroySkin();
        return FALSE;
    }
    if (!BindSkin()) {
        DestroySkin();
        return FALSE;
    }
    ::ShowWindow(m_pSkin->GetHwnd(), SW_SHOWNORMAL);
    FitSkin(TRUE);
    return TRUE;
}

BOOL CZCStudioMain::BindSkin()
{
    const CString caption = g_LangManager.GetText(L"TEXT_APP_NAME");
    CString text;
    if (!m_pSkin->LoadControlIDs(HomeFolder() + L"ControlID.XML"))
        text.Format(L"컨트롤 파일을 열 수 없습니다. \n\n에러내용:\n  %s", static_cast<LPCWSTR>(m_pSkin->GetLastErrorText()));
    else if (!m_pSkin->BuildSkin(-1))
        text.Format(L"스킨을 열 수 없습니다. \n\n에러내용:\n  %s", static_cast<LPCWSTR>(m_pSkin->GetLastErrorText()));
    if (!text.IsEmpty()) {
        ShowStudioMessage(text, caption);
        return FALSE;
    }
    m_pSkin->CloseSkinArchive();
    int a = 0, b = 0;
    if (ReadSizePair(m_pSkin, L"MinSize", &a, &b) && (a >= 0 || b >= 0)) {
        m_nMinTrackW = a;
        m_nMinTrackH = b;
    }
    if (ReadSizePair(m_pSkin, L"MaxSize", &a, &b)) {
        m_nMaxTrackW = a;
        m_nMaxTrackH = b;
    }
    m_pVideo = dynamic_cast<ZXConWindow*>(m_pSkin->GetControl(IDC_MAIN_VIDEO));
    m_pTxtTitle = dynamic_cast<ZXConStatic*>(m_pSkin->GetControl(IDC_MAIN_TITLE));
    m_pTxtCastTime = dynamic_cast<ZXConStatic*>(m_pSkin->GetControl(IDC_MAIN_CASTTIME));
    ZXConButton** const buttons[] = {&m_pBtnMaximize, &m_pBtnRestore, &m_pBtnPreview, &m_pBtnCast,
                                     &m_pBtnStop, &m_pBtnRecStart, &m_pBtnRecStop, &m_pBtnRecFolder,
                                     &m_pBtnSettingShow, &m_pBtnSettingHide};
    const UINT ids[] = {IDC_MAIN_MAXIMIZE, IDC_MAIN_RESTORE, IDC_MAIN_PREVIEW, IDC_MAIN_CAST,
                        IDC_MAIN_STOP, IDC_MAIN_REC_START, IDC_MAIN_REC_STOP, IDC_MAIN_REC_FOLDER,
                        IDC_MAIN_SETTING_SHOW, IDC_MAIN_SETTING_HIDE};
    for (size_t i = 0; i < sizeof(ids) / sizeof(ids[0]); ++i)
        *buttons[i] = dynamic_cast<ZXConButton*>(m_pSkin->GetControl(ids[i]));

    if (m_pDlgSetting)
        m_pDlgSetting->ShowWindow(g_GlobalSetting.bSettingShow ? SW_SHOW : SW_HIDE);
    ShowControl(m_pVideo, FALSE);
    UpdateStateControls(m_studio.GetState());
    RefreshMaxButtons();
    RefreshSettingButtons();
    return TRUE;
}

void CZCStudioMain::FitSkin(BOOL bRepaint)
{
    if (!m_pSkin || !m_pSkin->GetHwnd())
        return;
    RECT client;
    GetClientRect(&client);
    ::MoveWindow(m_pSkin->GetHwnd(), 0, 0, client.right, client.bottom, bRepaint);
}

void CZCStudioMain::OnSkinReload()
{
    const BOOL hideShown = m_pBtnSettingHide && m_pBtnSettingHide->m_bShow;
    DestroySkin();
    DestroySettingDialog();
    CreateSettingDialog();
    if (!LoadMainSkin()) {
        QuitAfterFailedReload();
        return;
    }
    const int state = m_studio.GetState();
    if (state == STUDIO_PREVIEWING || state == STUDIO_CASTING)
        ShowControl(m_pVideo, TRUE);
    if (m_pDlgSetting) {
        PlaceSettingDialog();
        m_pDlgSetting->ShowWindow(SW_SHOW);
        if (!hideShown)
            m_pDlgSetting->ShowWindow(SW_HIDE);
    }
    RefreshSettingButtons();
}

void CZCStudioMain::QuitAfterFailedReload()
{
    // Without a skin the member has nothing left to work with: end the studio the way a confirmed
    // quit does, so that the settings are saved and the process ends.
    m_bClosing = 1;
    m_studio.Stop();
    DestroyWindow();
}

// ---- Size, maximise, drag ------------------------------------------------------------------------

RECT CZCStudioMain::MaximisedRect(const RECT& rcWork, const RECT& rcTaskbar, UINT uTaskbarState)
{
    RECT rc = rcWork;
    if (!(uTaskbarState & ABS_AUTOHIDE) || !(uTaskbarState & ABS_ALWAYSONTOP))
        return rc;
    RECT rest;
    if (!::SubtractRect(&rest, &rcWork, &rcTaskbar))
        return rc;
    // An auto-hide taskbar shows itself only when the mouse reaches a pixel no window covers.
    const RECT& tb = rcTaskbar;
    if (tb.top == tb.left && tb.bottom > tb.right)
        rc.left += 1;
    else if (tb.top == tb.left && tb.bottom < tb.right)
        rc.top += 1;
    else if (tb.top <= tb.left)
        rc.right -= 1;
    else
        rc.bottom -= 1;
    return rc;
}

void CZCStudioMain::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    FitSkin(FALSE);
    m_studio.ResizeVideoWindow();
    if (nType == SIZE_MAXIMIZED) {
        if (m_bMaximized)
            return;
        m_bMaximized = 1;
        RECT window, work;
        GetWindowRect(&window);
        GetMonitorRectsFromRect(&window, &work, nullptr);
        RECT taskbar = {};
        UINT state = 0;
        RECT target = work;
        if (g_pfnQueryTaskbar(&taskbar, &state))
            target = MaximisedRect(work, taskbar, state);
        MoveWindow(&target);
        if (m_pSkin)
            m_pSkin->m_nCaptionMode = 2;
        RefreshMaxButtons();
    } else if (nType == SIZE_RESTORED) {
        m_bMaximized = 0;
        if (m_pSkin)
            m_pSkin->m_nCaptionMode = 1;
        RefreshMaxButtons();
    } else if (nType == SIZE_MINIMIZED) {
        m_bMaximized = 0;
        return;
    }
    FitSkin(TRUE);
    if (m_bLive)
        m_studio.SetLiveCaptureRect();
}

void CZCStudioMain::ToggleMaximise()
{
    if (m_bMaximized) {
        ShowWindow(SW_RESTORE);
    } else {
        m_bMaximizing = 1;
        ShowWindow(SW_MAXIMIZE);
        m_bMaximizing = 0;
        FitSkin(FALSE);
    }
    RefreshMaxButtons();
}

void CZCStudioMain::RefreshMaxButtons()
{
    ShowControl(m_pBtnMaximize, !m_bMaximized);
    EnableControl(m_pBtnMaximize, !m_bMaximized);
    ShowControl(m_pBtnRestore, m_bMaximized);
    EnableControl(m_pBtnRestore, m_bMaximized);
    if (m_pSkin)
        m_pSkin->m_nCaptionMode = m_bMaximized ? 2 : 1;
}

void CZCStudioMain::OnGetMinMaxInfo(MINMAXINFO* pInfo)
{
    CWnd::OnGetMinMaxInfo(pInfo);
    if (m_nMinTrackW >= 0 && m_nMinTrackH >= 0)
        pInfo->ptMinTrackSize = {m_nMinTrackW, m_nMinTrackH};
    if (m_nMaxTrackW >= 0 && m_nMaxTrackH >= 0)
        pInfo->ptMaxTrackSize = {m_nMaxTrackW, m_nMaxTrackH};
}

void CZCStudioMain::OnNcLButtonDown(UINT nHitTest, CPoint point)
{
    if (nHitTest == HTCAPTION && m_bMaximized)
        return;
    if (nHitTest != HTCAPTION) {
        CWnd::OnNcLButtonDown(nHitTest, point);
        return;
    }
    m_bDragging = 1;
    RECT window;
    GetWindowRect(&window);
    m_ptDragStart = {window.left, window.top};
    if (m_pDlgSetting) {
        m_pDlgSetting->GetWindowRect(&m_rcSettingStart);
        m_bSettingDocked = IsRectTouching(window, m_rcSettingStart) ? 1 : 0;
        if (m_bSettingDocked && m_pDlgSetting->IsWindowVisible()) {
            m_pDlgSetting->SuspendSnap(TRUE);
            m_snap.AddGroupWindow(m_pDlgSetting->m_hWnd);
        }
    }
    // The system menu would otherwise open on a click of the caption's corner.
    ModifyStyle(WS_SYSMENU, 0);
    CWnd::OnNcLButtonDown(nHitTest, point);
    ModifyStyle(0, WS_SYSMENU);
    m_bDragging = 0;
    if (m_pDlgSetting)
        m_pDlgSetting->SuspendSnap(FALSE);
    m_bSettingDocked = 0;
    m_snap.RemoveAllGroupWindows();
}

void CZCStudioMain::OnWindowPosChanged(WINDOWPOS* pPos)
{
    if (m_bDragging && m_bSettingDocked && m_pDlgSetting && m_pDlgSetting->IsWindowVisible()) {
        RECT window;
        GetWindowRect(&window);
        RECT rc = m_rcSettingStart;
        ::OffsetRect(&rc, window.left - m_ptDragStart.x, window.top - m_ptDragStart.y);
        m_pDlgSetting->MoveWindow(&rc, TRUE);
    }
    if (m_bLive)
        m_studio.SetLiveCaptureRect();
    CWnd::OnWindowPosChanged(pPos);
}

void CZCStudioMain::OnLButtonDown(UINT nFlags, CPoint point)
{
    POINT cursor;
    ::GetCursorPos(&cursor);
    RECT window;
    GetWindowRect(&window);
    if (!::PtInRect(&window, cursor)) {
        CWnd::OnLButtonDown(nFlags, point);
        return;
    }
    CWnd* pMain = AfxGetMainWnd();
    const HWND hTarget = pMain && pMain->m_hWnd ? pMain->m_hWnd : m_hWnd;
    ::PostMessageW(hTarget, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

// ---- Menus, keys, tray ---------------------------------------------------------------------------

void CZCStudioMain::OnRButtonUp(UINT nFlags, CPoint point)
{
    POINT cursor;
    ::GetCursorPos(&cursor);
    RECT window;
    GetWindowRect(&window);
    if (!::PtInRect(&window, cursor)) {
        CWnd::OnRButtonUp(nFlags, point);
        return;
    }
    ShowContextMenu();
}

void CZCStudioMain::ShowContextMenu()
{
    const HMENU hMenu = ::LoadMenuW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MENU_MAIN));
    if (!hMenu)
        return;
    const HMENU hPopup = ::GetSubMenu(hMenu, 0);
    POINT cursor;
    ::GetCursorPos(&cursor);
    if (hPopup) {
        const BOOL visible = m_pDlgSetting && m_pDlgSetting->IsWindowVisible();
        ::CheckMenuItem(hPopup, ID_MENU_CONTROL, MF_BYCOMMAND | (visible ? MF_CHECKED : MF_UNCHECKED));
        ::TrackPopupMenu(hPopup, TPM_LEFTALIGN, cursor.x, cursor.y, 0, m_hWnd, nullptr);
    }
    ::DestroyMenu(hMenu);
}

LRESULT CZCStudioMain::OnSkinNotify(WPARAM wParam, LPARAM lParam)
{
    const auto* pOpen = reinterpret_cast<const SZxPopupMenuOpen*>(lParam);
    if (wParam == 2 && pOpen && pOpen->nMenuID == IDR_MENU_MAIN && pOpen->hPopupMenu) {
        const BOOL visible = m_pDlgSetting && m_pDlgSetting->IsWindowVisible();
        ::CheckMenuItem(pOpen->hPopupMenu, ID_MENU_CONTROL, MF_BYCOMMAND | (visible ? MF_CHECKED : MF_UNCHECKED));
    }
    return 0;
}

BOOL CZCStudioMain::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && m_hAccel && m_hWnd && ::TranslateAcceleratorW(m_hWnd, m_hAccel, pMsg))
        return TRUE;
    return CWnd::PreTranslateMessage(pMsg);
}

void CZCStudioMain::PrepareTrayMenu(HMENU hPopup, BOOL bLiveSource, BOOL bUsePIP, int nPIPMain, BOOL bVisible0,
                                    BOOL bVisible1)
{
    auto check = [hPopup](UINT nId, BOOL bCheck) {
        ::CheckMenuItem(hPopup, nId, MF_BYCOMMAND | (bCheck ? MF_CHECKED : MF_UNCHECKED));
    };
    auto separatorBefore = [hPopup](UINT nId) {
        ::InsertMenuW(hPopup, nId, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
    };
    if (bLiveSource) {
        for (UINT nId : {ID_TRAY_SHOW_CAPTURE1, ID_TRAY_INIT_CAPTURE1, ID_TRAY_SHOW_CAPTURE2, ID_TRAY_INIT_CAPTURE2})
            ::RemoveMenu(hPopup, nId, MF_BYCOMMAND);
    } else if (bUsePIP) {
        check(ID_TRAY_SHOW_CAPTURE1, bVisible0);
        separatorBefore(ID_TRAY_SHOW_CAPTURE2);
        check(ID_TRAY_SHOW_CAPTURE2, bVisible1);
    } else if (nPIPMain == 1) {
        ::RemoveMenu(hPopup, ID_TRAY_SHOW_CAPTURE1, MF_BYCOMMAND);
        ::RemoveMenu(hPopup, ID_TRAY_INIT_CAPTURE1, MF_BYCOMMAND);
        check(ID_TRAY_SHOW_CAPTURE2, bVisible1);
    } else if (nPIPMain == 0) {
        ::RemoveMenu(hPopup, ID_TRAY_SHOW_CAPTURE2, MF_BYCOMMAND);
        ::RemoveMenu(hPopup, ID_TRAY_INIT_CAPTURE2, MF_BYCOMMAND);
        check(ID_TRAY_SHOW_CAPTURE1, bVisible0);
    }
    separatorBefore(ID_TRAY_EXIT);
}

LRESULT CZCStudioMain::OnTrayNotify(WPARAM wParam, LPARAM lParam)
{
    if (wParam != kTrayIconId)
        return 0;
    if (lParam == WM_LBUTTONUP) {
        if (!IsWindowVisible())
            ShowWindow(SW_SHOW);
        ShowWindow(SW_RESTORE);
        SetForegroundWindow();
        BringWindowToTop();
    } else if (lParam == WM_RBUTTONUP) {
        ShowTrayMenu();
    }
    return 0;
}

void CZCStudioMain::ShowTrayMenu()
{
    SetForegroundWindow();
    POINT cursor;
    ::GetCursorPos(&cursor);
    // The shell's own advice: without a message after it, the menu does not close when the member
    // clicks elsewhere.
    PostMessage(WM_NULL, 0, 0);
    const HMENU hMenu = ::LoadMenuW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MENU_TRAY));
    if (!hMenu)
        return;
    if (const HMENU hPopup = ::GetSubMenu(hMenu, 0)) {
        const CSourceInfoArray& sources = g_GlobalSetting.SrcList;
        const BOOL live = sources.GetSize() > 0 && sources[0] && IsLiveSource(sources[0]->pSource);
        const CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
        PrepareTrayMenu(hPopup, live, info.bUsePIP, info.nPIPMain, IsCaptureWindowVisible(0),
                        IsCaptureWindowVisible(1));
        ::TrackPopupMenu(hPopup, TPM_LEFTBUTTON, cursor.x, cursor.y, 0, m_hWnd, nullptr);
    }
    ::DestroyMenu(hMenu);
}

// ---- Commands ------------------------------------------------------------------------------------

void CZCStudioMain::OnWindowCommand(UINT nID)
{
    switch (nID) {
    case CMD_MAIN_CLOSE:
    case ID_TRAY_EXIT:
    case ID_MENU_EXIT:
        PostMessage(WM_CLOSE, 0, 0);
        break;
    case CMD_MAIN_MAXIMIZE:
    case CMD_MAIN_RESTORE:
        ToggleMaximise();
        break;
    case CMD_MAIN_MINIMIZE:
        ShowWindow(SW_MINIMIZE);
        break;
    case CMD_MAIN_REC_FOLDER:
        OnRecordFolder();
        break;
    case CMD_MAIN_SETTING_SHOW:
        ShowSettingDialog(TRUE);
        break;
    case CMD_MAIN_SETTING_HIDE:
    case CMD_SETTING_CLOSE:
        ShowSettingDialog(FALSE);
        break;
    case ID_MENU_CONTROL:
        ShowSettingDialog(!(m_pDlgSetting && m_pDlgSetting->IsWindowVisible()));
        break;
    case CMD_MAIN_OPTION: {
        CDlgOption dialog(this);
        dialog.DoModal();
        break;
    }
    case ID_MENU_ABOUT:
        OnHelpCommand();
        break;
    case ID_TRAY_SHOW_CAPTURE1:
        ToggleCaptureWindow(0);
        break;
    case ID_TRAY_SHOW_CAPTURE2:
        ToggleCaptureWindow(1);
        break;
    case ID_TRAY_INIT_CAPTURE1:
        ResetCaptureWindow(0);
        break;
    case ID_TRAY_INIT_CAPTURE2:
        ResetCaptureWindow(1);
        break;
    default:
        // The volume and microphone keys (3140-3144, 3149) are taken and left without effect.
        break;
    }
}

void CZCStudioMain::OnHelpCommand()
{
    if (m_dlgAbout.m_hWnd)
        return;
    m_dlgAbout.DoModal();
}

void CZCStudioMain::OnRecordFolder()
{
    // Only a folder is opened: "open" on a file would run it.
    const CString& path = g_GlobalSetting.sOgmFile_Path;
    if (path.IsEmpty() || !IsExistingFolder(path))
        return;
    g_pfnShellOpen(path);
}

// ---- State controls ------------------------------------------------------------------------------

CString CZCStudioMain::FormatCastTime(LONGLONG nTime100ns)
{
    const LONGLONG seconds = nTime100ns / 10000000;
    CString text;
    text.Format(L"%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
    return text;
}

void CZCStudioMain::DisableCastControls()
{
    for (ZXConBase* pControl : std::initializer_list<ZXConBase*>{m_pBtnPreview, m_pBtnCast, m_pBtnStop, m_pBtnRecStart,
                                                                  m_pBtnRecStop, m_pBtnRecFolder, m_pTxtTitle,
                                                                  m_pTxtCastTime})
        EnableControl(pControl, FALSE);
}

void CZCStudioMain::UpdateStateControls(int nState)
{
    auto set = [](ZXConBase* pControl, int nShow, int nEnable) {
        if (nShow >= 0)
            ShowControl(pControl, nShow);
        if (nEnable >= 0)
            EnableControl(pControl, nEnable);
    };
    if (nState == STUDIO_IDLE || nState == STUDIO_PREVIEWING) {
        const BOOL preview = nState == STUDIO_PREVIEWING;
        set(m_pBtnPreview, 0, 0);
        set(m_pBtnCast, 1, 1);
        set(m_pBtnStop, -1, preview);
        set(m_pBtnRecStart, 1, 0);
        set(m_pBtnRecStop, 0, 0);
        set(m_pBtnRecFolder, -1, 1);
        set(m_pTxtTitle, -1, !preview);
        set(m_pTxtCastTime, -1, !preview);
    } else if (nState == STUDIO_CASTING) {
        set(m_pBtnCast, 1, 0);
        set(m_pBtnStop, -1, 1);
        set(m_pBtnRecStart, 1, 1);
        set(m_pBtnRecStop, 0, 0);
        set(m_pBtnRecFolder, -1, 1);
        set(m_pTxtTitle, -1, 1);
        set(m_pTxtCastTime, -1, 1);
    }
    if (nState == STUDIO_IDLE) {
        KillFlowTimer(kTimerTray);
        DeleteTrayIcon(m_hWnd, kTrayIconId);
    } else if (nState == STUDIO_PREVIEWING || nState == STUDIO_CASTING) {
        // The tray calls destroy the icon they are given: they get copies.
        const HICON hFrame = m_hTrayIcons[nState == STUDIO_PREVIEWING ? 0 : 3];
        const LPCWSTR pszTip = nState == STUDIO_PREVIEWING ? kTipPreview : kTipCast;
        m_nTrayFrame = 0;
        if (hFrame && !AddTrayIcon(m_hWnd, kTrayIconId, ::CopyIcon(hFrame), pszTip))
            ModifyTrayIcon(m_hWnd, kTrayIconId, ::CopyIcon(hFrame), pszTip);
        SetFlowTimer(kTimerTray);
    }
    // -1 only refreshes: the texts then follow the engine's own state.
    const int state = nState >= 0 ? nState : m_studio.GetState();
    RefreshRecordButtons(state);
    RefreshCastTime();
    if (m_pDlgSetting && m_pDlgSetting->m_hWnd)
        m_pDlgSetting->OnEngineState(state);
    RefreshTitle(state);
}

BOOL CZCStudioMain::CanStartRecording(int nState)
{
    return g_GlobalSetting.nRecord != 0 && nState == STUDIO_CASTING && !m_studio.IsRecording() &&
           !m_studio.IsRecordingEnding();
}

void CZCStudioMain::RefreshRecordButtons(int nState)
{
    const BOOL allowed = g_GlobalSetting.nRecord != 0;
    const BOOL recording = m_studio.IsRecording();
    const BOOL casting = nState == STUDIO_CASTING;
    ShowControl(m_pBtnRecStart, !recording);
    EnableControl(m_pBtnRecStart, CanStartRecording(nState));
    ShowControl(m_pBtnRecStop, recording);
    EnableControl(m_pBtnRecStop, allowed && recording && casting);
    EnableControl(m_pBtnRecFolder, allowed);
}

void CZCStudioMain::RefreshCastTime()
{
    if (!m_pTxtCastTime)
        return;
    const LONGLONG time = m_studio.GetState() == STUDIO_CASTING ? m_studio.GetCastTime() : 0;
    m_pTxtCastTime->SetText(FormatCastTime(time), 0);
}

void CZCStudioMain::RefreshTitle(int nState)
{
    if (!m_pTxtTitle)
        return;
    const int state = nState;
    const wchar_t* key = state == STUDIO_IDLE      ? L"TEXT_STATE_STOP"
                         : state == STUDIO_PREVIEWING ? L"TEXT_STATE_PREVIEW"
                         : state == STUDIO_CASTING ? L"TEXT_STATE_CAST"
                                                   : L"TEXT_STATE_PREPARE";
    CString text;
    text.Format(L"%s - [%s]", static_cast<LPCWSTR>(g_GlobalSetting.CastInfo.sCastName),
                static_cast<LPCWSTR>(g_LangManager.GetText(key)));
    m_pTxtTitle->SetText(text, 0);
}

// ---- Capture windows -----------------------------------------------------------------------------

CVCapRecWnd* CZCStudioMain::GetCaptureWindow(int nIndex)
{
    return nIndex == 0 || nIndex == 1 ? m_pCapRecWnd[nIndex] : nullptr;
}

BOOL CZCStudioMain::IsCaptureWindowVisible(int nIndex)
{
    CVCapRecWnd* pWnd = GetCaptureWindow(nIndex);
    return pWnd && pWnd->m_hWnd && pWnd->IsWindowVisible();
}

int CZCStudioMain::ShowCaptureWindow(int nIndex, BOOL bShow)
{
    // Any index but 0 and 1 is refused: a negative one would read before the array.
    CVCapRecWnd* pWnd = GetCaptureWindow(nIndex);
    if (!pWnd || !pWnd->m_hWnd || !pWnd->GetCaptureFilter())
        return 0;
    return pWnd->ShowWindow(bShow ? SW_SHOW : SW_HIDE);
}

int CZCStudioMain::UpdateCaptureWindowsPIP(BOOL bPIP)
{
    int taken = 0;
    for (int i = 0; i < 2; ++i) {
        CVCapRecWnd* pWnd = m_pCapRecWnd[i];
        if (pWnd && pWnd->GetCaptureFilter()) {
            pWnd->UpdatePIPBadges(bPIP);
            taken = i == 1;
        }
    }
    return taken;
}

void CZCStudioMain::ApplyCaptureWindowsPIPRect()
{
    for (CVCapRecWnd* pWnd : m_pCapRecWnd) {
        if (pWnd)
            pWnd->ApplyPIPRect();
    }
}

int CZCStudioMain::SetCaptureShowMouse(int nCapture, BOOL bShow)
{
    CVCapRecWnd* pWnd = GetCaptureWindow(nCapture);
    return pWnd ? pWnd->SetShowMouse(bShow) : 0;
}

int CZCStudioMain::SetCaptureKeepRatio(int nCapture, BOOL bKeep)
{
    CVCapRecWnd* pWnd = GetCaptureWindow(nCapture);
    return pWnd ? pWnd->SetKeepRatio(bKeep) : 0;
}

CZCStudio_Dev* CZCStudioMain::GetStudioDev()
{
    return &m_studio;
}

void CZCStudioMain::SetCaptureFilter(IZcfVideo* pFilter)
{
    if (!pFilter) {
        for (CVCapRecWnd* pWnd : m_pCapRecWnd) {
            if (!pWnd)
                continue;
            if (pWnd->GetCaptureFilter() && pWnd->m_hWnd)
                pWnd->ShowWindow(SW_HIDE);
            pWnd->SetCaptureFilter(nullptr);
        }
        return;
    }
    for (int i = 0; i < 2; ++i) {
        pFilter->SetDestRect(i, 0, 0, 0, 0);
        if (!m_pCapRecWnd[i]) {
            m_pCapRecWnd[i] = new CVCapRecWnd(i, this);
            if (!m_pCapRecWnd[i]->Create()) {
                // A window that failed to come up deletes itself only once it had a handle.
                if (!m_pCapRecWnd[i]->m_hWnd)
                    delete m_pCapRecWnd[i];
                m_pCapRecWnd[i] = nullptr;
                continue;
            }
        }
        m_pCapRecWnd[i]->SetCaptureFilter(pFilter);
        if (i == g_GlobalSetting.CastInfo.nPIPMain)
            m_pCapRecWnd[i]->ShowWindow(SW_SHOW);
    }
}

void CZCStudioMain::ToggleCaptureWindow(int nIndex)
{
    CVCapRecWnd* pWnd = GetCaptureWindow(nIndex);
    if (!pWnd || !pWnd->m_hWnd || !pWnd->GetCaptureFilter())
        return;
    pWnd->ShowWindow(pWnd->IsWindowVisible() ? SW_HIDE : SW_SHOW);
}

void CZCStudioMain::ResetCaptureWindow(int nIndex)
{
    CVCapRecWnd* pWnd = GetCaptureWindow(nIndex);
    IZcfVideo* pFilter = pWnd && pWnd->m_hWnd ? pWnd->GetCaptureFilter() : nullptr;
    if (!pFilter)
        return;
    pWnd->SetOptimalSize();
    RECT desktop, window;
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    pWnd->GetWindowRect(&window);
    POINT corner = CenterRectOn(window, desktop);
    if (nIndex == 0 && g_GlobalSetting.CastInfo.bUsePIP) {
        corner.x -= 8;
        corner.y -= 27;
    }
    pWnd->SetWindowPos(nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    BOOL standby = FALSE;
    pFilter->GetStandby(nIndex, &standby);
    if (!standby)
        pWnd->ToggleStandby();
    pWnd->ShowWindow(SW_SHOW);
}

// ---- Tear-down -----------------------------------------------------------------------------------

void CZCStudioMain::OnDestroy()
{
    DestroySkin();
    DestroySettingDialog();
    for (CVCapRecWnd*& pWnd : m_pCapRecWnd) {
        // Each deletes itself when its window ends.
        if (pWnd && pWnd->m_hWnd)
            pWnd->DestroyWindow();
        else
            delete pWnd;
        pWnd = nullptr;
    }
    KillFlowTimer(kTimerTray);
    DeleteTrayIcon(m_hWnd, kTrayIconId);
    for (HICON& hIcon : m_hTrayIcons) {
        if (hIcon)
            ::DestroyIcon(hIcon);
        hIcon = nullptr;
    }
    SetStudioMainWnd(nullptr);
    if (m_hAccel)
        ::DestroyAcceleratorTable(m_hAccel);
    m_hAccel = nullptr;
    if (GetOSVersionCode() > OSV_WIN2003 && m_bDwmWasOn) {
        g_pfnEnableDwm(TRUE);
        m_bDwmWasOn = 0;
    }
    if (m_snap.IsAttached())
        m_snap.Detach();
    CWnd::OnDestroy();
}

