// The settings object: a first run's defaults, what survives a save and a fresh start, the values the
// cast description may leave out of range, and records that own heap memory copied by value.
#include <gtest/gtest.h>

#include "FixedServiceHosts.h"
#include "ServiceHostsForTest.h"
#include "SettingTestSupport.h"
#include "Win32Util.h"

#include <objbase.h>

namespace {

using zctest::Describe;
using zctest::Differences;
using zctest::TestMember;

class GlobalSettingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_TRUE(zctest::UseLoopbackServiceHosts());
    }
    static void TearDownTestSuite() { CoUninitialize(); }
};

const GUID kGuidA = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
const GUID kGuidB = {0xfedcba98, 0x7654, 0x3210, {0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88}};

TEST_F(GlobalSettingTest, FirstRunGivesTheDefaultsAndOneScreenSource)
{
    TestMember member(L"first");
    CGlobalSetting s;
    ASSERT_TRUE(s.Startup(member.Id()));

    std::map<std::wstring, std::wstring> expected = {
        {L"sCastName", L"방송"},
        {L"sCastCategory", L"Others"},
        {L"nCastCategoryID", L"0"},
        {L"sCastLang", L"English"},
        {L"sCastLangID", L"US"},
        {L"sCastComment", L"즐거운 게임 방송입니다."},
        {L"nCastStyle", L"4"},
        {L"sCastPwd", L""},
        {L"nCastLimitView", L"50"},
        {L"nVideoSizeW", L"400"},
        {L"nVideoSizeH", L"300"},
        {L"nVideoFrameRate", L"24000"},
        {L"nVideoFrameScale", L"1000"},
        {L"nVideoCodec", L"1145656920"}, // 'XVID'
        {L"nVideoBps", L"400000"},
        {L"bActiveDeinterlace", L"0"},
        {L"nAudioChannels", L"2"},
        {L"nAudioSRate", L"24000"},
        {L"nAudioQual", L"0"},
        {L"bUsePIP", L"0"},
        {L"nPIPMain", L"0"},
        {L"nPIPSubWidthRate", L"40"},
        {L"nPIPSubHeightRate", L"40"},
        {L"nPIPSubXPosRate", L"8"},
        {L"nPIPSubYPosRate", L"8"},
        {L"nPreset", L"1"},
        {L"nPIPSubPos", L"0"},
        {L"nPIPMargin", L"4"},
        {L"bCaptureShowMouse", L"0"},
        {L"bCaptureKeepRatio", L"1"},
        {L"sOgmFile_Path", GetDocumentsFolder(L"ZEVCast", HKEY_CURRENT_USER, TRUE).GetString()},
        {L"ActiveAudio", L""},
        {L"ActiveVideo", L""},
        {L"TotalAudio", L""},
        {L"TotalVideo", L""},
        {L"Msg.face", L"바탕체"},
        {L"Msg.charset", L"1"},
        {L"Msg.size", L"26"},
        {L"Msg.weight", L"700"},
        {L"Msg.italic", L"0"},
        {L"Msg.blur", L"1"},
        {L"Msg.colors", L"16777215,0,0"},
        {L"Msg.alphas", L"0,0,160"},
        {L"Msg.outlineWidth", L"1.5"},
        {L"Msg.shadowDepth", L"3"},
        {L"Msg.sMsg", L""},
        {L"Msg.pos", L"50,0"}, // preset by the load, not SetDefault's 0
        {L"Msg.margin", L"0,0,10"},
        {L"Logo.sLogoImgPath", L""},
        {L"Logo.bUseAlphaImg", L"0"},
        {L"Logo.sAlphaImgPath", L""},
        {L"Logo.alpha", L"0,0,0"},
        {L"Logo.place", L"50,0,5,5"}, // nCx preset by the load, not SetDefault's 95
        {L"SrcSize", L"1"},
        {L"Src0.entry", L"|-1|-1"},
        {L"Src0.kind", L"dev"},
        {L"Src0.title", L""},
        {L"Src0.sub", L""},
        {L"Src0.write", L"0"},
        {L"Src0.dev1", L"|"}, // checked below: the audio input's display name
        {L"Src0.dev0", L"Tavrex VCapture Filter|"},
        {L"sLangIniFileName", L"english.ini"},
        {L"bSettingShow", L"1"},
        {L"nAudioOutVolume", L"50"},
        {L"sUserID", member.Id()},
        {L"sBaseKey", member.Key()},
        {L"sCateUrl", L"http://127.0.0.1/cate.php"},
        {L"sLangUrl", L"http://127.0.0.1/lang_app.php"},
        {L"sSessionHost", L"127.0.0.1"},
        {L"nSessionPort", L"22300"},
        {L"sThumbUrl", L"http://127.0.0.1/upload/upload_thumb.php"},
        {L"nThumbInterval", L"300000"},
        {L"nRecord", L"1"},
        {L"RecvExtra", L"|00000000"},
    };
    auto actual = Describe(s);
    // The prefix's null sound device gives one audio input moniker.
    const std::wstring audio = actual[L"Src0.dev1"];
    EXPECT_EQ(audio.rfind(L"@device:", 0), 0u) << audio;
    EXPECT_NE(audio.find(L"{33D9A762-90C8-11D0-BD43-00A0C911CE86}"), std::wstring::npos) << audio;
    actual[L"Src0.dev1"] = L"|";
    EXPECT_EQ(Differences(expected, actual), L"");
    EXPECT_TRUE(IsDirectory(s.sOgmFile_Path));
    EXPECT_TRUE(s.IsStarted());
}

// The category and language pages open in the studio's browsers, which take plain http only from a
// host whose entry names it: the default pages take the entry's scheme.
TEST_F(GlobalSettingTest, DefaultPagesTakeTheSchemeTheirEntryAllows)
{
    const struct {
        const wchar_t* entry;
        const wchar_t* origin;
    } cases[] = {
        {L"www.zevcast.example", L"https://www.zevcast.example"},
        {L"https://www.zevcast.example", L"https://www.zevcast.example"},
        {L"http://www.zevcast.example", L"http://www.zevcast.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStringA(c.entry).GetString());
        zctest::CFixedServiceHosts hosts(c.entry, L"127.0.0.1");
        TestMember member(L"scheme");
        CGlobalSetting s;
        ASSERT_TRUE(s.Startup(member.Id()));
        EXPECT_EQ(std::wstring(c.origin) + L"/cate.php", s.sCateUrl.GetString());
        EXPECT_EQ(std::wstring(c.origin) + L"/lang_app.php", s.sLangUrl.GetString());
    }
}

TEST_F(GlobalSettingTest, EmptyUserIdChangesNothing)
{
    CGlobalSetting s;
    const auto before = Describe(s);
    EXPECT_FALSE(s.Startup(L""));
    EXPECT_FALSE(s.Startup(nullptr));
    EXPECT_EQ(Differences(before, Describe(s)), L"");
    EXPECT_FALSE(s.IsStarted());
}

// Every persisted field away from its default.
void FillEveryField(CGlobalSetting& s)
{
    CZCSCastInfoSetting& c = s.CastInfo;
    c.sCastName = L"오늘의 방송, \"quoted\"";
    c.sCastCategory = L"게임";
    c.nCastCategoryID = 17;
    c.sCastLang = L"한국어";
    c.sCastLangID = L"KR";
    c.sCastComment = L"줄 하나\r\n줄 둘";
    c.nCastStyle = 7;
    c.sCastPwd = L"비밀 pass";
    c.nCastLimitView = 300;
    c.nVideoSizeW = 640;
    c.nVideoSizeH = 480;
    c.nVideoFrameRate = 30000;
    c.nVideoFrameScale = 1001;
    c.nVideoCodec = kFourCC_H264;
    c.nVideoBps = 800000;
    c.bActiveDeinterlace = 1;
    c.nAudioChannels = 1;
    c.nAudioSRate = 44100;
    c.nAudioQual = 6;
    c.bUsePIP = 1;
    c.nPIPMain = 1;
    c.nPIPSubWidthRate = 30;
    c.nPIPSubHeightRate = 25;
    c.nPIPSubXPosRate = 60;
    c.nPIPSubYPosRate = 70;
    c.nPreset = -1;
    c.nPIPSubPos = 3;
    c.nPIPMargin = 2;
    c.bCaptureShowMouse = 1;
    c.bCaptureKeepRatio = 0;

    s.sOgmFile_Path = L"C:\\녹화\\";
    s.ActivePlugIn.AddAudio(kGuidA);
    s.ActivePlugIn.AddVideo(kGuidB);
    s.ActivePlugIn.AddVideo(kGuidA);
    s.TotalPlugIn.AddAudio(kGuidB);
    s.TotalPlugIn.AddAudio(GUID_NULL);

    CZCSMsgOptionSetting& m = s.MsgOption;
    wcscpy_s(m.faceName, ARRAYSIZE(m.faceName), L"맑은 고딕");
    m.charset = 129;
    m.size = 40;
    m.weight = 400;
    m.italic = 1;
    m.blur = 3;
    m.bodyColor = 0x00123456;
    m.outlineColor = 0x00ABCDEF;
    m.shadowColor = 0x00010203;
    m.bodyAlpha = 10;
    m.outlineAlpha = 20;
    m.shadowAlpha = 255;
    m.outlineWidth = 2.25;
    m.shadowDepth = -0.125;
    m.sMsg = L"안녕하세요";
    m.nPosX = 100;
    m.nPosY = 100;
    m.nMarginX = 7;
    m.nMarginY = 9;
    m.nSpaceChar = 2;

    SLogoOption& l = s.LogoOption;
    l.sLogoImgPath = L"C:\\로고.png";
    l.bUseAlphaImg = 1;
    l.sAlphaImgPath = L"C:\\알파.png";
    l.bUseAlpha = 1;
    l.nAlphaDegree = 80;
    l.bFade = 1;
    l.nCx = 10;
    l.nCy = 100;
    l.nMx = 12;
    l.nMy = 14;

    s.SrcList.RemoveAll();
    auto* device = new CZevCastDevice;
    device->sTitle = L"캠";
    device->sSubtitlePath = L"C:\\s.smi";
    device->nFileWrite = 1;
    device->sDisplayName[0] = L"@device:pnp:\\\\?\\usb#cam";
    device->sFriendlyName[0] = L"USB 카메라";
    device->sDisplayName[1] = L"@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave:{x}";
    device->sFriendlyName[1] = L"마이크";
    auto* file = new CZevCastFile;
    file->sTitle = L"영화";
    file->sSubtitlePath = L"C:\\영화.smi";
    file->nFileWrite = 0;
    file->nMediaKind = 3;
    file->sPath = L"C:\\영화.avi";
    file->rtStart = 0x123456789ALL;
    file->rtStop = 0x7FFFFFFFFFFFFFF0LL;
    file->bActiveAudio = 0;
    auto* live = new CZevCastLive;
    live->sTitle = L"중계";
    live->nFileWrite = 1;
    live->nMediaKind = 1027;
    live->sPath = L"http://127.0.0.1/live";
    live->rtStart = 5;
    live->rtStop = 6;
    live->bActiveAudio = 0;
    live->bUseInputAudio = 1;
    live->sInputAudioDisplayName = L"in-d";
    live->sInputAudioFriendlyName = L"입력";
    live->bUseOutputAudio = 0;
    live->sOutputAudioDisplayName = L"out-d";
    live->sOutputAudioFriendlyName = L"출력";
    for (CZevCastSource* source : std::initializer_list<CZevCastSource*>{device, file, live}) {
        auto* entry = new CSourceInfo;
        entry->pSource = source;
        s.SrcList.Add(entry);
    }

    s.sLangIniFileName = L"korean.ini";
    s.bSettingShow = 0;
    s.nAudioOutVolume = 77;
}

TEST_F(GlobalSettingTest, EverySavedFieldComesBackAfterAFreshStart)
{
    TestMember member(L"round");
    std::map<std::wstring, std::wstring> saved;
    {
        CGlobalSetting s;
        ASSERT_TRUE(s.Startup(member.Id()));
        FillEveryField(s);
        // Not persisted: a fresh start must not bring them back.
        s.sSessionHost = L"other";
        s.nSessionPort = 1;
        s.sCateUrl = L"http://127.0.0.1/x";
        s.nThumbInterval = 5;
        s.SrcList[1]->sName = L"from the description";
        s.SrcList[1]->nVideoWidth = 320;
        s.SaveAll();
        saved = Describe(s);
    }
    CGlobalSetting fresh;
    ASSERT_TRUE(fresh.Startup(member.Id()));
    const auto loaded = Describe(fresh);

    // The deliberate asymmetries: what the load overrules or never stores.
    auto expected = saved;
    const struct {
        const wchar_t* field;
        std::wstring value;
    } asymmetries[] = {
        {L"Src1.activeAudio", L"1"},                        // active audio always 1
        {L"Src2.activeAudio", L"1"},
        {L"Src2.out", L"1|out-d|출력"},                     // the live output device always in use
        {L"Src1.entry", L"|-1|-1"},                         // names and numbers come from descriptions only
        {L"sSessionHost", L"127.0.0.1"},                    // endpoints are fixed defaults after a load
        {L"nSessionPort", L"22300"},
        {L"sCateUrl", L"http://127.0.0.1/cate.php"},
        {L"nThumbInterval", L"300000"},
    };
    for (const auto& a : asymmetries)
        expected[a.field] = a.value;
    EXPECT_EQ(Differences(expected, loaded), L"");
}

TEST_F(GlobalSettingTest, ValidateReplacesOnlyOutOfRangeValues)
{
    struct Case {
        const char* what;
        void (*set)(CZCSCastInfo&);
        std::map<std::wstring, std::wstring> changed; // against the defaults
    };
    const Case cases[] = {
        {"below one frame per second", [](CZCSCastInfo& c) { c.nVideoFrameRate = 1; }, {}},
        {"NTSC rate kept",
         [](CZCSCastInfo& c) {
             c.nVideoFrameRate = 30000;
             c.nVideoFrameScale = 1001;
         },
         {{L"nVideoFrameRate", L"30000"}, {L"nVideoFrameScale", L"1001"}}},
        {"negative audio quality", [](CZCSCastInfo& c) { c.nAudioQual = -3; }, {}},
        {"quality above the table kept", [](CZCSCastInfo& c) { c.nAudioQual = 9; }, {{L"nAudioQual", L"9"}}},
        {"zero sizes and rates",
         [](CZCSCastInfo& c) {
             c.nVideoSizeW = c.nVideoSizeH = c.nVideoFrameRate = c.nVideoFrameScale = 0;
             c.nVideoBps = c.nAudioChannels = c.nAudioSRate = 0;
         },
         {}},
        {"negative sizes and rates",
         [](CZCSCastInfo& c) {
             c.nVideoSizeW = c.nVideoSizeH = c.nVideoFrameRate = c.nVideoFrameScale = -1;
             c.nVideoBps = c.nAudioChannels = c.nAudioSRate = -5;
         },
         {}},
        {"other values are not checked",
         [](CZCSCastInfo& c) {
             c.nCastLimitView = -1;
             c.nPIPSubWidthRate = 500;
         },
         {{L"nCastLimitView", L"-1"}, {L"nPIPSubWidthRate", L"500"}}},
    };
    CGlobalSetting reference;
    reference.CastInfo.SetDefault();
    for (const Case& c : cases) {
        CGlobalSetting s;
        s.CastInfo.SetDefault();
        c.set(s.CastInfo);
        s.ValidateCastInfo();
        auto expected = Describe(reference);
        for (const auto& [name, value] : c.changed)
            expected[name] = value;
        EXPECT_EQ(Differences(expected, Describe(s)), L"") << c.what;
    }
}

TEST(SettingRecordTest, PlugInListsCopyDeeply)
{
    CZCSPlugInOptionSetting original;
    original.AddAudio(kGuidA);
    original.AddVideo(kGuidB);
    CZCSPlugInOptionSetting copy(original);
    CZCSPlugInOptionSetting assigned;
    assigned.AddVideo(kGuidA);
    assigned = original;
    assigned = assigned;
    original.RemoveAll();
    for (const CZCSPlugInOption* option : {static_cast<CZCSPlugInOption*>(&copy), static_cast<CZCSPlugInOption*>(&assigned)}) {
        ASSERT_EQ(option->arAudio.GetSize(), 1);
        ASSERT_EQ(option->arVideo.GetSize(), 1);
        EXPECT_EQ(*option->arAudio[0], kGuidA);
        EXPECT_EQ(*option->arVideo[0], kGuidB);
    }
    EXPECT_NE(copy.arAudio[0], assigned.arAudio[0]);
}

} // namespace
