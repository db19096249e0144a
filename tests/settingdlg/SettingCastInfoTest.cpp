// The cast information pane: validation, what the store writes, enabling by engine state and
// locks, the category and language drop-down, the live channel drop-down and the recording folder.
#include "SettingDlgFixture.h"

namespace settingdlg {
namespace {

using SettingDlgCastInfo = SettingDlgTest;

// The settings object's cast information fields this pane writes.
struct Snapshot {
    // The fields a refused store must leave untouched; comparing two snapshots detects any write.
    CString name, comment, pwd, category, lang;
    int style, limit;
    bool operator==(const Snapshot&) const = default;
};
Snapshot Take()
{
    const CZCSCastInfoSetting& c = g_GlobalSetting.CastInfo;
    return {c.sCastName, c.sCastComment, c.sCastPwd, c.sCastCategory, c.sCastLang, c.nCastStyle, c.nCastLimitView};
}

// Each musical-note character is a surrogate pair in UTF-16, so `Notes(64).size()` is 128.
std::wstring Notes(int count)
{
    std::wstring text;
    for (int i = 0; i < count; ++i)
        text += L"\U0001F3B5";
    return text;
}

TEST_F(SettingDlgCastInfo, ValidationRefusesWithItsTextAndFocusAndStoresNothing)
{
    const std::wstring t128(128, L'T'), c512(512, L'c');
    struct Case {
        std::wstring title, comment, password;
        bool privateOn;
        const wchar_t* key;  // null: accepted
        UINT focus;
    };
    // The first row sits exactly on the limits, 128 title units and 512 comment units, and is
    // accepted. The next rows go one unit over, or leave a field empty. A 9-character password is
    // refused only while private is on (row five). The same password is accepted with private off
    // (row seven).
    const Case cases[] = {
        {t128, c512, L"12345678", true, nullptr, 0},
        {t128 + L"x", L"", L"", false, L"TEXT_TITLE_WORNING_MSG", IDC_EDT_CAST_TITLE},
        {L"", L"", L"", false, L"TEXT_TITLE_EMPTY_MSG", IDC_EDT_CAST_TITLE},
        {L"Show", c512 + L"x", L"", false, L"TEXT_COMMENT_WORNING_MSG", IDC_EDT_CAST_COMMENT},
        {L"Show", L"", L"123456789", true, L"TEXT_PASS_WORNING_MSG", IDC_EDT_CAST_PASSWORD},
        {L"Show", L"", L"", true, L"TEXT_PASS_EMPTY_MSG", IDC_EDT_CAST_PASSWORD},
        {L"Show", L"", L"123456789", false, nullptr, 0},  // no password asked for
        // A character outside the basic plane counts two: 64 of them fill the title.
        {Notes(64), L"", L"", false, nullptr, 0},
        {Notes(64) + L"x", L"", L"", false, L"TEXT_TITLE_WORNING_MSG", IDC_EDT_CAST_TITLE},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.key ? CStringA(c.key).GetString() : "accepted") << " title "
                                        << c.title.size());
        ResetSettings();
        // Stores the window's current values without validation, giving each case the same
        // starting point.
        dlg->StoreSettings(FALSE);  // the window's own values as they stand become the snapshot
        if (Checked(IDC_SET_PRIVATE_ON) != c.privateOn)
            Command(CMD_SET_PRIVATE);
        SetItemText(IDC_EDT_CAST_TITLE, c.title);
        SetItemText(IDC_EDT_CAST_COMMENT, c.comment);
        SetItemText(IDC_EDT_CAST_PASSWORD, c.password);
        const Snapshot before = Take();
        // The answerer is set up before StoreSettings(TRUE), because the refusal message box runs
        // modally inside that call. Join waits for it before its text, caption and `shown` are
        // read.
        BoxAnswer box(c.key ? 10000 : 300);
        const BOOL passed = dlg->StoreSettings(TRUE);
        box.Join();
        // Acceptance and refusal are tied: `passed` must be true exactly when the case expects no
        // message.
        EXPECT_EQ(c.key == nullptr, passed != FALSE);
        if (c.key) {
            EXPECT_EQ(std::wstring(g_LangManager.GetText(c.key)), box.text);
            EXPECT_EQ(std::wstring(g_LangManager.GetText(L"TEXT_APP_NAME")), box.caption);
            // The refusal moves the focus to the control whose value broke the rule, for example
            // the password edit when private is on with an empty password.
            EXPECT_EQ(Item(c.focus), ::GetFocus());
            // A refusal writes nothing: every field in the snapshot, not only the offending one,
            // is as it was.
            EXPECT_TRUE(before == Take());
        } else {
            EXPECT_FALSE(box.shown);
            EXPECT_EQ(CString(c.title.c_str()), g_GlobalSetting.CastInfo.sCastName);
        }
    }
}

// The stored style is the sum of the three pairs: private 1, hidden 2, limit 4. For example,
// private with limit stores 1 + 4 = 5.
TEST_F(SettingDlgCastInfo, TheStoreBuildsTheStyleFromThePairsAndKeepsThePassword)
{
    struct Case {
        bool privateOn, hiddenOn, limitOn;
        int style;
    };
    const Case cases[] = {
        {false, false, false, 0}, {true, false, false, 1}, {false, true, false, 2}, {false, false, true, 4},
        {true, true, false, 3},   {true, false, true, 5},  {false, true, true, 6},  {true, true, true, 7},
    };
    // Since the first case expects exactly 0, this bit 8 must be dropped: the store rebuilds the
    // style from the pairs alone.
    g_GlobalSetting.CastInfo.nCastStyle = 8;  // a bit the window does not own
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        if (Checked(IDC_SET_PRIVATE_ON) != c.privateOn)
            Command(CMD_SET_PRIVATE);
        if (Checked(IDC_SET_HIDDEN_ON) != c.hiddenOn)
            Command(CMD_SET_HIDDEN);
        if (Checked(IDC_SET_LIMIT_ON) != c.limitOn)
            Command(CMD_SET_LIMIT);
        // The password edit follows the private pair, and the limit list follows the limit pair.
        EXPECT_EQ(c.privateOn, Enabled(IDC_EDT_CAST_PASSWORD));
        EXPECT_EQ(c.limitOn, Enabled(IDC_CMB_CAST_LIMIT));
        // A fresh password per case shows the store keeps it even when private is off, as in the
        // all-off case storing "pw0".
        SetItemText(IDC_EDT_CAST_PASSWORD, L"pw" + std::to_wstring(c.style));
        dlg->StoreSettings(FALSE);
        EXPECT_EQ(c.style, g_GlobalSetting.CastInfo.nCastStyle);
        EXPECT_EQ(CString((L"pw" + std::to_wstring(c.style)).c_str()), g_GlobalSetting.CastInfo.sCastPwd);
    }
}

TEST_F(SettingDlgCastInfo, TheViewerLimitListSelectsByValueAndStoresFiftyWithoutSelection)
{
    struct Case {
        int loaded, selected, stored;
    };
    // The list is selected by value: 10 selects index 0 and 200 selects index 3. Values not in the
    // list, such as 30 or 0, leave nothing selected, and the store then writes 50.
    const Case cases[] = {{10, 0, 10}, {200, 3, 200}, {30, -1, 50}, {0, -1, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaded);
        ResetSettings();
        g_GlobalSetting.CastInfo.nCastLimitView = c.loaded;
        g_GlobalSetting.CastInfo.nCastStyle = CAST_STYLE_VIEWER_LIMIT;
        Open();
        EXPECT_EQ(4, Count(IDC_CMB_CAST_LIMIT));
        EXPECT_EQ(L"100 viewers", ComboText(IDC_CMB_CAST_LIMIT, 2));
        EXPECT_EQ(c.selected, Selected(IDC_CMB_CAST_LIMIT));
        dlg->StoreSettings(FALSE);
        EXPECT_EQ(c.stored, g_GlobalSetting.CastInfo.nCastLimitView);
        // The window is destroyed so that the next Open reads the settings the next case sets.
        dlg.reset();
    }
    // Turning the limit off picks 50 again.
    Open();
    // The last case left the limit on, so this one command turns it off. Index 1 is chosen, and
    // its value is 50, and the list is disabled along with its pair.
    Command(CMD_SET_LIMIT);
    EXPECT_FALSE(Checked(IDC_SET_LIMIT_ON));
    EXPECT_EQ(1, Selected(IDC_CMB_CAST_LIMIT));
    EXPECT_FALSE(Enabled(IDC_CMB_CAST_LIMIT));
}

TEST_F(SettingDlgCastInfo, EngineStatesAndTheLocksOfACleanSourceEnableThePane)
{
    const UINT natives[] = {IDC_EDT_CAST_TITLE, IDC_CMB_CAST_CATEGORY, IDC_CMB_CAST_LANG, IDC_EDT_CAST_COMMENT};
    for (bool clean : {false, true}) {
        // A source that is not clean runs only with no lock (-1). A clean source runs with no lock
        // and with each lock index in turn.
        for (int lock = -1; lock < CZCRecvExtra::LOCK_COUNT; ++lock) {
            if (!clean && lock >= 0)
                continue;
            SCOPED_TRACE(testing::Message() << "clean " << clean << " lock " << lock);
            ResetSettings();
            g_GlobalSetting.CastInfo.nCastStyle = CAST_STYLE_PRIVATE;
            if (clean) {
                // A clean source needs both a service URL and this source type; IsCleanSource is
                // asserted on right after Open.
                g_GlobalSetting.sZCInfoUrl = L"http://127.0.0.1/zcinfo";
                g_GlobalSetting.RecvExtra.sType = L"cleanSource";
                if (lock >= 0)
                    g_GlobalSetting.RecvExtra.nLock[lock] = 1;
            }
            Open();
            ASSERT_EQ(clean, dlg->IsCleanSource() != FALSE);
            // States 0, 2 and 13 count as active. State 0 comes again at the end to show the pane
            // is re-enabled after state 13's apply mode.
            for (int state : {-1, 0, 2, 5, 13, 0}) {
                SCOPED_TRACE(testing::Message() << "state " << state);
                // Recording is off only in state 2; that is the state that disables the recording
                // folder edit and its browse button.
                g_GlobalSetting.nRecord = state == 2 ? 0 : 1;
                dlg->OnEngineState(state);
                const bool active = state == 0 || state == 2 || state == 13;
                for (size_t i = 0; i < std::size(natives); ++i)
                    EXPECT_EQ(active && lock != static_cast<int>(i), Enabled(natives[i])) << natives[i];
                EXPECT_EQ(active && lock != CZCRecvExtra::LOCK_PRIVATE, SkinEnabled(IDC_SET_PRIVATE_ON));
                EXPECT_EQ(active && lock != CZCRecvExtra::LOCK_PRIVATE, Enabled(IDC_EDT_CAST_PASSWORD));
                // The hidden and limit pairs are off here, so their OFF skin buttons are the ones
                // checked for enabling.
                EXPECT_EQ(active && lock != CZCRecvExtra::LOCK_HIDDEN, SkinEnabled(IDC_SET_HIDDEN_OFF));
                EXPECT_EQ(active && lock != CZCRecvExtra::LOCK_VIEWER_LIMIT, SkinEnabled(IDC_SET_LIMIT_OFF));
                // The limit list follows its pair, which is unchecked here (and not offered to a
                // clean source).
                EXPECT_FALSE(Enabled(IDC_CMB_CAST_LIMIT));
                // The info apply button is enabled only in state 13.
                EXPECT_EQ(state == 13, SkinEnabled(IDC_SET_INFO_APPLY));
                EXPECT_EQ(state != 2, Enabled(IDC_EDT_SAVEPATH));
                EXPECT_EQ(state != 2, SkinEnabled(IDC_SET_SAVEPATH_BROWSE));
            }
            dlg.reset();
        }
    }
}

TEST_F(SettingDlgCastInfo, ACleanSourceKeepsTheServicesViewerLimit)
{
    g_GlobalSetting.sZCInfoUrl = L"http://127.0.0.1/zcinfo";
    // Spelled in capitals, and still expected to act as a clean source, since the limit pair is
    // hidden.
    g_GlobalSetting.RecvExtra.sType = L"CLEANSOURCE";
    g_GlobalSetting.CastInfo.nCastStyle = CAST_STYLE_HIDDEN;
    g_GlobalSetting.CastInfo.nCastLimitView = 30;
    Open();
    EXPECT_FALSE(Shown(IDC_SET_LIMIT_ON));
    EXPECT_FALSE(Shown(IDC_SET_LIMIT_OFF));
    // A clean source's store adds the viewer-limit bit and keeps 30. A normal window would turn 30
    // into 50, because 30 is not in its list.
    EXPECT_TRUE(dlg->StoreSettings(TRUE));
    EXPECT_EQ(CAST_STYLE_HIDDEN | CAST_STYLE_VIEWER_LIMIT, g_GlobalSetting.CastInfo.nCastStyle);
    EXPECT_EQ(30, g_GlobalSetting.CastInfo.nCastLimitView);
}

TEST_F(SettingDlgCastInfo, TheDropDownShowsUnderItsComboAndALinkStoresNameAndId)
{
    Open();
    CDlgBrowser& browser = dlg->CategoryBrowser();
    // The click message carries the combo's HWND in WPARAM; the dialog uses it to pick which
    // drop-down to open.
    dlg->SendMessage(WM_ZCSTUDIO_CATECOMBO_CLICK, reinterpret_cast<WPARAM>(Item(IDC_CMB_CAST_CATEGORY)), 0);
    EXPECT_TRUE(browser.IsWindowVisible());
    EXPECT_EQ(CDlgSetting::BROWSER_CATEGORY, dlg->GetBrowserKind());
    RECT combo, drop;
    ::GetWindowRect(Item(IDC_CMB_CAST_CATEGORY), &combo);
    browser.GetWindowRect(&drop);
    EXPECT_EQ(combo.left, drop.left);
    EXPECT_EQ(combo.bottom, drop.top);
    EXPECT_EQ(combo.right - combo.left, drop.right - drop.left);
    // The drop-down lies just under the combo, with the same left edge and width, is 300 pixels
    // tall, and is topmost.
    EXPECT_EQ(300, drop.bottom - drop.top);
    EXPECT_TRUE(::GetWindowLongW(browser.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);

    struct Case {
        UINT combo;
        const wchar_t* link;
        const wchar_t* category;
        int categoryId;
        const wchar_t* lang;
        const wchar_t* langId;
    };
    // A category link carries "name:id" with %20 decoded to a space; a language link carries
    // "name:code". Each row sees what the rows before it stored. The colon-less row changes
    // nothing, so it still expects Rock Music 12 and Korean ko.
    const Case cases[] = {
        {IDC_CMB_CAST_CATEGORY, L"zevcast-cate://Rock%20Music:12/", L"Rock Music", 12, L"English", L"en"},
        {IDC_CMB_CAST_LANG, L"zevcast-lang://Korean:ko//", L"Rock Music", 12, L"Korean", L"ko"},
        {IDC_CMB_CAST_CATEGORY, L"zevcast-cate://NoColon/", L"Rock Music", 12, L"Korean", L"ko"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStringA(c.link).GetString());
        // Hidden first, because clicking the combo of a visible drop-down closes it (shown by the
        // live channel test below).
        browser.ShowWindow(SW_HIDE);
        dlg->SendMessage(WM_ZCSTUDIO_CATECOMBO_CLICK, reinterpret_cast<WPARAM>(Item(c.combo)), 0);
        ASSERT_TRUE(browser.IsWindowVisible());
        // The link is fed straight to the navigation hook, as the embedded browser would.
        // PumpMessages lets the work it posts run before the checks.
        browser.OnBeforeNavigate(browser.GetBrowser(), c.link, nullptr);
        PumpMessages();
        EXPECT_FALSE(browser.IsWindowVisible());
        EXPECT_EQ(CDlgSetting::BROWSER_NONE, dlg->GetBrowserKind());
        const CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
        EXPECT_EQ(CString(c.category), info.sCastCategory);
        EXPECT_EQ(c.categoryId, info.nCastCategoryID);
        EXPECT_EQ(CString(c.lang), info.sCastLang);
        EXPECT_EQ(CString(c.langId), info.sCastLangID);
        // The category combo is refilled with just the chosen name, at index 0, and selected.
        EXPECT_EQ(1, Count(IDC_CMB_CAST_CATEGORY));
        EXPECT_EQ(0, Selected(IDC_CMB_CAST_CATEGORY));
        EXPECT_EQ(std::wstring(c.category), ComboText(IDC_CMB_CAST_CATEGORY, 0));
        EXPECT_EQ(std::wstring(c.lang), ComboText(IDC_CMB_CAST_LANG, 0));
    }
}

TEST_F(SettingDlgCastInfo, TheLiveChannelDropDownTogglesAndItsLinkLeavesTheSourcesAlone)
{
    const INT_PTR sources = g_GlobalSetting.SrcList.GetSize();
    Open();
    CDlgBrowser& live = dlg->LiveBrowser();
    // Lets the fake browser's startup messages run, so its navigation log is filled before it is
    // read.
    PumpFakeBrowserMessages();
    const WPARAM combo = reinterpret_cast<WPARAM>(Item(IDC_CMB_LIVE_CHANNEL));
    dlg->SendMessage(WM_ZCSTUDIO_CATECOMBO_CLICK, combo, 0);
    EXPECT_TRUE(live.IsWindowVisible());
    // A second click on the same combo hides the drop-down, and a third shows it again. The
    // category drop-down stays hidden throughout.
    dlg->SendMessage(WM_ZCSTUDIO_CATECOMBO_CLICK, combo, 0);
    EXPECT_FALSE(live.IsWindowVisible());
    dlg->SendMessage(WM_ZCSTUDIO_CATECOMBO_CLICK, combo, 0);
    ASSERT_TRUE(live.IsWindowVisible());
    EXPECT_FALSE(dlg->CategoryBrowser().IsWindowVisible());
    ASSERT_NE(nullptr, live.GetBrowser());
    bool sawPage = false;
    // Any navigation in the log may be to the category page; the loop only asks whether one of
    // them is.
    for (const FakeNavigateCall& call : LastFakeBrowserLog().navigations)
        sawPage = sawPage || call.url == L"http://127.0.0.1/cate.php";
    EXPECT_TRUE(sawPage);

    live.OnBeforeNavigate(live.GetBrowser(), L"zevcast-cate://Live%20Sports:7/", nullptr);
    PumpMessages();
    EXPECT_FALSE(live.IsWindowVisible());
    // The link names "Live Sports", yet the combo and the stored category are expected to show
    // "Talk", as a single selected item.
    EXPECT_EQ(1, Count(IDC_CMB_LIVE_CHANNEL));
    EXPECT_EQ(L"Talk", ComboText(IDC_CMB_LIVE_CHANNEL, 0));
    EXPECT_EQ(0, Selected(IDC_CMB_LIVE_CHANNEL));
    EXPECT_EQ(CString(L"Talk"), g_GlobalSetting.CastInfo.sCastCategory);
    // Choosing a live channel must not add or remove sources.
    EXPECT_EQ(sources, g_GlobalSetting.SrcList.GetSize());
}

TEST_F(SettingDlgCastInfo, TheRecordingFolderPickerStoresAtOnceOnOkOnly)
{
    Open();
    for (const wchar_t* press : {L"Cancel", L"OK"}) {
        SCOPED_TRACE(CStringA(press).GetString());
        g_GlobalSetting.sOgmFile_Path = L"C:\\windows\\system32";
        SetItemText(IDC_EDT_SAVEPATH, L"untouched");
        // The picker is answered with "system32" while the global path already points there. OK
        // puts the full path into the edit; Cancel leaves "untouched".
        AnswerFolderPicker(press, [&] { Command(CMD_SET_SAVEPATH); }, L"system32");
        const bool ok = wcscmp(press, L"OK") == 0;
        EXPECT_EQ(CString(L"C:\\windows\\system32"), g_GlobalSetting.sOgmFile_Path);
        EXPECT_EQ(ok ? L"C:\\windows\\system32" : L"untouched", ItemText(IDC_EDT_SAVEPATH));
    }
}

}  // namespace
}  // namespace settingdlg
