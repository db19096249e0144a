#include <gtest/gtest.h>

#include <windows.h>
#include <strmif.h>
#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include <uuids.h>
#include <amvideo.h>

#include "FakeOggStreamBuffer.h"
#include "OggTestUtil.h"
#include "ZOggMuxer.h"
#include "ZVorbisEncoder.h"

namespace {

DWORD Fcc(const char* s) { return s[0] | (s[1] << 8) | (s[2] << 16) | ((DWORD)(BYTE)s[3] << 24); }

ULONGLONG Le(const BYTE* p, int n)
{
    ULONGLONG v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::vector<BYTE> Video(const char* fourcc, LONG w, LONG h, std::vector<BYTE> extra = {})
{
    BITMAPINFOHEADER bh = {};
    bh.biSize = (DWORD)(40 + extra.size());
    bh.biWidth = w;
    bh.biHeight = h;
    bh.biPlanes = 1;
    bh.biBitCount = 24;
    bh.biCompression = Fcc(fourcc);
    std::vector<BYTE> out((BYTE*)&bh, (BYTE*)&bh + 40);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

std::vector<BYTE> Audio(WORD tag, WORD channels, DWORD rate, WORD bits, std::vector<BYTE> extra = {})
{
    WAVEFORMATEX wf = {};
    wf.wFormatTag = tag;
    wf.nChannels = channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = bits;
    wf.nBlockAlign = (WORD)(channels * bits / 8);
    wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
    wf.cbSize = (WORD)extra.size();
    std::vector<BYTE> out((BYTE*)&wf, (BYTE*)&wf + 18);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// A real Vorbis stream: the encoder's header block as the format's extra bytes, and its packets.
struct VorbisSource {
    ZVorbisEncoder enc;
    std::vector<BYTE> format;
    explicit VorbisSource(DWORD rate = 44100, WORD channels = 2)
    {
        WAVEFORMATEX pcm = {WAVE_FORMAT_PCM, channels, rate, rate * 2 * channels,
                            (WORD)(2 * channels), 16, 0};
        const ZVorbisSettings s = {30, 0, 0, 0};
        enc.SetSettings(&s);
        enc.SetInputFormat(&pcm, FALSE);
        enc.Setup();
        LONG length = 0;
        const BYTE* h = enc.GetHeader(&length);
        format = Audio(WAVE_FORMAT_ZOGGVORBIS, channels, rate, 16, std::vector<BYTE>(h, h + length));
    }
};

const BYTE kIVop[] = {0, 0, 1, 0xB6, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66};
const BYTE kPVop[] = {0, 0, 1, 0xB6, 0x50, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr LONGLONG kFrame = 417014;  // 23.98 frames a second

TEST(OggMuxer, OgmStreamHeaders)
{
    struct Case {
        int kind;
        std::vector<BYTE> format;
        LONG num, den;
        const char* type;
        const char* subtype;
        ULONGLONG timeUnit, samplesPerUnit, bufferSize, bits, field44, field48;
        std::vector<BYTE> extra;
    } cases[] = {
        {ZOGG_VIDEO, Video("XVID", 320, 240), 23980, 1000, "video", "XVID", kFrame, 1,
         320 * 240 * 3, 0, 320, 240, {}},
        // An integer rate is exact: 1/15 s rounded, so that a player reads 15 frames a second.
        {ZOGG_VIDEO, Video("XVID", 320, 240), 15000, 1000, "video", "XVID", 666667, 1,
         320 * 240 * 3, 0, 320, 240, {}},
        // A top-down bitmap: the stream header carries the height, not its sign.
        {ZOGG_VIDEO, Video("H264", 640, -480, {1, 2, 3}), 25, 1, "video", "H264", 400000, 1,
         640 * 480 * 3, 0, 640, 480, {1, 2, 3}},
        {ZOGG_AUDIO, Audio(0x0001, 2, 44100, 16), 0, 0, "audio", "0001", 10000000, 44100, 30720,
         16, 2 | (4 << 16), 176400, {}},
        {ZOGG_AUDIO, Audio(0x0055, 1, 22050, 0, std::vector<BYTE>(12, 7)), 0, 0, "audio", "0055",
         10000000, 22050, 30720, 0, 1, 0, std::vector<BYTE>(12, 7)},
        {ZOGG_AUDIO, Audio(0xFFFE, 2, 48000, 24), 0, 0, "audio", "fffe", 10000000, 48000, 30720,
         24, 2 | (6 << 16), 288000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        ZOggMuxer mux;
        ASSERT_EQ(S_OK, mux.AddStream(c.kind, 1, c.format.data(), c.num, c.den));
        RecordingSink sink;
        ASSERT_EQ(S_OK, mux.Start(nullptr, &sink));
        const auto pages = ReadOggPages(sink.bytes);
        ASSERT_EQ(2u, pages.size());  // the stream header, then the comment, each on its page
        ASSERT_TRUE(pages[0].bos);
        ASSERT_EQ(1u, pages[0].packets.size());
        const std::vector<BYTE>& h = pages[0].packets[0];
        ASSERT_EQ(57 + c.extra.size(), h.size());
        EXPECT_EQ(1, h[0]);
        EXPECT_EQ(std::string(c.type) + std::string(8 - strlen(c.type), '\0'),
                  std::string((const char*)&h[1], 8));
        EXPECT_EQ(c.subtype, std::string((const char*)&h[9], 4));
        EXPECT_EQ(56 + c.extra.size(), Le(&h[13], 4));
        EXPECT_EQ(c.timeUnit, Le(&h[17], 8));
        EXPECT_EQ(c.samplesPerUnit, Le(&h[25], 8));
        EXPECT_EQ(1u, Le(&h[33], 4));
        EXPECT_EQ(c.bufferSize, Le(&h[37], 4));
        EXPECT_EQ(c.bits, Le(&h[41], 2));
        EXPECT_EQ(c.field44, Le(&h[45], 4));
        EXPECT_EQ(c.field48, Le(&h[49], 4));
        EXPECT_EQ(c.extra, std::vector<BYTE>(h.begin() + 57, h.end()));
        ASSERT_EQ(1u, pages[1].packets.size());
        EXPECT_EQ(std::string("\x03ZWriter 1.0", 12),
                  std::string(pages[1].packets[0].begin(), pages[1].packets[0].end()));
    }
}

TEST(OggMuxer, EveryStreamBeginsBeforeAnySecondaryHeader)
{
    ZOggMuxer mux;
    VorbisSource vorbis;
    const auto video = Video("XVID", 320, 240);
    const auto pcm = Audio(1, 2, 44100, 16);
    ASSERT_EQ(S_OK, mux.AddStream(ZOGG_VIDEO, 1, video.data(), 25, 1));
    ASSERT_EQ(S_OK, mux.AddStream(ZOGG_AUDIO, 2, vorbis.format.data(), 0, 0));
    ASSERT_EQ(S_OK, mux.AddStream(ZOGG_AUDIO, 3, pcm.data(), 0, 0));
    RecordingSink sink;
    ASSERT_EQ(S_OK, mux.Start(nullptr, &sink));
    const auto pages = ReadOggPages(sink.bytes);
    // Three first pages, then the OGM comments and the Vorbis comment and setup headers.
    ASSERT_EQ(3u + 1 + 2 + 1, pages.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pages[i].bos) << i;
    EXPECT_EQ(mux.Stream(0)->serial + 1, mux.Stream(1)->serial);  // consecutive serial numbers
    EXPECT_EQ(mux.Stream(1)->serial + 1, mux.Stream(2)->serial);
    // The Vorbis identification header is alone on its page, 30 bytes, as decoders require.
    ASSERT_EQ(1u, pages[1].packets.size());
    EXPECT_EQ(30u, pages[1].packets[0].size());
    for (size_t i = 3; i < pages.size(); ++i) {
        EXPECT_FALSE(pages[i].bos);
        EXPECT_EQ(1u, pages[i].packets.size());
    }
}

TEST(OggMuxer, OgmPacketFlagsAndDurations)
{
    const auto video = Video("XVID", 320, 240);
    const auto pcm = Audio(1, 2, 48000, 16);
    struct Case {
        int stream;
        const BYTE* data;
        LONG length;
        LONGLONG start, stop;
        BOOL key;
        std::vector<BYTE> prefix;  // flag byte and duration bytes
        ogg_int64_t granule;
    } cases[] = {
        {1, kIVop, sizeof(kIVop), 0, kFrame, FALSE, {0x08}, 0},        // intra VOP found: key
        {1, kPVop, sizeof(kPVop), kFrame, 2 * kFrame, FALSE, {0x00}, 1},
        {1, kPVop, sizeof(kPVop), 2 * kFrame, 3 * kFrame, TRUE, {0x08}, 2},  // flagged by the encoder
        {1, kIVop, 6, 3 * kFrame, 4 * kFrame, FALSE, {0x00}, 3},       // 7 bytes or less: as flagged
        {1, kPVop, sizeof(kPVop), 4 * kFrame, 7 * kFrame, FALSE, {0x40, 3}, 4},
        {2, kPVop, 4, 0, 240000, FALSE, {0x80, 0x80, 0x04}, 0},        // 1152 samples
        {2, kPVop, 4, 240000, 480000, TRUE, {0x88, 0x80, 0x04}, 1152},
        {2, kPVop, 4, 480000, 480000 + 10000000LL * 400, FALSE,        // over 0xFFFFFF samples
         {0x02, 0x00, 0xF8, 0x24, 0x01}, 2304},
        {2, kPVop, 4, 10000000LL * 1000, 10000000LL * 1000 + 100, FALSE, {0x00}, 48000000},
    };
    for (const Case& c : cases) {
        ZOggMuxer mux;
        ASSERT_EQ(S_OK, mux.AddStream(ZOGG_VIDEO, 1, video.data(), 23980, 1000));
        ASSERT_EQ(S_OK, mux.AddStream(ZOGG_AUDIO, 2, pcm.data(), 0, 0));
        RecordingSink sink;
        ASSERT_EQ(S_OK, mux.Start(nullptr, &sink));
        sink.bytes.clear();
        ASSERT_EQ(ZOGG_WRITTEN, mux.WriteData(c.data, c.length, c.stream, c.start, c.stop, c.key));
        ASSERT_EQ(S_OK, mux.Finish());
        const auto pages = ReadOggPages(sink.bytes);
        ASSERT_EQ(1u, pages.size());
        ASSERT_EQ(1u, pages[0].packets.size());
        std::vector<BYTE> want = c.prefix;
        want.insert(want.end(), c.data, c.data + c.length);
        EXPECT_EQ(want, pages[0].packets[0]) << c.stream << " at " << c.start;
        EXPECT_EQ(c.granule, pages[0].granule);
    }
}

TEST(OggMuxer, VorbisGranulesCountToTheEndOfEachPacket)
{
    VorbisSource vorbis(44100, 2);
    ZOggMuxer mux;
    ASSERT_EQ(S_OK, mux.AddStream(ZOGG_AUDIO, 7, vorbis.format.data(), 0, 0));
    RecordingSink sink;
    ASSERT_EQ(S_OK, mux.Start(nullptr, &sink));
    sink.bytes.clear();
    std::vector<BYTE> pcm(44100 * 4);  // one second of silence
    vorbis.enc.Feed(pcm.data(), (LONG)pcm.size());
    vorbis.enc.Drain();
    // As the writer does: start and stop are the encoder's output times (granule x 1e7 / rate,
    // rounded down); the muxer must give back the encoder's own granule positions.
    std::vector<ogg_int64_t> granules;
    LONGLONG last = 0;
    ogg_packet op;
    while (vorbis.enc.GetPacket(&op)) {
        const LONGLONG t = op.granulepos * 10000000LL / 44100;
        ASSERT_EQ(ZOGG_WRITTEN, mux.WriteData(op.packet, op.bytes, 7, last, t, TRUE));
        granules.push_back(op.granulepos);
        last = t;
        free(op.packet);
    }
    ASSERT_EQ(S_OK, mux.Finish());
    // A page's granule position is that of the last packet that ends on it.
    size_t ended = 0;
    for (const auto& p : ReadOggPages(sink.bytes)) {
        if (p.packets.empty())
            continue;
        ended += p.packets.size();
        ASSERT_LE(ended, granules.size());
        EXPECT_EQ(granules[ended - 1], p.granule);
    }
    EXPECT_EQ(granules.size(), ended);
    EXPECT_EQ(44100, granules.back());
}

// A sink that says whether the broadcast ends with this run, as the studio's buffer does.
class EndingSink : public RecordingSink, public IZOggStreamEnding {
public:
    explicit EndingSink(bool ending) : m_ending(ending) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IZOggStreamEnding) {
            *ppv = static_cast<IZOggStreamEnding*>(this);
            return S_OK;
        }
        return RecordingSink::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP IsEnding() override { return m_ending ? S_OK : S_FALSE; }

private:
    bool m_ending;
};

TEST(OggMuxer, FinishEndsStreamsUnlessASinkGoesOn)
{
    const auto video = Video("XVID", 160, 120);
    const auto pcm = Audio(1, 1, 8000, 8);
    struct Case {
        const char* what;
        bool withSink, ending;
        int eos;
    } cases[] = {
        {"file only", false, false, 3},
        {"file and a sink that may be continued", true, false, 0},
        {"file and the sink of a broadcast that ends", true, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool withSink = c.withSink;
        const std::wstring path = TempFileName(L"zom");
        EndingSink sink(c.ending);
        VorbisSource vorbis(8000, 1);
        std::vector<BYTE> silence(8000 * 2);
        vorbis.enc.Feed(silence.data(), (LONG)silence.size());
        vorbis.enc.Drain();
        ogg_int64_t lastGranule = 0;
        {
            ZOggMuxer mux;
            mux.AddStream(ZOGG_VIDEO, 1, video.data(), 25, 1);
            mux.AddStream(ZOGG_AUDIO, 2, pcm.data(), 0, 0);
            mux.AddStream(ZOGG_AUDIO, 3, vorbis.format.data(), 0, 0);
            ASSERT_EQ(S_OK, mux.Start(path.c_str(), withSink ? &sink : nullptr));
            ASSERT_EQ(ZOGG_WRITTEN, mux.WriteData(kIVop, sizeof(kIVop), 1, 0, 400000, FALSE));
            ASSERT_EQ(ZOGG_WRITTEN, mux.WriteData(kPVop, 4, 2, 0, 400000, FALSE));
            ogg_packet op;
            LONGLONG t = 0;
            while (vorbis.enc.GetPacket(&op)) {
                const LONGLONG stop = op.granulepos * 10000000LL / 8000;
                ASSERT_EQ(ZOGG_WRITTEN, mux.WriteData(op.packet, op.bytes, 3, t, stop, TRUE));
                lastGranule = op.granulepos;
                t = stop;
                free(op.packet);
            }
            ASSERT_EQ(S_OK, mux.Finish());
        }
        const std::vector<BYTE> file = ReadWholeFile(path);
        DeleteFileW(path.c_str());
        const auto pages = ReadOggPages(file);
        int eos = 0;
        for (const auto& p : pages) {
            eos += p.eos;
            if (!p.eos)
                continue;
            // Every stream ends with a packet: OGM with its one-byte end packet, Vorbis with
            // its last audio packet (an empty one would decode as a broken packet).
            ASSERT_FALSE(p.packets.empty());
            EXPECT_FALSE(p.packets.back().empty());
            if (p.serial == pages[2].serial) {
                EXPECT_EQ(lastGranule, p.granule);
            }
        }
        EXPECT_EQ(c.eos, eos);
        if (withSink) {
            EXPECT_EQ(file, sink.bytes);  // the same pages both ways
        }
    }
}

// Pages close by time, not only by size: packets fed in time order leave as pages in time order,
// so that a player reading both streams from the one page sequence never has to read seconds of
// one stream to reach the other. Small packets (a still screen, mono sound) would otherwise fill
// a 4 KB page only every few seconds. A key frame begins a page, where a viewer can join.
TEST(OggMuxer, PagesCloseByTimeSoThatTheStreamsInterleave)
{
    const auto video = Video("XVID", 160, 120);
    const auto pcm = Audio(1, 1, 8000, 8);
    constexpr LONGLONG kFrame15 = 666667;
    constexpr LONGLONG kSound = 1000000;  // 0.1 s packets of 800 bytes
    ZOggMuxer mux;
    ASSERT_EQ(S_OK, mux.AddStream(ZOGG_VIDEO, 1, video.data(), 15000, 1000));
    ASSERT_EQ(S_OK, mux.AddStream(ZOGG_AUDIO, 2, pcm.data(), 0, 0));
    RecordingSink sink;
    ASSERT_EQ(S_OK, mux.Start(nullptr, &sink));
    const LONG videoSerial = mux.Stream(0)->serial;
    // Delta frames, and a key frame every 20.
    std::vector<BYTE> frame(kPVop, kPVop + sizeof(kPVop)), key(kIVop, kIVop + sizeof(kIVop));
    std::vector<BYTE> sound(800, 0x80);
    frame.resize(200, 0x11);
    key.resize(200, 0x11);
    LONGLONG nextFrame = 0, nextSound = 0;
    const LONGLONG end = 20 * 10000000LL;
    int frames = 0;
    while (nextFrame < end || nextSound < end) {
        if (nextFrame <= nextSound) {
            const std::vector<BYTE>& picture = frames++ % 20 == 7 ? key : frame;
            ASSERT_EQ(ZOGG_WRITTEN, mux.WriteData(picture.data(), (LONG)picture.size(), 1, nextFrame,
                                                  nextFrame + kFrame15, FALSE));
            nextFrame += kFrame15;
        } else {
            ASSERT_EQ(ZOGG_WRITTEN, mux.WriteData(sound.data(), (LONG)sound.size(), 2, nextSound,
                                                  nextSound + kSound, TRUE));
            nextSound += kSound;
        }
    }
    ASSERT_EQ(S_OK, mux.Finish());

    std::map<LONG, LONGLONG> last;  // each stream's newest page time
    LONGLONG skew = 0, longestStep = 0;
    int dataPages = 0, keys = 0;
    for (const auto& p : ReadOggPages(sink.bytes)) {
        if (p.bos || p.granule < 0 || (p.packets.size() == 1 && p.packets[0].size() == 12))
            continue;  // the stream and comment headers
        ++dataPages;
        for (size_t k = 0; p.serial == videoSerial && k < p.packets.size(); ++k) {
            if (p.packets[k][0] & 0x08) {
                ++keys;
                EXPECT_EQ(0u, k) << "a key frame begins its page";
            }
        }
        const LONGLONG t = p.serial == videoSerial ? p.granule * kFrame15 : p.granule * 10000000LL / 8000;
        if (last.count(p.serial))
            longestStep = std::max(longestStep, t - last[p.serial]);
        last[p.serial] = t;
        for (const auto& other : last)
            skew = std::max(skew, t > other.second ? t - other.second : other.second - t);
    }
    EXPECT_GT(dataPages, 60);
    EXPECT_EQ(frames / 20, keys);
    // A page spans about half a second; the other stream's newest page is never a second away.
    EXPECT_LE(longestStep, ZOggMuxer::kPageSpan + 2 * kSound);
    EXPECT_LT(skew, 10000000LL);
    EXPECT_LE(skew, ZOggMuxer::kPageSpan + 2 * kSound);
}

TEST(OggMuxer, RefusedStreamsAndData)
{
    ZOggMuxer mux;
    const auto pcm = Audio(1, 2, 44100, 16);
    EXPECT_EQ(E_INVALIDARG, mux.AddStream(ZOGG_AUDIO, 1, nullptr, 0, 0));
    EXPECT_EQ(E_FAIL, mux.AddStream(2, 1, pcm.data(), 0, 0));
    // A Vorbis stream without its header packets cannot be decoded: left out.
    const auto bare = Audio(WAVE_FORMAT_ZOGGVORBIS, 2, 44100, 16);
    EXPECT_EQ(E_INVALIDARG, mux.AddStream(ZOGG_AUDIO, 1, bare.data(), 0, 0));
    // A video stream needs a frame rate for its time unit.
    const auto video = Video("XVID", 320, 240);
    EXPECT_EQ(E_INVALIDARG, mux.AddStream(ZOGG_VIDEO, 1, video.data(), 0, 1000));
    for (int i = 0; i < ZOggMuxer::kMaxStreams; ++i)
        ASSERT_EQ(S_OK, mux.AddStream(ZOGG_AUDIO, i, pcm.data(), 0, 0));
    EXPECT_EQ(E_FAIL, mux.AddStream(ZOGG_AUDIO, 99, pcm.data(), 0, 0));
    RecordingSink sink;
    ASSERT_EQ(S_OK, mux.Start(nullptr, &sink));
    EXPECT_EQ(ZOGG_NOTHING, mux.WriteData(kIVop, 4, 99, 0, 1, FALSE));
    EXPECT_EQ(ZOGG_NOTHING, mux.WriteData(kIVop, 0, 0, 0, 1, FALSE));
}

TEST(OggMuxer, FindStreamByFormat)
{
    ZOggMuxer mux;
    VorbisSource vorbis(22050, 1);
    const auto video = Video("XVID", 320, -240);
    const auto pcm = Audio(1, 2, 44100, 16);
    mux.AddStream(ZOGG_VIDEO, 1, video.data(), 25, 1);
    mux.AddStream(ZOGG_AUDIO, 2, pcm.data(), 0, 0);
    mux.AddStream(ZOGG_AUDIO, 3, vorbis.format.data(), 0, 0);

    VIDEOINFOHEADER vih = {};
    vih.bmiHeader.biSize = 40;
    vih.bmiHeader.biWidth = 320;
    vih.bmiHeader.biHeight = 240;
    vih.bmiHeader.biCompression = Fcc("XVID");
    AM_MEDIA_TYPE v = {};
    v.majortype = MEDIATYPE_Video;
    v.formattype = FORMAT_VideoInfo;
    v.cbFormat = sizeof(vih);
    v.pbFormat = (BYTE*)&vih;
    EXPECT_EQ(mux.Stream(0), mux.FindStream(&v));
    vih.bmiHeader.biWidth = 352;
    EXPECT_EQ(nullptr, mux.FindStream(&v));

    WAVEFORMATEX wf = *(const WAVEFORMATEX*)pcm.data();
    AM_MEDIA_TYPE a = {};
    a.majortype = MEDIATYPE_Audio;
    a.formattype = FORMAT_WaveFormatEx;
    a.cbFormat = sizeof(wf);
    a.pbFormat = (BYTE*)&wf;
    EXPECT_EQ(mux.Stream(1), mux.FindStream(&a));
    wf.wBitsPerSample = 8;
    EXPECT_EQ(nullptr, mux.FindStream(&a));

    ZOggVorbisFormat vf = {1, 0, 22050, -1, 60000, -1, 0};
    AM_MEDIA_TYPE o = {};
    o.majortype = MEDIATYPE_Audio;
    o.formattype = FORMAT_ZOggVorbis;
    o.cbFormat = sizeof(vf);
    o.pbFormat = (BYTE*)&vf;
    EXPECT_EQ(mux.Stream(2), mux.FindStream(&o));
    vf.samplesPerSec = 44100;
    EXPECT_EQ(nullptr, mux.FindStream(&o));
}

// A broadcast's first run into the buffer: video and Vorbis, headers and some data.
struct FirstRun {
    FakeOggStreamBuffer* buffer = new FakeOggStreamBuffer();
    VorbisSource vorbis;
    std::vector<BYTE> video = Video("XVID", 320, 240);
    LONG serials[2] = {};
    FirstRun(int frames)
    {
        ZOggMuxer mux;
        mux.AddStream(ZOGG_VIDEO, 1, video.data(), 23980, 1000);
        mux.AddStream(ZOGG_AUDIO, 2, vorbis.format.data(), 0, 0);
        EXPECT_EQ(S_OK, mux.Start(nullptr, buffer));
        for (int i = 0; i < frames; ++i)
            mux.WriteData(i % 10 ? kPVop : kIVop, sizeof(kIVop), 1, i * kFrame, (i + 1) * kFrame,
                          FALSE);
        EXPECT_EQ(S_OK, mux.Finish());
        serials[0] = mux.Stream(0)->serial;
        serials[1] = mux.Stream(1)->serial;
        EXPECT_TRUE(buffer->HeaderComplete());
    }
    ~FirstRun() { buffer->Release(); }
};

TEST(OggMuxer, ContinuesARunningBuffer)
{
    FirstRun run(48);
    LONGLONG lastTime = 0;
    run.buffer->GetLastTime(&lastTime);
    ASSERT_GT(lastTime, 0);
    std::vector<BYTE> header1;
    {
        BYTE* h;
        LONG n;
        ASSERT_EQ(S_OK, run.buffer->GetHeader(&h, &n));
        header1.assign(h, h + n);
    }
    const size_t pagesBefore = run.buffer->DataPages().size();

    ZOggMuxer mux;  // new serial numbers of its own, until it meets the buffer
    mux.AddStream(ZOGG_VIDEO, 1, run.video.data(), 23980, 1000);
    mux.AddStream(ZOGG_AUDIO, 2, run.vorbis.format.data(), 0, 0);
    ASSERT_EQ(S_OK, mux.Start(nullptr, run.buffer));
    EXPECT_EQ(run.serials[0], mux.Stream(0)->serial);
    EXPECT_EQ(run.serials[1], mux.Stream(1)->serial);
    EXPECT_EQ(lastTime + 1000000, mux.TimeOffset());
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(ZOGG_WRITTEN, mux.WriteData(kIVop, sizeof(kIVop), 1, i * kFrame, (i + 1) * kFrame, FALSE));
    ASSERT_EQ(S_OK, mux.Finish());

    BYTE* h;
    LONG n;
    run.buffer->GetHeader(&h, &n);
    EXPECT_EQ(header1, std::vector<BYTE>(h, h + n));  // no new header packets
    EXPECT_EQ(0, run.buffer->DiscardedPages());
    const auto& pages = run.buffer->DataPages();
    // The data goes on under the old serial numbers, 0.1 s after the buffer's last time, with
    // no page that tells a player a new stream begins.
    ASSERT_GT(pages.size(), pagesBefore);
    for (size_t i = pagesBefore; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i]->serial == run.serials[0] || pages[i]->serial == run.serials[1]);
        // On the frame nearest to that time (each key frame is a page of its own).
        EXPECT_GE(pages[i]->time, lastTime + 1000000 - kFrame / 2);
        EXPECT_EQ(0, pages[i]->header[5] & 0x02) << "beginning-of-stream flag";
        EXPECT_GT(pages[i]->body.size(), 0u);
    }
    EXPECT_LE(pages.back()->time, lastTime + 1000000 + 10 * kFrame);  // ten frames later
}

TEST(OggMuxer, ContinuesABufferThatHasNoDataYet)
{
    FirstRun run(0);
    LONGLONG last = 0;
    run.buffer->GetLastTime(&last);
    ASSERT_EQ(LLONG_MIN, last);
    ZOggMuxer mux;
    mux.AddStream(ZOGG_VIDEO, 1, run.video.data(), 23980, 1000);
    mux.AddStream(ZOGG_AUDIO, 2, run.vorbis.format.data(), 0, 0);
    ASSERT_EQ(S_OK, mux.Start(nullptr, run.buffer));
    EXPECT_EQ(1000000, mux.TimeOffset());  // the smallest time counts as 0
    mux.WriteData(kIVop, sizeof(kIVop), 1, 0, kFrame, FALSE);
    mux.Finish();
    const auto& pages = run.buffer->DataPages();
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ(2 * kFrame, pages[0]->time);  // granule 1,000,000 / 417014 = 2
}

TEST(OggMuxer, RefusesToContinueWithAStreamTheBufferDoesNotCarry)
{
    struct Case {
        std::vector<BYTE> video;
        bool withAudio;
        HRESULT result;
    } cases[] = {
        {Video("XVID", 352, 288), true, E_FAIL},   // a different size: no stream to continue
        {Video("XVID", 320, 240), false, S_OK},    // fewer streams: each continues one
    };
    for (const Case& c : cases) {
        FirstRun run(5);
        const size_t calls = run.buffer->WriteCalls();
        ZOggMuxer mux;
        mux.AddStream(ZOGG_VIDEO, 1, c.video.data(), 23980, 1000);
        if (c.withAudio)
            mux.AddStream(ZOGG_AUDIO, 2, run.vorbis.format.data(), 0, 0);
        EXPECT_EQ(c.result, mux.Start(nullptr, run.buffer));
        if (FAILED(c.result)) {
            EXPECT_EQ(calls, run.buffer->WriteCalls());  // nothing written to the buffer
        }
        EXPECT_EQ(0, run.buffer->DiscardedPages());
    }
}

TEST(OggMuxer, ReportsPagesTheSinkRefused)
{
    const auto video = Video("XVID", 320, 240);
    // A live buffer that gave up waiting keeps the bytes (S_FALSE): the page's body must follow
    // its header, and the page counts as written. Delta frames, which share pages.
    std::vector<BYTE> frame(kPVop, kPVop + sizeof(kPVop));
    frame.resize(1000, 0x11);
    {
        FakeOggStreamBuffer* buffer = new FakeOggStreamBuffer();
        ZOggMuxer mux;
        mux.AddStream(ZOGG_VIDEO, 1, video.data(), 25, 1);
        ASSERT_EQ(S_OK, mux.Start(nullptr, buffer));
        buffer->ScriptWrites({S_FALSE});
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(ZOGG_WRITTEN, mux.WriteData(frame.data(), (LONG)frame.size(), 1, i * 400000,
                                                  (i + 1) * 400000, FALSE));
        EXPECT_EQ(1u, buffer->DataPages().size());  // 4 KiB of packets make the first page
        buffer->Release();
    }
    // A refused page is reported, by the data write and by the flush at the end.
    {
        FakeOggStreamBuffer* buffer = new FakeOggStreamBuffer();
        ZOggMuxer mux;
        mux.AddStream(ZOGG_VIDEO, 1, video.data(), 25, 1);
        ASSERT_EQ(S_OK, mux.Start(nullptr, buffer));
        buffer->ScriptWrites({E_FAIL});
        int failed = 0, written = 0;
        for (int i = 0; i < 20; ++i) {
            const int r = mux.WriteData(frame.data(), (LONG)frame.size(), 1, i * 400000,
                                        (i + 1) * 400000, FALSE);
            failed += r == ZOGG_WRITE_FAILED;
            written += r == ZOGG_WRITTEN;
        }
        EXPECT_EQ(1, failed);
        EXPECT_EQ(19, written);  // data goes on after a lost page
        buffer->ScriptWrites({S_OK, E_FAIL});
        EXPECT_EQ(E_FAIL, mux.Finish());
        buffer->Release();
    }
    // Headers that cannot be written fail the start.
    {
        FakeOggStreamBuffer* buffer = new FakeOggStreamBuffer();
        ZOggMuxer mux;
        mux.AddStream(ZOGG_VIDEO, 1, video.data(), 25, 1);
        buffer->ScriptWrites({E_FAIL});
        EXPECT_EQ(E_FAIL, mux.Start(nullptr, buffer));
        buffer->Release();
    }
}

TEST(OggMuxer, FileThatCannotBeCreatedFailsTheStart)
{
    ZOggMuxer mux;
    const auto video = Video("XVID", 320, 240);
    mux.AddStream(ZOGG_VIDEO, 1, video.data(), 25, 1);
    RecordingSink sink;
    EXPECT_EQ(E_FAIL, mux.Start(L"Z:\\no\\such\\folder\\x.ogm", &sink));
    EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
