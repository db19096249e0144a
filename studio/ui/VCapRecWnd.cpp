/*
 * Runs one capture frame: a topmost popup whose skin draws a border and title bar around a hole,
 * with the hole's screen rectangle given to the capture filter as the source of slot m_nIndex. The
 * window region is the frame minus the hole, so what lies beneath the hole shows through. Picking
 * a window or dragging a rectangle goes through a low-level mouse hook loaded from a separate
 * module, which posts the registered hook messages back. A pick either fits the frame around the
 * target and follows it on a timer, or keeps the current offset to it. Collapsing shrinks the
 * frame to its title bar and switches the source to the whole monitor. m_bOwnMove and m_bOwnSize
 * let OnMove and OnSize tell the frame's own moves from the user's, and only the user's stop
 * following.
 */
#include "VCapRecWnd.h"

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "DebugTrace.h"
#include "GlobalSetting.h"
#include "LangManager.h"
#include "SkinIds.h"
#include "StudioForwarders.h"
#include "Win32Util.h"
#include "ZCaptureFilters.h"
#include "ZDib.h"
#include "ZXConBase.h"
#include "ZXWindowMain.h"
#include "ui/MessageDlg.h"
#include "ui/Win32Ui.h"

// Registered by name, so their values are known only at run time; this is why the message map uses
// ON_REGISTERED_MESSAGE for them.
const UINT CVCapRecWnd::WM_ZCS_HOOK_MOUSEMOVE = ::RegisterWindowMessageW(L"WM_ZCS_HOOK_MOUSEMOVE");
const UINT CVCapRecWnd::WM_ZCS_HOOK_LBUTTON = ::RegisterWindowMessageW(L"WM_ZCS_HOOK_LBUTTON");
const UINT CVCapRecWnd::WM_ZCS_HOOK_LBUTTONUP = ::RegisterWindowMessageW(L"WM_ZCS_HOOK_LBUTTONUP");

// Both names are statics, so they can be changed before a window loads its skin or its hook.
CString CVCapRecWnd::s_strSkinDocument = L"capture.xml";
CString CVCapRecWnd::s_strHookModule = L"Clickwell.dll";

namespace {

constexpr int kOutlineWidth = 4;
constexpr int kDragFrameWidth = 3;
constexpr COLORREF kPickColor = RGB(255, 0, 0);
constexpr COLORREF kOffsetPickColor = RGB(0, 255, 0);
constexpr COLORREF kDragColor = RGB(0, 0, 255);
constexpr COLORREF kBalloonColor = 0x35B4FD;

int Width(const RECT& rc) { return rc.right - rc.left; }
int Height(const RECT& rc) { return rc.bottom - rc.top; }

// Corner order does not matter. Dragging from (100,100) back to (40,60) gives {40,60,100,100}.
RECT Normalised(POINT a, POINT b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// "a,b" as two numbers; FALSE when the attribute is missing or not two numbers.
BOOL ReadPair(ZXWindowMain* skin, const wchar_t* name, int* first, int* second)
{
    CXmlNode* root = skin->GetSkinRootElement();
    CXmlNode* element = root ? root->FindChildElement(L"MainWindow") : nullptr;
    CString value;
    if (!element || !element->GetAttribute(name, value))
        return FALSE;
    // Spaces around the comma are accepted. "416, 335" makes two matches and returns TRUE, while
    // "416" makes one and returns FALSE.
    return swscanf(value, L" %d , %d", first, second) == 2;
}

void ShowControl(ZXConBase* control, BOOL show)
{
    if (!control)
        return;
    control->SetShow(show, TRUE);
    // A hidden control is also disabled, so it cannot take clicks.
    control->SetEnable(show, TRUE);
}

template <typename F>
F Export(HMODULE module, const char* name)
{
    // Going through a plain function-pointer type converts FARPROC to F. A missing export comes
    // back as null.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace

BEGIN_MESSAGE_MAP(CVCapRecWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_NCDESTROY()
    ON_WM_CLOSE()
    ON_WM_SIZE()
    ON_WM_MOVE()
    ON_WM_GETMINMAXINFO()
    ON_WM_SHOWWINDOW()
    ON_WM_SETTINGCHANGE()
    ON_WM_TIMER()
    ON_WM_KEYDOWN()
    ON_WM_RBUTTONUP()
    ON_WM_LBUTTONDOWN()
    ON_REGISTERED_MESSAGE(WM_ZCS_HOOK_MOUSEMOVE, OnHookMouseMove)
    ON_REGISTERED_MESSAGE(WM_ZCS_HOOK_LBUTTON, OnHookLButton)
    ON_REGISTERED_MESSAGE(WM_ZCS_HOOK_LBUTTONUP, OnHookLButtonUp)
END_MESSAGE_MAP()

CVCapRecWnd::CVCapRecWnd(int nIndex, CWnd* pMainWnd) : m_nIndex(nIndex), m_pMainWnd(pMainWnd)
{
    // ResetState gives every field its default before any message can arrive.
    ResetState();
    // The hook posts from the input path of the desktop; an elevated studio would drop them.
    AllowWindowMessage(WM_ZCS_HOOK_LBUTTON);
    AllowWindowMessage(WM_ZCS_HOOK_MOUSEMOVE);
    AllowWindowMessage(WM_ZCS_HOOK_LBUTTONUP);
}

CVCapRecWnd::~CVCapRecWnd()
{
    RemoveHook();
    if (m_pFilter)
        m_pFilter->Release();
    delete m_pSkin;
    free(m_pStandbyImage);
}

void CVCapRecWnd::ResetState()
{
    m_ptDragStart = {-1, -1};
    m_bDragMode = 0;
    SetRectEmpty(&m_rcLastDrag);
    m_pStandbyImage = nullptr;
    m_bStandby = 1;
    m_bCollapsed = 0;
    m_bPickMode = 0;
    m_bOffsetPickMode = 0;
    SetRectEmpty(&m_rcSavedHole);
    SetRectEmpty(&m_rcSavedWindow);
    SetRectEmpty(&m_rcFollowed);
    m_hFramedWnd = nullptr;
    m_hHookModule = nullptr;
    m_hHook = nullptr;
    m_bFollowTimer = 0;
    m_bOffsetTimer = 0;
    m_bOwnMove = 0;
    m_bOwnSize = 0;
    SetRectEmpty(&m_rcBalloonAnchor);
    // These are defaults; BindSkin may replace them from the skin's MainWindow attributes. A
    // maximum of -1 means no limit, because OnGetMinMaxInfo applies only positive values.
    m_nMinTrackW = 416;
    m_nMinTrackH = 335;
    m_nMaxTrackW = -1;
    m_nMaxTrackH = -1;
    m_nTitleHeight = 27;
    m_nBorderWidth = 8;
}

BOOL CVCapRecWnd::Create()
{
    const HINSTANCE hInstance = AfxGetInstanceHandle();
    WNDCLASSW wc = {};
    // The class is registered once per process; the second capture window finds it already
    // registered.
    if (!::GetClassInfoW(hInstance, kClassName, &wc)) {
        wc.style = CS_DBLCLKS;
        // DefWindowProcW is enough here, because MFC's CreateEx subclasses the new window with its
        // own procedure.
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = hInstance;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        if (!AfxRegisterClass(&wc))
            return FALSE;
    }
    // The window is created at the minimum track size with no owner, and OnCreate then centres it.
    return CreateEx(WS_EX_APPWINDOW, kClassName, kClassName, WS_POPUP, 0, 0, m_nMinTrackW, m_nMinTrackH, nullptr,
                    nullptr);
}

int CVCapRecWnd::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    RECT desktop, window;
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    ::GetWindowRect(m_hWnd, &window);
    // Centred on the desktop. For a 1920-wide desktop and a 416-wide window, x = (1920 - 416) / 2
    // = 752, and window 0 then moves to 744.
    int x = desktop.left + (Width(desktop) - Width(window)) / 2;
    int y = desktop.top + (Height(desktop) - Height(window)) / 2;
    // The two windows would otherwise open exactly on top of each other.
    if (m_nIndex == 0) {
        x -= 8;
        y -= 27;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Only a frame whose skin loaded becomes topmost and a tool window, which keeps it off the
    // taskbar. On failure it stays an ordinary application window.
    if (LoadCaptureSkin()) {
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
    }
    return 0;
}

BOOL CVCapRecWnd::LoadCaptureSkin()
{
    const DWORD start = ::GetTickCount();
    const CString program = GetProgramFolder();
    const CString caption = g_LangManager.GetText(L"TEXT_APP_NAME");
    ZXWindowMain* skin = new ZXWindowMain(nullptr);
    skin->SetLanguage(program + L"lang\\" + g_GlobalSetting.sLangIniFileName, L"SKIN", g_LangManager.GetCodePage());
    const CString zip = program + L"default_skin.zip";
    // The zipped skin is used when it exists; otherwise the unpacked folder of the same name is
    // used.
    const CString source = ::GetFileAttributesW(zip) != INVALID_FILE_ATTRIBUTES ? zip : program + L"default_skin";
    CString text;
    // Each failing step sets text, which ends the chain and picks the message to show.
    if (!skin->SetSkinSource(source) || !skin->LoadSkin(s_strSkinDocument, 0, FALSE) ||
        !skin->Create(m_hWnd, RECT{0, 0, 10, 10}, WS_CHILD, 0, 0, FALSE)) {
        text.Format(L"스킨을 열 수 없습니다. \n\n에러내용:\n %s", static_cast<LPCWSTR>(skin->GetLastErrorText()));
    } else if (!skin->LoadControlIDs(program + L"ControlID.XML")) {
        text.Format(L"컨트롤 파일을 열 수 없습니다. \n\n에러내용:\n  %s", static_cast<LPCWSTR>(skin->GetLastErrorText()));
    } else if (!skin->BuildSkin(-1)) {
        text.Format(L"스킨을 열 수 없습니다. \n\n에러내용:\n  %s", static_cast<LPCWSTR>(skin->GetLastErrorText()));
    }
    if (!text.IsEmpty()) {
        // A skin that failed is deleted before the message box, and m_pSkin stays null.
        delete skin;
        ShowMessageDlg(m_hWnd, text, caption, MB_OK | MB_ICONERROR);
        return FALSE;
    }
    m_pSkin = skin;
    BindSkin();
    FitSkin();
    ::ShowWindow(m_pSkin->CWindow::m_hWnd, SW_SHOWNORMAL);
    // The archive is closed only once every control is built.
    m_pSkin->CloseSkinArchive();
    DebugTrace(L"ZevaProcessSkin : %dms", static_cast<int>(::GetTickCount() - start));
    return TRUE;
}

void CVCapRecWnd::BindSkin()
{
    int a = 0, b = 0;
    // A MinSize with both values negative is ignored. If only one is negative, it is stored
    // anyway, and OnGetMinMaxInfo then leaves that axis at the system minimum.
    if (ReadPair(m_pSkin, L"MinSize", &a, &b) && (a >= 0 || b >= 0)) {
        m_nMinTrackW = a;
        m_nMinTrackH = b;
    }
    if (ReadPair(m_pSkin, L"MaxSize", &a, &b)) {
        m_nMaxTrackW = a;
        m_nMaxTrackH = b;
    }
    // ControlData lists the border width first and the title height second.
    if (ReadPair(m_pSkin, L"ControlData", &a, &b)) {
        m_nBorderWidth = a;
        m_nTitleHeight = b;
    }
    m_pCaptureArea = m_pSkin->GetControl(IDC_CAPTURE_AREA);
    if (m_pCaptureArea)
        m_pCaptureArea->SetShow(TRUE, FALSE);
    // Slots 0 and 1 hold the main badges for windows 0 and 1; slots 2 and 3 hold their sub badges.
    // UpdatePIPBadges picks the slots by m_nIndex.
    const DWORD badges[4] = {IDC_CAPTURE_BADGE_MAIN0, IDC_CAPTURE_BADGE_MAIN1, IDC_CAPTURE_BADGE_SUB0,
                             IDC_CAPTURE_BADGE_SUB1};
    for (int i = 0; i < 4; ++i) {
        m_pBadge[i] = m_pSkin->GetControl(badges[i]);
        ShowControl(m_pBadge[i], FALSE);
    }
    m_pStandbyOn = m_pSkin->GetControl(IDC_CAPTURE_STANDBY_ON);
    m_pStandbyOff = m_pSkin->GetControl(IDC_CAPTURE_STANDBY_OFF);
    m_pMaximize = m_pSkin->GetControl(IDC_CAPTURE_MAXIMIZE);
    m_pRestore = m_pSkin->GetControl(IDC_CAPTURE_RESTORE);

    m_balloon.SetBkColor(kBalloonColor);
    m_balloon.SetMargin(10);
    m_balloon.SetMaxWidth(400);
    m_balloon.SetText(L"Click this button to start capturing what's inside this window");
    m_balloon.SetOwner(this);
    m_balloon.SetTailPos(18);
    // The first Show only makes the balloon's window: it exists, hidden, from here on.
    m_balloon.Show();
    m_balloon.Hide();
    // Standby starts on, so this shows the balloon only if the frame is already visible.
    RefreshStandbyButtons();
    RefreshMaxButtons();
}

void CVCapRecWnd::FitSkin()
{
    // There is nothing to fit until the skin's child window exists.
    if (!m_pSkin || !m_pSkin->CWindow::m_hWnd)
        return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::MoveWindow(m_pSkin->CWindow::m_hWnd, 0, 0, client.right, client.bottom, TRUE);
}

RECT CVCapRecWnd::GetHoleScreenRect() const
{
    RECT hole = {};
    if (!m_pCaptureArea || !m_hWnd)
        return hole;
    // The area's rectangle is treated as relative to the window's top-left corner. A hole at
    // {8,27,...} on a window at (100,50) becomes {108,77,...} on screen.
    m_pCaptureArea->GetRect(&hole);
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    ::OffsetRect(&hole, window.left, window.top);
    return hole;
}

void CVCapRecWnd::UpdateFrameRegion()
{
    // The hole is cut and reported only while a filter is attached and the frame is expanded; a
    // collapsed frame captures its monitor instead.
    if (!m_pCaptureArea || m_bCollapsed || !m_pFilter || !m_hWnd)
        return;
    const RECT hole = GetHoleScreenRect();
    m_pFilter->SetSourceRect(m_nIndex, hole.left, hole.top, hole.right, hole.bottom);
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    // XOR of the whole window with the inner rectangle leaves the frame with the hole removed.
    HRGN frame = ::CreateRectRgn(0, 0, Width(window), Height(window));
    HRGN inner = ::CreateRectRgn(hole.left - window.left, hole.top - window.top, hole.right - window.left,
                                 hole.bottom - window.top);
    ::CombineRgn(frame, frame, inner, RGN_XOR);
    ::DeleteObject(inner);
    // The system owns the region from here on.
    if (!::SetWindowRgn(m_hWnd, frame, TRUE))
        ::DeleteObject(frame);
}

void CVCapRecWnd::CaptureMonitor()
{
    RECT work, monitor;
    // The monitor is found from the hole saved at collapse time, so the capture stays on the
    // screen the frame was over.
    GetMonitorRectsFromRect(&m_rcSavedHole, &work, &monitor);
    if (m_pFilter)
        m_pFilter->SetSourceRect(m_nIndex, monitor.left, monitor.top, monitor.right, monitor.bottom);
}

void CVCapRecWnd::ToggleCollapse()
{
    if (!m_pCaptureArea)
        return;
    // Collapsing first saves the window and hole rectangles. Expanding restores only the saved
    // size, not the position, and gives the filter the saved hole; the OnSize that follows
    // recomputes it from the current position.
    m_bCollapsed = !m_bCollapsed;
    RefreshMaxButtons();
    if (m_bCollapsed) {
        ::GetWindowRect(m_hWnd, &m_rcSavedWindow);
        m_rcSavedHole = GetHoleScreenRect();
        CaptureMonitor();
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, m_nMinTrackW, m_nTitleHeight, SWP_NOMOVE | SWP_NOZORDER);
        if (m_pSkin)
            m_pSkin->m_bResizeBorder = 0;
    } else {
        if (m_pFilter)
            m_pFilter->SetSourceRect(m_nIndex, m_rcSavedHole.left, m_rcSavedHole.top, m_rcSavedHole.right,
                                     m_rcSavedHole.bottom);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, Width(m_rcSavedWindow), Height(m_rcSavedWindow),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (m_pSkin)
            m_pSkin->m_bResizeBorder = 1;
    }
}

void CVCapRecWnd::SetOptimalSize()
{
    if (m_bCollapsed)
        ToggleCollapse();
    const CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    // Room for the video plus the borders, never below the minimum. For 1280x720 video, border 8
    // and title 27, this gives 1296 x 755, with only one border counted in the height.
    const int width = std::max(info.nVideoSizeW + 2 * m_nBorderWidth, m_nMinTrackW);
    const int height = std::max(info.nVideoSizeH + m_nBorderWidth + m_nTitleHeight, m_nMinTrackH);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, width, height, SWP_NOMOVE);
    UpdateFrameRegion();
}

void CVCapRecWnd::FitRatio()
{
    if (m_bCollapsed)
        ToggleCollapse();
    const CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    if (!m_pCaptureArea || info.nVideoSizeW <= 0)
        return;
    RECT hole;
    m_pCaptureArea->GetRect(&hole);
    // Keeps the hole's width and makes its height match the video's aspect. A 640-wide hole with
    // 1280x720 video gets 640 * 720 / 1280 = 360.
    const int holeHeight = ::MulDiv(Width(hole), info.nVideoSizeH, info.nVideoSizeW);
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, Width(window), m_nTitleHeight + m_nBorderWidth + holeHeight, SWP_NOMOVE);
    UpdateFrameRegion();
}

void CVCapRecWnd::RefreshStandbyButtons()
{
    ShowControl(m_pStandbyOn, m_bStandby);
    ShowControl(m_pStandbyOff, !m_bStandby);
    if (m_pStandbyOn)
        m_pStandbyOn->GetRect(&m_rcBalloonAnchor);
    if (m_bStandby) {
        MoveBalloonToAnchor();
        // A hidden window's balloon would float alone on the desktop.
        if (m_hWnd && ::IsWindowVisible(m_hWnd))
            m_balloon.Show();
    } else {
        m_balloon.Hide();
    }
}

void CVCapRecWnd::RefreshMaxButtons()
{
    ShowControl(m_pMaximize, !m_bCollapsed);
    ShowControl(m_pRestore, m_bCollapsed);
}

void CVCapRecWnd::MoveBalloonToAnchor()
{
    if (m_balloon.GetSafeHwnd())
        m_balloon.MoveTo(m_rcBalloonAnchor.left, m_rcBalloonAnchor.bottom);
}

void CVCapRecWnd::ToggleStandby()
{
    m_bStandby = !m_bStandby;
    RefreshStandbyButtons();
    if (m_pFilter)
        m_pFilter->SetStandby(m_nIndex, m_bStandby);
    if (m_bStandby)
        StopThumbnailTimer();
    else
        RestartThumbnailTimer();
}

void CVCapRecWnd::LoadStandbyImage()
{
    ZDib picture;
    if (!picture.LoadPngFile(GetProgramFolder() + L"standby\\temp_view.png"))
        return;
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    const int bits = picture.GetBitCount();
    // Rows padded to four bytes, as every DIB reader expects; unpadded rows shear the picture
    // and make the block shorter than the filter asks for.
    const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    const size_t rowBytes = (size_t(width) * bits + 7) / 8;
    const size_t size = stride * size_t(height);
    // calloc zeroes the padding bytes and every header field not set below. The block is later
    // released with free.
    auto* block = static_cast<BITMAPINFO*>(calloc(1, sizeof(BITMAPINFOHEADER) + size));
    if (!block)
        return;
    BITMAPINFOHEADER& header = block->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;  // positive: rows bottom-up
    header.biPlanes = 1;
    header.biBitCount = WORD(bits);
    header.biCompression = BI_RGB;
    header.biSizeImage = DWORD(size);
    BYTE* rows = reinterpret_cast<BYTE*>(block) + sizeof(BITMAPINFOHEADER);
    // Row y of the picture is written to row height-1-y of the bottom-up block, so the picture's
    // first row ends up last in memory.
    for (int y = 0; y < height; ++y)
        memcpy(rows + stride * size_t(height - 1 - y), picture.GetPixelAddress(0, y), rowBytes);
    // The image is stored only on success. Otherwise m_pStandbyImage stays null, and the next
    // SetCaptureFilter tries again.
    m_pStandbyImage = block;
}

void CVCapRecWnd::SetCaptureFilter(IZcfVideo* pFilter)
{
    if (m_pFilter) {
        // A non-main slot gives the old filter an empty destination before letting it go.
        if (m_nIndex != g_GlobalSetting.CastInfo.nPIPMain)
            m_pFilter->SetDestRect(m_nIndex, 0, 0, 0, 0);
        m_pFilter->Release();
        m_pFilter = nullptr;
    }
    if (!pFilter) {
        m_bShown = 0;
        // Detached on stop: a pick left running would keep swallowing every left click.
        EndPicking();
        return;
    }
    m_pFilter = pFilter;
    // The window keeps its own reference, released when the filter is replaced, in OnDestroy, or
    // in the destructor.
    m_pFilter->AddRef();
    if (m_bCollapsed)
        CaptureMonitor();
    else
        UpdateFrameRegion();
    if (!m_pStandbyImage)
        LoadStandbyImage();
    m_pFilter->SetStandbyImage(m_pStandbyImage);
    m_pFilter->SetStandby(m_nIndex, m_bStandby);
    // ApplyPIPRect does nothing until the window has been shown (m_bShown).
    ApplyPIPRect();
}

void CVCapRecWnd::ApplyPIPRect()
{
    if (!m_pFilter || !m_bShown)
        return;
    const CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    m_pFilter->SelectMainItem(info.nPIPMain);
    // Only the sub source gets a destination rectangle; the main one is left to the filter's
    // main-item handling.
    if (m_nIndex == info.nPIPMain)
        return;
    LONG left = 0, top = 0, right = 0, bottom = 0;
    if (info.bUsePIP) {
        const int w = info.nVideoSizeW, h = info.nVideoSizeH;
        // Rates are percentages of the video size. For 1280x720 with rates 70, 70, 25 and 25: left
        // 896, top 504, right min(1216, 1280) = 1216, bottom min(684, 720) = 684.
        left = ::MulDiv(w, info.nPIPSubXPosRate, 100);
        top = ::MulDiv(h, info.nPIPSubYPosRate, 100);
        right = std::min<LONG>(left + ::MulDiv(w, info.nPIPSubWidthRate, 100), w);
        bottom = std::min<LONG>(top + ::MulDiv(h, info.nPIPSubHeightRate, 100), h);
    }
    // With bUsePIP off, all four values stay 0.
    m_pFilter->SetDestRect(m_nIndex, left, top, right, bottom);
}

void CVCapRecWnd::UpdatePIPBadges(BOOL bOn)
{
    const BOOL isMain = m_nIndex == g_GlobalSetting.CastInfo.nPIPMain;
    ZXConBase* mainBadge = m_pBadge[m_nIndex == 0 ? 0 : 1];
    ZXConBase* subBadge = m_pBadge[m_nIndex == 0 ? 2 : 3];
    ShowControl(mainBadge, bOn && isMain);
    ShowControl(subBadge, bOn && !isMain);
    if (m_pSkin)
        m_pSkin->RefreshAll();
    MoveBalloonToAnchor();
}

int CVCapRecWnd::SetShowMouse(BOOL bOn)
{
    // Only slots 0 and 1 reach the filter. Without a filter, or for any other slot, the call
    // reports success (1).
    if (!m_pFilter || m_nIndex >= 2)
        return 1;
    return m_pFilter->SetDrawCursor(m_nIndex, bOn) != ZCF_FAILED;
}

int CVCapRecWnd::SetKeepRatio(BOOL bOn)
{
    if (!m_pFilter || m_nIndex >= 2)
        return 1;
    m_pFilter->SetBackgroundColor(m_nIndex, RGB(0, 0, 0));
    return m_pFilter->SetKeepAspect(m_nIndex, bOn) != ZCF_FAILED;
}

BOOL CVCapRecWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case CMD_BTN_CAPTURE_STANDBY_USE:
    case CMD_BTN_CAPTURE_STANDBY_UNUSE:
        ToggleStandby();
        return TRUE;
    case CMD_BTN_CAPTURE_OPTIMIZE:
        SetOptimalSize();
        return TRUE;
    case CMD_BTN_CAPTURE_RATIO:
        FitRatio();
        return TRUE;
    case CMD_BTN_CAPTURE_SELECT:
    case CMD_BTN_CAPTURE_SELECT_OFFSET:
    case CMD_BTN_CAPTURE_DRAG:
        TogglePickMode(LOWORD(wParam));
        return TRUE;
    case CMD_BTN_CAPTURE_OTHER:
        ShowCaptureWindow(m_nIndex == 0 ? 1 : 0, TRUE);
        return TRUE;
    case CMD_BTN_CAPTURE_OPTION:
        OpenSettingPage(3);
        return TRUE;
    case CMD_BTN_CAPTURE_MAXIMIZE:
    case CMD_BTN_CAPTURE_RESTORE:
        ToggleCollapse();
        return TRUE;
    case CMD_BTN_CAPTURE_TRAY:
        ShowWindow(SW_HIDE);
        return TRUE;
    default:
        return CWnd::OnCommand(wParam, lParam);
    }
}

void CVCapRecWnd::OnDestroy()
{
    // The skin goes first, and every control pointer into it is cleared so no later message
    // reaches a freed control.
    delete m_pSkin;
    m_pSkin = nullptr;
    m_pCaptureArea = m_pStandbyOn = m_pStandbyOff = m_pMaximize = m_pRestore = nullptr;
    for (ZXConBase*& badge : m_pBadge)
        badge = nullptr;
    free(m_pStandbyImage);
    // Timers, the hook and the mouse capture are dropped while the handle still exists.
    StopFollowTimers();
    RemoveHook();
    ReleaseCapture();
    // The studio may close while casting: the filter and its module must not outlive the window.
    if (m_pFilter) {
        m_pFilter->Release();
        m_pFilter = nullptr;
    }
    // ResetState nulls the image pointer freed above, so the destructor's free receives null.
    ResetState();
    CWnd::OnDestroy();
}

void CVCapRecWnd::OnNcDestroy()
{
    CWnd::OnNcDestroy();
}

void CVCapRecWnd::PostNcDestroy()
{
    // The object owns itself, so it is deleted once the last message for the window has been
    // handled.
    delete this;
}

void CVCapRecWnd::OnClose()
{
    // Like the tray button: a frame without its region would cover the area and be broadcast.
    ShowWindow(SW_HIDE);
}

void CVCapRecWnd::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    FitSkin();
    UpdateFrameRegion();
    // A size change the user made stops following. One made by PlaceAround only clears its flag.
    if (!m_bOwnSize)
        StopFollowTimers();
    m_bOwnSize = 0;
}

void CVCapRecWnd::OnMove(int x, int y)
{
    CWnd::OnMove(x, y);
    UpdateFrameRegion();
    // A move flagged as the frame's own is consumed once; any other move stops following and
    // brings the balloon along.
    if (m_bOwnMove) {
        m_bOwnMove = 0;
        return;
    }
    StopFollowTimers();
    MoveBalloonToAnchor();
}

void CVCapRecWnd::OnGetMinMaxInfo(MINMAXINFO* pInfo)
{
    CWnd::OnGetMinMaxInfo(pInfo);
    // Each limit is applied only when positive, so a 0 or -1 leaves the system's value in place.
    if (m_nMinTrackW > 0)
        pInfo->ptMinTrackSize.x = m_nMinTrackW;
    if (m_nMinTrackH > 0)
        pInfo->ptMinTrackSize.y = m_nMinTrackH;
    if (m_nMaxTrackW > 0)
        pInfo->ptMaxTrackSize.x = m_nMaxTrackW;
    if (m_nMaxTrackH > 0)
        pInfo->ptMaxTrackSize.y = m_nMaxTrackH;
}

void CVCapRecWnd::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CWnd::OnShowWindow(bShow, nStatus);
    if (bShow) {
        m_bShown = 1;
        ApplyPIPRect();
        if (m_bStandby) {
            MoveBalloonToAnchor();
            m_balloon.Show();
        }
    } else {
        StopFollowTimers();
        m_balloon.Hide();
        // The only ways to cancel a pick belong to this window: hidden, it cannot be cancelled.
        EndPicking();
    }
}

void CVCapRecWnd::OnSettingChange(UINT uFlags, LPCTSTR pszSection)
{
    CWnd::OnSettingChange(uFlags, pszSection);
    if (m_bCollapsed) {
        // After a display change, the collapsed frame recaptures its monitor and is sized back to
        // the title bar.
        CaptureMonitor();
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, m_nMinTrackW, m_nTitleHeight, SWP_NOMOVE | SWP_NOZORDER);
    }
}

void CVCapRecWnd::StopFollowTimers()
{
    if (m_hWnd) {
        ::KillTimer(m_hWnd, kFollowTimer);
        ::KillTimer(m_hWnd, kOffsetTimer);
    }
    m_bFollowTimer = 0;
    m_bOffsetTimer = 0;
}

// --- picking, dragging and following --------------------------------------------------------

void CVCapRecWnd::TogglePickMode(UINT nCommand)
{
    StopFollowTimers();
    // Each command toggles its own flag, so pressing the same button again turns that mode off.
    int* mode = nCommand == CMD_BTN_CAPTURE_SELECT ? &m_bPickMode
              : nCommand == CMD_BTN_CAPTURE_SELECT_OFFSET ? &m_bOffsetPickMode
                                                          : &m_bDragMode;
    *mode = !*mode;
    // A new offset pick forgets the previous offset.
    if (nCommand == CMD_BTN_CAPTURE_SELECT_OFFSET)
        m_nFollowOffsetX = m_nFollowOffsetY = 0;
    if (*mode) {
        // While a mode is on, the window holds the mouse capture so a right click reaches
        // OnRButtonUp and cancels the mode.
        SetCapture();
        if (!InstallHook()) {
            // Without the module nothing can be picked: leave no mode that holds the mouse.
            *mode = 0;
            ReleaseCapture();
        }
        return;
    }
    // On the way out, only the plain select releases the capture here; the hook is removed for all
    // three modes.
    if (nCommand == CMD_BTN_CAPTURE_SELECT)
        ReleaseCapture();
    RemoveHook();
}

BOOL CVCapRecWnd::InstallHook()
{
    // If the module is already loaded, its hook state is reused and no second copy is loaded.
    if (m_hHookModule)
        return m_hHook != nullptr;
    m_hHookModule = ::LoadLibraryW(GetProgramFolder() + s_strHookModule);
    if (!m_hHookModule)
        return FALSE;
    auto setTarget = Export<int(WINAPI*)(HWND)>(m_hHookModule, "SetTargetWindow");
    auto hook = Export<HOOKPROC>(m_hHookModule, "MyMouseHook");
    if (setTarget && hook) {
        // The window's handle goes to SetTargetWindow before the hook is installed.
        setTarget(m_hWnd);
        // A low-level mouse hook sees input over every window on the desktop, not only this
        // window's own.
        m_hHook = ::SetWindowsHookExW(WH_MOUSE_LL, hook, m_hHookModule, 0);
    }
    // If an export is missing or the hook was refused, the module is unloaded, so the next attempt
    // starts from scratch.
    if (!m_hHook) {
        ::FreeLibrary(m_hHookModule);
        m_hHookModule = nullptr;
        return FALSE;
    }
    return TRUE;
}

void CVCapRecWnd::RemoveHook()
{
    // The hook is removed before unloading, because its procedure lives in the module.
    if (m_hHook)
        ::UnhookWindowsHookEx(m_hHook);
    m_hHook = nullptr;
    if (m_hHookModule)
        ::FreeLibrary(m_hHookModule);
    m_hHookModule = nullptr;
}

void CVCapRecWnd::EndPicking()
{
    // Does nothing when no mode and no hook are active, so repeated calls are harmless.
    if (!m_bPickMode && !m_bOffsetPickMode && !m_bDragMode && !m_hHook)
        return;
    CancelPicking();
}

void CVCapRecWnd::CancelPicking()
{
    RemoveHook();
    if (m_bPickMode || m_bOffsetPickMode) {
        EraseFramedOutline();
        m_bPickMode = m_bOffsetPickMode = 0;
    }
    if (m_bDragMode) {
        DrawDragFrame(nullptr);
        m_ptDragStart = {-1, -1};
        m_bDragMode = 0;
    }
    ReleaseCapture();
}

void CVCapRecWnd::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    if (nChar == VK_ESCAPE)
        CancelPicking();
    CWnd::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CVCapRecWnd::OnRButtonUp(UINT nFlags, CPoint point)
{
    CancelPicking();
    CWnd::OnRButtonUp(nFlags, point);
}

void CVCapRecWnd::OnLButtonDown(UINT nFlags, CPoint point)
{
    CWnd::OnLButtonDown(nFlags, point);
}

void CVCapRecWnd::DrawOutline(HWND hWnd, COLORREF color)
{
    HRGN outline = ::CreateRectRgn(0, 0, 0, 0);
    RECT box = {};
    // Uses the window's own region when it has a non-empty one. Otherwise it uses the whole window
    // rectangle in window coordinates.
    if (::GetWindowRgn(hWnd, outline) == ERROR || ::GetRgnBox(outline, &box) == NULLREGION || ::IsRectEmpty(&box)) {
        RECT window;
        ::GetWindowRect(hWnd, &window);
        ::SetRectRgn(outline, 0, 0, Width(window), Height(window));
    }
    HBRUSH brush = ::CreateSolidBrush(color);
    // The window DC includes the non-client area, so the outline covers the target's frame as
    // well. The outline stays until that area repaints.
    if (HDC dc = ::GetWindowDC(hWnd)) {
        ::FrameRgn(dc, outline, brush, kOutlineWidth, kOutlineWidth);
        ::ReleaseDC(hWnd, dc);
    }
    ::DeleteObject(brush);
    ::DeleteObject(outline);
}

void CVCapRecWnd::EraseOutline(HWND hWnd)
{
    RECT framed;
    if (!::GetWindowRect(hWnd, &framed))
        return;
    // Invalidates the framed screen rectangle in the window and in every child, so the outline
    // painted over them is repainted away.
    struct Eraser {
        RECT framed;
        static void Redraw(HWND target, const RECT& screen)
        {
            RECT rc = screen;
            ::MapWindowPoints(nullptr, target, reinterpret_cast<POINT*>(&rc), 2);
            HRGN region = ::CreateRectRgnIndirect(&rc);
            ::RedrawWindow(target, nullptr, region, RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN | RDW_FRAME);
            ::InvalidateRgn(target, region, TRUE);
            ::DeleteObject(region);
        }
        static BOOL CALLBACK Child(HWND child, LPARAM lParam)
        {
            Redraw(child, reinterpret_cast<Eraser*>(lParam)->framed);
            return TRUE;
        }
    } eraser{framed};
    Eraser::Redraw(hWnd, framed);
    ::EnumChildWindows(hWnd, &Eraser::Child, reinterpret_cast<LPARAM>(&eraser));
}

void CVCapRecWnd::DrawDragFrame(const RECT* pRect)
{
    // DrawDragRect erases the previous rectangle and draws the new one in a single call. A null
    // pRect only erases the last one and forgets it.
    const BOOL hadLast = !::IsRectEmpty(&m_rcLastDrag);
    if (!pRect && !hadLast)
        return;
    // A DC for the whole screen, because the rubber band can span any windows.
    CWindowDC dc(nullptr);
    CBrush brush;
    brush.CreateSolidBrush(kDragColor);
    const RECT none = {};
    const SIZE width = {kDragFrameWidth, kDragFrameWidth};
    dc.DrawDragRect(pRect ? pRect : &none, pRect ? width : SIZE{0, 0}, hadLast ? &m_rcLastDrag : nullptr, width, &brush,
                    &brush);
    if (pRect)
        m_rcLastDrag = *pRect;
    else
        SetRectEmpty(&m_rcLastDrag);
}

LRESULT CVCapRecWnd::OnHookMouseMove(WPARAM wParam, LPARAM lParam)
{
    // The hook messages carry screen coordinates: x in wParam, y in lParam.
    const POINT point = {static_cast<int>(wParam), static_cast<int>(lParam)};
    m_ptLastHook = point;
    const HWND picked = ::WindowFromPoint(point);
    if (!picked)
        return 0;
    m_hPickedWnd = picked;
    if (m_bPickMode || m_bOffsetPickMode) {
        // The old outline is erased only when the pointer reaches a different window; on the same
        // window, the frame is simply drawn again.
        if (m_hFramedWnd && m_hFramedWnd != picked && ::IsWindow(m_hFramedWnd))
            EraseOutline(m_hFramedWnd);
        DrawOutline(picked, m_bPickMode ? kPickColor : kOffsetPickColor);
        m_hFramedWnd = picked;
    } else if (m_bDragMode && m_ptDragStart.x != -1) {
        const RECT rect = Normalised(m_ptDragStart, point);
        DrawDragFrame(&rect);
    }
    return 0;
}

LRESULT CVCapRecWnd::OnHookLButton(WPARAM wParam, LPARAM lParam)
{
    const POINT point = {static_cast<int>(wParam), static_cast<int>(lParam)};
    // A click on the frame itself (its skin, or the balloon it owns) picks nothing.
    if (m_hPickedWnd && (::GetAncestor(m_hPickedWnd, GA_ROOT) == m_hWnd || ::GetAncestor(m_hPickedWnd, GA_ROOTOWNER) == m_hWnd))
        return 0;
    if (!m_bPickMode && !m_bOffsetPickMode && !m_bDragMode)
        return 0;
    // A collapsed frame is expanded first, so there is a hole to fit around the target.
    if (m_bCollapsed)
        ToggleCollapse();
    if (m_bPickMode || m_bOffsetPickMode) {
        // The mode is kept before the flags are cleared, because it chooses the follow style.
        const BOOL keepOffset = m_bOffsetPickMode;
        RemoveHook();
        m_bPickMode = m_bOffsetPickMode = 0;
        ReleaseCapture();
        if (!m_hPickedWnd || !::IsWindow(m_hPickedWnd))
            return 0;
        if (keepOffset)
            FollowKeepingOffset();
        else
            Follow();
    } else {
        // The press starts the drag; the hook stays installed to report the release.
        m_ptDragStart = point;
        SetRectEmpty(&m_rcLastDrag);
        ReleaseCapture();
    }
    return 0;
}

LRESULT CVCapRecWnd::OnHookLButtonUp(WPARAM wParam, LPARAM lParam)
{
    if (!m_bDragMode || m_ptDragStart.x == -1)
        return 0;
    const POINT point = {static_cast<int>(wParam), static_cast<int>(lParam)};
    RemoveHook();
    DrawDragFrame(nullptr);
    RECT rect = Normalised(m_ptDragStart, point);
    // A drag smaller than the minimum is widened from the same top-left corner. A 100x50 drag with
    // a 416x335 minimum gives 416x335.
    rect.right = std::max<LONG>(rect.right, rect.left + m_nMinTrackW);
    rect.bottom = std::max<LONG>(rect.bottom, rect.top + m_nMinTrackH);
    ::MoveWindow(m_hWnd, rect.left, rect.top, Width(rect), Height(rect), TRUE);
    m_ptDragStart = {-1, -1};
    m_bDragMode = 0;
    return 0;
}

RECT CVCapRecWnd::TargetRect(HWND hWnd)
{
    RECT client;
    ::GetClientRect(hWnd, &client);
    ::MapWindowPoints(hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    // m_bClientMode is set at pick time and holds for the whole follow, so each timer tick
    // measures the same kind of rectangle.
    if (m_bClientMode)
        return client;
    RECT window;
    ::GetWindowRect(hWnd, &window);
    return window;
}

void CVCapRecWnd::PlaceAround(const RECT& target, HWND hInsertAfter, UINT nFlags)
{
    // Example: a target at (200,100)-(1000,700), with border 8 and title 27, puts the frame at
    // (192,73) with a size of 816 x 635.
    const int width = std::max(Width(target) + 2 * m_nBorderWidth, m_nMinTrackW);
    const int height = std::max(Height(target) + m_nBorderWidth + m_nTitleHeight, m_nMinTrackH);
    const int x = target.left - m_nBorderWidth;
    const int y = target.top - m_nTitleHeight;
    RECT now;
    ::GetWindowRect(m_hWnd, &now);
    // Flag only what will really change: a flag no move clears would swallow the member's next one.
    m_bOwnMove = now.left != x || now.top != y;
    m_bOwnSize = Width(now) != width || Height(now) != height;
    ::SetWindowPos(m_hWnd, hInsertAfter, x, y, width, height, nFlags | SWP_NOACTIVATE);
}

RECT CVCapRecWnd::TakePickedTarget()
{
    // The client area when the click fell inside it, else the whole window.
    RECT client;
    ::GetClientRect(m_hPickedWnd, &client);
    ::MapWindowPoints(m_hPickedWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    // Client or whole window is decided by where the picking click fell.
    m_bClientMode = ::PtInRect(&client, m_ptLastHook);
    m_rcFollowed = TargetRect(m_hPickedWnd);
    return m_rcFollowed;
}

void CVCapRecWnd::EraseFramedOutline()
{
    if (m_hFramedWnd && ::IsWindow(m_hFramedWnd))
        EraseOutline(m_hFramedWnd);
    m_hFramedWnd = nullptr;
}

void CVCapRecWnd::Follow()
{
    const RECT target = TakePickedTarget();
    PlaceAround(target, HWND_TOPMOST, 0);
    // SetWindowPos has already sent WM_MOVE and WM_SIZE by this point. Clearing both flags also
    // covers a change that sent neither.
    m_bOwnMove = m_bOwnSize = 0;
    UpdateFrameRegion();
    EraseFramedOutline();
    if (!m_bFollowTimer)
        m_bFollowTimer = ::SetTimer(m_hWnd, kFollowTimer, kFollowPeriodMs, nullptr) != 0;
}

void CVCapRecWnd::FollowKeepingOffset()
{
    const RECT target = TakePickedTarget();
    POINT origin = {0, 0};
    ::ClientToScreen(m_hWnd, &origin);
    // The hole's corner is taken as border width and title height inward from the client origin.
    // The offset is the distance from the target's corner to that point.
    m_nFollowOffsetX = origin.x + m_nBorderWidth - target.left;
    m_nFollowOffsetY = origin.y + m_nTitleHeight - target.top;
    EraseFramedOutline();
    if (!m_bOffsetTimer)
        m_bOffsetTimer = ::SetTimer(m_hWnd, kOffsetTimer, kFollowPeriodMs, nullptr) != 0;
}

void CVCapRecWnd::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kFollowTimer && nIDEvent != kOffsetTimer) {
        CWnd::OnTimer(nIDEvent);
        return;
    }
    // A target that has closed stops only this tick's timer and forgets its rectangle.
    if (!m_hPickedWnd || !::IsWindow(m_hPickedWnd)) {
        ::KillTimer(m_hWnd, nIDEvent);
        (nIDEvent == kFollowTimer ? m_bFollowTimer : m_bOffsetTimer) = 0;
        SetRectEmpty(&m_rcFollowed);
        return;
    }
    const RECT target = TargetRect(m_hPickedWnd);
    // If the target has not changed since the last tick, nothing is repositioned.
    if (::EqualRect(&target, &m_rcFollowed))
        return;
    if (nIDEvent == kFollowTimer) {
        PlaceAround(target, nullptr, SWP_NOZORDER);
    } else {
        // Reverses the offset taken at pick time, so the hole stays the same distance from the
        // target's corner.
        const int x = target.left + m_nFollowOffsetX - m_nBorderWidth;
        const int y = target.top + m_nFollowOffsetY - m_nTitleHeight;
        RECT now;
        ::GetWindowRect(m_hWnd, &now);
        m_bOwnMove = now.left != x || now.top != y;
        ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Any WM_MOVE or WM_SIZE has already arrived, so a later move by the user is not mistaken for
    // one of these.
    m_bOwnMove = m_bOwnSize = 0;
    UpdateFrameRegion();
    m_rcFollowed = target;
    // The balloon is moved after every reposition so it stays on its anchor.
    MoveBalloonToAnchor();
}
