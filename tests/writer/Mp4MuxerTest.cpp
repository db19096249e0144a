/*
 * Tests ZMp4Muxer end to end: each test adds tracks, opens a file, writes samples, calls Finish,
 * then reads the file back with WalkMp4 and checks fields at fixed offsets inside box payloads.
 * The fixture supplies a muxer whose clock always returns 0, a path in a temporary folder, and
 * helpers to add a track or write a filled sample. ReadBack must run after Finish and before At or
 * Stts, which read m_file and m_atoms. Tests that vary the mode or the file opener build their own
 * ZMp4Muxer but write to the same path.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include "Mp4TestUtil.h"
#include "TempFolder.h"
#include "TestOutputFiles.h"
#include "ZMp4Muxer.h"

namespace {

const int kVideo = 0, kAudio = 1;  // the stream ids of the tests
const std::vector<BYTE> kAsc = {0x12, 0x10};  // AAC LC, 44100 Hz, stereo

class Mp4MuxerTest : public ::testing::Test {
protected:
    // Declared before m_path, so the folder is constructed first and m_path can be built from it.
    zctest::TempFolder m_folder{L"mp4mux"};
    std::wstring m_path = m_folder.Path(L"out.mp4");
    std::vector<BYTE> m_file;
    std::vector<Mp4Atom> m_atoms;

    // A fixed clock makes whatever the muxer takes from it the same on every run.
    void SetUp() override { m_mux.SetClock([] { return 0LL; }); }

    bool ReadBack()
    {
        m_file = ReadWholeFile(m_path);
        m_atoms.clear();
        // Clearing m_atoms keeps boxes from an earlier read out of the new walk; an empty or
        // unreadable file gives false.
        return !m_file.empty() && WalkMp4(m_file, 0, m_file.size(), "", m_atoms);
    }
    size_t At(const std::string& path, int nth = 0)
    {
        // nth counts matches in file order, which tests use as the track index in the order the
        // tracks were added.
        const Mp4Atom* atom = FindAtom(m_atoms, path, nth);
        EXPECT_NE(atom, nullptr) << path;
        // A missing box records a failure and yields offset 0, so the caller reads the start of
        // the file rather than out of range.
        return atom ? atom->Payload() : 0;
    }
    // The {count, delta} entries of a track's stts.
    std::vector<std::pair<DWORD, DWORD>> Stts(int track)
    {
        const size_t p = At("moov/trak/mdia/minf/stbl/stts", track);
        std::vector<std::pair<DWORD, DWORD>> runs;
        // After 4 bytes of version and flags comes the entry count, then 8-byte entries from +8.
        for (DWORD i = 0; i < Be32(m_file, p + 4); i++)
            runs.emplace_back(Be32(m_file, p + 8 + 8 * i), Be32(m_file, p + 12 + 8 * i));
        return runs;
    }
    void AddVideo(const char* fourcc, LONG numerator = 25000, const std::vector<BYTE>& extra = {})
    {
        const std::vector<BYTE> format = Mp4VideoFormat(fourcc, 320, 240, extra);
        // The frame rate is numerator / 1000, so 25000 means 25 fps. An ASSERT here ends only this
        // helper, not the test.
        ASSERT_EQ(m_mux.AddTrack(ZMP4_TRACK_VIDEO, kVideo, format.data(), numerator, 1000), S_OK);
    }
    void AddAac(DWORD rate = 44100)
    {
        const std::vector<BYTE> format = Mp4AudioFormat(0xFF, rate, 2, kAsc);
        ASSERT_EQ(m_mux.AddTrack(ZMP4_TRACK_AUDIO, kAudio, format.data(), 0, 0), S_OK);
    }
    void Write(int stream, REFERENCE_TIME time, size_t size = 100, BYTE fill = 0x5A, BOOL sync = TRUE)
    {
        // Every byte of the sample is `fill`; sync defaults to TRUE.
        const std::vector<BYTE> data(size, fill);
        ASSERT_EQ(m_mux.WriteSample(data.data(), (LONG)size, stream, time, sync), S_OK);
    }

    ZMp4Muxer m_mux;
};

TEST(Mp4BoxTest, DescriptorLengthsTakeAsFewGroupsAsTheyNeed)
{
    const struct {
        size_t length;
        std::vector<BYTE> encoded;
    } cases[] = {
        {127, {0x7F}}, {128, {0x81, 0x00}}, {16383, {0xFF, 0x7F}}, {16384, {0x81, 0x80, 0x00}},
    };
    // Lengths are written 7 bits per byte, with the top bit set on every byte but the last: 128 is
    // 1 then 0000000, so 0x81 0x00, and 16384 needs three bytes.
    for (const auto& c : cases) {
        ZMp4Box contents;
        contents.Zeros(c.length);
        ZMp4Box box;
        ASSERT_TRUE(box.Descriptor(4, contents));
        // The box is one tag byte, then the length bytes, then the contents.
        ASSERT_EQ(box.Size(), 1 + c.encoded.size() + c.length) << c.length;
        EXPECT_EQ(box.Data()[0], 4);
        EXPECT_EQ(std::vector<BYTE>(box.Data().begin() + 1, box.Data().begin() + 1 + c.encoded.size()), c.encoded)
            << c.length;
    }
}

TEST_F(Mp4MuxerTest, EachModeHasItsBrandsAndTheWideBoxBeforeMdat)
{
    const struct {
        int mode;
        const char* brand;  // null: no ftyp
        std::vector<std::string> top;
    } cases[] = {
        {ZMP4_MODE_QUICKTIME, nullptr, {"wide", "mdat", "moov"}},
        {ZMP4_MODE_MP4, "isommp41", {"ftyp", "wide", "mdat", "moov"}},
        {ZMP4_MODE_3GP, "3gp43gp4", {"ftyp", "wide", "mdat", "moov"}},
        {ZMP4_MODE_PSP, "MSNVMSNV", {"ftyp", "uuid", "wide", "mdat", "moov"}},
        {ZMP4_MODE_3G2, "3g2a3g2a", {"ftyp", "wide", "mdat", "moov"}},
    };
    for (const auto& c : cases) {
        ZMp4Muxer mux;
        mux.SetMode(c.mode);
        const std::vector<BYTE> video = Mp4VideoFormat("mp4v", 320, 240), audio = Mp4AudioFormat(0xFF, 44100, 2, kAsc);
        ASSERT_EQ(mux.AddTrack(ZMP4_TRACK_VIDEO, kVideo, video.data(), 25000, 1000), S_OK);
        ASSERT_EQ(mux.AddTrack(ZMP4_TRACK_AUDIO, kAudio, audio.data(), 0, 0), S_OK);
        ASSERT_EQ(mux.Open(m_path.c_str()), S_OK);
        const std::vector<BYTE> sample(300, 7);
        for (int i = 0; i < 3; i++) {
            // Only the first video sample is sync; samples are 40 ms apart in 100 ns units.
            mux.WriteSample(sample.data(), 300, kVideo, i * 400000, i == 0);
            mux.WriteSample(sample.data(), 200, kAudio, i * 400000, TRUE);
        }
        ASSERT_EQ(mux.Finish(), S_OK);
        ASSERT_TRUE(ReadBack()) << c.mode;
        EXPECT_EQ(TopLevel(m_atoms), c.top) << c.mode;
        if (c.brand) {
            const size_t p = At("ftyp");
            // The ftyp payload has the major brand at +0, the minor version at +4 and the first
            // compatible brand at +8; the test joins the two brands.
            EXPECT_EQ(std::string((const char*)&m_file[p], 4) + std::string((const char*)&m_file[p + 8], 4), c.brand);
            EXPECT_EQ(Be32(m_file, p + 4), 0x200u);
        }
        // wide (8 bytes), then mdat holding exactly the samples.
        const Mp4Atom* wide = FindAtom(m_atoms, "wide");
        const Mp4Atom* mdat = FindAtom(m_atoms, "mdat");
        ASSERT_TRUE(wide && mdat);
        EXPECT_EQ(wide->size, 8u);
        EXPECT_EQ(mdat->offset, wide->offset + 8);
        // Three pairs of 300 + 200 bytes, plus the 8-byte mdat header.
        EXPECT_EQ(mdat->size, 8u + 3 * 500);
        // A file this small gets 32-bit chunk offsets and no co64.
        EXPECT_NE(FindAtom(m_atoms, "moov/trak/mdia/minf/stbl/stco"), nullptr);
        EXPECT_EQ(FindAtom(m_atoms, "moov/trak/mdia/minf/stbl/co64"), nullptr);
    }
}

TEST_F(Mp4MuxerTest, H264StartCodesBecomeLengthsForEveryH264Fourcc)
{
    for (const char* fourcc : {"avc1", "AVC1", "H264", "h264", "X264", "x264"}) {
        ZMp4Muxer mux;
        const std::vector<BYTE> format = Mp4VideoFormat(fourcc, 320, 240);
        ASSERT_EQ(mux.AddTrack(ZMP4_TRACK_VIDEO, kVideo, format.data(), 25000, 1000), S_OK);
        ASSERT_EQ(mux.Open(m_path.c_str()), S_OK);
        std::vector<BYTE> sample(1000, 0x33);
        // One unit: a 4-byte start code, then 996 bytes, so its length is written as 996 = 0x3E4
        // in place of the start code.
        sample[0] = sample[1] = sample[2] = 0, sample[3] = 1, sample[4] = 0x65;
        // Two units in one sample: an SEI before the slice.
        std::vector<BYTE> two = {0, 0, 0, 1, 0x06, 0xAA, 0xBB, 0, 0, 0, 1, 0x65, 0x11};
        const std::vector<BYTE> keep = sample;
        ASSERT_EQ(mux.WriteSample(sample.data(), 1000, kVideo, 0, TRUE), S_OK);
        // 13 bytes holding units of 3 and 2 bytes; the output keeps the size because each 4-byte
        // start code becomes a 4-byte length.
        ASSERT_EQ(mux.WriteSample(two.data(), (LONG)two.size(), kVideo, 400000, FALSE), S_OK);
        // The conversion must work on a copy, since the caller's buffer is compared after the
        // call.
        EXPECT_EQ(sample, keep) << "the caller's bytes are left alone";
        ASSERT_EQ(mux.Finish(), S_OK);
        ASSERT_TRUE(ReadBack()) << fourcc;
        ASSERT_NE(FindAtom(m_atoms, "moov/trak/mdia/minf/stbl/stsd/avc1"), nullptr) << fourcc;
        const size_t first = Be32(m_file, At("moov/trak/mdia/minf/stbl/stco") + 8);
        EXPECT_EQ(std::vector<BYTE>(m_file.begin() + first, m_file.begin() + first + 6),
                  (std::vector<BYTE>{0, 0, 0x03, 0xE4, 0x65, 0x33}));
        // The second sample follows the first directly, 1000 bytes on.
        EXPECT_EQ(std::vector<BYTE>(m_file.begin() + first + 1000, m_file.begin() + first + 1013),
                  (std::vector<BYTE>{0, 0, 0, 3, 0x06, 0xAA, 0xBB, 0, 0, 0, 2, 0x65, 0x11}));
    }
}

TEST_F(Mp4MuxerTest, Mpeg4Part2FourccsGetAnMp4vEntryWithTheirConfiguration)
{
    const std::vector<BYTE> vol = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5, 0x89};
    // Every one of these fourccs must get an mp4v sample entry with an esds box.
    for (const char* fourcc : {"mp4v", "XVID", "DIVX", "DX50", "FMP4", "MP4V", "mpgv"}) {
        ZMp4Muxer mux;
        const std::vector<BYTE> format = Mp4VideoFormat(fourcc, 320, 240, vol);
        ASSERT_EQ(mux.AddTrack(ZMP4_TRACK_VIDEO, kVideo, format.data(), 25000, 1000), S_OK);
        ASSERT_EQ(mux.Open(m_path.c_str()), S_OK);
        const std::vector<BYTE> sample(500, 1);
        for (int i = 0; i < 25; i++)
            mux.WriteSample(sample.data(), 500, kVideo, i * 400000LL, i == 0);
        ASSERT_EQ(mux.Finish(), S_OK);
        ASSERT_TRUE(ReadBack()) << fourcc;
        const Mp4Atom* esds = FindAtom(m_atoms, "moov/trak/mdia/minf/stbl/stsd/mp4v/esds");
        ASSERT_NE(esds, nullptr) << fourcc;
        // ES descriptor {id 1, 0x1F, config {0x20, 0x11, buffer, max, average, specific {VOL}}, SL {2}}
        const size_t p = esds->Payload() + 4;
        const std::vector<BYTE> head = {0x03, 0x21, 0x00, 0x01, 0x1F, 0x04, 0x19, 0x20, 0x11, 0x10, 0x00, 0x00};
        EXPECT_EQ(std::vector<BYTE>(m_file.begin() + p, m_file.begin() + p + head.size()), head) << fourcc;
        // 500 bytes every 40 ms is 12500 bytes a second, which is 100000 bits a second.
        EXPECT_EQ(Be32(m_file, p + 12), 100000u) << "500 bytes every 40 ms at most";
        EXPECT_EQ(Be32(m_file, p + 16), 100000u) << "and on average";
        // The specific-info descriptor copies the configuration bytes unchanged at p + 22; they
        // are 10 bytes, so the next descriptor starts at p + 32.
        EXPECT_EQ(m_file[p + 20], 0x05);
        EXPECT_EQ(m_file[p + 21], (BYTE)vol.size());
        EXPECT_EQ(std::vector<BYTE>(m_file.begin() + p + 22, m_file.begin() + p + 22 + vol.size()), vol);
        EXPECT_EQ(std::vector<BYTE>(m_file.begin() + p + 32, m_file.begin() + p + 35), (std::vector<BYTE>{6, 1, 2}));
        EXPECT_NE(FindAtom(m_atoms, "moov/udta/\xA9req"), nullptr);
    }
}

TEST_F(Mp4MuxerTest, WholeFramesGiveOneSttsEntry)
{
    AddVideo("mp4v", 25000);
    ASSERT_EQ(m_mux.Open(m_path.c_str()), S_OK);
    for (int i = 0; i < 50; i++)
        Write(kVideo, i * 400000LL);
    ASSERT_EQ(m_mux.Finish(), S_OK);
    ASSERT_TRUE(ReadBack());
    // mdhd's timescale sits at +12 after version, flags and two times. In these tests it is the
    // numerator divided by 10: 25000 gives 2500, 29970 gives 2997, and 5 gives 0.
    EXPECT_EQ(Be32(m_file, At("moov/trak/mdia/mdhd") + 12), 2500u);
    EXPECT_EQ(Stts(0), (std::vector<std::pair<DWORD, DWORD>>{{50, 100}}));
    // 50 frames of 100 ticks: the last frame is counted with the same 100-tick length.
    EXPECT_EQ(Be32(m_file, At("moov/trak/mdia/mdhd") + 16), 5000u) << "the last frame lasts as the one before";
}

TEST_F(Mp4MuxerTest, AnHourOfNtscFramesAndAacFramesDoesNotDrift)
{
    // The times as the encoders stamp them: truncated to 100 ns.
    const LONGLONG frames = 3600LL * 30000 / 1001, aacFrames = 3600LL * 44100 / 1024;
    AddVideo("mp4v", 29970);
    AddAac(44100);
    ASSERT_EQ(m_mux.Open(m_path.c_str()), S_OK);
    std::vector<BYTE> sample(8, 1);
    LONGLONG v = 0, a = 0;
    while (v < frames || a < aacFrames) {
        // 333667 is one NTSC frame in 100 ns, truncated; the audio time is computed exactly, then
        // truncated.
        const REFERENCE_TIME vt = v * 333667, at = a * 1024 * 10000000 / 44100;
        // The earlier of the two next samples goes first, with video winning ties, so the streams
        // are written in time order.
        if (v < frames && (a >= aacFrames || vt <= at)) {
            ASSERT_EQ(m_mux.WriteSample(sample.data(), 8, kVideo, vt, v % 300 == 0), S_OK);
            v++;
        } else {
            ASSERT_EQ(m_mux.WriteSample(sample.data(), 8, kAudio, at, TRUE), S_OK);
            a++;
        }
    }
    ASSERT_EQ(m_mux.Finish(), S_OK);
    ASSERT_TRUE(ReadBack());
    EXPECT_EQ(Be32(m_file, At("moov/trak/mdia/mdhd", 0) + 12), 2997u);
    // One frame of 333667 at 2997 ticks a second is 99.9999999 ticks, so a single run of 100 means
    // the muxer lets no per-frame rounding build up.
    EXPECT_EQ(Stts(0), (std::vector<std::pair<DWORD, DWORD>>{{(DWORD)frames, 100}}));
    EXPECT_EQ(Stts(1), (std::vector<std::pair<DWORD, DWORD>>{{(DWORD)aacFrames, 1024}}));
    // 155039 frames of 1024 samples give a duration of 158759936.
    EXPECT_EQ(Be32(m_file, At("moov/trak/mdia/mdhd", 1) + 16), (DWORD)(aacFrames * 1024));
}

TEST_F(Mp4MuxerTest, InterleavedSamplesMakeChunksOfOne)
{
    AddVideo("mp4v");
    AddAac();
    ASSERT_EQ(m_mux.Open(m_path.c_str()), S_OK);
    for (int i = 0; i < 10; i++) {
        // Each sample has a different size, so every expected offset is distinct.
        Write(kVideo, i * 400000LL, 100 + i);
        Write(kAudio, i * 400000LL, 50 + i);
    }
    ASSERT_EQ(m_mux.Finish(), S_OK);
    ASSERT_TRUE(ReadBack());
    for (int track = 0; track < 2; track++) {
        const size_t stsc = At("moov/trak/mdia/minf/stbl/stsc", track);
        // A single stsc entry of first chunk 1, one sample per chunk, description 1.
        EXPECT_EQ(Be32(m_file, stsc + 4), 1u);
        EXPECT_EQ(std::vector<DWORD>({Be32(m_file, stsc + 8), Be32(m_file, stsc + 12), Be32(m_file, stsc + 16)}),
                  std::vector<DWORD>({1, 1, 1}));
        const size_t stco = At("moov/trak/mdia/minf/stbl/stco", track);
        EXPECT_EQ(Be32(m_file, stco + 4), 10u);
    }
    // Every offset points at that sample's bytes.
    size_t position = At("mdat");
    for (DWORD i = 0; i < 10; i++) {
        EXPECT_EQ(Be32(m_file, At("moov/trak/mdia/minf/stbl/stco", 0) + 8 + 4 * i), position);
        position += 100 + i;
        EXPECT_EQ(Be32(m_file, At("moov/trak/mdia/minf/stbl/stco", 1) + 8 + 4 * i), position);
        position += 50 + i;
    }
    // Runs of one track are one chunk: stsc records the change of count only.
    ZMp4Muxer runs;
    const std::vector<BYTE> format = Mp4AudioFormat(0xFF, 44100, 2, kAsc), data(10, 1);
    // Audio is added first here, so track 0 in this file is the audio track.
    runs.AddTrack(ZMP4_TRACK_AUDIO, kAudio, format.data(), 0, 0);
    const std::vector<BYTE> video = Mp4VideoFormat("mp4v", 320, 240);
    runs.AddTrack(ZMP4_TRACK_VIDEO, kVideo, video.data(), 25000, 1000);
    ASSERT_EQ(runs.Open(m_path.c_str()), S_OK);
    int audio = 0;
    // Each video sample ends the audio run before it, giving audio chunks of 3, 3, 2, 2 and 2
    // samples.
    for (int chunk : {3, 3, 2, 2, 2}) {
        for (int i = 0; i < chunk; i++, audio++)
            runs.WriteSample(data.data(), 10, kAudio, audio * 232199LL, TRUE);
        runs.WriteSample(data.data(), 10, kVideo, audio * 232199LL, TRUE);
    }
    ASSERT_EQ(runs.Finish(), S_OK);
    ASSERT_TRUE(ReadBack());
    const size_t stsc = At("moov/trak/mdia/minf/stbl/stsc", 0);
    // A new entry appears only where the samples-per-chunk changes: chunk 1 holds 3, and chunk 3
    // starts the run of 2.
    ASSERT_EQ(Be32(m_file, stsc + 4), 2u);
    // Entries are 12 bytes, so the second entry's first chunk is at +20 and its count at +24.
    EXPECT_EQ(std::vector<DWORD>({Be32(m_file, stsc + 8), Be32(m_file, stsc + 12), Be32(m_file, stsc + 20),
                                  Be32(m_file, stsc + 24)}),
              std::vector<DWORD>({1, 3, 3, 2}));
}

TEST_F(Mp4MuxerTest, ALateTrackStartsWithAnEmptyEdit)
{
    AddVideo("mp4v");
    AddAac();
    ASSERT_EQ(m_mux.Open(m_path.c_str()), S_OK);
    for (int i = 0; i < 25; i++) {
        // Audio starts at 100 ms and video at 140 ms.
        Write(kAudio, 1000000 + i * 400000LL);
        Write(kVideo, 1400000 + i * 400000LL);
    }
    ASSERT_EQ(m_mux.Finish(), S_OK);
    ASSERT_TRUE(ReadBack());
    const size_t video = At("moov/trak/edts/elst", 0), audio = At("moov/trak/edts/elst", 1);
    ASSERT_EQ(Be32(m_file, video + 4), 2u);
    EXPECT_EQ(std::vector<DWORD>({Be32(m_file, video + 8), Be32(m_file, video + 12), Be32(m_file, video + 16),
                                  Be32(m_file, video + 20), Be32(m_file, video + 24)}),
              std::vector<DWORD>({40, 0xFFFFFFFF, 0x10000, 1000, 0}));
    ASSERT_EQ(Be32(m_file, audio + 4), 1u);
    EXPECT_EQ(Be32(m_file, audio + 8), 1000u);
    // tkhd's duration at +20 is 40 + 1000, so the track includes its empty edit; mvhd's duration
    // at +16 matches.
    EXPECT_EQ(Be32(m_file, At("moov/trak/tkhd", 0) + 20), 1040u) << "the track shows for its edits";
    EXPECT_EQ(Be32(m_file, At("moov/mvhd") + 16), 1040u);
}

TEST_F(Mp4MuxerTest, AvcCFromParameterSetsOrAsItCame)
{
    const std::vector<BYTE> sps1 = {0x67, 0x4D, 0x40, 0x1E, 0x99}, sps2 = {0x67, 0x42, 0xC0, 0x0D, 0xAB, 0xCD};
    const std::vector<BYTE> pps = {0x68, 0xCE, 0x3C, 0x80};
    auto annexB = [](std::initializer_list<std::vector<BYTE>> units) {
        std::vector<BYTE> out;
        for (const auto& u : units) {
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), u.begin(), u.end());
        }
        return out;
    };
    // The record built from sps2: version 1, then sps2's bytes 1 to 3, then one SPS with its
    // 16-bit length 6, then one PPS with length 4.
    std::vector<BYTE> built = {1, 0x42, 0xC0, 0x0D, 0xFF, 0xE1, 0, 6};
    built.insert(built.end(), sps2.begin(), sps2.end());
    built.insert(built.end(), {1, 0, 4});
    built.insert(built.end(), pps.begin(), pps.end());
    const std::vector<BYTE> record = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 1, 0x67, 1, 0, 1, 0x68};
    const struct {
        const char* what;
        std::vector<BYTE> extra;
        bool late;  // given after Open, as the filter's Close does
        std::vector<BYTE> avcC;
    } cases[] = {
        {"start codes: the last SPS and PPS", annexB({sps1, pps, sps2}), false, built},
        {"start codes, given at the end", annexB({sps2, pps}), true, built},
        {"a record is copied", record, false, record},
        {"no PPS: empty", annexB({sps1}), false, {}},
        {"six bytes: empty", {0, 0, 0, 1, 0x67, 0x42}, false, {}},
    };
    for (const auto& c : cases) {
        ZMp4Muxer mux;
        // A late case gives no codec data at AddTrack, so the data only arrives through
        // SetVideoPrivateData.
        const std::vector<BYTE> format = Mp4VideoFormat("H264", 320, 240, c.late ? std::vector<BYTE>() : c.extra);
        ASSERT_EQ(mux.AddTrack(ZMP4_TRACK_VIDEO, kVideo, format.data(), 25000, 1000), S_OK);
        ASSERT_EQ(mux.Open(m_path.c_str()), S_OK);
        // True whenever codec data was given at AddTrack, even in the cases that still end with an
        // empty avcC.
        EXPECT_EQ(mux.VideoTrackHasPrivateData(), !c.late && !c.extra.empty()) << c.what;
        if (c.late)
            mux.SetVideoPrivateData(c.extra.data(), (LONG)c.extra.size());
        ASSERT_EQ(mux.Finish(), S_OK);
        ASSERT_TRUE(ReadBack()) << c.what;
        const Mp4Atom* avcC = FindAtom(m_atoms, "moov/trak/mdia/minf/stbl/stsd/avc1/avcC");
        ASSERT_NE(avcC, nullptr) << c.what;
        // The bytes from the payload to the end of the box; an empty vector means avcC holds only
        // its header.
        EXPECT_EQ(std::vector<BYTE>(m_file.begin() + avcC->Payload(), m_file.begin() + avcC->offset + avcC->size), c.avcC)
            << c.what;
    }
}

TEST_F(Mp4MuxerTest, PspFilesCarryTheProfileAndTheTitle)
{
    m_mux.SetMode(ZMP4_MODE_PSP);
    // 2023-11-14 22:13:20 UTC; the date text is the local time of the machine.
    const LONGLONG written = 1700000000;
    // The clock returns seconds of time64, which is how the date below is formatted from it.
    m_mux.SetClock([written] { return written; });
    ASSERT_EQ(m_mux.SetTitle(L"holiday"), S_OK);
    const std::vector<BYTE> format = Mp4VideoFormat("H264", 480, 272);
    ASSERT_EQ(m_mux.AddTrack(ZMP4_TRACK_VIDEO, kVideo, format.data(), 29970, 1000), S_OK);
    AddAac(48000);
    ASSERT_EQ(m_mux.Open(m_path.c_str()), S_OK);
    // 10 s: video 6000 bytes a frame (about 1438 kbps), audio 97.5 kbps.
    const LONGLONG frames = 10 * 30000 / 1001, aacFrames = 10 * 48000 / 1024 + 1;
    const std::vector<BYTE> picture(6000, 0x11), sound(260, 0x22);
    // At each index audio goes before video.
    for (LONGLONG i = 0; i < std::max(frames, aacFrames); i++) {
        if (i < aacFrames)
            m_mux.WriteSample(sound.data(), 260, kAudio, i * 1024 * 10000000 / 48000, TRUE);
        if (i < frames)
            m_mux.WriteSample(picture.data(), 6000, kVideo, i * 333667, i % 30 == 0);
    }
    ASSERT_EQ(m_mux.Finish(), S_OK);
    ASSERT_TRUE(ReadBack());
    const Mp4Atom* profile = FindAtom(m_atoms, "uuid");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->size, 148u);
    EXPECT_EQ(std::string((const char*)&m_file[profile->Payload()], 4), "PROF");
    const size_t aprf = At("uuid/APRF"), vprf = At("uuid/VPRF");
    // At gives the payload, so 8 bytes back is the box size field: FPRF is 20 bytes.
    EXPECT_EQ(Be32(m_file, At("uuid/FPRF") - 8), 20u);
    EXPECT_EQ(std::vector<DWORD>({Be32(m_file, aprf + 4), Be32(m_file, aprf + 12), Be32(m_file, aprf + 20),
                                  Be32(m_file, aprf + 24), Be32(m_file, aprf + 28), Be32(m_file, aprf + 32)}),
              std::vector<DWORD>({2, 527, 97, 97, 48000, 2}));
    EXPECT_EQ(std::string((const char*)&m_file[aprf + 8], 4), "mp4a");
    EXPECT_EQ(std::string((const char*)&m_file[vprf + 8], 4), "avc1");
    EXPECT_EQ(std::vector<DWORD>({Be32(m_file, vprf + 4), Be16(m_file, vprf + 12), Be16(m_file, vprf + 14),
                                  Be32(m_file, vprf + 20), Be32(m_file, vprf + 24), Be32(m_file, vprf + 28),
                                  Be16(m_file, vprf + 36), Be16(m_file, vprf + 38)}),
              std::vector<DWORD>({1, 333, 21, 800 - 97, 800 - 97, 29970 * 65536 / 1000, 480, 272}));
    // The metadata: the encoder, the title and the date as UTF-16 big-endian texts.
    const size_t mtdt = At("moov/uuid");
    const std::string text(m_file.begin() + mtdt, m_file.begin() + FindAtom(m_atoms, "moov/uuid")->offset +
                                                   FindAtom(m_atoms, "moov/uuid")->size);
    // The title in UTF-16 big-endian with its two-byte terminator, 16 bytes in all.
    EXPECT_NE(text.find(std::string("\0h\0o\0l\0i\0d\0a\0y\0\0", 16)), std::string::npos);
    EXPECT_NE(text.find(std::string("\0Z\0e\0v\0 \0E", 10)), std::string::npos);
    const __time64_t when = written;
    tm local{};
    ASSERT_EQ(_localtime64_s(&local, &when), 0);
    char date[32];
    strftime(date, sizeof(date), "%Y/%m/%d %H:%M:%S", &local);
    std::string dateUtf16;
    // The ASCII date becomes UTF-16 big-endian by putting a zero byte before each character.
    for (const char* c = date; *c; ++c)
        dateUtf16 += std::string(1, '\0') + *c;
    EXPECT_NE(text.find(dateUtf16), std::string::npos) << date;
    EXPECT_EQ(FindAtom(m_atoms, "moov/udta"), nullptr);

    ZMp4Muxer lone;
    lone.SetMode(ZMP4_MODE_PSP);
    const std::vector<BYTE> video = Mp4VideoFormat("H264", 480, 272);
    lone.AddTrack(ZMP4_TRACK_VIDEO, kVideo, video.data(), 25000, 1000);
    // A PSP file with one track is refused at Open.
    EXPECT_EQ(lone.Open(m_path.c_str()), E_FAIL) << "a PSP file has two tracks";
    // m_file still holds the earlier read, so a match shows the refused Open left the file
    // untouched.
    EXPECT_EQ(ReadWholeFile(m_path), m_file) << "and the file of that name stays as it was";
}

TEST_F(Mp4MuxerTest, QuickTimeModeHasNoFtypAndAVersionOneSoundEntry)
{
    m_mux.SetMode(ZMP4_MODE_QUICKTIME);
    AddVideo("mp4v");
    AddAac();
    ASSERT_EQ(m_mux.Open(m_path.c_str()), S_OK);
    Write(kVideo, 0);
    Write(kAudio, 0);
    ASSERT_EQ(m_mux.Finish(), S_OK);
    ASSERT_TRUE(ReadBack());
    EXPECT_EQ(FindAtom(m_atoms, "ftyp"), nullptr);
    const size_t mp4a = At("moov/trak/mdia/minf/stbl/stsd/mp4a");
    // The sound entry's version sits at +8, after 6 reserved bytes and the data reference index;
    // version 1 appends four 32-bit fields at +28.
    EXPECT_EQ(Be16(m_file, mp4a + 8), 1u);
    EXPECT_EQ(std::vector<DWORD>({Be32(m_file, mp4a + 28), Be32(m_file, mp4a + 32), Be32(m_file, mp4a + 36),
                                  Be32(m_file, mp4a + 40)}),
              std::vector<DWORD>({768, 1536, 2, 2}));
    EXPECT_NE(FindAtom(m_atoms, "moov/trak/mdia/minf/stbl/stsd/mp4a/esds"), nullptr);
    // The low 24 bits of tkhd's first word are the flags; 15 sets the low four.
    EXPECT_EQ(Be32(m_file, At("moov/trak/tkhd") ) & 0xFFFFFF, 15u);
    // In this mode hdlr's component type at +4 is "mhlr".
    EXPECT_EQ(std::string((const char*)&m_file[At("moov/trak/mdia/hdlr") + 4], 4), "mhlr");
}

TEST_F(Mp4MuxerTest, TracksWithoutATimescaleAndPastTwentyAreRefused)
{
    const std::vector<BYTE> video = Mp4VideoFormat("mp4v", 320, 240), silent = Mp4AudioFormat(0xFF, 0, 2);
    // 5 / 1000 fps gives a timescale of 0 and is refused, like a zero denominator, an audio rate
    // of 0 and an unknown track kind 2.
    EXPECT_EQ(m_mux.AddTrack(ZMP4_TRACK_VIDEO, kVideo, video.data(), 5, 1000), E_FAIL) << "0.005 fps: timescale 0";
    EXPECT_EQ(m_mux.AddTrack(ZMP4_TRACK_VIDEO, kVideo, video.data(), 25000, 0), E_FAIL);
    EXPECT_EQ(m_mux.AddTrack(ZMP4_TRACK_AUDIO, kAudio, silent.data(), 0, 0), E_FAIL);
    EXPECT_EQ(m_mux.AddTrack(2, kVideo, video.data(), 25000, 1000), E_FAIL);
    // A null format gives E_INVALIDARG rather than E_FAIL.
    EXPECT_EQ(m_mux.AddTrack(ZMP4_TRACK_VIDEO, kVideo, nullptr, 25000, 1000), E_INVALIDARG);
    for (int i = 0; i < ZMP4_MAX_TRACKS; i++)
        ASSERT_EQ(m_mux.AddTrack(ZMP4_TRACK_VIDEO, i, video.data(), 25000, 1000), S_OK);
    // Once ZMP4_MAX_TRACKS tracks are added, any further track is refused.
    EXPECT_EQ(m_mux.AddTrack(ZMP4_TRACK_VIDEO, 99, video.data(), 25000, 1000), E_FAIL);
    // A title of 260 characters is refused with E_POINTER, as is a null one.
    EXPECT_EQ(m_mux.SetTitle(std::wstring(260, L'x').c_str()), E_POINTER);
    EXPECT_EQ(m_mux.SetTitle(nullptr), E_POINTER);
}

TEST_F(Mp4MuxerTest, AFullDiskFailsTheSampleAndTheFinish)
{
    FullDiskOpener opener(2000);
    ZMp4Muxer mux(&opener);
    const std::vector<BYTE> video = Mp4VideoFormat("mp4v", 320, 240);
    mux.AddTrack(ZMP4_TRACK_VIDEO, kVideo, video.data(), 25000, 1000);
    ASSERT_EQ(mux.Open(m_path.c_str()), S_OK);
    const std::vector<BYTE> data(700, 1);
    EXPECT_EQ(mux.WriteSample(data.data(), 700, kVideo, 0, TRUE), S_OK);
    EXPECT_EQ(mux.WriteSample(data.data(), 700, kVideo, 400000, FALSE), S_OK);
    // After this failed write, Finish also fails.
    EXPECT_EQ(mux.WriteSample(data.data(), 700, kVideo, 800000, FALSE), E_FAIL);
    // An unknown stream or an empty sample returns S_FALSE even after the failure, so these checks
    // do not report the earlier error.
    EXPECT_EQ(mux.WriteSample(data.data(), 700, 7, 800000, FALSE), S_FALSE) << "no such stream: ignored";
    EXPECT_EQ(mux.WriteSample(data.data(), 0, kVideo, 800000, FALSE), S_FALSE) << "empty: ignored";
    EXPECT_EQ(mux.Finish(), E_FAIL);
}

}  // namespace
