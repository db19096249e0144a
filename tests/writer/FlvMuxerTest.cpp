/*
 * Runs ZFlvMuxer with a fixed clock to write FLV and SWF files into a temporary folder, then reads
 * them back and checks header bytes, tag layout and metadata values. The fixture adds a 320×240
 * FLV1 video track and/or an MP3 track. It writes slices of a shared 500-byte buffer, with times
 * in milliseconds scaled to 100-ns units. ReadBack walks the tags, parses the first tag's AMF
 * metadata and checks the zero padding after it. The keyframe tests call static helpers without a
 * file; SwfMuxerTest reuses the fixture with a SWF walker.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>

#include <string>
#include <vector>

#include "AviTestUtil.h"
#include "FlvTestUtil.h"
#include "TempFolder.h"
#include "TestOutputFiles.h"
#include "ZFlvMuxer.h"

namespace {

// Samples sent to any other id, such as 7, get no tag.
const int kVideo = 0, kAudio = 1;  // the stream ids of the tests
// 10000 units of 100 ns make a millisecond, so ms * kMs is a REFERENCE_TIME.
const REFERENCE_TIME kMs = 10000;

// Fixed time and zone, so metadatadate and its zone can be compared exactly.
class FixedClock : public ZFlvClock {
public:
    double NowMs() override { return 1262304000000.0; }  // 2010-01-01 00:00 UTC
    int TimeZoneMinutes() override { return 540; }
};

BITMAPINFOHEADER Flv1Header(LONG width, LONG height)
{
    BITMAPINFOHEADER bih = XvidHeader(width, height);
    bih.biCompression = Fcc("FLV1");
    return bih;
}

// wBitsPerSample is set to 16, which the metadata test reads back as audiosamplesize.
MPEGLAYER3WAVEFORMAT Mp3(DWORD rate, WORD channels)
{
    MPEGLAYER3WAVEFORMAT mp3 = Mp3Format(rate, channels, 128);
    mp3.wfx.wBitsPerSample = 16;
    return mp3;
}

class FlvMuxerTest : public ::testing::Test {
protected:
    zctest::TempFolder m_folder{L"flvmux"};
    std::wstring m_path = m_folder.Path(L"out.flv");
    FixedClock m_clock;
    std::vector<BYTE> m_file;
    std::vector<FlvTag> m_tags;
    FlvMetadata m_md;
    const std::vector<BYTE> m_data = std::vector<BYTE>(500, 0x5A);

    // A rate of 0 adds no audio track. A failing ASSERT ends only this helper, not the calling
    // test. The video rate of 25000 over 1000 is read back as framerate 25.
    void AddTracks(ZFlvMuxer& mux, bool video, DWORD rate, WORD channels = 2)
    {
        const BITMAPINFOHEADER bih = Flv1Header(320, 240);
        const MPEGLAYER3WAVEFORMAT mp3 = Mp3(rate, channels);
        if (video) {
            ASSERT_EQ(S_OK, mux.AddTrack(ZFLV_VIDEO, kVideo, &bih, 25000, 1000));
        }
        if (rate) {
            ASSERT_EQ(S_OK, mux.AddTrack(ZFLV_AUDIO, kAudio, &mp3, 0, 1));
        }
    }
    // length defaults to 100 and must not exceed the 500 bytes of m_data.
    HRESULT Sample(ZFlvMuxer& mux, int stream, LONGLONG ms, BOOL key = FALSE, LONG length = 100)
    {
        return mux.WriteSample(m_data.data(), length, stream, ms * kMs, key);
    }
    // Reads the file back: every tag sound, the metadata whole, zeros from its end to the tag's.
    void ReadBack()
    {
        // The first tag must have type 18. Its AMF body starts after the 11-byte tag header, and
        // every byte from the parsed end up to offset + 11 + size must be zero.
        m_file = ReadWholeFile(m_path);
        m_tags.clear();
        ASSERT_TRUE(WalkFlv(m_file, m_tags));
        ASSERT_FALSE(m_tags.empty());
        ASSERT_EQ(18, m_tags[0].type);
        m_md = AmfReader(m_file, m_tags[0].offset + 11).Metadata();
        ASSERT_TRUE(m_md.ok);
        const size_t tagEnd = m_tags[0].offset + 11 + m_tags[0].size;
        ASSERT_LE(m_md.end, tagEnd);
        for (size_t i = m_md.end; i < tagEnd; i++)
            ASSERT_EQ(0, m_file[i]) << "at " << i;
    }
};

// videosize 500 is 300 + 200 bytes, and audiosize 835 is 417 + 418. Duration 0.04 is the last
// video time. The two refused samples add no tag, leaving metadata plus four tags. Only the video
// key frame at 0 appears in filepositions.
TEST_F(FlvMuxerTest, HeaderAndMetadataOfVideoWithAudio)
{
    ZFlvMuxer mux(nullptr, &m_clock);
    AddTracks(mux, true, 44100);
    ASSERT_EQ(S_OK, mux.Open(m_path.c_str()));
    ASSERT_EQ(S_OK, Sample(mux, kVideo, 0, TRUE, 300));
    ASSERT_EQ(S_OK, Sample(mux, kAudio, 0, TRUE, 417));
    ASSERT_EQ(S_OK, Sample(mux, kAudio, 26, TRUE, 418));
    ASSERT_EQ(S_OK, Sample(mux, kVideo, 40, FALSE, 200));
    ASSERT_EQ(S_FALSE, Sample(mux, 7, 50));                // no such stream
    ASSERT_EQ(S_FALSE, Sample(mux, kVideo, 50, FALSE, 0)); // empty
    ASSERT_EQ(S_OK, mux.Finish());
    ReadBack();

    const BYTE head[] = {0x46, 0x4C, 0x56, 0x01, 0x05, 0, 0, 0, 0x09, 0, 0, 0, 0, 0x12};
    ASSERT_EQ(0, memcmp(m_file.data(), head, sizeof(head)));
    EXPECT_EQ(28u, m_md.count);
    EXPECT_EQ(0u, m_tags[0].time);
    auto& v = m_md.values;
    EXPECT_EQ(1, v["hasAudio"]);
    EXPECT_EQ(1, v["hasVideo"]);
    EXPECT_EQ(1, v["hasmetadata"]);
    EXPECT_EQ(1262304000000.0, v["metadatadate"]);
    EXPECT_EQ(540, v["metadatadate.zone"]);
    EXPECT_EQ(m_file.size(), v["filesize"]);
    EXPECT_EQ(11 + m_tags[0].size, v["datasize"]);  // the metadata tag's own size, as it stays
    EXPECT_DOUBLE_EQ(0.04, v["duration"]);
    EXPECT_DOUBLE_EQ(0.04, v["lasttimestamp"]);
    EXPECT_EQ(500, v["videosize"]);
    EXPECT_EQ(835, v["audiosize"]);
    EXPECT_EQ(320, v["width"]);
    EXPECT_EQ(240, v["height"]);
    EXPECT_EQ(25, v["framerate"]);
    EXPECT_EQ(25, v["videodatarate"]);
    EXPECT_DOUBLE_EQ(705.6, v["audiodatarate"]);
    EXPECT_EQ(44100, v["audiosamplerate"]);
    EXPECT_EQ(16, v["audiosamplesize"]);
    EXPECT_EQ(1, v["stereo"]);
    EXPECT_EQ(2, v["videocodecid"]);
    EXPECT_EQ(2, v["audiocodecid"]);
    ASSERT_EQ(5u, m_tags.size());
    EXPECT_EQ(std::vector<double>{(double)m_tags[1].offset}, m_md.filepositions);
    EXPECT_EQ(std::vector<double>{0.0}, m_md.times);
}

// One 100-byte audio sample per case; tag size 101 is those bytes plus the one flags byte read at
// offset + 11. Audio-only metadata has 16 entries and no canSeekToEnd.
TEST_F(FlvMuxerTest, AudioFlagsByRateAndChannels)
{
    const struct {
        DWORD rate;
        WORD channels;
        BYTE flags;
    } cases[] = {{22050, 1, 0x2A}, {44100, 2, 0x2F}, {48000, 2, 0x2F}, {11025, 2, 0x27}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        ZFlvMuxer mux(nullptr, &m_clock);
        AddTracks(mux, false, c.rate, c.channels);
        ASSERT_EQ(S_OK, mux.Open(m_path.c_str()));
        ASSERT_EQ(S_OK, Sample(mux, kAudio, 0));
        ASSERT_EQ(S_OK, mux.Finish());
        ReadBack();
        EXPECT_EQ(0x04, m_file[4]);  // audio only
        EXPECT_EQ(16u, m_md.count);
        ASSERT_EQ(2u, m_tags.size());
        EXPECT_EQ(8, m_tags[1].type);
        EXPECT_EQ(101u, m_tags[1].size);
        EXPECT_EQ(c.flags, m_file[m_tags[1].offset + 11]);
        EXPECT_EQ(0u, m_md.values.count("canSeekToEnd"));
    }
}

// 0x01234567 ms is stored as 23 45 67, then 01 in the extension byte. The key frames at tags 1 and
// 3 are listed in filepositions, and the inter frame at tag 2 is not.
TEST_F(FlvMuxerTest, VideoTagsAndLongTimes)
{
    ZFlvMuxer mux(nullptr, &m_clock);
    AddTracks(mux, true, 0);
    ASSERT_EQ(S_OK, mux.Open(m_path.c_str()));
    const LONGLONG late = 0x01234567;  // past 2^24 ms: the upper byte carries the rest
    ASSERT_EQ(S_OK, Sample(mux, kVideo, 0, TRUE));
    ASSERT_EQ(S_OK, Sample(mux, kVideo, 40, FALSE));
    ASSERT_EQ(S_OK, Sample(mux, kVideo, late, TRUE));
    ASSERT_EQ(S_OK, mux.Finish());
    ReadBack();
    ASSERT_EQ(4u, m_tags.size());
    const BYTE firstData[] = {0x12, 0x22, 0x12};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(9, m_file[m_tags[i + 1].offset]);
        EXPECT_EQ(firstData[i], m_file[m_tags[i + 1].offset + 11]);
    }
    const size_t t = m_tags[3].offset + 4;
    EXPECT_EQ((std::vector<BYTE>{0x23, 0x45, 0x67, 0x01}), std::vector<BYTE>(m_file.begin() + t, m_file.begin() + t + 4));
    EXPECT_EQ((std::vector<double>{(double)m_tags[1].offset, (double)m_tags[3].offset}), m_md.filepositions);
    EXPECT_EQ((std::vector<double>{0, late * 0.001}), m_md.times);
    EXPECT_DOUBLE_EQ(late * 0.001, m_md.values["lastkeyframetimestamp"]);
}

// Each row is the expected length in seconds, the seconds between key frames, and the capacity
// KeyframeCapacity must report; the last row hits kMaxKeyframeCapacity.
TEST(FlvKeyframes, Capacity)
{
    const struct {
        LONG expected, keySeconds, capacity;
    } cases[] = {
        {0, 10, 50}, {3600, 0, 50}, {3600, -1, 50}, {-10, 10, 50}, {50, 10, 50}, {59, 10, 50}, {60, 10, 30},
        {3600, 10, 1800}, {0x7FFFFFFF, 1, ZFlvMuxer::kMaxKeyframeCapacity},
    };
    for (const auto& c : cases) {
        ZFlvMuxer mux;
        mux.SetKeyframeCapacity(c.expected, c.keySeconds);
        EXPECT_EQ(c.capacity, mux.KeyframeCapacity()) << c.expected << " s, every " << c.keySeconds << " s";
    }
    // Its reserve with the rest of the metadata stays within the tag's 24-bit size.
    EXPECT_LT((LONGLONG)ZFlvMuxer::kMaxKeyframeCapacity * ZFlvMuxer::kKeyframeEntryBytes + 1024, 0xFFFFFF);
}

// Thinning to 50 keeps n entries when n is below 50 and exactly 49 otherwise, even for n = 50,
// with times still increasing.
TEST(FlvKeyframes, ThinningKeepsOrderAndFewerThanCapacity)
{
    for (size_t n : {49, 50, 51, 120, 1000}) {
        std::vector<ZFlvMuxer::Keyframe> list;
        for (size_t i = 0; i < n; i++)
            list.push_back({(LONGLONG)i * 100, (LONGLONG)i});
        ZFlvMuxer::ThinKeyframes(list, 50);
        EXPECT_EQ(n < 50 ? n : 49, list.size()) << n;
        for (size_t i = 1; i < list.size(); i++)
            EXPECT_LT(list[i - 1].time, list[i].time);
    }
}

// 120 key frames, one a second, with capacity from (0, 10), which the Capacity table gives as 50.
// Each listed position must be a video tag whose 24-bit time at offset + 4 matches the listed
// seconds.
TEST_F(FlvMuxerTest, ManyKeyFramesAreThinnedIntoTheReserve)
{
    ZFlvMuxer mux(nullptr, &m_clock);
    AddTracks(mux, true, 0);
    mux.SetKeyframeCapacity(0, 10);
    ASSERT_EQ(S_OK, mux.Open(m_path.c_str()));
    for (int i = 0; i < 120; i++)
        ASSERT_EQ(S_OK, Sample(mux, kVideo, i * 1000, TRUE));
    ASSERT_EQ(S_OK, mux.Finish());
    ReadBack();
    ASSERT_LT(m_md.filepositions.size(), 50u);
    ASSERT_EQ(m_md.filepositions.size(), m_md.times.size());
    for (size_t i = 0; i < m_md.times.size(); i++) {
        const size_t at = (size_t)m_md.filepositions[i];
        ASSERT_EQ(9, m_file[at]);
        EXPECT_EQ(m_md.times[i], BigAt(m_file, at + 4, 3) * 0.001);
    }
}

// canSeekToEnd is 1 only when the last tag written is a video key frame; an audio or inter frame
// last gives 0.
TEST_F(FlvMuxerTest, CanSeekToEndOnlyWhenTheLastTagIsAKeyFrame)
{
    const struct {
        const char* what;
        int lastStream;
        BOOL lastKey;
        double expected;
    } cases[] = {
        {"key frame last", kVideo, TRUE, 1}, {"audio last", kAudio, TRUE, 0}, {"inter frame last", kVideo, FALSE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZFlvMuxer mux(nullptr, &m_clock);
        AddTracks(mux, true, 44100);
        ASSERT_EQ(S_OK, mux.Open(m_path.c_str()));
        ASSERT_EQ(S_OK, Sample(mux, kVideo, 0, TRUE));
        ASSERT_EQ(S_OK, Sample(mux, c.lastStream, 80, c.lastKey));
        ASSERT_EQ(S_OK, mux.Finish());
        ReadBack();
        EXPECT_EQ(c.expected, m_md.values["canSeekToEnd"]);
        EXPECT_EQ(1, m_md.values["haskeyframes"]);
    }
}

// Video stops at 1000 ms and audio at 1200, so duration comes from audio. Keys fall at 0, 400 and
// 800 ms, so the last key is 0.8.
TEST_F(FlvMuxerTest, DurationIsTheLongerStream)
{
    ZFlvMuxer mux(nullptr, &m_clock);
    AddTracks(mux, true, 44100);
    ASSERT_EQ(S_OK, mux.Open(m_path.c_str()));
    for (LONGLONG ms = 0; ms <= 1200; ms += 40) {
        if (ms <= 1000) {
            ASSERT_EQ(S_OK, Sample(mux, kVideo, ms, ms % 400 == 0));
        }
        ASSERT_EQ(S_OK, Sample(mux, kAudio, ms));
    }
    ASSERT_EQ(S_OK, mux.Finish());
    ReadBack();
    EXPECT_DOUBLE_EQ(1.2, m_md.values["duration"]);
    EXPECT_DOUBLE_EQ(1.2, m_md.values["lasttimestamp"]);
    EXPECT_DOUBLE_EQ(0.8, m_md.values["lastkeyframetimestamp"]);
    EXPECT_EQ(1, m_md.values["haskeyframes"]);
}

// Open into a missing folder fails with E_FAIL. Then, in both modes, 40 samples of 200 bytes
// overrun the 2000-byte disk. The loop stops at the first failure, and Finish also reports E_FAIL.
TEST_F(FlvMuxerTest, WriteFailuresAreReported)
{
    ZFlvMuxer lost;
    AddTracks(lost, true, 44100);
    EXPECT_EQ(E_FAIL, lost.Open(m_folder.Path(L"missing\\out.flv").c_str()));

    for (BOOL swf : {FALSE, TRUE}) {
        SCOPED_TRACE(swf ? "swf" : "flv");
        FullDiskOpener full(2000);  // the header and the metadata, then a few samples
        ZFlvMuxer mux(&full, &m_clock);
        mux.SetSwfMode(swf);
        AddTracks(mux, true, 44100);
        ASSERT_EQ(S_OK, mux.Open(m_path.c_str()));
        HRESULT hr = S_OK;
        for (int i = 0; i < 40 && SUCCEEDED(hr); i++)
            hr = Sample(mux, i % 2 ? kAudio : kVideo, i * 20, TRUE, 200);
        EXPECT_EQ(E_FAIL, hr);
        EXPECT_EQ(E_FAIL, mux.Finish());
    }
}

// ---- SWF

class SwfMuxerTest : public FlvMuxerTest {
protected:
    SwfMovie m_movie;
    std::vector<int> m_codes;

    // The walked movie must match the file size, and its frame count must equal the number of
    // code-1 tags counted as shows.
    void ReadMovie()
    {
        m_file = ReadWholeFile(m_path);
        m_movie = WalkSwf(m_file);
        ASSERT_TRUE(m_movie.ok);
        EXPECT_EQ(m_file.size(), m_movie.length);
        m_codes.clear();
        int shows = 0;
        for (const SwfTag& tag : m_movie.tags) {
            m_codes.push_back(tag.code);
            shows += tag.code == 1;
        }
        EXPECT_EQ(shows, m_movie.frames);
    }
    const BYTE* Body(const SwfTag& tag) const { return m_file.data() + tag.body; }
};

TEST_F(SwfMuxerTest, VideoWithStreamingSound)
{
    ZFlvMuxer mux(nullptr, &m_clock);
    mux.SetSwfMode(TRUE);
    AddTracks(mux, true, 44100);
    ASSERT_EQ(S_OK, mux.Open(m_path.c_str()));
    ASSERT_EQ(S_OK, Sample(mux, kAudio, 0, TRUE, 417));
    ASSERT_EQ(S_OK, Sample(mux, kVideo, 0, TRUE, 300));
    ASSERT_EQ(S_OK, Sample(mux, kAudio, 26, TRUE, 418));
    ASSERT_EQ(S_OK, Sample(mux, kAudio, 52, TRUE, 417));
    ASSERT_EQ(S_OK, Sample(mux, kVideo, 40, FALSE, 200));
    ASSERT_EQ(S_OK, Sample(mux, kAudio, 78, TRUE, 418));  // after the last picture
    ASSERT_EQ(S_OK, mux.Finish());
    ReadMovie();

    EXPECT_EQ(0, memcmp(m_file.data(), "FWS\x06", 4));
    // 6400 × 4800 is 320 × 240 at 20 units per pixel; the audio-only test's 4000 is 200 × 20.
    EXPECT_EQ(6400, m_movie.xmax);
    EXPECT_EQ(4800, m_movie.ymax);
    EXPECT_EQ(0x1900, m_movie.rate);  // bytes 00 19
    EXPECT_EQ((std::vector<int>{45, 60, 26, 61, 19, 1, 26, 61, 19, 1, 19, 1, 0}), m_codes);
    const std::vector<SwfTag>& t = m_movie.tags;
    EXPECT_EQ(0x0F, Body(t[0])[0]);
    EXPECT_EQ(0x2F, Body(t[0])[1]);
    // 1764 is 44100 / 25, the samples of one frame at 25 frames a second.
    EXPECT_EQ(1764u, LittleAt(m_file, t[0].body + 2, 2));
    // DefineVideoStream: character 0, 15000 frames, 320 × 240, flags 0, Sorenson H.263.
    EXPECT_EQ((std::vector<BYTE>{0, 0, 0x98, 0x3A, 0x40, 0x01, 0xF0, 0, 0, 2}),
              std::vector<BYTE>(Body(t[1]), Body(t[1]) + t[1].length));
    EXPECT_EQ(0x36, Body(t[2])[0]);
    EXPECT_EQ(0, memcmp(Body(t[2]) + t[2].length - 6, "video", 6));
    EXPECT_EQ((std::vector<BYTE>{0x11, 1, 0, 1, 0}), std::vector<BYTE>(Body(t[6]), Body(t[6]) + t[6].length));
    EXPECT_TRUE(t[3].longHeader);
    EXPECT_EQ(304u, t[3].length);
    // t[7] is the second video-frame tag, so its frame number is 1.
    EXPECT_EQ(1u, LittleAt(m_file, t[7].body + 2, 2));  // frame numbers count up
    // Each block carries what was buffered: 1152 samples per MPEG-1 frame; the tail is not lost.
    EXPECT_EQ(1152u, LittleAt(m_file, t[4].body, 2));
    // The block before the second frame holds the two MPEG frames written at 26 and 52 ms. t[10]
    // carries the frame written after the last picture: 4 bytes ahead of its 418 bytes.
    EXPECT_EQ(2304u, LittleAt(m_file, t[8].body, 2));
    EXPECT_EQ(1152u, LittleAt(m_file, t[10].body, 2));
    EXPECT_EQ(4u + 418, t[10].length);
}

TEST_F(SwfMuxerTest, AudioOnlyMovieRunsTenFramesASecond)
{
    ZFlvMuxer mux(nullptr, &m_clock);
    mux.SetSwfMode(TRUE);
    AddTracks(mux, false, 22050, 1);
    ASSERT_EQ(S_OK, mux.Open(m_path.c_str()));
    const int frames = 42;  // 576 samples each: 1.097 s, the last two after the tenth frame
    for (int i = 0; i < frames; i++)
        ASSERT_EQ(S_OK, Sample(mux, kAudio, i * 576 * 1000 / 22050, TRUE, 144));
    ASSERT_EQ(S_OK, mux.Finish());
    ReadMovie();
    EXPECT_EQ(4, m_movie.version);
    EXPECT_EQ(6400, m_movie.xmax);
    EXPECT_EQ(4000, m_movie.ymax);
    EXPECT_EQ(10 << 8, m_movie.rate);
    ASSERT_EQ(45, m_codes[0]);
    EXPECT_EQ(0x0A, Body(m_movie.tags[0])[0]);
    // 2205 is 22050 / 10, the samples of one frame at ten frames a second.
    EXPECT_EQ(2205u, LittleAt(m_file, m_movie.tags[0].body + 2, 2));
    // 10 frames for the first second, one more for the rest; every frame's sound before it.
    EXPECT_EQ(11, m_movie.frames);
    DWORD samples = 0;
    // After the head tag, codes alternate 19 then 1. The block sample counts must add up to 42 ×
    // 576 = 24192, so none is dropped.
    for (size_t i = 1; i + 1 < m_codes.size(); i += 2) {
        EXPECT_EQ(19, m_codes[i]);
        EXPECT_EQ(1, m_codes[i + 1]);
        samples += LittleAt(m_file, m_movie.tags[i].body, 2);
    }
    EXPECT_EQ(frames * 576u, samples);
}

TEST_F(SwfMuxerTest, SoundRatesWithoutASwfCodeAreRefused)
{
    // In SWF mode Open accepts only 11025 of these rates; Finish runs either way.
    for (DWORD rate : {48000, 32000, 11025}) {
        ZFlvMuxer mux(nullptr, &m_clock);
        mux.SetSwfMode(TRUE);
        AddTracks(mux, true, rate);
        EXPECT_EQ(rate == 11025 ? S_OK : E_FAIL, mux.Open(m_path.c_str())) << rate;
        mux.Finish();
    }
}

}  // namespace
