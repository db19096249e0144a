// The encoding settings: defaults, the copy rules the studio relies on (some writer fields are
// never copied), hostile sizes, rates and bit rates brought within the formats, the block list's
// merge and stored form, and the subtitle style made from them.
#include <gtest/gtest.h>

#include "ZevCastSetting.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

// A GUID that is not in the default list, used to test merges and storage.
const GUID kExtra = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// Walks the list head to tail, so the order in the returned vector matches the stored order.
std::vector<GUID> Items(const CBlockFilterList& list)
{
    std::vector<GUID> items;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        items.push_back(list.GetNext(pos));
    return items;
}

TEST(ZevCastSettingTest, DefaultsAreTheStudios)
{
    const CZevCastSetting s;
    const ZOgmWriterConfig& c = s.writerConfig;
    const LONG config[] = {c.videoFourcc, c.videoRateMode, c.videoBitRate, c.videoQuality, c.keyFrameInterval,
                           c.audioEncoding, c.reserved, c.audioBitRate, c.vorbisQuality, c.h264Engine};
    // Compared field by field with the index in the failure message.
    const LONG expectedConfig[] = {0x44495658, 0, 500, 90, 3, 0x674F, 1, 0, 0, 0};
    for (size_t i = 0; i < std::size(config); ++i)
        EXPECT_EQ(config[i], expectedConfig[i]) << "writer field " << i;

    struct Case {
        const char* name;
        int value;
        int expected;
    };
    const Case cases[] = {
        {"nWidth", s.nWidth, 400}, {"nHeight", s.nHeight, 300}, {"bKeepAspect", s.bKeepAspect, 1},
        {"nAspectMode", s.nAspectMode, 2}, {"nFrameRate", s.nFrameRate, 25000}, {"nFrameScale", s.nFrameScale, 1000},
        {"nVideoValue1", s.nVideoValue1, 50}, {"nVideoValue2", s.nVideoValue2, 50},
        {"nVideoValue3", s.nVideoValue3, 50}, {"nVideoValue4", s.nVideoValue4, 50},
        {"bVideoOption1", s.bVideoOption1, 0}, {"bVideoOption1High", s.bVideoOption1High, 0},
        {"bVideoOption2", s.bVideoOption2, 0}, {"bVideoOption2High", s.bVideoOption2High, 0},
        {"bVideoOption3", s.bVideoOption3, 0}, {"bVideoOption3High", s.bVideoOption3High, 0},
        {"nVideoOption4", s.nVideoOption4, 0}, {"bVideoOption5", s.bVideoOption5, 0}, {"bUseTV", s.bUseTV, 0},
        {"nTVInput", s.nTVInput, 0}, {"nTVChannel", s.nTVChannel, 0}, {"nTVInputSignal", s.nTVInputSignal, 0},
        {"nTVCountryCode", s.nTVCountryCode, 0}, {"nTVFormat", s.nTVFormat, 0}, {"nTVTuner", s.nTVTuner, 0},
        {"nTVMode", s.nTVMode, 0}, {"nAudioSampleRate", s.nAudioSampleRate, 0},
        {"nAudioChannels", s.nAudioChannels, 2}, {"nAudioValue1", s.nAudioValue1, 1},
        {"nAudioValue2", s.nAudioValue2, 100}, {"bSubtitleFlag", s.bSubtitleFlag, 1},
        {"nSubFontDivisor", s.nSubFontDivisor, 40}, {"bSubFontBold", s.bSubFontBold, 1}, {"nSubBlur", s.nSubBlur, 1},
        {"crSubBody", static_cast<int>(s.crSubBody), 0xFFFFFF}, {"crSubOutline", static_cast<int>(s.crSubOutline), 0},
        {"crSubShadow", static_cast<int>(s.crSubShadow), 0}, {"nSubBodyAlpha", s.nSubBodyAlpha, 0},
        {"nSubOutlineAlpha", s.nSubOutlineAlpha, 0}, {"nSubShadowAlpha", s.nSubShadowAlpha, 160},
        {"nSubOutlineWidth", s.nSubOutlineWidth, 15}, {"nSubShadowDepth", s.nSubShadowDepth, 0},
        {"nSubValue1", s.nSubValue1, 50}, {"nSubValue2", s.nSubValue2, 90}, {"nSubValue3", s.nSubValue3, 2},
        {"nSubValue4", s.nSubValue4, 2}, {"nSubValue5", s.nSubValue5, 0}, {"nSubValue6", s.nSubValue6, 0},
        {"bSubNoLanguage", s.bSubNoLanguage, 0}, {"nSubLCID", s.nSubLCID, 0}, {"nSubCodePage", s.nSubCodePage, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;

    // The dialog aliases are no face a renderer can load.
    EXPECT_EQ(s.sSubFontFace, GetDefaultSubtitleFace());
    EXPECT_NE(s.sSubFontFace, CString(L"MS Shell Dlg"));
    EXPECT_NE(s.sSubFontFace, CString(L"System"));
    EXPECT_FALSE(s.sSubFontFace.IsEmpty());

    // A default setting starts with five blocked classes in a fixed order.
    const std::vector<GUID> blocked = Items(s.blockList);
    ASSERT_EQ(blocked.size(), 5u);
    const GUID first = {0x9852a670, 0xf845, 0x491b, {0x9b, 0xe6, 0xeb, 0xd8, 0x41, 0xb8, 0xa6, 0x13}};
    const GUID last = {0x44239a46, 0xa152, 0x4382, {0x83, 0xd2, 0x2e, 0x31, 0x8d, 0x7c, 0xf7, 0x39}};
    EXPECT_TRUE(IsEqualGUID(blocked.front(), first));
    EXPECT_TRUE(IsEqualGUID(blocked.back(), last));
    EXPECT_TRUE(s.blockList.Contains(last));
    EXPECT_FALSE(s.blockList.Contains(kExtra));
}

TEST(ZevCastSettingTest, CopiesLeaveRateModeQualityAudioEncodingAndEngineAlone)
{
    CZevCastSetting source;
    source.writerConfig.videoFourcc = 0x34363248; // H264
    source.writerConfig.videoRateMode = 2;
    source.writerConfig.videoBitRate = 1500;
    source.writerConfig.videoQuality = 40;
    source.writerConfig.audioEncoding = 0;
    source.writerConfig.vorbisQuality = 5;
    source.writerConfig.h264Engine = 1;
    source.nWidth = 640;
    source.nSubCodePage = 949;
    source.sSubFontFace = L"Gulim";

    // The copy constructor carries the fourcc, video bit rate, Vorbis quality, size and subtitle
    // fields. It leaves rate mode, quality, audio encoding and engine at their defaults.
    const CZevCastSetting copy(source);
    EXPECT_EQ(copy.writerConfig.videoFourcc, 0x34363248);
    EXPECT_EQ(copy.writerConfig.videoBitRate, 1500);
    EXPECT_EQ(copy.writerConfig.vorbisQuality, 5);
    EXPECT_EQ(copy.writerConfig.videoRateMode, 0);
    EXPECT_EQ(copy.writerConfig.videoQuality, 90);
    EXPECT_EQ(copy.writerConfig.audioEncoding, 0x674F);
    EXPECT_EQ(copy.writerConfig.h264Engine, 0);
    EXPECT_EQ(copy.nWidth, 640);
    EXPECT_EQ(copy.nSubCodePage, 949);
    EXPECT_EQ(copy.sSubFontFace, CString(L"Gulim"));
    EXPECT_EQ(copy.blockList.GetCount(), 5);

    // Copy also leaves videoQuality alone: the target keeps its own 70 while the bit rate is
    // taken. Copy returns 1, or 0 for a null source.
    CZevCastSetting target;
    target.writerConfig.videoQuality = 70;
    EXPECT_EQ(target.Copy(&source), 1);
    EXPECT_EQ(target.writerConfig.videoQuality, 70);
    EXPECT_EQ(target.writerConfig.videoBitRate, 1500);
    EXPECT_EQ(target.Copy(nullptr), 0);
}

TEST(ZevCastSettingTest, HostileSizesRatesAndBitRatesAreBroughtWithinTheFormats)
{
    struct Case {
        const char* name;
        int width, height, rate, scale;
        LONG videoKbps, audioKbps;
        int wantWidth, wantHeight, wantRate, wantScale;
        LONG wantVideoKbps, wantAudioKbps;
    };
    // Sizes are kept within 0..4096, and negative sizes become 0. The rate nFrameRate/nFrameScale
    // is kept within 1..60 fps: 1000000/1000 = 1000 fps becomes 60000/1000, and 1/1000 becomes
    // 1000/1000. A negative rate becomes 0, and scale 0 gives rate 0 with scale 1000. A negative
    // video bit rate becomes 1 and a negative audio one 0. Huge values stop at the class maxima.
    const Case cases[] = {
        {"ordinary values stay", 1280, 720, 25000, 1000, 1024, 128, 1280, 720, 25000, 1000, 1024, 128},
        {"0 keeps its meaning", 0, 0, 0, 1000, 500, 0, 0, 0, 0, 1000, 500, 0},
        {"30000 x 30000 cut", 30000, 30000, 30000, 1001, 1024, 0, 4096, 4096, 30000, 1001, 1024, 0},
        {"negative sizes become none", -1, INT_MIN, 25000, 1000, 1024, 0, 0, 0, 25000, 1000, 1024, 0},
        {"1000 fps is 60", 1000, 1, 1000000, 1000, 1024, 0, 1000, 1, 60000, 1000, 1024, 0},
        {"INT_MAX fps over scale 1", 320, 240, INT_MAX, 1, 1024, 0, 320, 240, 60, 1, 1024, 0},
        {"below one frame a second is one", 320, 240, 1, 1000, 1024, 0, 320, 240, 1000, 1000, 1024, 0},
        {"a negative rate is the device's own", 320, 240, -25, 1, 1024, 0, 320, 240, 0, 1, 1024, 0},
        {"no scale is the device's own rate", 320, 240, 25, 0, 1024, 0, 320, 240, 0, 1000, 1024, 0},
        {"bit rates of no size or a sign", 320, 240, 25, 1, -5, -1, 320, 240, 25, 1, 1, 0},
        {"bit rates beyond any encoder", 320, 240, 25, 1, INT_MAX, INT_MAX, 320, 240, 25, 1,
         CZevCastSetting::kMaxVideoKbps, CZevCastSetting::kMaxAudioKbps},
    };
    for (const Case& c : cases) {
        // Labels every failing expectation in the loop with the case name.
        SCOPED_TRACE(c.name);
        CZevCastSetting s;
        s.nWidth = c.width;
        s.nHeight = c.height;
        s.nFrameRate = c.rate;
        s.nFrameScale = c.scale;
        s.writerConfig.videoBitRate = c.videoKbps;
        s.writerConfig.audioBitRate = c.audioKbps;
        // The field being cut can be checked here directly.
        s.ClampVideoFormat();
        EXPECT_EQ(c.wantWidth, s.nWidth);
        EXPECT_EQ(c.wantHeight, s.nHeight);
        EXPECT_EQ(c.wantRate, s.nFrameRate);
        EXPECT_EQ(c.wantScale, s.nFrameScale);
        EXPECT_EQ(c.wantVideoKbps, s.writerConfig.videoBitRate);
        EXPECT_EQ(c.wantAudioKbps, s.writerConfig.audioBitRate);
    }
}

TEST(ZevCastSettingTest, BlockListsMergeAndNeverShrink)
{
    CZevCastSetting target;
    CZevCastSetting other;
    other.blockList.AddTail(kExtra);
    // Merging the same list twice still gives 6 items, 5 defaults plus kExtra, so entries already
    // present are not added again. New ones go at the tail.
    for (int round = 0; round < 2; ++round) {
        target.Copy(&other);
        const std::vector<GUID> items = Items(target.blockList);
        ASSERT_EQ(items.size(), 6u) << "round " << round;
        EXPECT_TRUE(IsEqualGUID(items.back(), kExtra));
    }
    // A shorter list removes nothing.
    CZevCastSetting plain;
    // A source with an empty block list removes nothing from the target: Copy only ever adds.
    plain.blockList.RemoveAll();
    target.Copy(&plain);
    EXPECT_EQ(target.blockList.GetCount(), 6);
}

TEST(ZevCastSettingTest, BlockListStoredFormRoundTripsAndRefusesHostileCounts)
{
    CBlockFilterList list;
    list.AddTail(kExtra);
    CByteArray bytes;
    // The stored form is a 2-byte little-endian count and then 16 bytes for each GUID: 5 defaults
    // plus kExtra gives 6, so 2 + 96 bytes.
    list.Save(bytes);
    ASSERT_EQ(bytes.GetSize(), 2 + 6 * 16);
    EXPECT_EQ(bytes[0], 6);
    EXPECT_EQ(bytes[1], 0);

    // Passing false builds an empty list with no defaults, so a load is not mixed with the
    // defaults.
    CBlockFilterList loaded(false);
    size_t used = 0;
    // Load reports how many bytes it used, and here that is the whole buffer.
    ASSERT_TRUE(loaded.Load(bytes.GetData(), bytes.GetSize(), &used));
    EXPECT_EQ(used, static_cast<size_t>(bytes.GetSize()));
    const std::vector<GUID> a = Items(list), b = Items(loaded);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(GUID)), 0);

    struct Hostile {
        const char* what;
        std::vector<BYTE> data;
    };
    // claimsThree promises 3 items but carries one. escapedHuge uses the 0xFFFF escape followed by
    // a DWORD of 0x0FFFFFFF items with only 16 bytes behind it.
    std::vector<BYTE> oneGuid(16, 0xAB);
    std::vector<BYTE> claimsThree = {3, 0};
    claimsThree.insert(claimsThree.end(), oneGuid.begin(), oneGuid.end());
    std::vector<BYTE> escapedHuge = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    escapedHuge.insert(escapedHuge.end(), oneGuid.begin(), oneGuid.end());
    const Hostile cases[] = {
        {"empty", {}},
        {"half a count", {1}},
        {"more items than bytes", claimsThree},
        {"escape without its DWORD", {0xFF, 0xFF, 1, 0}},
        {"escaped count far past the bytes", escapedHuge},
    };
    // Every hostile input must fail and leave the target list empty, not partly filled.
    for (const Hostile& c : cases) {
        CBlockFilterList target(false);
        EXPECT_FALSE(target.Load(c.data.data(), c.data.size())) << c.what;
        EXPECT_EQ(target.GetCount(), 0) << c.what;
    }
}

// 0xFFFF itself is the escape value, so that many items need the long form: FF FF, then a 4-byte
// little-endian count (FF FF 00 00), then the GUIDs.
TEST(ZevCastSettingTest, LongBlockListsUseTheEscapedCount)
{
    CBlockFilterList list(false);
    for (int i = 0; i < 0xFFFF; ++i)
        list.AddTail(GUID{static_cast<unsigned long>(i), 0, 0, {}});
    CByteArray bytes;
    list.Save(bytes);
    ASSERT_EQ(bytes.GetSize(), 2 + 4 + 0xFFFF * 16);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[4], 0);
    CBlockFilterList loaded(false);
    ASSERT_TRUE(loaded.Load(bytes.GetData(), bytes.GetSize()));
    EXPECT_EQ(loaded.GetCount(), 0xFFFF);
    // The items go in order, so the last Data1 is 0xFFFE, one below the count.
    EXPECT_EQ(loaded.GetTail().Data1, 0xFFFEu);
}

TEST(ZevCastSettingTest, SubtitleStyleFollowsTheSettingAndThePictureWidth)
{
    CZevCastSetting s;
    s.sSubFontFace = L"Tahoma";
    s.nSubShadowAlpha = 0x1A0; // only the low byte counts
    s.nSubShadowDepth = 7;
    s.crSubOutline = 0x00102030;
    // The size is width * 2 / nSubFontDivisor: 640 * 2 / 40 = 32. Outline width and shadow depth
    // are stored in tenths: 15 becomes 1.5, and 7 becomes 0.7.
    SFontStyle style = BuildSubtitleStyle(s, 640);
    EXPECT_STREQ(style.faceName, L"Tahoma");
    EXPECT_EQ(style.size, 32);
    EXPECT_EQ(style.weight, 700);
    EXPECT_EQ(style.blur, 1);
    EXPECT_EQ(style.bodyColor, 0x00FFFFFFu);
    EXPECT_EQ(style.outlineColor, 0x00102030u);
    // 0x1A0 is cut to its low byte, 0xA0.
    EXPECT_EQ(style.shadowAlpha, 0xA0);
    EXPECT_DOUBLE_EQ(style.outlineWidth, 1.5);
    EXPECT_DOUBLE_EQ(style.shadowDepth, 0.7);
    EXPECT_EQ(style.charset, SFontStyle().charset);
    EXPECT_EQ(style.italic, 0);

    s.bSubFontBold = 0;
    // A divisor of 0 gives size 0. Clearing bold gives weight 400.
    s.nSubFontDivisor = 0;
    style = BuildSubtitleStyle(s, 640);
    EXPECT_EQ(style.size, 0);
    EXPECT_EQ(style.weight, 400);
    s.nSubFontDivisor = 3;
    // 100 * 2 / 3 = 66.67, which becomes 66.
    EXPECT_EQ(BuildSubtitleStyle(s, 100).size, 66); // truncated
}

} // namespace
