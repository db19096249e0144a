// The effect pane: corners of the two overlays, the message apply and its limit, switching the
// overlays, enabling by engine state, the font chooser and the logo image file.
#include "ModalScript.h"
#include "SettingDlgFixture.h"
#include "ZXConSlider.h"

namespace settingdlg {
namespace {

// Every effect test starts with both overlays switched off, default message and logo styles and a
// known message text, so any flag or value read back comes from the window under test.
class SettingDlgEffect : public SettingDlgTest {
protected:
    void SetUp() override
    {
        SettingDlgTest::SetUp();
        CGlobalSetting& g = g_GlobalSetting;
        static_cast<CZCSMsgOption&>(g.MsgOption).SetDefault();
        g.MsgOption.sMsg = L"Good evening";
        g.LogoOption.SetDefault();
        // Both flags start at 0, so a 1 seen after a command can only come from that command.
        g.bMsgShow = 0;
        g.bLogoShow = 0;
    }
    void TearDown() override
    {
        // A test may install its own font chooser; clearing it here lets later tests reach the
        // system font dialog again.
        CDlgSetting::SetFontChooser(nullptr);
        SettingDlgTest::TearDown();
    }
    // A click in the middle of a cell of a position button.
    static void ClickCell(CPosButton& button, int cell)
    {
        RECT client, cells[6];
        button.GetClientRect(&client);
        // Six cells are laid over the button's client area and the click goes to the middle of
        // cell `cell`, so `cell` must be 0 to 5.
        ComputePosCells(client.right, client.bottom, 6, cells);
        const int x = (cells[cell].left + cells[cell].right) / 2;
        const int y = (cells[cell].top + cells[cell].bottom) / 2;
        button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
};

TEST_F(SettingDlgEffect, StoredPlacesShowTheirCellAndAPlaceThatIsNoCellStays)
{
    struct Case {
        int x, y, cell;
    };
    // Cells 0 to 2 are the top row at x 0, 50 and 100 with y 0, cells 3 to 5 the bottom row with y
    // 100; any other place shows as -1 and must be stored back unchanged, e.g. (95, 0) stays (95,
    // 0) rather than moving to cell 2.
    const Case cases[] = {
        {0, 0, 0}, {50, 0, 1}, {100, 0, 2}, {0, 100, 3}, {50, 100, 4}, {100, 100, 5},
        {95, 0, -1},  // the logo's default, in from the right edge
        {50, 50, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        g_GlobalSetting.MsgOption.nPosX = c.x;
        g_GlobalSetting.MsgOption.nPosY = c.y;
        g_GlobalSetting.LogoOption.nCx = c.x;
        g_GlobalSetting.LogoOption.nCy = c.y;
        // Each case opens a new window so the places just written are read anew, and the reset at
        // the end of the loop clears it for the next case.
        Open();
        EXPECT_EQ(c.cell, dlg->MsgPosButton().GetPos());
        EXPECT_EQ(c.cell, dlg->LogoPosButton().GetPos());
        dlg->StoreSettings(FALSE);
        EXPECT_EQ(c.x, g_GlobalSetting.MsgOption.nPosX);
        EXPECT_EQ(c.y, g_GlobalSetting.MsgOption.nPosY);
        EXPECT_EQ(c.x, g_GlobalSetting.LogoOption.nCx);
        EXPECT_EQ(c.y, g_GlobalSetting.LogoOption.nCy);
        dlg.reset();
    }
}

TEST_F(SettingDlgEffect, ClickingTheBottomCentreCellStoresFiftyAndHundred)
{
    Open();
    // The position buttons are only visible on the effect pane, as the checks after switching back
    // to the information pane show.
    Command(CMD_SET_PAGE_EFFECT);
    EXPECT_TRUE(Visible(IDC_POS_EFT_MSG));
    EXPECT_TRUE(Visible(IDC_POS_EFT_LOGO));
    // Cell 4 is the middle of the bottom row, stored as x 50 and y 100 for both the message and
    // the logo.
    ClickCell(dlg->MsgPosButton(), 4);
    ClickCell(dlg->LogoPosButton(), 4);
    dlg->StoreSettings(FALSE);
    EXPECT_EQ(50, g_GlobalSetting.MsgOption.nPosX);
    EXPECT_EQ(100, g_GlobalSetting.MsgOption.nPosY);
    EXPECT_EQ(50, g_GlobalSetting.LogoOption.nCx);
    EXPECT_EQ(100, g_GlobalSetting.LogoOption.nCy);
    Command(CMD_SET_PAGE_INFO);
    EXPECT_FALSE(Visible(IDC_POS_EFT_MSG));
    EXPECT_FALSE(Visible(IDC_EDT_EFT_MSG));
}

TEST_F(SettingDlgEffect, MessageApplyTakesTwoHundredFiftySixUnitsAndRefusesMore)
{
    Open();
    // State 13 is one of the states that enable the apply buttons in the engine-state test below.
    dlg->OnEngineState(13);
    SetItemText(IDC_EDT_EFT_MSG, std::wstring(256, L'm'));
    Command(CMD_SET_MSG_APPLY);
    EXPECT_EQ(CString(std::wstring(256, L'm').c_str()), g_GlobalSetting.MsgOption.sMsg);
    EXPECT_EQ(1, g_GlobalSetting.bMsgShow);
    EXPECT_EQ(1, MainCalls(L"ShowMsg 1"));

    // Clearing the flag lets the check after the refused apply show that the flag is set again.
    g_GlobalSetting.bMsgShow = 0;
    SetItemText(IDC_EDT_EFT_MSG, std::wstring(257, L'n'));
    // The warning box is modal and blocks Command, so it is answered on another thread; the
    // answerer has to exist before the command runs.
    BoxAnswer box;
    Command(CMD_SET_MSG_APPLY);
    box.Join();
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(std::wstring(g_LangManager.GetText(L"TEXT_CAPTION_WORNING_MSG")), box.text);
    EXPECT_EQ(std::wstring(g_LangManager.GetText(L"TEXT_APP_NAME")), box.caption);
    EXPECT_EQ(Item(IDC_EDT_EFT_MSG), ::GetFocus());
    EXPECT_EQ(1, g_GlobalSetting.bMsgShow) << "the message stays wanted";
    // The stored text and the single ShowMsg call still belong to the first apply: nothing of the
    // 257-unit text reached the settings or the main window.
    EXPECT_EQ(CString(std::wstring(256, L'm').c_str()), g_GlobalSetting.MsgOption.sMsg);
    EXPECT_EQ(1, MainCalls(L"ShowMsg 1"));
}

TEST_F(SettingDlgEffect, CancelAndLogoApplySetTheFlagsAndReachTheMainWindow)
{
    Open();
    dlg->OnEngineState(2);
    g_GlobalSetting.bMsgShow = 1;
    Command(CMD_SET_MSG_CANCEL);
    EXPECT_EQ(0, g_GlobalSetting.bMsgShow);
    EXPECT_EQ(1, MainCalls(L"ShowMsg 0"));

    SetItemText(IDC_EDT_EFT_LOGO, L"C:\\logo.bmp");
    dlg->Skin().Slider(IDC_SET_LOGO_ALPHA)->SetPos(40, TRUE);
    // Cell 2, the right end of the top row, stores x 100 and y 0, as the checks below expect.
    ClickCell(dlg->LogoPosButton(), 2);
    Command(CMD_SET_LOGO_APPLY);
    EXPECT_EQ(1, g_GlobalSetting.bLogoShow);
    EXPECT_EQ(1, MainCalls(L"ShowLogo 1"));
    const SLogoOption& logo = g_GlobalSetting.LogoOption;
    EXPECT_EQ(CString(L"C:\\logo.bmp"), logo.sLogoImgPath);
    EXPECT_EQ(40, logo.nAlphaDegree);
    EXPECT_EQ(100, logo.nCx);
    EXPECT_EQ(0, logo.nCy);

    Command(CMD_SET_LOGO_CANCEL);
    EXPECT_EQ(0, g_GlobalSetting.bLogoShow);
    EXPECT_EQ(1, MainCalls(L"ShowLogo 0"));
}

TEST_F(SettingDlgEffect, EngineStatesEnableEditingApplyingAndPlugIns)
{
    const UINT editButtons[] = {IDC_SET_MSG_FONT, IDC_SET_MSG_COLOR_TEXT, IDC_SET_MSG_COLOR_SHADOW,
                                IDC_SET_MSG_COLOR_OUTLINE, IDC_SET_LOGO_FILE, IDC_SET_LOGO_ALPHA};
    const UINT applyButtons[] = {IDC_SET_MSG_APPLY, IDC_SET_MSG_CANCEL, IDC_SET_LOGO_APPLY, IDC_SET_LOGO_CANCEL};
    const UINT natives[] = {IDC_EDT_EFT_MSG, IDC_EDT_EFT_LOGO, IDC_POS_EFT_MSG, IDC_POS_EFT_LOGO};
    Open();
    // States 0, 2 and 13 allow editing, 2 and 13 also applying, and only 0 the plug-in button;
    // state 5 disables all of them, and the final 0 shows that leaving 5 enables editing again.
    for (int state : {0, 2, 5, 13, 0}) {
        SCOPED_TRACE(testing::Message() << "state " << state);
        // A state change shows the stored message again but keeps a logo path being typed.
        g_GlobalSetting.MsgOption.sMsg = (L"message " + std::to_wstring(state)).c_str();
        // Both edits get typed text before every state change, so the checks afterwards show which
        // edit the change rewrote.
        SetItemText(IDC_EDT_EFT_MSG, L"typed");
        SetItemText(IDC_EDT_EFT_LOGO, L"typed path");
        dlg->OnEngineState(state);
        const bool editable = state == 0 || state == 2 || state == 13;
        const bool running = state == 2 || state == 13;
        for (UINT id : editButtons)
            EXPECT_EQ(editable, SkinEnabled(id)) << id;
        for (UINT id : natives)
            EXPECT_EQ(editable, Enabled(id)) << id;
        for (UINT id : applyButtons)
            EXPECT_EQ(running, SkinEnabled(id)) << id;
        EXPECT_EQ(state == 0, SkinEnabled(IDC_SET_PLUGIN));
        // In a disabling state the message edit keeps what was typed; in an editable state it
        // shows the stored message again.
        EXPECT_EQ(editable ? L"message " + std::to_wstring(state) : L"typed", ItemText(IDC_EDT_EFT_MSG));
        EXPECT_EQ(L"typed path", ItemText(IDC_EDT_EFT_LOGO));
    }
}

// The system font dialog, driven as the member would: a face, a style and a size, then OK or
// Cancel.
TEST_F(SettingDlgEffect, TheFontDialogChangesTheStyleOnOkOnly)
{
    CZCSMsgOptionSetting& style = g_GlobalSetting.MsgOption;
    Open();
    // The style is reset at the start of each round because the OK round overwrites it.
    for (int button : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
        lstrcpyW(style.faceName, L"Courier New");
        style.size = 20;
        style.weight = FW_NORMAL;
        style.italic = 1;
        std::wstring face;
        ModalScript script;
        // This step runs once a dialog with a control of id 1136 appears, while Command is still
        // blocked inside that dialog.
        script.Then(ModalScript::DialogWith(1136), [button, &face](HWND h) {
            auto choose = [h](int id, int index) {
                HWND combo = ::GetDlgItem(h, id);
                ::SendMessageW(combo, CB_SETCURSEL, index, 0);
                ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            };
            auto find = [h](int id, const wchar_t* text) {
                return static_cast<int>(::SendDlgItemMessageW(h, id, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                              reinterpret_cast<LPARAM>(text)));
            };
            // The first face of the prefix's fonts that has a bold style.
            const int faces = static_cast<int>(::SendDlgItemMessageW(h, 1136, CB_GETCOUNT, 0, 0));
            // A face other than the starting Courier New is required, so the OK check proves the
            // face changed; the loop stops at the first face whose style list then offers Bold.
            for (int i = 0; i < faces && face.empty(); ++i) {
                choose(1136, i);
                wchar_t text[LF_FACESIZE] = L"";
                ::SendDlgItemMessageW(h, 1136, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
                if (find(1137, L"Bold") >= 0 && wcscmp(text, L"Courier New") != 0)
                    face = text;
            }
            choose(1137, find(1137, L"Bold"));
            choose(1138, find(1138, L"12"));
            ::PostMessageW(h, WM_COMMAND, button, 0);
        });
        script.Run([&] { Command(CMD_SET_MSG_FONT); });
        ASSERT_TRUE(script.Finished());
        if (button == IDOK) {
            HDC screen = ::GetDC(nullptr);
            // The size 12 is in points and the style stores a pixel height: at 96 dots per inch
            // MulDiv(12, 96, 72) gives 16.
            const int height = MulDiv(12, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
            ::ReleaseDC(nullptr, screen);
            ASSERT_FALSE(face.empty());
            EXPECT_EQ(face, style.faceName);
            EXPECT_EQ(height, style.size);
            EXPECT_EQ(FW_BOLD, style.weight);
            EXPECT_EQ(0, style.italic);
        } else {
            EXPECT_STREQ(L"Courier New", style.faceName);
            EXPECT_EQ(20, style.size);
            EXPECT_EQ(FW_NORMAL, style.weight);
            EXPECT_EQ(1, style.italic);
        }
    }
}

// The font the window offered to the chooser, kept so the test can read it after the command
// returns.
LOGFONTW g_offered;
INT_PTR ChooseEmptyFace(CWnd*, DWORD flags, LOGFONTW& font)
{
    g_offered = font;
    EXPECT_EQ(static_cast<DWORD>(CF_SCREENFONTS | CF_NOSCRIPTSEL | CF_NOVERTFONTS), flags);
    // The chooser answers OK with an empty face, a height of -30 and italic on.
    font.lfFaceName[0] = 0;
    font.lfHeight = -30;
    font.lfItalic = 1;
    return IDOK;
}

TEST_F(SettingDlgEffect, TheChooserStartsFromTheStyleAndAnEmptyFaceStoresTheKoreanDefault)
{
    CZCSMsgOptionSetting& style = g_GlobalSetting.MsgOption;
    // A face longer than the chooser holds is cut to its 31 units.
    const std::wstring longFace(40, L'F');
    lstrcpyW(style.faceName, longFace.c_str());
    style.size = 26;
    style.weight = 700;
    CDlgSetting::SetFontChooser(ChooseEmptyFace);
    Open();
    // The chooser runs inside this command, so both what it was offered and what it returned are
    // in place when the command returns.
    Command(CMD_SET_MSG_FONT);
    EXPECT_EQ(-26, g_offered.lfHeight) << "the characters' height, as the overlay draws it";
    EXPECT_EQ(26, g_offered.lfWidth);
    EXPECT_EQ(700, g_offered.lfWeight);
    EXPECT_EQ(1, g_offered.lfCharSet);
    EXPECT_EQ(2, g_offered.lfOutPrecision);
    EXPECT_EQ(1, g_offered.lfClipPrecision);
    EXPECT_EQ(std::wstring(31, L'F'), g_offered.lfFaceName);
    // An empty face from the chooser is replaced by this face name, the height -30 is stored as
    // size 30 and the italic flag as 1.
    EXPECT_STREQ(L"바탕체", style.faceName);
    EXPECT_EQ(30, style.size);
    EXPECT_EQ(1, style.italic);
}

TEST_F(SettingDlgEffect, ALogoPickedInTheOpenDialogIsStoredAtOnceAndShown)
{
    TempFolder folder(L"logo");
    // A two-byte file is enough, since the test only checks the stored path, not the image.
    const std::wstring path = folder.Write(L"station.bmp", "BM");
    g_GlobalSetting.LogoOption.sLogoImgPath = L"C:\\old.bmp";
    Open();
    for (int button : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
        ModalScript script;
        script.Then(ModalScript::DialogWith(0x47c), [&](HWND h) {
            ::SetDlgItemTextW(h, 0x47c, path.c_str());
            ::PostMessageW(h, WM_COMMAND, button, 0);
        });
        script.Run([&] { Command(CMD_SET_LOGO_FILE); });
        ASSERT_TRUE(script.Finished());
        // Cancel keeps the old path in both the settings and the edit, while OK stores the picked
        // path at once, without an apply command.
        const std::wstring expected = button == IDOK ? path : L"C:\\old.bmp";
        EXPECT_EQ(CString(expected.c_str()), g_GlobalSetting.LogoOption.sLogoImgPath);
        EXPECT_EQ(expected, ItemText(IDC_EDT_EFT_LOGO));
    }
}

}  // namespace
}  // namespace settingdlg
