/*
 * Writes AVI files through ZAviMuxer into a temporary folder, reads each one back whole, walks its
 * RIFF chunk tree and checks offsets, sizes and header fields against numbers worked out from what
 * was fed. The fixture keeps the output path, the file's bytes and the flat chunk list. ReadBack
 * must run after Finish, and in most tests after the muxer has left its scope, before FindChunk,
 * StreamHeader or StreamFormat can be used. The cases cover the small-file layout, rewritten
 * stream headers, OpenDML segments with super and standard indexes, index grouping, a full header
 * area, refused input, failing writes, and the MP3 side file with its Xing frame.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <strmif.h>

#include <functional>
#include <string>
#include <vector>

#include "AviTestUtil.h"
#include "TempFolder.h"
#include "TestOutputFiles.h"
#include "ZAviMuxer.h"

namespace {

// These ids become the two digits of the chunk ids in the file. The layout test expects "00dc" for
// the video of stream 0 and "01wb" for the audio of stream 1.
const int kVideo = 0, kAudio = 1;  // the stream ids of the tests
// REFERENCE_TIME counts 100 ns units, so 400000 is 40 ms, one frame at 25 fps.
const REFERENCE_TIME kFrame = 400000;

class AviMuxerTest : public ::testing::Test {
protected:
    zctest::TempFolder m_folder{L"avimux"};
    std::wstring m_path = m_folder.Path(L"out.avi");
    std::vector<BYTE> m_file;
    std::vector<RiffChunk> m_chunks;

    bool ReadBack()
    {
        // An empty read means the file is missing or empty, and the walk is skipped. The walk
        // starts at offset 0 with an empty parent, so the paths come out as "RIFF:AVI
        // /LIST:hdrl/avih".
        m_file = ReadWholeFile(m_path);
        m_chunks.clear();
        return !m_file.empty() && WalkRiff(m_file, 0, m_file.size(), "", m_chunks);
    }
    // The strh and strf of stream n.
    size_t StreamHeader(int n) { return FindChunk(m_chunks, "RIFF:AVI /LIST:hdrl/LIST:strl/strh", n)->offset + 8; }
    // The +8 skips the chunk's four-byte id and four-byte size, so these return where the chunk's
    // data starts. n counts matching chunks in file order, so stream n is the n-th strl.
    size_t StreamFormat(int n) { return FindChunk(m_chunks, "RIFF:AVI /LIST:hdrl/LIST:strl/strf", n)->offset + 8; }
};

// Video is stream 0, 320×240. Audio is stream 1, MP3 at 44.1 kHz stereo. For VBR the format's
// bitrate is 0 and AddStream gets TRUE.
void AddXvidAndMp3(ZAviMuxer& mux, BOOL vbr, DWORD kbps = 128)
{
    const BITMAPINFOHEADER bih = XvidHeader(320, 240);
    const MPEGLAYER3WAVEFORMAT mp3 = Mp3Format(44100, 2, vbr ? 0 : kbps);
    ASSERT_EQ(S_OK, mux.AddStream(ZAVI_VIDEO, kVideo, &bih, FALSE));
    ASSERT_EQ(S_OK, mux.AddStream(ZAVI_AUDIO, kAudio, &mp3, vbr));
}

TEST_F(AviMuxerTest, SmallFileLayout)
{
    ZAviMuxer mux;
    AddXvidAndMp3(mux, FALSE);
    ASSERT_EQ(S_OK, mux.WriteHeader(m_path.c_str()));
    const std::vector<BYTE> data(1000, 0x5A);
    // Ten chunks in all, five video and five audio interleaved, which is why idx1 below holds 10 ×
    // 16 bytes.
    const LONG sizes[] = {101, 418, 0, 1000, 417};  // odd, even, an empty (dropped) frame
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(S_OK, mux.WriteChunk(data.data(), sizes[i], kVideo, i * kFrame, i == 0 ? ZAVI_KEY_FRAME : 0));
        ASSERT_EQ(S_OK, mux.WriteChunk(data.data(), 417, kAudio, i * kFrame, 0));
    }
    ASSERT_EQ(S_OK, mux.Finish());
    ASSERT_TRUE(ReadBack());

    // A size of 0 in the table means the size is not checked.
    struct Expect {
        const char* path;
        long offset;  // -1: anywhere
        DWORD size;
    } const layout[] = {
        {"RIFF:AVI ", 0, (DWORD)m_file.size() - 8},
        {"RIFF:AVI /LIST:hdrl/avih", 24, 56},
        {"RIFF:AVI /LIST:hdrl/LIST:strl/strh", -1, 64},
        {"RIFF:AVI /LIST:hdrl/LIST:strl/strf", -1, 40},
        {"RIFF:AVI /LIST:INFO/ISFT", -1, 29},
        {"RIFF:AVI /LIST:movi", 4096, 0},
        {"RIFF:AVI /LIST:movi/00dc", 4108, 101},
        {"RIFF:AVI /LIST:movi/01wb", 4108 + 8 + 102, 417},
        {"RIFF:AVI /idx1", -1, 10 * 16},
    };
    // The offsets follow from the headers. avih is at 24: the RIFF header (12 bytes), the hdrl
    // LIST header (8) and 'hdrl' (4). movi is padded out to 4096, and its first chunk sits 12
    // bytes in, at 4108. The 101-byte chunk is padded to 102, so the first audio chunk is at 4108
    // + 8 + 102 = 4218. The audio strf is 30 bytes, against 40 for the video's BITMAPINFOHEADER.
    for (const Expect& e : layout) {
        const RiffChunk* c = FindChunk(m_chunks, e.path);
        ASSERT_NE(nullptr, c) << e.path;
        if (e.offset >= 0) {
            EXPECT_EQ((size_t)e.offset, c->offset) << e.path;
        }
        if (e.size) {
            EXPECT_EQ(e.size, c->size) << e.path;
        }
    }
    EXPECT_EQ(30u, FindChunk(m_chunks, "RIFF:AVI /LIST:hdrl/LIST:strl/strf", 1)->size);
    EXPECT_EQ(0, m_file[4108 + 8 + 101]) << "the pad byte of an odd chunk";
    EXPECT_EQ(0, CountChunks(m_chunks, "RIFF:AVI /LIST:hdrl/LIST:odml"));
    EXPECT_EQ(0, CountChunks(m_chunks, "RIFF:AVI /LIST:hdrl/LIST:strl/indx"));
    // JUNK fills the header area up to movi at 4096. Its data starts with a fixed 16-byte marker.
    EXPECT_EQ(0, memcmp(m_file.data() + FindChunk(m_chunks, "RIFF:AVI /JUNK")->offset + 8, "  [ zev junk ]  ", 16));
    // The third video chunk was given size 0. It is still written with size 0, so the frame count
    // and the index keep it.
    EXPECT_EQ(0u, FindChunk(m_chunks, "RIFF:AVI /LIST:movi/00dc", 2)->size);

    // Every idx1 entry names its chunk by id, key flag, offset from 'movi' and size.
    const size_t movi = 4096 + 8;
    // Each 16-byte idx1 entry holds id, flags, offset and size. The offset counts from the 'movi'
    // fourcc at 4104. For example, entry 0 has offset 4, which leads to 4104 + 4 = 4108, the first
    // 00dc. Only entry 0, the first video frame, carries the key flag 0x10; the audio entries
    // carry none.
    const size_t idx1 = FindChunk(m_chunks, "RIFF:AVI /idx1")->offset + 8;
    for (int i = 0; i < 10; i++) {
        const size_t e = idx1 + 16 * i;
        const size_t chunk = movi + U32At(m_file, e + 8);
        EXPECT_EQ(U32At(m_file, e), U32At(m_file, chunk)) << i;
        EXPECT_EQ(U32At(m_file, e + 12), U32At(m_file, chunk + 4)) << i;
        EXPECT_EQ(i == 0 ? 0x10u : 0u, U32At(m_file, e + 4)) << i;
    }
    // The avih data starts 8 bytes past the chunk at 24. In the main AVI header, +12 is the flags,
    // +16 the total frames (the five video chunks, the empty one counted), +24 the stream count,
    // and +32/+36 the width and height.
    const size_t avih = 24 + 8;
    EXPECT_EQ(0x910u, U32At(m_file, avih + 12)) << "interleaved, trusted chunk types, indexed";
    EXPECT_EQ(5u, U32At(m_file, avih + 16));
    EXPECT_EQ(2u, U32At(m_file, avih + 24));
    EXPECT_EQ(320u, U32At(m_file, avih + 32));
    EXPECT_EQ(240u, U32At(m_file, avih + 36));
}

// What the finished header says of streams fed in different ways.
TEST_F(AviMuxerTest, RewrittenStreamHeaders)
{
    // The scale, rate, start and length fields sit at +20, +24, +28 and +32 of the strh data, and
    // are checked after Finish has rewritten them.
    struct Case {
        const char* name;
        std::function<void(ZAviMuxer&)> feed;
        int stream;
        DWORD scale, rate, start, length;
        DWORD microSecPerFrame;  // 0: not checked
        WORD blockAlign;         // audio: the format's nBlockAlign afterwards (0: not checked)
    };
    const std::vector<BYTE> data(418, 1);
    // Each feed writes one 64×48 video stream and count 100-byte chunks, each 40 ms after the
    // last.
    const auto frames = [&](int count) {
        return [&, count](ZAviMuxer& m) {
            const BITMAPINFOHEADER bih = XvidHeader(64, 48);
            m.AddStream(ZAVI_VIDEO, kVideo, &bih, FALSE);
            m.WriteHeader(m_path.c_str());
            for (int i = 0; i < count; i++)
                m.WriteChunk(data.data(), 100, kVideo, i * kFrame, 0);
        };
    };
    const Case cases[] = {
        // Every count of frames 40 ms apart is 25 fps, however short.
        {"250 frames over 9.96 s", frames(250), 0, 1000, 25000, 0, 250, 40000, 0},
        {"100 frames", frames(100), 0, 1000, 25000, 0, 100, 40000, 0},
        {"10 frames", frames(10), 0, 1000, 25000, 0, 10, 40000, 0},
        {"VBR MP3 at 44.1 kHz",
         [&](ZAviMuxer& m) {
             // 261224 is 1152 samples at 44100 Hz in 100 ns units. So scale/rate is 1152/44100,
             // one chunk per MP3 frame, and the length is 40 chunks.
             const MPEGLAYER3WAVEFORMAT mp3 = Mp3Format(44100, 2, 0);
             m.AddStream(ZAVI_AUDIO, kAudio, &mp3, TRUE);
             m.WriteHeader(m_path.c_str());
             for (int i = 0; i < 40; i++)
                 m.WriteChunk(data.data(), 418, kAudio, i * 261224, 0);
         },
         0, 1152, 44100, 0, 40, 0, 1152},
        {"VBR MP3 at 22.05 kHz",
         [&](ZAviMuxer& m) {
             // Here the expected scale is 576 over a rate of 22050, again one unit per chunk, even
             // though the timestamps still step by 261224.
             const MPEGLAYER3WAVEFORMAT mp3 = Mp3Format(22050, 1, 0);
             m.AddStream(ZAVI_AUDIO, kAudio, &mp3, TRUE);
             m.WriteHeader(m_path.c_str());
             for (int i = 0; i < 40; i++)
                 m.WriteChunk(data.data(), 144, kAudio, i * 261224, 0);
         },
         0, 576, 22050, 0, 40, 0, 576},
        {"CBR MP3 counts bytes",
         [&](ZAviMuxer& m) {
             // A CBR stream counts bytes. 128 kbps is 16000 bytes/s, stored as rate 16,000,000
             // over scale 1000, so the length is 10 × 418 = 4180 and nBlockAlign is 1.
             const MPEGLAYER3WAVEFORMAT mp3 = Mp3Format(44100, 2, 128);
             m.AddStream(ZAVI_AUDIO, kAudio, &mp3, FALSE);
             m.WriteHeader(m_path.c_str());
             for (int i = 0; i < 10; i++)
                 m.WriteChunk(data.data(), 418, kAudio, i * 261224, 0);
         },
         0, 1000, 16000 * 1000, 0, 4180, 0, 1},
        {"a stream that starts late",
         [&](ZAviMuxer& m) {
             const BITMAPINFOHEADER bih = XvidHeader(64, 48);
             const MPEGLAYER3WAVEFORMAT mp3 = Mp3Format(44100, 2, 128);
             m.AddStream(ZAVI_VIDEO, kVideo, &bih, FALSE);
             m.AddStream(ZAVI_AUDIO, kAudio, &mp3, FALSE);
             m.WriteHeader(m_path.c_str());
             // The audio begins at frame 50, which is 50 × 400000 = 20,000,000 units, or 2 s. At
             // 16000 units a second that gives a start of 32000, and the length is 50 × 418 bytes.
             for (int i = 0; i < 100; i++) {
                 m.WriteChunk(data.data(), 100, kVideo, i * kFrame, 0);
                 if (i >= 50)  // from 2 s on
                     m.WriteChunk(data.data(), 418, kAudio, i * kFrame, 0);
             }
         },
         1, 1000, 16000 * 1000, 32000, 50 * 418, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ZAviMuxer mux;
            c.feed(mux);
            ASSERT_EQ(S_OK, mux.Finish());
        }
        ASSERT_TRUE(ReadBack());
        const size_t strh = StreamHeader(c.stream);
        EXPECT_EQ(c.scale, U32At(m_file, strh + 20));
        EXPECT_EQ(c.rate, U32At(m_file, strh + 24));
        EXPECT_EQ(c.start, U32At(m_file, strh + 28));
        EXPECT_EQ(c.length, U32At(m_file, strh + 32));
        if (c.microSecPerFrame) {
            // File offset 32 is the first field of the avih data, the microseconds per frame: 40
            // ms is 40000.
            EXPECT_EQ(c.microSecPerFrame, U32At(m_file, 32));
        }
        if (c.blockAlign) {
            const size_t strf = StreamFormat(c.stream);
            // In WAVEFORMATEX, nBlockAlign sits at +12. The MPEG Layer III extension puts
            // nBlockSize at +24, past the 18-byte base, wID and fdwFlags. nBlockSize is checked
            // only for VBR, where nBlockAlign is more than 1.
            EXPECT_EQ(c.blockAlign, *(const WORD*)(m_file.data() + strf + 12));
            if (c.blockAlign > 1) {
                EXPECT_EQ(c.blockAlign, *(const WORD*)(m_file.data() + strf + 24)) << "nBlockSize";
            }
        }
    }
}

// Small segments through the seam: every size, index and count an OpenDML reader follows.
TEST_F(AviMuxerTest, OpenDmlSegments)
{
    // Each round writes about 10 KB of video and 1671 bytes of audio. Sixty rounds come to roughly
    // 700 KB, so 64 KiB segments give well over five.
    const LONGLONG limit = 64 * 1024;
    const int frames = 60;
    std::vector<BYTE> data(10000);
    {
        ZAviMuxer mux;
        mux.SetLimits(limit, 30000);  // also cuts every stream's index into several groups
        AddXvidAndMp3(mux, FALSE);
        ASSERT_EQ(S_OK, mux.WriteHeader(m_path.c_str()));
        for (int i = 0; i < frames; i++) {
            // The first byte of frame i is (BYTE)i, and its size is 9999 − i, so each indexed
            // chunk can be traced back to its frame. Every tenth frame is a key frame.
            for (size_t k = 0; k < data.size(); k++)
                data[k] = (BYTE)(i + k);
            ASSERT_EQ(S_OK, mux.WriteChunk(data.data(), 9999 - i, kVideo, i * kFrame, i % 10 == 0 ? ZAVI_KEY_FRAME : 0));
            ASSERT_EQ(S_OK, mux.WriteChunk(data.data(), 1671, kAudio, i * kFrame, 0));
        }
        ASSERT_EQ(S_OK, mux.Finish());
        EXPECT_GT(mux.SegmentCount(), 5);
    }
    ASSERT_TRUE(ReadBack());

    // Segments: RIFF AVI then RIFF AVIX, each within the limit; an AVIX movi list fills its segment.
    std::vector<const RiffChunk*> segments;
    // Segments are the top-level RIFF chunks. Every AVIX holds only its movi LIST. The RIFF size
    // counts 'AVIX' (4 bytes) and the LIST header (8), so the LIST's size field is the segment
    // size minus 12.
    for (const RiffChunk& c : m_chunks)
        if (c.path == "RIFF:AVI " || c.path == "RIFF:AVIX")
            segments.push_back(&c);
    ASSERT_GT(segments.size(), 5u);
    EXPECT_EQ("RIFF:AVI ", segments[0]->path);
    for (size_t i = 1; i < segments.size(); i++) {
        EXPECT_EQ("RIFF:AVIX", segments[i]->path);
        EXPECT_EQ("LIST", std::string((const char*)m_file.data() + segments[i]->offset + 12, 4));
        EXPECT_EQ(segments[i]->size - 12, U32At(m_file, segments[i]->offset + 16)) << "movi size of segment " << i;
    }
    for (const RiffChunk* s : segments)
        EXPECT_LE((LONGLONG)s->size, limit);
    // Only the first segment carries the legacy idx1.
    EXPECT_EQ(1, CountChunks(m_chunks, "RIFF:AVI /idx1"));

    // Both super indexes lead to standard indexes, whose entries lead to the chunks' data.
    LONGLONG videoChunks = 0;
    for (int stream = 0; stream < 2; stream++) {
        SCOPED_TRACE(stream);
        const RiffChunk* indx = FindChunk(m_chunks, "RIFF:AVI /LIST:hdrl/LIST:strl/indx", stream);
        ASSERT_NE(nullptr, indx);
        // Super index layout: +4 is the entry count, +8 the chunk id, and the 16-byte entries
        // start at +24, each with a 64-bit file offset, a size and a duration. The chunk is sized
        // to hold exactly the entries in use.
        const size_t at = indx->offset + 8;
        const DWORD entries = U32At(m_file, at + 4);
        const DWORD chunkId = U32At(m_file, at + 8);
        EXPECT_EQ(Fcc(stream ? "01wb" : "00dc"), chunkId);
        EXPECT_EQ(24 + 16 * entries, indx->size);
        EXPECT_GT(entries, 1u) << "the group distance cuts the index";
        LONGLONG total = 0, duration = 0;
        for (DWORD e = 0; e < entries; e++) {
            const size_t ix = (size_t)U64At(m_file, at + 24 + 16 * e);
            const DWORD size = U32At(m_file, at + 24 + 16 * e + 8);
            duration += U32At(m_file, at + 24 + 16 * e + 12);
            ASSERT_LT(ix + 8, m_file.size());
            EXPECT_EQ(Fcc(stream ? "ix01" : "ix00"), U32At(m_file, ix));
            EXPECT_EQ(size, U32At(m_file, ix + 4) + 8);
            // A standard index has its entry count at +12, its chunk id at +16 and a 64-bit base
            // offset at +20. Its 8-byte entries start at +32. Each entry's offset plus the base
            // points at chunk data, so the chunk's id lies 8 bytes before it and its size 4 bytes
            // before.
            const DWORD inUse = U32At(m_file, ix + 12);
            EXPECT_EQ(chunkId, U32At(m_file, ix + 16));
            const ULONGLONG base = U64At(m_file, ix + 20);
            DWORD first = 0;
            for (DWORD k = 0; k < inUse; k++) {
                const DWORD offset = U32At(m_file, ix + 32 + 8 * k);
                const DWORD sizeFlags = U32At(m_file, ix + 36 + 8 * k);
                if (k == 0)
                    first = offset;
                EXPECT_LE(offset - first, 30000u) << "within the group distance";
                const size_t data = (size_t)(base + offset);
                ASSERT_LT(data, m_file.size());
                EXPECT_EQ(chunkId, U32At(m_file, data - 8));
                EXPECT_EQ(sizeFlags & 0x7FFFFFFF, U32At(m_file, data - 4));
                if (stream == 0) {
                    const int frame = 9999 - (int)(sizeFlags & 0x7FFFFFFF);
                    EXPECT_EQ((BYTE)frame, m_file[data]) << "frame " << frame;
                    // A set top bit in an entry's size marks a chunk that is not a key frame.
                    EXPECT_EQ(frame % 10 == 0, (sizeFlags & 0x80000000) == 0) << "key flag of frame " << frame;
                }
                total++;
            }
        }
        EXPECT_EQ(frames, total);
        // The video durations add up to frames. The audio durations add up to bytes, 60 × 1671.
        EXPECT_EQ(stream ? frames * 1671 : frames, duration);
        if (stream == 0)
            videoChunks = total;
    }
    // dmlh counts every video chunk, avih only those of the first segment.
    const RiffChunk* dmlh = FindChunk(m_chunks, "RIFF:AVI /LIST:hdrl/LIST:odml/dmlh");
    ASSERT_NE(nullptr, dmlh);
    // The dmlh holds a single four-byte total, and the odml list is 4 + 8 + 4 = 16 bytes.
    EXPECT_EQ(4u, dmlh->size);
    EXPECT_EQ(16u, FindChunk(m_chunks, "RIFF:AVI /LIST:hdrl/LIST:odml")->size);
    EXPECT_EQ(videoChunks, U32At(m_file, dmlh->offset + 8));
    const int firstSegmentFrames = CountChunks(m_chunks, "RIFF:AVI /LIST:movi/00dc");
    // 32 + 16 is the avih total-frames field.
    EXPECT_EQ((DWORD)firstSegmentFrames, U32At(m_file, 32 + 16));
    EXPECT_LT(firstSegmentFrames, frames);
    EXPECT_EQ(4096u, FindChunk(m_chunks, "RIFF:AVI /LIST:movi")->offset);
}

// The expected group size is 3 or 1, or (size_t)-1 when the whole list fits in one group.
TEST(AviIndexGroups, GroupSizeKeepsEveryGroupWithinTheDistance)
{
    struct Case {
        std::vector<LONGLONG> positions;
        DWORD distance;
        size_t group;
    } const cases[] = {
        {{0, 100, 200, 300, 400}, 1000, (size_t)-1},
        {{0, 100, 200, 300, 400}, 250, 3},
        // The second walk shrinks the group again: [1030] cannot reach 1500.
        {{0, 10, 20, 1000, 1010, 1020, 1030, 1500}, 100, 1},
        // Only the low 32 bits count.
        {{0xFFFFFF00LL, 0x100000010LL, 0x100000020LL}, 0x1000, (size_t)-1},
        {{}, 10, (size_t)-1},
    };
    // For example, with distance 250, the group [0, 100, 200] spans 200. Adding 300 would span
    // 300, so the size is 3.
    for (const Case& c : cases) {
        std::vector<ZAviStream::Chunk> chunks;
        for (LONGLONG p : c.positions)
            chunks.push_back({p, 0, 0});
        EXPECT_EQ(c.group, ZAviMuxer::IndexGroupSize(chunks, c.distance)) << c.positions.size() << " / " << c.distance;
    }
}

// Segments without end would outgrow the header area that holds their indexes: the file ends at
// the last segment that fits, whole and readable, and the writes after it fail.
TEST_F(AviMuxerTest, HeaderAreaFullEndsTheFileCleanly)
{
    std::vector<BYTE> data(1500, 7);
    int written = 0;
    HRESULT hr = S_OK;
    {
        ZAviMuxer mux;
        // Each 1500-byte chunk fills a 2048-byte segment alone. Every chunk then adds a super
        // index entry in the header area below movi at 4096, until no more fit.
        mux.SetLimits(2048, 1000);  // a standard index per chunk
        AddXvidAndMp3(mux, FALSE);
        ASSERT_EQ(S_OK, mux.WriteHeader(m_path.c_str()));
        // The loop stops at the first failed write, leaving written as the count of chunks that
        // were accepted.
        for (int i = 0; i < 1000 && SUCCEEDED(hr = mux.WriteChunk(data.data(), 1500, kVideo, i * kFrame, 0)); i++)
            written++;
        EXPECT_EQ(E_FAIL, hr);
        EXPECT_EQ(E_FAIL, mux.WriteChunk(data.data(), 10, kVideo, 0, 0)) << "the file stays ended";
        EXPECT_EQ(S_OK, mux.Finish());
    }
    EXPECT_GT(written, 50);
    ASSERT_TRUE(ReadBack());
    const RiffChunk* movi = FindChunk(m_chunks, "RIFF:AVI /LIST:movi");
    EXPECT_EQ(4096u, movi->offset);
    // The JUNK data still ends at or before movi, so the indexes never overran the header area.
    EXPECT_LE(FindChunk(m_chunks, "RIFF:AVI /JUNK")->offset + 8, movi->offset);
    const RiffChunk* indx = FindChunk(m_chunks, "RIFF:AVI /LIST:hdrl/LIST:strl/indx");
    LONGLONG entries = 0;
    // nEntriesInUse is at data +4, which is offset +12 here. Each standard index's count is read
    // at +12 from its 64-bit position. The total must equal the chunks accepted.
    for (DWORD e = 0; e < U32At(m_file, indx->offset + 12); e++)
        entries += U32At(m_file, (size_t)U64At(m_file, indx->offset + 8 + 24 + 16 * e) + 12);
    EXPECT_EQ(written, entries);
}

TEST_F(AviMuxerTest, RefusedStreamsAndChunks)
{
    ZAviMuxer mux;
    const BITMAPINFOHEADER bih = XvidHeader(64, 48);
    // A null format is an invalid argument. A stream kind other than ZAVI_VIDEO and ZAVI_AUDIO is
    // refused with E_FAIL.
    EXPECT_EQ(E_INVALIDARG, mux.AddStream(ZAVI_VIDEO, 0, nullptr, FALSE));
    EXPECT_EQ(E_FAIL, mux.AddStream(2, 0, &bih, FALSE));
    for (int i = 0; i < ZAviMuxer::kMaxStreams; i++)
        ASSERT_EQ(S_OK, mux.AddStream(ZAVI_VIDEO, i, &bih, FALSE));
    EXPECT_EQ(E_FAIL, mux.AddStream(ZAVI_VIDEO, 99, &bih, FALSE)) << "a 21st stream";
    EXPECT_EQ(E_INVALIDARG, mux.WriteHeader(L""));
    ASSERT_EQ(S_OK, mux.WriteHeader(m_path.c_str()));
    const BYTE b[2] = {1, 2};
    // 1 is S_FALSE. Because the next check finds "19dc" as the first movi chunk at 4096 + 12, the
    // unknown id wrote nothing.
    EXPECT_EQ(1, mux.WriteChunk(b, 2, 42, 0, 0)) << "no stream has that id";
    EXPECT_EQ(S_OK, mux.WriteChunk(b, 2, 19, 0, 0));
    EXPECT_EQ(S_OK, mux.Finish());
    ASSERT_TRUE(ReadBack());
    EXPECT_EQ(Fcc("19dc"), U32At(m_file, 4096 + 12));
}

TEST_F(AviMuxerTest, FailedWritesAreReported)
{
    std::vector<BYTE> data(3000, 9);
    FullDiskOpener opener(20000);
    // The muxer opens its file through opener. A video write is expected to fail within ten
    // 3000-byte chunks, and Finish reports the failure again.
    ZAviMuxer mux(&opener);
    AddXvidAndMp3(mux, FALSE);
    ASSERT_EQ(S_OK, mux.WriteHeader(m_path.c_str()));
    HRESULT hr = S_OK;
    int i = 0;
    for (; i < 20 && hr == S_OK; i++)
        hr = mux.WriteChunk(data.data(), 3000, kVideo, i * kFrame, 0);
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_LT(i, 10);
    EXPECT_EQ(E_FAIL, mux.Finish());

    // A file that cannot be created, and a side file that cannot.
    ZAviMuxer none;
    AddXvidAndMp3(none, FALSE);
    // The "missing" subfolder is never made, so the file cannot be created.
    EXPECT_EQ(E_FAIL, none.WriteHeader(m_folder.Path(L"missing\\out.avi").c_str()));
}

TEST_F(AviMuxerTest, SideFileAndMp3Only)
{
    // A fixed MPEG-1 Layer III frame: 128 kbps at 44.1 kHz, stereo, 417 bytes.
    std::vector<BYTE> frame(417, 0);
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x00;
    struct Case {
        BOOL side, mp3Only, vbr;
        bool avi;
        size_t sideSize;
    } const cases[] = {
        {TRUE, FALSE, FALSE, true, 10 * 417},
        {FALSE, TRUE, FALSE, false, 10 * 417},
        {FALSE, TRUE, TRUE, false, 10 * 417 + ZMp3SideFile::XingFrame(frame.data(), nullptr).size()},
        {FALSE, FALSE, FALSE, true, 0},
    };
    // The side file is out.mp3 next to out.avi. It holds the ten raw frames, with a Xing frame in
    // front for VBR. With mp3Only no AVI is left. With neither option no side file is read, and
    // ReadWholeFile gives an empty vector.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << c.mp3Only << c.vbr);
        const std::wstring mp3 = m_folder.Path(L"out.mp3");
        DeleteFileW(m_path.c_str());
        DeleteFileW(mp3.c_str());
        {
            ZAviMuxer mux;
            const MPEGLAYER3WAVEFORMAT format = Mp3Format(44100, 2, c.vbr ? 0 : 128);
            ASSERT_EQ(S_OK, mux.AddStream(ZAVI_AUDIO, kAudio, &format, c.vbr));
            mux.SetOptions(c.side, c.mp3Only, c.vbr);
            ASSERT_EQ(S_OK, mux.WriteHeader(m_path.c_str()));
            for (int i = 0; i < 10; i++)
                ASSERT_EQ(S_OK, mux.WriteChunk(frame.data(), 417, kAudio, i * 261224, 0));
            ASSERT_EQ(S_OK, mux.Finish());
        }
        EXPECT_EQ(c.avi, GetFileAttributesW(m_path.c_str()) != INVALID_FILE_ATTRIBUTES);
        const std::vector<BYTE> side = ReadWholeFile(mp3);
        EXPECT_EQ(c.sideSize, side.size());
        if (c.vbr && side.size() > 10 * 417) {
            // Matching the MPEG-1 stereo case below, the tag sits at 36. The big-endian flags end
            // at 43, where 0x0F sets all four fields. Next come the frame count at 44–47 (10 + 1)
            // and the byte count at 48–51. The 100-byte table starts at 52. Entry 50 is 256 × 5 /
            // 11 = 116 in integer arithmetic, and the field after the table ends in 30.
            EXPECT_EQ(0, memcmp(side.data() + 36, "Xing", 4));
            EXPECT_EQ(0x0F, side[43]);
            EXPECT_EQ(11, side[47]) << "frames, the Xing frame included";
            EXPECT_EQ(side.size(), (size_t)(side[48] << 24 | side[49] << 16 | side[50] << 8 | side[51]));
            EXPECT_EQ(0, side[52]);
            EXPECT_EQ(256 * 5 / 11, side[52 + 50]);
            EXPECT_EQ(30, side[52 + 100 + 3]);
        }
    }
    // The side file is asked for: a folder in its way fails the header.
    CreateDirectoryW(m_folder.Path(L"blocked.mp3").c_str(), nullptr);
    ZAviMuxer mux;
    const MPEGLAYER3WAVEFORMAT format = Mp3Format(44100, 2, 128);
    mux.AddStream(ZAVI_AUDIO, kAudio, &format, FALSE);
    mux.SetOptions(TRUE, FALSE, FALSE);
    EXPECT_EQ(E_FAIL, mux.WriteHeader(m_folder.Path(L"blocked.avi").c_str()));
}

// The Xing frame takes the stream's version, rate and mode, and puts the tag where that header's
// side information ends.
TEST(Mp3SideFile, XingFrameFollowsTheStream)
{
    struct Case {
        BYTE header[4];
        size_t tagOffset;
        int sampleRate;
        bool mono;
    } const cases[] = {
        {{0xFF, 0xFB, 0x90, 0x44}, 36, 44100, false},  // MPEG-1 joint stereo
        {{0xFF, 0xFB, 0x54, 0xC4}, 21, 48000, true},   // MPEG-1 mono
        {{0xFF, 0xF3, 0x80, 0x44}, 21, 22050, false},  // MPEG-2 stereo
        {{0xFF, 0xF3, 0x64, 0xC4}, 13, 24000, true},   // MPEG-2 mono
        {{0xFF, 0xE3, 0x40, 0x00}, 21, 11025, false},  // MPEG-2.5 stereo
    };
    for (const Case& c : cases) {
        size_t offset = 0;
        // XingFrame builds a whole frame from the header and returns where it put the tag through
        // offset. The tag follows the 4-byte header and that version's side information: 32 or 17
        // bytes for MPEG-1, 17 or 9 for MPEG-2 and 2.5, stereo or mono. That gives 36, 21 and 13.
        const std::vector<BYTE> frame = ZMp3SideFile::XingFrame(c.header, &offset);
        ASSERT_FALSE(frame.empty()) << c.sampleRate;
        ZMp3Header h;
        ASSERT_TRUE(ParseMp3Header(frame.data(), &h));
        EXPECT_EQ(c.sampleRate, h.sampleRate);
        EXPECT_EQ(c.mono, h.mono);
        EXPECT_EQ(frame.size(), (size_t)h.length);
        EXPECT_EQ(c.tagOffset, offset);
        EXPECT_EQ(0, memcmp(frame.data() + offset, "Xing", 4));
        EXPECT_GE(frame.size(), offset + ZMp3SideFile::kXingTagSize);
    }
    // A non–Layer III header gives an empty vector.
    const BYTE notMp3[4] = {0xFF, 0xFD, 0x90, 0x00};  // layer II
    EXPECT_TRUE(ZMp3SideFile::XingFrame(notMp3, nullptr).empty());
}

}  // namespace
