// The cast type: the preset list with its summaries, the custom item, the cast type page run by
// its command, and what reaches the registry when the window is gone.
#include "SettingDlgFixture.h"
#include "SettingTestSupport.h"

#include <atomic>
#include <functional>
#include <thread>

namespace settingdlg {
namespace {

using SettingDlgCastType = SettingDlgTest;

// One line of the preset list: video size, frame rate as rate/scale, codec and bit rate, then
// audio channels, sample rate and quality.
struct CastType {
    int w, h, rate, scale, codec, bps, channels, srate, quality;
};
// These three are the list's items 0, 1 and 2. Values matching none of them add a fourth, custom
// item at index 3.
const CastType kHigh = {1024, 768, 30000, 1000, kFourCC_H264, 500000, 2, 44100, 4};
const CastType kNormal = {400, 300, 24000, 1000, kFourCC_XVID, 400000, 2, 24000, 0};
const CastType kLow = {320, 240, 24000, 1000, kFourCC_XVID, 300000, 2, 24000, 0};

void Put(CZCSCastInfo& info, const CastType& t)
{
    info.nVideoSizeW = t.w;
    info.nVideoSizeH = t.h;
    info.nVideoFrameRate = t.rate;
    info.nVideoFrameScale = t.scale;
    info.nVideoCodec = t.codec;
    info.nVideoBps = t.bps;
    info.nAudioChannels = t.channels;
    info.nAudioSRate = t.srate;
    info.nAudioQual = t.quality;
}

// Compares only these nine fields. That is why "normal deinterlaced" still selects item 1:
// deinterlacing takes no part in the match.
bool Same(const CZCSCastInfo& info, const CastType& t)
{
    return info.nVideoSizeW == t.w && info.nVideoSizeH == t.h && info.nVideoFrameRate == t.rate &&
           info.nVideoFrameScale == t.scale && info.nVideoCodec == t.codec && info.nVideoBps == t.bps &&
           info.nAudioChannels == t.channels && info.nAudioSRate == t.srate && info.nAudioQual == t.quality;
}

TEST_F(SettingDlgCastType, TheWorkingValuesPickTheItemAndDrawBothSummaries)
{
    struct Case {
        const char* name;
        std::function<void(CZCSCastInfo&)> change;
        int item, count;
        const wchar_t* video;
        const wchar_t* audio;
    };
    // The summaries show fps as rate/scale, so 30000/1000 shows 30. A scale of 0 shows "0fps".
    // Quality 4 shows 128 Kbps and quality 0 shows 64 Kbps. Quality 9, or 3 channels, leaves that
    // part of the summary empty. Each mismatch row expects the custom item, with four items in the
    // list.
    const Case cases[] = {
        {"high", [](CZCSCastInfo& i) { Put(i, kHigh); }, 0, 3, L"1024X768, 500Kbps, 30fps", L"44100Hz, Stereo, 128 Kbps"},
        {"normal deinterlaced", [](CZCSCastInfo& i) { Put(i, kNormal); i.bActiveDeinterlace = 1; }, 1, 3,
         L"400X300, 400Kbps, 24fps", L"24000Hz, Stereo, 64 Kbps"},
        {"low", [](CZCSCastInfo& i) { Put(i, kLow); }, 2, 3, L"320X240, 300Kbps, 24fps", L"24000Hz, Stereo, 64 Kbps"},
        {"no match", [](CZCSCastInfo& i) { Put(i, kLow); i.nVideoSizeH = 180; }, 3, 4, L"320X180, 300Kbps, 24fps",
         L"24000Hz, Stereo, 64 Kbps"},
        {"scale 0", [](CZCSCastInfo& i) { Put(i, kLow); i.nVideoFrameScale = 0; }, 3, 4, L"320X240, 300Kbps, 0fps",
         L"24000Hz, Stereo, 64 Kbps"},
        {"mono", [](CZCSCastInfo& i) { Put(i, kLow); i.nAudioChannels = 1; }, 3, 4, L"320X240, 300Kbps, 24fps",
         L"24000Hz, Mono, 64 Kbps"},
        {"three channels", [](CZCSCastInfo& i) { Put(i, kLow); i.nAudioChannels = 3; }, 3, 4,
         L"320X240, 300Kbps, 24fps", L"24000Hz, , 64 Kbps"},
        {"quality 9", [](CZCSCastInfo& i) { Put(i, kHigh); i.nAudioQual = 9; }, 3, 4, L"1024X768, 500Kbps, 30fps",
         L"44100Hz, Stereo, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSettings();
        c.change(g_GlobalSetting.CastInfo);
        Open();
        EXPECT_EQ(c.item, Selected(IDC_CMB_CAST_PRESET));
        EXPECT_EQ(c.count, Count(IDC_CMB_CAST_PRESET));
        EXPECT_EQ(c.video, SkinText(IDC_SET_TYPE_VIDEO_INFO));
        EXPECT_EQ(c.audio, SkinText(IDC_SET_TYPE_AUDIO_INFO));
        dlg->StoreSettings(FALSE);
        // The store writes the selected item's index as the preset.
        EXPECT_EQ(c.item, g_GlobalSetting.CastInfo.nPreset);
        dlg.reset();
    }
}

TEST_F(SettingDlgCastType, APresetThenTheCustomItemRestoresTheCustomValues)
{
    Put(g_GlobalSetting.CastInfo, kLow);
    // A bit rate that is in no preset makes these the custom values, so item 3 exists.
    g_GlobalSetting.CastInfo.nVideoBps = 700000;
    Open();
    ASSERT_EQ(4, Count(IDC_CMB_CAST_PRESET));
    // Choosing a preset sets both the working values and the cast type page to it. Choosing item 3
    // afterwards brings back 700000, keeping the four items.
    ChoosePreset(2);
    EXPECT_TRUE(Same(dlg->GetWorkingCastType(), kLow));
    EXPECT_TRUE(Same(dlg->CastTypePage().GetSetting(), kLow));
    EXPECT_EQ(L"320X240, 300Kbps, 24fps", SkinText(IDC_SET_TYPE_VIDEO_INFO));
    ChoosePreset(3);
    EXPECT_EQ(700000, dlg->GetWorkingCastType().nVideoBps);
    EXPECT_EQ(700000, dlg->CastTypePage().GetSetting().nVideoBps);
    EXPECT_EQ(3, Selected(IDC_CMB_CAST_PRESET));
    EXPECT_EQ(4, Count(IDC_CMB_CAST_PRESET));
    ChoosePreset(0);
    dlg->StoreSettings(FALSE);
    // After preset 0, the store writes all nine high values and preset 0.
    EXPECT_TRUE(Same(g_GlobalSetting.CastInfo, kHigh));
    EXPECT_EQ(0, g_GlobalSetting.CastInfo.nPreset);
}

// What the running cast type page shows, read from a second thread while its loop runs.
struct PageView {
    // Filled in the order of the six lists RunPage reads, starting with resolution.
    int selections[6] = {};
    bool h264 = false;
    std::wstring resolution;
};

// Searches every top-level window of the process, because it runs on the answering thread, not the
// one that owns the page. It returns the first visible window holding the resolution list, or null
// if the wait ends without one.
HWND FindTypePage()
{
    struct Search {
        static BOOL CALLBACK Proc(HWND h, LPARAM l)
        {
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            if (pid == GetCurrentProcessId() && GetDlgItem(h, IDC_CMB_TYPE_RESOLUTION) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(l) = h;
                return FALSE;
            }
            return TRUE;
        }
    };
    HWND found = nullptr;
    WaitUntil([&] {
        EnumWindows(Search::Proc, reinterpret_cast<LPARAM>(&found));
        return found != nullptr;
    });
    return found;
}

// The page runs modally inside Command on the test thread. The second thread's SendMessage calls
// are served by that modal loop, and the commands it sends end the page, letting Command return
// before the join.
class SettingDlgTypePage : public SettingDlgTest {
protected:
    // Runs the page by its command; `answer` reads it and posts the commands that end it.
    PageView RunPage(const std::vector<UINT>& commands)
    {
        PageView view;
        // Stays false if the page never appeared, and the expectation after the join then fails.
        std::atomic<bool> found{false};
        std::thread answerer([&] {
            HWND page = FindTypePage();
            if (!page)
                return;
            found = true;
            const UINT lists[] = {IDC_CMB_TYPE_RESOLUTION, IDC_CMB_TYPE_FRAMERATE, IDC_CMB_TYPE_BITRATE,
                                  IDC_CMB_TYPE_SAMPLERATE, IDC_CMB_TYPE_CHANNELS,   IDC_CMB_TYPE_AUDIOQUALITY};
            for (size_t i = 0; i < std::size(lists); ++i)
                view.selections[i] = static_cast<int>(SendMessageW(GetDlgItem(page, lists[i]), CB_GETCURSEL, 0, 0));
            wchar_t text[64] = L"";
            // Reads the text of list item 2, whatever is selected.
            SendMessageW(GetDlgItem(page, IDC_CMB_TYPE_RESOLUTION), CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
            view.resolution = text;
            view.h264 = dlg->CastTypePage().Skin().IsChecked(IDC_TYPE_H264_ON) != FALSE;
            for (UINT command : commands)
                SendMessageW(page, WM_COMMAND, command, 0);
        });
        Command(CMD_SET_TYPE_CONFIG);
        answerer.join();
        EXPECT_TRUE(found);
        return view;
    }
};

TEST_F(SettingDlgTypePage, TheHighPresetOpensWithItsSixItemsAndHighCompression)
{
    Put(g_GlobalSetting.CastInfo, kHigh);
    Open();
    const PageView view = RunPage({CMD_TYPE_OK});
    // The indices of the high values in the six lists; the page's item 2 of resolution is the 400
    // x 300 default.
    const int expected[] = {9, 4, 3, 3, 1, 4};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(expected[i], view.selections[i]) << i;
    EXPECT_TRUE(view.h264);
    EXPECT_EQ(L"400 x 300 (default)", view.resolution);
    EXPECT_TRUE(Same(g_GlobalSetting.CastInfo, kHigh));
    EXPECT_EQ(0, Selected(IDC_CMB_CAST_PRESET));
}

TEST_F(SettingDlgTypePage, ValuesOutsideTheListsStayOnOkAndBecomeTheCustomItem)
{
    Put(g_GlobalSetting.CastInfo, kNormal);
    g_GlobalSetting.CastInfo.nVideoSizeW = 640;
    g_GlobalSetting.CastInfo.nVideoSizeH = 360;
    Open();
    const PageView view = RunPage({CMD_TYPE_H264_OFF, CMD_TYPE_OK});
    // 640x360 is in no list, so resolution has no selection (-1). OK still keeps 640x360, and the
    // window turns it into the custom item.
    EXPECT_EQ(-1, view.selections[0]);
    EXPECT_FALSE(view.h264);
    const CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    EXPECT_EQ(640, info.nVideoSizeW);
    EXPECT_EQ(360, info.nVideoSizeH);
    // The codec is expected to be H.264 after the commands sent; that same codec appears in the
    // custom item.
    EXPECT_EQ(kFourCC_H264, info.nVideoCodec);
    EXPECT_EQ(4, Count(IDC_CMB_CAST_PRESET));
    EXPECT_EQ(3, Selected(IDC_CMB_CAST_PRESET));
    EXPECT_EQ(kFourCC_H264, dlg->GetCustomCastType().nVideoCodec);
    EXPECT_EQ(L"640X360, 400Kbps, 24fps", SkinText(IDC_SET_TYPE_VIDEO_INFO));
}

TEST_F(SettingDlgTypePage, OkWritesEvenUnchangedValuesAndCancelWritesNothing)
{
    struct Case {
        UINT command;
        int bps;
    };
    // OK writes the page's 400000 over the 1 set behind its back. Cancel and the close command
    // keep the 1. Every case leaves the page window destroyed.
    const Case cases[] = {{CMD_TYPE_OK, 400000}, {CMD_TYPE_CANCEL, 1}, {CMD_SETTING_CLOSE, 1}};
    Put(g_GlobalSetting.CastInfo, kNormal);
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        g_GlobalSetting.CastInfo.nVideoBps = 1;  // changed behind the page's back
        RunPage({c.command});
        EXPECT_EQ(c.bps, g_GlobalSetting.CastInfo.nVideoBps);
        EXPECT_FALSE(dlg->CastTypePage().m_hWnd);
    }
}

TEST_F(SettingDlgTypePage, TheWindowsValuesReachTheRegistryWhenItIsGone)
{
    // Startup loads this member's stored settings, so the final Startup reads back what SaveAll
    // wrote.
    TestMember member(L"settingdlg");
    ASSERT_TRUE(g_GlobalSetting.Startup(member.Id()));
    g_GlobalSetting.CastInfo.sCastName = L"x";
    Open();
    SetItemText(IDC_EDT_CAST_TITLE, L"저녁 방송");
    Command(CMD_SET_PRIVATE);
    Command(CMD_SET_HIDDEN);
    SetItemText(IDC_EDT_CAST_PASSWORD, L"비밀");
    // Preset 2 followed by the page's OK leaves the custom item selected, with the low preset's
    // 320 width still in place.
    ChoosePreset(2);
    RunPage({CMD_TYPE_H264_OFF, CMD_TYPE_OK});
    ASSERT_EQ(3, Selected(IDC_CMB_CAST_PRESET));
    // Destroying the window must push its values into the settings; only then is SaveAll called.
    dlg.reset();
    g_GlobalSetting.SaveAll();

    ResetSettings();
    ASSERT_TRUE(g_GlobalSetting.Startup(member.Id()));
    const CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    EXPECT_EQ(CString(L"저녁 방송"), info.sCastName);
    // Only the private and hidden bits are compared; other bits of the style are not set by this
    // test.
    EXPECT_EQ(CAST_STYLE_PRIVATE | CAST_STYLE_HIDDEN, info.nCastStyle & (CAST_STYLE_PRIVATE | CAST_STYLE_HIDDEN));
    EXPECT_EQ(CString(L"비밀"), info.sCastPwd);
    EXPECT_EQ(kFourCC_H264, info.nVideoCodec);
    EXPECT_EQ(320, info.nVideoSizeW);
    EXPECT_EQ(3, info.nPreset);
}

}  // namespace
}  // namespace settingdlg
