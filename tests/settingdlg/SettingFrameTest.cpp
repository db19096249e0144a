// The settings window's frame: its size and keys, closing through the parent, the panes, the skin
// page host's failures, a skin that lacks every bound control, and real clicks on the skin.
#include "SettingDlgFixture.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace settingdlg {
namespace {

using SettingDlgFrame = SettingDlgTest;

TEST_F(SettingDlgFrame, OpensAtTheSkinSizeAndOnlyTheParentHidesIt)
{
    Open();
    RECT r;
    dlg->GetWindowRect(&r);
    // The window takes its skin's size of 293 by 566 pixels, with no caption, border or child
    // style.
    EXPECT_EQ(293, r.right - r.left);
    EXPECT_EQ(566, r.bottom - r.top);
    EXPECT_EQ(IDD_SETTING, ::GetWindowLongPtrW(dlg->m_hWnd, GWLP_ID));
    EXPECT_EQ(parent->m_hWnd, ::GetWindow(dlg->m_hWnd, GW_OWNER));
    EXPECT_FALSE(::GetWindowLongW(dlg->m_hWnd, GWL_STYLE) & (WS_CHILD | WS_CAPTION | WS_BORDER));
    EXPECT_TRUE(::GetWindowLongW(Item(IDC_EDT_CAST_PASSWORD), GWL_STYLE) & ES_PASSWORD);

    // Enter and Escape reach the dialog as OK and Cancel: it stays.
    for (UINT key : {VK_RETURN, VK_ESCAPE}) {
        ::SetFocus(Item(IDC_EDT_CAST_TITLE));
        // The keys are posted to the title edit and given time, then IDOK and IDCANCEL are sent
        // directly; none of them hides the window or reaches the parent.
        PostKey(Item(IDC_EDT_CAST_TITLE), key);
        PumpFor(50);
    }
    Command(IDOK);
    Command(IDCANCEL);
    EXPECT_TRUE(dlg->IsWindowVisible());
    EXPECT_TRUE(parent->commands.empty());

    // WM_CLOSE and the close command each forward CMD_SETTING_CLOSE to the parent, and the window
    // stays alive for the parent to deal with.
    dlg->SendMessage(WM_CLOSE);
    Command(CMD_SETTING_CLOSE);
    EXPECT_EQ((std::vector<UINT>{CMD_SETTING_CLOSE, CMD_SETTING_CLOSE}), parent->commands);
    EXPECT_TRUE(::IsWindow(dlg->m_hWnd));
}

TEST_F(SettingDlgFrame, TheFirstTimerTickShowsTheCastInformationPaneAndCommandsSwitchPanes)
{
    Open();
    struct Pane {
        UINT command, panel, tabOn, tabOff, native;
    };
    const Pane panes[] = {
        {CMD_SET_PAGE_INFO, IDC_SET_PANEL_INFO, IDC_SET_TAB_INFO_ON, IDC_SET_TAB_INFO_OFF, IDC_EDT_CAST_TITLE},
        {CMD_SET_PAGE_SOURCE, IDC_SET_PANEL_SOURCE, IDC_SET_TAB_SOURCE_ON, IDC_SET_TAB_SOURCE_OFF, IDC_CMB_CAST_PRESET},
        {CMD_SET_PAGE_EFFECT, IDC_SET_PANEL_EFFECT, IDC_SET_TAB_EFFECT_ON, IDC_SET_TAB_EFFECT_OFF, IDC_EDT_EFT_MSG},
    };
    // Exactly one pane is open: its panel, its on tab and its native control are shown and its off
    // tab hidden, and the reverse holds for the other two panes.
    auto expectOnly = [&](size_t open) {
        for (size_t i = 0; i < std::size(panes); ++i) {
            SCOPED_TRACE(testing::Message() << "pane " << i << " with " << open << " open");
            EXPECT_EQ(i == open, Shown(panes[i].panel));
            EXPECT_EQ(i == open, Shown(panes[i].tabOn));
            EXPECT_EQ(i != open, Shown(panes[i].tabOff));
            EXPECT_EQ(i == open, Visible(panes[i].native));
        }
    };
    expectOnly(0);  // the timer's doing: the template shows no native control
    // Going back to a pane already seen (2 twice, then 0 after 2) still leaves exactly one pane
    // open.
    for (size_t open : {1, 2, 0, 2}) {
        Command(panes[open].command);
        expectOnly(open);
    }
}

TEST_F(SettingDlgFrame, WithoutASkinCreateFailsSilently)
{
    TempFolder empty(L"setting-noskin");
    CSkinPageHost::SetHomeFolder(empty.Root().c_str());
    // A short time-out, since no box is expected and Join waits out the whole time-out when none
    // comes.
    BoxAnswer box(1500);
    dlg = std::make_unique<CDlgSetting>(parent.get());
    EXPECT_EQ(0, dlg->Create(parent.get()));
    box.Join();
    EXPECT_FALSE(box.shown);
    EXPECT_EQ(nullptr, dlg->m_hWnd);
    // No window was made, so nothing was stored over the settings ResetSettings wrote.
    EXPECT_EQ(CString(L"Evening show"), g_GlobalSetting.CastInfo.sCastName) << "nothing was stored";
}

TEST_F(SettingDlgFrame, WithoutTheControlIdFileTheKoreanBoxTellsAndCreateFails)
{
    TempFolder kit(L"setting-noids");
    // The skin and language folders are copied but ControlID.XML is not.
    CopyTree(ProgramFolder() + L"\\default_skin", kit.Path(L"default_skin"));
    CopyTree(ProgramFolder() + L"\\lang", kit.Path(L"lang"));
    CSkinPageHost::SetHomeFolder(kit.Root().c_str());
    BoxAnswer box;
    dlg = std::make_unique<CDlgSetting>(parent.get());
    EXPECT_EQ(0, dlg->Create(parent.get()));
    box.Join();
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(L"TEST", box.caption);
    EXPECT_EQ(0u, box.text.find(L"컨트롤 파일을 열 수 없습니다. "));
    EXPECT_EQ(nullptr, dlg->m_hWnd);
}

// A copy of the kit whose settings page names none of the controls the window binds.
TEST_F(SettingDlgFrame, ASkinWithoutTheBoundControlsRunsEveryCommandAndState)
{
    TempFolder kit(L"setting-trimmed");
    CopyStudioKit(kit);
    std::ifstream in(kit.Path(L"default_skin\\setting.xml").c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    // Every ID attribute of the form IDC_SET_ is removed from the page, so none of the bound skin
    // controls exist; the ASSERT_NE proves the pattern matched at least once.
    const std::string trimmed = std::regex_replace(text.str(), std::regex(" ID=\"IDC_SET_[A-Z_]+\""), "");
    ASSERT_NE(trimmed, text.str());
    kit.Write(L"default_skin\\setting.xml", trimmed);
    CSkinPageHost::SetHomeFolder(kit.Root().c_str());

    Open();
    for (const SkinBinding& binding : SkinSetting::kControls)
        EXPECT_EQ(nullptr, dlg->Skin().Control(binding.id)) << binding.id;
    // Every pane, toggle and engine state has to run while the skin controls they touch are
    // missing.
    for (UINT command : {CMD_SET_PAGE_SOURCE, CMD_SET_PAGE_EFFECT, CMD_SET_PAGE_INFO, CMD_SET_PRIVATE, CMD_SET_HIDDEN,
                         CMD_SET_LIMIT})
        Command(command);
    for (int state : {-1, 0, 2, 5, 13})
        dlg->OnEngineState(state);
    SetItemText(IDC_EDT_CAST_TITLE, L"Trimmed");
    Command(CMD_SET_INFO_APPLY);
    EXPECT_TRUE(dlg->StoreSettings(TRUE));
    EXPECT_EQ(CString(L"Trimmed"), g_GlobalSetting.CastInfo.sCastName);
    EXPECT_EQ(0, g_GlobalSetting.CastInfo.nCastStyle) << "no pair shown, none checked";
    EXPECT_EQ(1, MainCalls(L"UpdateCastInfo"));
}

TEST_F(SettingDlgFrame, ClicksOnTheSkinReachTheirHandlers)
{
    Open();
    // Real mouse messages at the middle of each control, so the skin window's own hit-testing
    // picks the handler.
    ClickSkin(IDC_SET_TAB_SOURCE_OFF);
    EXPECT_TRUE(Shown(IDC_SET_PANEL_SOURCE));
    EXPECT_FALSE(Shown(IDC_SET_PANEL_INFO));
    ClickSkin(IDC_SET_TAB_INFO_OFF);
    EXPECT_TRUE(Shown(IDC_SET_PANEL_INFO));

    const struct {
        UINT unchecked, checked;
    } pairs[] = {
        {IDC_SET_PRIVATE_OFF, IDC_SET_PRIVATE_ON},
        {IDC_SET_HIDDEN_OFF, IDC_SET_HIDDEN_ON},
        {IDC_SET_LIMIT_OFF, IDC_SET_LIMIT_ON},
    };
    for (const auto& pair : pairs) {
        // Clicking the off control checks the pair, and clicking the on control clears it again.
        ClickSkin(pair.unchecked);
        EXPECT_TRUE(Checked(pair.checked)) << pair.checked;
        ClickSkin(pair.checked);
        EXPECT_FALSE(Checked(pair.checked)) << pair.checked;
    }

    ClickSkin(IDC_SET_INFO_APPLY);
    PumpMessages();
    EXPECT_EQ(1, MainCalls(L"UpdateCastInfo"));

    // The folder picker is answered with Cancel on another thread, so the save path stays the one
    // ResetSettings set.
    AnswerFolderPicker(L"Cancel", [&] { ClickSkin(IDC_SET_SAVEPATH_BROWSE); });
    EXPECT_EQ(CString(L"C:\\windows"), g_GlobalSetting.sOgmFile_Path);
}

}  // namespace
}  // namespace settingdlg
