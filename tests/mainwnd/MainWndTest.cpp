/*
 * Checks the studio's main window as the fixture builds it. This covers where it opens and docks
 * the settings box, how skin controls and the tray follow engine states, maximising against
 * taskbars, loading and reloading the skin, lending the video filter to capture windows, and what
 * destruction undoes. Most tests call Start and then drive the window with commands, messages or
 * direct calls, reading control flags through HasFlags and the recorders' calls in g_recorded.
 * Static helpers such as MaximisedRect, PrepareTrayMenu and ThumbFolder are tested without a
 * window.
 */
#include "MainWndFixture.h"

#include <stdio.h>

#include <algorithm>

namespace mainwnd {
namespace {

// These are the expected flags of a skin control; a shown value of -1 skips the shown check, while
// enabled is always compared.
struct Flags {
    int shown;
    int enabled;
};

::testing::AssertionResult HasFlags(ZXConBase* control, Flags expected)
{
    if (!control)
        return ::testing::AssertionFailure() << "control missing";
    // Both sides are folded to 0 or 1, so any non-zero flag counts as set; {-1, 1} passes for a
    // hidden or a shown control as long as it is enabled.
    if ((expected.shown < 0 || !!control->m_bShow == !!expected.shown) && !!control->m_bEnable == !!expected.enabled)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shown " << control->m_bShow << " enabled " << control->m_bEnable;
}

std::string Narrow(const CString& text)
{
    return std::string(CStringA(text));
}

// A file that cannot be opened yields an empty string rather than an error, so callers assert on
// the content.
std::string ReadWholeFile(const std::wstring& path)
{
    std::string data;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            data.append(buffer, n);
        fclose(f);
    }
    return data;
}

void WriteWholeFile(const std::wstring& path, const std::string& data)
{
    if (FILE* f = _wfopen(path.c_str(), L"wb")) {
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
}

}  // namespace

TEST_F(MainWndTest, StartsCentredWithTheSettingsDockedAndIdleControls)
{
    ASSERT_TRUE(Start());
    EXPECT_EQ(GetStudioMainWnd(), static_cast<IStudioMainTarget*>(main.get()));
    const RECT window = WindowRect(main->m_hWnd);
    // 468 by 419 matches the MinSize attribute in the skin's main.xml.
    EXPECT_EQ(468, window.right - window.left);
    EXPECT_EQ(419, window.bottom - window.top);
    RECT work;
    GetMonitorRectsFromRect(&window, &work, nullptr);
    // Centring is measured against the work area of the window's own monitor, not the whole
    // screen.
    const POINT centred = CenterRectOn(window, work);
    EXPECT_EQ(centred.x, window.left);
    EXPECT_EQ(centred.y, window.top);
    char className[64] = "";
    GetClassNameA(main->m_hWnd, className, sizeof(className));
    EXPECT_STREQ("ZCStudio1.x", className);

    CDlgSetting* settings = main->GetSettingDialog();
    ASSERT_NE(nullptr, settings);
    EXPECT_TRUE(settings->IsWindowVisible());
    // At the right edge and top, kept inside the work area.
    const RECT docked = {window.right, window.top, window.right + 293, window.top + 566};
    RECT fitted;
    // The docked rectangle is pulled back inside the work area, so on a small screen the dialog
    // need not sit exactly at the window's right edge.
    FitRectToWorkArea(&docked, &fitted, &work);
    EXPECT_TRUE(SameRect(fitted, WindowRect(settings->m_hWnd)));
    EXPECT_TRUE(HasFlags(Control(IDC_MAIN_SETTING_HIDE), {1, 1}));
    EXPECT_TRUE(HasFlags(Control(IDC_MAIN_SETTING_SHOW), {0, 1}));

    ZXConBase* video = Control(IDC_MAIN_VIDEO);
    ASSERT_NE(nullptr, video);
    EXPECT_FALSE(video->m_bShow);
    EXPECT_TRUE(HasFlags(Control(IDC_MAIN_PREVIEW), {0, 0}));
    EXPECT_TRUE(HasFlags(Control(IDC_MAIN_CAST), {1, 1}));
    EXPECT_EQ("Evening show - [Stopped]", Narrow(Control(IDC_MAIN_TITLE)->GetText(0)));
    EXPECT_EQ("00:00:00", Narrow(Control(IDC_MAIN_CASTTIME)->GetText(0)));
}

TEST_F(MainWndTest, StateControlsFollowTheEngineState)
{
    ASSERT_TRUE(Start());
    struct Row {
        int state;
        BOOL recordAllowed;
        const char* title;
        Flags preview, cast, stop, recStart, recStop, recFolder, title_, time;
    };
    // -1: the flag is not the state's to set.
    const Row rows[] = {
        {0, 1, "Stopped", {0, 0}, {1, 1}, {-1, 0}, {1, 0}, {0, 0}, {-1, 1}, {-1, 1}, {-1, 1}},
        {2, 1, "Preview", {0, 0}, {1, 1}, {-1, 1}, {1, 0}, {0, 0}, {-1, 1}, {-1, 0}, {-1, 0}},
        {13, 1, "On air", {0, 0}, {1, 0}, {-1, 1}, {1, 1}, {0, 0}, {-1, 1}, {-1, 1}, {-1, 1}},
        {13, 0, "On air", {0, 0}, {1, 0}, {-1, 1}, {1, 0}, {0, 0}, {-1, 0}, {-1, 1}, {-1, 1}},
        // A passing state changes no button of the state before it (stopped here).
        {7, 1, "Preparing", {0, 0}, {1, 1}, {-1, 0}, {1, 0}, {0, 0}, {-1, 1}, {-1, 1}, {-1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        // nRecord decides the record buttons while on air: with it at 0, the record start button
        // is shown but disabled and the record folder button is disabled.
        g_GlobalSetting.nRecord = row.recordAllowed;
        // Going back to state 0 first makes each row start from the stopped buttons, which the
        // passing state 7 is expected to keep.
        main->UpdateStateControls(0);
        main->UpdateStateControls(row.state);
        EXPECT_TRUE(HasFlags(Control(IDC_MAIN_PREVIEW), row.preview));
        EXPECT_TRUE(HasFlags(Control(IDC_MAIN_CAST), row.cast));
        EXPECT_TRUE(HasFlags(Control(IDC_MAIN_STOP), row.stop));
        EXPECT_TRUE(HasFlags(Control(IDC_MAIN_REC_START), row.recStart));
        EXPECT_TRUE(HasFlags(Control(IDC_MAIN_REC_STOP), row.recStop));
        EXPECT_TRUE(HasFlags(Control(IDC_MAIN_REC_FOLDER), row.recFolder));
        EXPECT_TRUE(HasFlags(Control(IDC_MAIN_TITLE), row.title_));
        EXPECT_TRUE(HasFlags(Control(IDC_MAIN_CASTTIME), row.time));
        EXPECT_EQ(std::string("Evening show - [") + row.title + "]", Narrow(Control(IDC_MAIN_TITLE)->GetText(0)));
    }
    // FormatCastTime takes 100-nanosecond units: 3723 seconds is 1 h 2 min 3 s.
    EXPECT_EQ("01:02:03", Narrow(CZCStudioMain::FormatCastTime(3723LL * 10000000)));
    // 599999999 units is 59.9999999 seconds; the fraction is dropped, not rounded up to a minute.
    EXPECT_EQ("00:00:59", Narrow(CZCStudioMain::FormatCastTime(599999999)));
}

TEST_F(MainWndTest, TrayIconFollowsPreviewCastAndStop)
{
    ASSERT_TRUE(Start());
    // Tray calls made during Start are cleared, so only the three transitions below are counted.
    g_recorded.tray.clear();
    main->UpdateStateControls(2);
    main->UpdateStateControls(13);
    main->UpdateStateControls(0);
    ASSERT_EQ(3u, g_recorded.tray.size());
    EXPECT_EQ(DWORD(NIM_ADD), g_recorded.tray[0].operation);
    EXPECT_EQ(L"미리보기 중입니다.(제브캐스트)", g_recorded.tray[0].tip);
    EXPECT_TRUE(g_recorded.tray[0].icon);
    EXPECT_EQ(L"방송 중입니다.(제브캐스트)", g_recorded.tray[1].tip);
    EXPECT_EQ(DWORD(NIM_DELETE), g_recorded.tray[2].operation);
    for (const auto& call : g_recorded.tray)
        EXPECT_EQ(1u, call.id);
}

TEST(MaximisedRect, GivesUpOnePixelOnlyToAnAutoHideTopmostTaskbar)
{
    const RECT work = {0, 0, 1280, 1024};
    const UINT hidden = ABS_AUTOHIDE | ABS_ALWAYSONTOP;
    // An auto-hide taskbar that is also always on top takes one pixel of the work area on its own
    // edge: at the bottom, 1024 becomes 1023, and on the left, 0 becomes 1. Either flag alone
    // leaves the work area whole.
    struct Case {
        const char* what;
        RECT taskbar;
        UINT state;
        RECT expected;
    } cases[] = {
        {"bottom", {0, 994, 1280, 1024}, hidden, {0, 0, 1280, 1023}},
        {"left", {0, 0, 30, 1024}, hidden, {1, 0, 1280, 1024}},
        {"top", {0, 0, 1280, 30}, hidden, {0, 1, 1280, 1024}},
        {"right", {1250, 0, 1280, 1024}, hidden, {0, 0, 1279, 1024}},
        {"normal bottom", {0, 994, 1280, 1024}, ABS_ALWAYSONTOP, work},
        {"auto-hide only", {0, 994, 1280, 1024}, ABS_AUTOHIDE, work},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(SameRect(c.expected, CZCStudioMain::MaximisedRect(work, c.taskbar, c.state)));
    }
}

TEST_F(MainWndTest, MaximiseFillsTheWorkAreaOnceAndRestores)
{
    ASSERT_TRUE(Start());
    const RECT before = WindowRect(main->m_hWnd);
    RECT work;
    GetMonitorRectsFromRect(&before, &work, nullptr);
    // The maximise command fills the monitor's work area, swaps the maximise button for restore
    // and changes the skin's caption mode from 1 to 2.
    main->SendMessage(WM_COMMAND, CMD_MAIN_MAXIMIZE, 0);
    PumpMessages(50);
    EXPECT_TRUE(main->IsMaximised());
    EXPECT_TRUE(SameRect(work, WindowRect(main->m_hWnd)));
    EXPECT_TRUE(HasFlags(Control(IDC_MAIN_MAXIMIZE), {0, 0}));
    EXPECT_TRUE(HasFlags(Control(IDC_MAIN_RESTORE), {1, 1}));
    EXPECT_EQ(2, main->GetSkin()->m_nCaptionMode);

    // Had the second one been taken, it would now leave the bottom row to this taskbar.
    g_recorded.hasTaskbar = TRUE;
    // The fake taskbar is installed only after the first maximise, so that fit used the plain work
    // area.
    g_recorded.taskbar = {work.left, work.bottom - 30, work.right, work.bottom};
    g_recorded.taskbarState = ABS_AUTOHIDE | ABS_ALWAYSONTOP;
    main->SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(work.right - work.left, work.bottom - work.top));
    EXPECT_TRUE(SameRect(work, WindowRect(main->m_hWnd)));

    main->SendMessage(WM_COMMAND, CMD_MAIN_RESTORE, 0);
    PumpMessages(50);
    EXPECT_FALSE(main->IsMaximised());
    EXPECT_TRUE(SameRect(before, WindowRect(main->m_hWnd)));
    EXPECT_TRUE(HasFlags(Control(IDC_MAIN_MAXIMIZE), {1, 1}));
    EXPECT_TRUE(HasFlags(Control(IDC_MAIN_RESTORE), {0, 0}));
    EXPECT_EQ(1, main->GetSkin()->m_nCaptionMode);
}

TEST_F(MainWndTest, SkinMinSizeIsTheMinimumTrackSize)
{
    const std::wstring kit = CopyKit();
    const std::wstring document = kit + L"\\default_skin\\main.xml";
    const std::string original = ReadWholeFile(document);
    const std::string attribute = "MinSize=\"468,419\"";
    // The copied main.xml must hold this exact text, or the replacements below would change
    // nothing.
    ASSERT_NE(std::string::npos, original.find(attribute));
    struct Case {
        const char* value;  // null: no attribute
        SIZE expected;
    } cases[] = {{"500,450", {500, 450}}, {"-1,-1", {468, 419}}, {nullptr, {468, 419}}};
    // 500,450 raises the minimum, while -1,-1 and a missing attribute both fall back to 468 by
    // 419.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        std::string changed = original;
        changed.replace(changed.find(attribute), attribute.size(),
                        c.value ? std::string("MinSize=\"") + c.value + "\"" : std::string());
        // Each case rewrites the copied skin and starts a fresh window so the document is read
        // again; the window is dropped before the next case.
        WriteWholeFile(document, changed);
        ASSERT_TRUE(Start());
        MINMAXINFO info = {};
        main->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(c.expected.cx, info.ptMinTrackSize.x);
        EXPECT_EQ(c.expected.cy, info.ptMinTrackSize.y);
        main.reset();
    }
}

TEST_F(MainWndTest, AMissingSkinEndsTheStartAndASecondStartWorks)
{
    const std::wstring kit = CopyKit();
    // Without main.xml in the copied kit, the skin cannot be opened.
    ASSERT_TRUE(DeleteFileW((kit + L"\\default_skin\\main.xml").c_str()));
    EXPECT_FALSE(Start());
    // The failure is reported once through the studio's message handler, and no main window stays
    // registered.
    ASSERT_EQ(1u, g_recorded.messages.size());
    EXPECT_EQ(0u, g_recorded.messages[0].find(L"스킨을 열 수 없습니다. \n\n에러내용:\n "));
    EXPECT_EQ(nullptr, GetStudioMainWnd());

    // Pointing the host back at the program folder's kit shows that a failed start does not stand
    // in the way of a later one.
    CSkinPageHost::SetHomeFolder(nullptr);
    EXPECT_TRUE(Start());
}

TEST(TrayMenu, ItemsFollowTheSourceAndPictureInPicture)
{
    // Item ids in menu order, 0 a separator, a trailing '*' on checked ones.
    auto read = [](HMENU popup) {
        std::string items;
        for (int i = 0; i < GetMenuItemCount(popup); ++i) {
            const UINT id = GetMenuItemID(popup, i);
            const UINT state = GetMenuState(popup, i, MF_BYPOSITION);
            items += (state & MF_SEPARATOR) ? std::string("-") : std::to_string(id);
            if (state & MF_CHECKED)
                items += "*";
            items += " ";
        }
        return items;
    };
    // In the expected strings, a live source leaves only the separator and 3154. Otherwise 3026
    // and 3028 go with window 0 and 3029 and 3031 with window 1, and the first of a pair is
    // checked when its window is visible. Without PIP, only the main window's pair stays, and a
    // main value other than 0 or 1 keeps both pairs, unchecked and with no separator between them.
    struct Case {
        const char* what;
        BOOL live, pip;
        int main;
        BOOL visible0, visible1;
        const char* expected;
    } cases[] = {
        {"live source", TRUE, TRUE, 0, TRUE, TRUE, "- 3154 "},
        {"pip, both visible", FALSE, TRUE, 0, TRUE, TRUE, "3026* 3028 - 3029* 3031 - 3154 "},
        {"main 0", FALSE, FALSE, 0, TRUE, TRUE, "3026* 3028 - 3154 "},
        {"main 1, hidden", FALSE, FALSE, 1, TRUE, FALSE, "3029 3031 - 3154 "},
        {"main of another value", FALSE, FALSE, 2, TRUE, TRUE, "3026 3028 3029 3031 - 3154 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy is loaded for each case because PrepareTrayMenu changes the popup in place.
        HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MENU_TRAY));
        ASSERT_NE(nullptr, menu);
        HMENU popup = GetSubMenu(menu, 0);
        CZCStudioMain::PrepareTrayMenu(popup, c.live, c.pip, c.main, c.visible0, c.visible1);
        EXPECT_EQ(c.expected, read(popup));
        DestroyMenu(menu);
    }
}

TEST_F(MainWndTest, F7AndTheSkinMenuFollowTheSettingsDialog)
{
    ASSERT_TRUE(Start());
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MENU_MAIN));
    ASSERT_NE(nullptr, menu);
    SZxPopupMenuOpen open = {menu, GetSubMenu(menu, 0), IDR_MENU_MAIN, 0};
    // Sends the skin's popup notification for this menu and then reads the check on
    // ID_MENU_CONTROL, which shows whether the window counts the settings box as shown.
    auto controlChecked = [&] {
        main->SendMessage(WM_ZXSKIN_NOTIFY, 2, reinterpret_cast<LPARAM>(&open));
        return (GetMenuState(open.hPopupMenu, ID_MENU_CONTROL, MF_BYCOMMAND) & MF_CHECKED) != 0;
    };
    EXPECT_TRUE(controlChecked());

    MSG key = {};
    // The key is addressed to the skin's window, as the message loop would deliver it; true from
    // PreTranslateMessage means F7 was consumed.
    key.hwnd = main->GetSkin()->GetHwnd();
    key.message = WM_KEYDOWN;
    key.wParam = VK_F7;
    EXPECT_TRUE(main->PreTranslateMessage(&key));
    EXPECT_FALSE(main->GetSettingDialog()->IsWindowVisible());
    EXPECT_EQ(0, g_GlobalSetting.bSettingShow);
    EXPECT_TRUE(HasFlags(Control(IDC_MAIN_SETTING_SHOW), {1, 1}));
    EXPECT_TRUE(HasFlags(Control(IDC_MAIN_SETTING_HIDE), {0, 1}));
    EXPECT_FALSE(controlChecked());
    DestroyMenu(menu);

    // A reload makes a new dialog and keeps it hidden.
    main->SendMessage(WM_COMMAND, ID_SKIN_RELOAD, 0);
    PumpMessages(50);
    ASSERT_NE(nullptr, main->GetSettingDialog());
    EXPECT_FALSE(main->GetSettingDialog()->IsWindowVisible());
    EXPECT_TRUE(HasFlags(Control(IDC_MAIN_SETTING_SHOW), {1, 1}));
    // A second F7 shows the reloaded dialog, so the key is tied to the new dialog.
    EXPECT_TRUE(main->PreTranslateMessage(&key));
    EXPECT_TRUE(main->GetSettingDialog()->IsWindowVisible());
}

TEST_F(MainWndTest, AFailedReloadQuitsTheStudio)
{
    const std::wstring kit = CopyKit();
    ASSERT_TRUE(Start());
    // The handle is saved first so IsWindow can check it after the window has destroyed itself.
    const HWND window = main->m_hWnd;
    ASSERT_TRUE(DeleteFileW((kit + L"\\default_skin\\main.xml").c_str()));
    // A reload that cannot open the skin reports once, destroys the window, sets the closing flag
    // and unregisters the studio main window.
    main->SendMessage(WM_COMMAND, ID_SKIN_RELOAD, 0);
    ASSERT_EQ(1u, g_recorded.messages.size());
    EXPECT_EQ(0u, g_recorded.messages[0].find(L"스킨을 열 수 없습니다."));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(1, main->Closing());
    EXPECT_EQ(nullptr, GetStudioMainWnd());
}

// The filter's standby as the window last set it.
class StandbyZcfVideo : public RecordingZcfVideo {
public:
    // Answers from the recorded calls: the last SetStandby for the item decides, with its flag
    // read from rect.left, where the recorder keeps it. An item that was never set reports standby
    // on.
    LONG STDMETHODCALLTYPE GetStandby(UINT item, BOOL* standby) override
    {
        const Call* last = nullptr;
        for (const Call& c : calls)
            if (c.name == "SetStandby" && c.item == item)
                last = &c;
        *standby = last ? last->rect.left : TRUE;
        return 0;
    }
};

TEST_F(MainWndTest, CaptureWindowsTakeTheLentFilterAndGiveItBack)
{
    ASSERT_TRUE(Start());
    g_GlobalSetting.CastInfo.nVideoSizeW = 400;
    g_GlobalSetting.CastInfo.nVideoSizeH = 300;
    g_GlobalSetting.CastInfo.bUsePIP = 1;
    g_GlobalSetting.CastInfo.nPIPMain = 0;
    StandbyZcfVideo filter;
    // Lending the filter sets up both capture windows; with PIP on and main 0, window 0 starts
    // shown and window 1 hidden.
    main->SetCaptureFilter(&filter);
    // Each item's destination is cleared before its window takes the filter.
    for (UINT item : {0u, 1u}) {
        SCOPED_TRACE(item);
        auto first = std::find_if(filter.calls.begin(), filter.calls.end(),
                                  [item](const auto& c) { return c.item == item; });
        ASSERT_NE(filter.calls.end(), first);
        EXPECT_EQ("SetDestRect", first->name);
        EXPECT_TRUE(IsRectEmpty(&first->rect));
    }
    ASSERT_NE(nullptr, main->GetCaptureWindow(0));
    ASSERT_NE(nullptr, main->GetCaptureWindow(1));
    EXPECT_TRUE(main->IsCaptureWindowVisible(0));
    EXPECT_FALSE(main->IsCaptureWindowVisible(1));
    // There are three references while the filter is lent and one after it is taken back below, so
    // lending adds two and returning removes both.
    EXPECT_EQ(3, filter.refs);

    // Any index but 0 and 1 is refused, a negative one too.
    for (int index : {-1, 2}) {
        EXPECT_EQ(0, main->ShowCaptureWindow(index, TRUE));
        EXPECT_EQ(0, main->SetCaptureShowMouse(index, TRUE));
        EXPECT_EQ(0, main->SetCaptureKeepRatio(index, TRUE));
    }

    // Reset: the optimal size, centred on the desktop (window 0 of a PIP cast off to the upper
    // left), standby on.
    CVCapRecWnd* first = main->GetCaptureWindow(0);
    // Standby is turned off and the window moved and resized first, so the reset has something to
    // undo.
    first->ToggleStandby();
    ASSERT_FALSE(first->IsStandby());
    first->SetWindowPos(nullptr, 10, 10, 500, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    main->SendMessage(WM_COMMAND, ID_TRAY_INIT_CAPTURE1, 0);
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    const RECT rc = WindowRect(first->m_hWnd);
    // For the 400 by 300 video, the reset window is 416 by 335, which is 16 wider and 35 taller
    // than the video.
    EXPECT_EQ(416, rc.right - rc.left);
    EXPECT_EQ(335, rc.bottom - rc.top);
    const POINT centred = CenterRectOn(rc, desktop);
    EXPECT_EQ(centred.x - 8, rc.left);
    EXPECT_EQ(centred.y - 27, rc.top);
    EXPECT_TRUE(first->IsStandby());
    EXPECT_TRUE(main->IsCaptureWindowVisible(0));

    main->SetCaptureFilter(nullptr);
    EXPECT_FALSE(main->IsCaptureWindowVisible(0));
    EXPECT_FALSE(main->IsCaptureWindowVisible(1));
    EXPECT_EQ(nullptr, main->GetCaptureWindow(0)->GetCaptureFilter());
    EXPECT_EQ(1, filter.refs);
    // Without a filter the tray commands leave the windows alone.
    main->SendMessage(WM_COMMAND, ID_TRAY_SHOW_CAPTURE1, 0);
    EXPECT_FALSE(main->IsCaptureWindowVisible(0));
}

TEST_F(MainWndTest, EachMemberHasAThumbnailFolderOfHisOwn)
{
    CString johnBase, johnSub, johnnyBase, johnnySub;
    // Two names, one of which starts with the other, show whether their folders stay apart.
    CZCStudioMain::ThumbFolder(L"john", &johnBase, &johnSub);
    CZCStudioMain::ThumbFolder(L"johnny", &johnnyBase, &johnnySub);
    EXPECT_EQ("Thumb", Narrow(johnSub));
    EXPECT_NE(Narrow(johnBase), Narrow(johnnyBase));
    // What the engine matches for "john" must not reach into "johnny"'s folder.
    const CString johnPrefix = johnBase + L"\\" + johnSub;
    // john's prefix ends in \Thumbjohn\Thumb, while johnny's path has \Thumbjohnny\Thumb, so the
    // search finds nothing.
    EXPECT_EQ(-1, CString(johnnyBase + L"\\" + johnnySub).Find(johnPrefix));
    // The 16 characters of \THUMB\Thumbjohn end the base, so the member's name closes the base
    // path.
    EXPECT_EQ(johnBase.GetLength() - 16, johnBase.Find(L"\\THUMB\\Thumbjohn"));
}

TEST_F(MainWndTest, TheRecordFolderOpensOnlyAnExistingFolder)
{
    ASSERT_TRUE(Start());
    const std::wstring file = m_temp.Path(L"song.mp3");
    WriteWholeFile(file, "not a folder");
    // A plain file, a missing path and the temp root are tried in turn; only the existing folder
    // reaches the shell open recorder.
    for (const std::wstring& path : {file, m_temp.Path(L"missing"), m_temp.Root()}) {
        g_GlobalSetting.sOgmFile_Path = path.c_str();
        main->SendMessage(WM_COMMAND, CMD_MAIN_REC_FOLDER, 0);
    }
    ASSERT_EQ(1u, g_recorded.opened.size());
    EXPECT_EQ(m_temp.Root(), g_recorded.opened[0]);
}

TEST_F(MainWndTest, DestroyingEndsForwardersTrayAndOnlyItsOwnCompositionChange)
{
    // One round leaves composition alone, and the other marks it as turned off by this window.
    for (bool turnedOff : {false, true}) {
        SCOPED_TRACE(turnedOff);
        g_recorded.dwm.clear();
        ASSERT_TRUE(Start());
        main->UpdateStateControls(2);
        if (turnedOff)
            main->MarkDwmTurnedOff();
        g_recorded.tray.clear();
        main->DestroyWindow();
        // After destruction, the forwarders answer E_FAIL and the studio device is gone.
        EXPECT_EQ(E_FAIL, ShowCaptureWindow(0, TRUE));
        EXPECT_EQ(nullptr, GetStudioDev());
        ASSERT_FALSE(g_recorded.tray.empty());
        EXPECT_EQ(DWORD(NIM_DELETE), g_recorded.tray.back().operation);
        // Composition is switched back on only when this window turned it off and the system is
        // newer than OSV_WIN2003; that single call must switch it on.
        const bool modern = GetOSVersionCode() > OSV_WIN2003;
        EXPECT_EQ(turnedOff && modern ? 1u : 0u, g_recorded.dwm.size());
        if (!g_recorded.dwm.empty()) {
            EXPECT_TRUE(g_recorded.dwm[0]);
        }
        main.reset();
    }
}

}  // namespace mainwnd
