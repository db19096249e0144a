// The colour page of the message overlay, opened from the effect pane: the transparency as a
// percentage of the style's byte, the colour from the system's colour dialog, and a page without
// its skin.
#include "CDlgSettingEftColor.h"
#include "LangFormat.h"
#include "ModalScript.h"
#include "SettingDlgFixture.h"
#include "ZXConSlider.h"

namespace settingdlg {
namespace {

using SettingDlgEftColor = SettingDlgTest;

// Null when the handle has no permanent MFC window attached or that window is not a colour page.
CDlgSettingEftColor* PageOf(HWND h)
{
    return dynamic_cast<CDlgSettingEftColor*>(CWnd::FromHandlePermanent(h));
}

const ModalScript::Match kColorPage = ModalScript::DialogWith(IDC_BTN_COLOR_SWATCH);

TEST_F(SettingDlgEftColor, TheSliderShowsThePercentOfTheByteAndOkWritesItBack)
{
    struct Case {
        int moveTo;  // -1: left where it opened
        BYTE written;
    };
    // The byte 160 opens as 63 percent (160 × 100 / 255 ≈ 62.7, rounded); 100 writes 255, 0 writes
    // 0 and 50 writes 128 (127.5 rounded up), while a slider left alone still writes the original
    // 160.
    const Case cases[] = {{-1, 160}, {100, 255}, {0, 0}, {50, 128}};
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moveTo);
        // Reset on each round because OK writes the slider's value back into this byte.
        g_GlobalSetting.MsgOption.shadowAlpha = 160;  // the style's default shadow
        int opened = -1;
        std::wstring title;
        ModalScript script;
        script.Then(kColorPage, [&](HWND h) {
            CDlgSettingEftColor* page = PageOf(h);
            ZXConSlider* slider = page ? page->Skin().Slider(IDC_COLOR_TRANSPARENCY) : nullptr;
            if (!slider)
                return;
            opened = slider->GetPos();
            title = page->Skin().Control(IDC_COLOR_TITLE)->GetText(0).GetString();
            if (c.moveTo >= 0)
                slider->SetPos(c.moveTo, TRUE);
            ::PostMessageW(h, WM_COMMAND, CMD_COLOR_OK, 0);
        });
        script.Run([&] { Command(CMD_SET_MSG_COLOR_SHADOW); });
        ASSERT_TRUE(script.Finished());
        EXPECT_EQ(63, opened);
        EXPECT_EQ(std::wstring(FormatLangText(g_LangManager.GetText(L"TEXT_EFT_COLOR_TITLE"),
                                              g_LangManager.GetText(L"TEXT_EFT_COLOR_TITLE_SHADOW"))),
                  title);
        EXPECT_EQ(c.written, g_GlobalSetting.MsgOption.shadowAlpha);
    }
}

TEST_F(SettingDlgEftColor, AChosenColourReachesTheStyleOnOkOnly)
{
    const COLORREF chosen = RGB(10, 20, 30);
    Open();
    // Only OK writes the colour; Cancel and the close command leave RGB(1, 2, 3) in place.
    for (UINT finish : {CMD_COLOR_CANCEL, CMD_SETTING_CLOSE, CMD_COLOR_OK}) {
        SCOPED_TRACE(finish);
        g_GlobalSetting.MsgOption.outlineColor = RGB(1, 2, 3);
        g_GlobalSetting.MsgOption.outlineAlpha = 7;
        COLORREF swatch = 0;
        ModalScript script;
        // Clicking the swatch opens the system colour dialog on top of the page, which the next
        // step of the script waits for.
        script.Then(kColorPage, [](HWND h) {
            ::PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDC_BTN_COLOR_SWATCH, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(h, IDC_BTN_COLOR_SWATCH)));
        });
        // The system colour dialog: its red, green and blue edits, then OK.
        script.Then(ModalScript::DialogWith(706), [&](HWND h) {
            const int values[] = {GetRValue(chosen), GetGValue(chosen), GetBValue(chosen)};
            for (int i = 0; i < 3; ++i) {
                HWND edit = ::GetDlgItem(h, 706 + i);
                ::SetWindowTextW(edit, std::to_wstring(values[i]).c_str());
                ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(706 + i, EN_UPDATE), reinterpret_cast<LPARAM>(edit));
            }
            ::PostMessageW(h, WM_COMMAND, IDOK, 0);
        });
        // Back on the page after the colour dialog's OK, the swatch already shows the chosen
        // colour, however the page is then finished.
        script.Then(kColorPage, [&](HWND h) {
            if (CDlgSettingEftColor* page = PageOf(h))
                swatch = page->Swatch().GetColor();
            ::PostMessageW(h, WM_COMMAND, finish, 0);
        });
        script.Run([&] { Command(CMD_SET_MSG_COLOR_OUTLINE); });
        ASSERT_TRUE(script.Finished());
        EXPECT_EQ(chosen, swatch);
        EXPECT_EQ(finish == CMD_COLOR_OK ? chosen : RGB(1, 2, 3), g_GlobalSetting.MsgOption.outlineColor);
        // The outline's alpha stays 7 in every round, OK included, because the slider is never
        // moved.
        EXPECT_EQ(7, g_GlobalSetting.MsgOption.outlineAlpha);
    }
}

TEST_F(SettingDlgEftColor, WithoutItsSkinThePageKeepsItsSwatchAndEscapeWritesNothing)
{
    TempFolder kit(L"color-noskin");
    CopyStudioKit(kit);
    ASSERT_TRUE(DeleteFileW(kit.Path(L"default_skin\\Eft_Color.xml").c_str()));
    Open();
    // The home folder changes only after Open, so the settings window loads its full skin and only
    // the colour page looks in the kit that lacks Eft_Color.xml.
    CSkinPageHost::SetHomeFolder(kit.Root().c_str());
    g_GlobalSetting.MsgOption.bodyColor = RGB(200, 100, 50);
    g_GlobalSetting.MsgOption.bodyAlpha = 40;
    bool skinless = false, swatchShown = false, othersHidden = false;
    COLORREF swatch = 0;
    // The page reports its missing skin in a modal box, which is answered on another thread so the
    // test does not block.
    BoxAnswer box;
    ModalScript script;
    script.Then(kColorPage, [&](HWND h) {
        CDlgSettingEftColor* page = PageOf(h);
        skinless = page && !page->Skin().GetSkinWindow();
        swatchShown = ::IsWindowVisible(::GetDlgItem(h, IDC_BTN_COLOR_SWATCH)) != FALSE;
        swatch = page ? page->Swatch().GetColor() : 0;
        othersHidden = true;
        for (UINT id : {IDC_SLD_COLOR_TRANS, IDC_STC_COLOR, IDC_BTN_COLOR_OK, IDC_BTN_COLOR_CANCEL})
            othersHidden = othersHidden && !::IsWindowVisible(::GetDlgItem(h, id));
        ::PostMessageW(::GetDlgItem(h, IDC_BTN_COLOR_SWATCH), WM_KEYDOWN, VK_ESCAPE, 0);
    });
    script.Run([&] { Command(CMD_SET_MSG_COLOR_TEXT); });
    box.Join();
    ASSERT_TRUE(script.Finished());
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(0u, box.text.find(L"스킨을 열 수 없습니다. "));
    EXPECT_EQ(L"TEST", box.caption);
    EXPECT_TRUE(skinless);
    EXPECT_TRUE(swatchShown);
    EXPECT_EQ(RGB(200, 100, 50), swatch);
    EXPECT_TRUE(othersHidden);
    EXPECT_EQ(RGB(200, 100, 50), g_GlobalSetting.MsgOption.bodyColor);
    EXPECT_EQ(40, g_GlobalSetting.MsgOption.bodyAlpha);
}

}  // namespace
}  // namespace settingdlg
