// The Ogg writer filter in the platform's filter graph, fed by sample pushers, with the codec
// library stand-in for its video and libvorbis for its audio.
#include <gtest/gtest.h>

#include <dsbase.h>
#include <string.h>

#include <string>
#include <vector>

#include <ZOgmWriterInterface.h>
#include <ZWriter.h>

#include "DsTestSupport.h"
#include "FakeOggStreamBuffer.h"
#include "PlayerRegistry.h"
#include "WriterTestFormat.h"
#include "WriterTestGraph.h"
#include "ZAvcodecEncoder.h"
#include "ZOgmWriter.h"

namespace {

const DWORD kWaitMs = 10000;
const DWORD kXvid = MAKEFOURCC('X', 'V', 'I', 'D');
const int kWidth = 320, kHeight = 240;
const REFERENCE_TIME kFrameTime = 400000;

CMediaType Yuy2Type()
{
    return YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, kWidth, kHeight, kFrameTime);
}

// The writer in a graph, and the pushers connected to it.
class OgmGraph : public FormatGraph<ZOgmWriter> {
public:
    OgmGraph() : FormatGraph(L"Tavrex Ogg Writer")
    {
        if (m_writer)
            m_writer->NonDelegatingQueryInterface(IID_IZOgmWriter, (void**)&m_config);
    }
    ~OgmGraph() override
    {
        if (m_config)
            m_config->Release();
    }

    bool Ready() const { return FormatGraph::Ready() && m_config; }
    IZOgmWriter* Config() { return m_config; }

private:
    IZOgmWriter* m_config = nullptr;
};

class OgmWriterTest : public ComTest {
protected:
    zctest::SharedPlayerFolder m_player;
};

// The nominal bit rate of the Vorbis identification header in a header block (two-byte lengths).
LONG VorbisNominal(const BYTE* block, LONG length)
{
    if (length < 2 + 24)
        return -1;
    const BYTE* id = block + 2;  // "\x01vorbis", version, channels, rate, maximum, nominal
    return (LONG)(id[20] | id[21] << 8 | id[22] << 16 | (DWORD)id[23] << 24);
}

}  // namespace

TEST(OgmWriterSettings, CodecParameters)
{
    ZOgmWriterConfig config = ZOGM_DEFAULT_CONFIG;
    ZAvcodecSettings s = ZOgmWriter::MakeAvcodecSettings(config, 25.0, ZWRITER_PASS_SINGLE, L"C:\\out\\cast.ogm");
    EXPECT_EQ(s.fourcc, kXvid);
    EXPECT_EQ(s.frameRateNumerator, 25000);
    EXPECT_EQ(s.frameRateDenominator, 1000);
    EXPECT_EQ(s.keyFrameInterval, 250) << "ten seconds";
    EXPECT_EQ(s.bitRate, 1024);
    EXPECT_EQ(s.quality, 90);
    EXPECT_EQ(s.statsFile, L"") << "one pass: none";
    config.videoRateMode = 2;
    s = ZOgmWriter::MakeAvcodecSettings(config, 25.0, ZWRITER_PASS_SECOND, L"C:\\out\\cast.ogm");
    EXPECT_EQ(s.rateMode, ZAVC_RATE_PASS2);
    EXPECT_EQ(s.statsFile, L"C:\\out\\cast.ogm.stats");
    s = ZOgmWriter::MakeAvcodecSettings(config, 25.0, ZWRITER_PASS_FIRST, nullptr);
    EXPECT_EQ(s.statsFile, L"") << "no output file: the writer names one in the temp folder";
}

TEST_F(OgmWriterTest, ConfigurationOutputAndClock)
{
    OgmGraph g;
    ASSERT_TRUE(g.Ready());
    IZOgmWriter* c = g.Config();
    ZOgmWriterConfig config;
    ASSERT_EQ(c->GetConfig(&config), S_OK);
    EXPECT_EQ(memcmp(&config, &ZOGM_DEFAULT_CONFIG, sizeof(config)), 0);
    EXPECT_EQ(config.videoFourcc, (LONG)kXvid);
    EXPECT_EQ(config.audioEncoding, 0x674F);
    EXPECT_EQ(c->GetConfig(nullptr), E_POINTER);
    EXPECT_EQ(c->SetConfig(nullptr), S_OK);
    c->GetConfig(&config);
    const ZOgmWriterConfig zero = {};
    EXPECT_EQ(memcmp(&config, &zero, sizeof(config)), 0) << "null zeroes the record";

    auto* sink = new FakeOggStreamBuffer;  // one reference, ours
    EXPECT_EQ(c->SetOutput(sink), S_OK);
    EXPECT_EQ(sink->AddRef(), 3u) << "the writer holds one reference";
    sink->Release();
    IZOggStream* lent = nullptr;
    EXPECT_EQ(c->GetOutput(&lent), S_OK);
    EXPECT_EQ(lent, static_cast<IZOggStream*>(sink));
    EXPECT_EQ(sink->AddRef(), 3u) << "GetOutput lends the pointer";
    sink->Release();
    EXPECT_EQ(c->GetOutput(nullptr), E_POINTER);
    EXPECT_EQ(c->SetOutput(nullptr), S_OK);
    EXPECT_EQ(sink->AddRef(), 2u) << "the writer let go of its reference";
    sink->Release();
    sink->Release();

    IReferenceClock* clock = nullptr;
    EXPECT_EQ(g.Writer()->QueryInterface(IID_IReferenceClock, (void**)&clock), E_NOINTERFACE);
    EXPECT_EQ(c->EnableClock(1), S_OK);
    ASSERT_EQ(g.Writer()->QueryInterface(IID_IReferenceClock, (void**)&clock), S_OK);
    REFERENCE_TIME t0 = 0, t1 = 0;
    EXPECT_TRUE(SUCCEEDED(clock->GetTime(&t0)));
    Sleep(20);  // a clock is only seen to run by letting time pass
    EXPECT_TRUE(SUCCEEDED(clock->GetTime(&t1)));
    EXPECT_GE(t1 - t0, 100000);
    IUnknown* identity = nullptr;
    clock->QueryInterface(IID_IUnknown, (void**)&identity);
    EXPECT_EQ(identity, g.Writer()->GetOwner());
    identity->Release();
    clock->Release();
}

// The default configuration with YUY2 video and PCM stereo at 44100 Hz: MPEG-4 under XVID through
// the codec library, Vorbis at a nominal 128000 bit/s.
TEST_F(OgmWriterTest, DefaultsGiveXvidAndVorbis)
{
    OgmGraph g;
    ASSERT_TRUE(g.Ready());
    CSamplePusher* video = g.Connect(Yuy2Type(), kWidth * kHeight * 2);
    CSamplePusher* audio = g.Connect(PcmType(44100, 2, 16), 44100 * 4);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);

    auto* videoEncoder = dynamic_cast<ZAvcodecEncoder*>(g.PinOf(video)->StreamEncoder());
    ASSERT_NE(videoEncoder, nullptr);
    const CMediaType& vt = videoEncoder->OutputType();
    EXPECT_EQ(vt.subtype, FourccSubtype(kXvid));
    EXPECT_EQ(((const VIDEOINFOHEADER*)vt.pbFormat)->bmiHeader.biCompression, kXvid);
    EXPECT_EQ(videoEncoder->Codec().Context()->bit_rate, 1024000);

    ZStreamEncoder* audioEncoder = g.PinOf(audio)->StreamEncoder();
    ASSERT_NE(audioEncoder, nullptr);
    const WAVEFORMATEX* wf = (const WAVEFORMATEX*)audioEncoder->OutputType().pbFormat;
    EXPECT_EQ(wf->wFormatTag, 0x674F);
    EXPECT_EQ(wf->nAvgBytesPerSec, 16000u);
    EXPECT_EQ(wf->nChannels, 2);
    EXPECT_EQ(wf->nSamplesPerSec, 44100u);
    BYTE* header = nullptr;
    LONG headerLength = 0;
    ASSERT_EQ(audioEncoder->GetExtraData(&header, &headerLength), 1);
    EXPECT_EQ(VorbisNominal(header, headerLength), 128000);

    // A second video input is refused; audio then has nowhere new to go either.
    HRESULT hr = S_OK;
    EXPECT_EQ(g.Connect(Yuy2Type(), kWidth * kHeight * 2, &hr), nullptr);
    EXPECT_TRUE(FAILED(hr));
}

TEST(OgmWriterSettings, OutsideH264LibraryParameters)
{
    const struct {
        LONG rateMode, quality;
        int rateControl, quantiser;
    } cases[] = {
        {0, 90, ZUMC_RC_AVERAGE_BITRATE, 9},
        {1, 90, ZUMC_RC_CONSTANT_QUANTISER, 9},
        {2, 0, ZUMC_RC_AVERAGE_BITRATE, 50},
        {1, 100, ZUMC_RC_CONSTANT_QUANTISER, 5},
    };
    for (const auto& c : cases) {
        ZOgmWriterConfig config = ZOGM_DEFAULT_CONFIG;
        config.videoRateMode = c.rateMode;
        config.videoQuality = c.quality;
        ZUmcH264Settings p = {};
        ZOgmWriter::FillUmcH264Params(config, 23.98, &p);
        EXPECT_EQ(c.rateControl, p.rateControl) << "mode " << c.rateMode;
        EXPECT_EQ(c.quantiser, p.quantI) << "quality " << c.quality;
        EXPECT_EQ(p.quantI, p.quantP);
        EXPECT_EQ(p.quantI, p.quantB);
        EXPECT_EQ(1024000, p.bitRate);
        EXPECT_EQ(239, p.keyFrameInterval) << "23.98 a second, 10 seconds";
        EXPECT_EQ(1, p.sliceThreads);
    }
}

TEST_F(OgmWriterTest, VideoConnectionsByFourcc)
{
    CMediaType vih2;
    vih2.SetType(&MEDIATYPE_Video);
    vih2.SetSubtype(&MEDIASUBTYPE_YUY2);
    vih2.SetFormatType(&FORMAT_VideoInfo2);
    auto* v2 = (VIDEOINFOHEADER2*)vih2.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2));
    memset(v2, 0, sizeof(*v2));
    v2->bmiHeader = ((const VIDEOINFOHEADER*)Yuy2Type().pbFormat)->bmiHeader;

    const struct {
        const char* fourcc;
        bool vih2;
        bool connects;
    } cases[] = {
        {"XVID", false, true},
        {"DIV3", false, true},
        {"WMV3", false, false},  // not a FourCC of the codec library
        {"H264", false, true},   // through x264.dll
        {"XVID", true, false},   // refused by the input check
        {"\0\0\0\0", true, false},  // accepted by the check, no encoder for it
        {"\0\0\0\0", false, true},  // passed through
    };
    for (const auto& c : cases) {
        OgmGraph g;
        ASSERT_TRUE(g.Ready());
        ZOgmWriterConfig config = ZOGM_DEFAULT_CONFIG;
        config.videoFourcc = (LONG)MAKEFOURCC(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]);
        ASSERT_EQ(g.Config()->SetConfig(&config), S_OK);
        const CMediaType type = c.vih2 ? vih2 : Yuy2Type();
        if (c.vih2) {
            EXPECT_EQ(g.Writer()->CheckInputType(&type, nullptr) == S_OK, config.videoFourcc == 0) << c.fourcc;
        }
        CSamplePusher* video = g.Connect(type, kWidth * kHeight * 2);
        EXPECT_EQ(video != nullptr, c.connects) << c.fourcc << (c.vih2 ? " VIDEOINFOHEADER2" : "");
        if (video && !config.videoFourcc) {
            EXPECT_TRUE(g.PinOf(video)->StreamEncoder()->IsPassThrough());
            EXPECT_EQ(g.Writer()->VideoPin(), nullptr) << "no preview and no frame grid";
            EXPECT_EQ(g.Writer()->FrameDuration(), 0);
        }
    }
}

// Types passed through as they come, whose format block holds cbFormat bytes and whose header
// declares the given size.
CMediaType VideoDeclaring(DWORD biSize, ULONG cbFormat)
{
    CMediaType mt = Yuy2Type();
    mt.ReallocFormatBuffer(cbFormat);
    ((VIDEOINFOHEADER*)mt.Format())->bmiHeader.biSize = biSize;
    return mt;
}

CMediaType AudioDeclaring(WORD cbSize, ULONG cbFormat)
{
    CMediaType mt = WaveType(0x55, 16000);
    mt.ReallocFormatBuffer(cbFormat);
    ((WAVEFORMATEX*)mt.Format())->cbSize = cbSize;
    return mt;
}

// The muxer copies a header by the size it declares: a block that holds less is refused at the
// connection, one that holds it all is taken whole.
TEST_F(OgmWriterTest, FormatBlocksMustHoldWhatTheyDeclare)
{
    const ULONG vih = sizeof(VIDEOINFOHEADER), wfx = sizeof(WAVEFORMATEX);
    const struct {
        const char* what;
        CMediaType type;
        bool connects;
    } cases[] = {
        {"a long bitmap header, whole", VideoDeclaring(40 + 16, vih + 16), true},
        {"a bitmap header longer than its block", VideoDeclaring(40 + 16, vih), false},
        {"a bitmap header shorter than a header", VideoDeclaring(20, vih), false},
        {"a wave format with its extra bytes", AudioDeclaring(4, wfx + 4), true},
        {"a wave format whose extra bytes are missing", AudioDeclaring(30, wfx), false},
    };
    for (const auto& c : cases) {
        OgmGraph g;
        ASSERT_TRUE(g.Ready());
        ZOgmWriterConfig config = ZOGM_DEFAULT_CONFIG;
        config.videoFourcc = 0;
        config.audioEncoding = 0;
        ASSERT_EQ(g.Config()->SetConfig(&config), S_OK);
        EXPECT_EQ(g.Connect(c.type, 4096) != nullptr, c.connects) << c.what;
    }
}

// The preview bitmap's rows are padded to 4 bytes, as the painting reads them: a vertical bar
// stays in its column at any width, 1366 (a common screen width) among them.
TEST_F(OgmWriterTest, PreviewKeepsAVerticalBarInItsColumn)
{
    const int height = 32, barLeft = 100, barRight = 116;
    for (const int width : {320, 322, 1366}) {
        SCOPED_TRACE(width);
        OgmGraph g;
        ASSERT_TRUE(g.Ready());
        const long rowBytes = (width * 3 + 3) & ~3;
        const CMediaType type = YuvVideoType(MEDIASUBTYPE_RGB24, BI_RGB, 24, width, height, kFrameTime);
        CSamplePusher* video = g.Connect(type, rowBytes * height);
        ASSERT_NE(video, nullptr);
        std::vector<BYTE> frame((size_t)rowBytes * height, 0xFF);
        for (int y = 0; y < height; y++)
            memset(&frame[(size_t)y * rowBytes + barLeft * 3], 0, (barRight - barLeft) * 3);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_EQ(video->PushBytes(0, kFrameTime, frame.data(), (long)frame.size()), S_OK);
        video->PushEndOfStream();
        ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE));

        IBasicVideo* basic = nullptr;
        ASSERT_EQ(g.Writer()->NonDelegatingQueryInterface(IID_IBasicVideo, (void**)&basic), S_OK);
        basic->SetDestinationPosition(0, 0, width, height);  // one window pixel per picture pixel
        basic->Release();
        Canvas canvas(width, height);
        SendMessageW(g.Writer()->PreviewWindow().GetWindowHWND(), WM_ERASEBKGND, (WPARAM)canvas.Dc(), 0);
        for (int y = 0; y < height; y++) {
            for (int x : {barLeft + 2, barRight - 3})
                EXPECT_LT(GetRValue(canvas.At(x, y)), 64) << "bar at " << x << "," << y;
            for (int x : {barLeft - 3, barRight + 2})
                EXPECT_GT(GetRValue(canvas.At(x, y)), 192) << "beside the bar at " << x << "," << y;
        }
    }
}

// Encoding into a stream sink: pages arrive, the configuration is locked while the mux thread
// runs, and a frame the codec cannot take is dropped and reported, never written raw.
TEST_F(OgmWriterTest, EncodesIntoTheSinkAndReportsCodecFailures)
{
    OgmGraph g;
    ASSERT_TRUE(g.Ready());
    auto* sink = new FakeOggStreamBuffer;
    ASSERT_EQ(g.Config()->SetOutput(sink), S_OK);
    // RGB32: the pin takes a YUY2 sample's length from the picture, an RGB sample's as it comes.
    CSamplePusher* video = g.Connect(RgbVideoType(kWidth, kHeight, kFrameTime), kWidth * kHeight * 4);
    CSamplePusher* audio = g.Connect(PcmType(44100, 2, 16), 44100 * 4);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);

    ASSERT_TRUE(SUCCEEDED(g.Pause()));
    ZOgmWriterConfig config = ZOGM_DEFAULT_CONFIG;
    EXPECT_EQ(g.Config()->SetConfig(&config), E_FAIL);
    EXPECT_EQ(g.Config()->SetOutput(nullptr), E_FAIL);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    const int frames = 10;
    for (int n = 0; n < frames; n++) {
        // One short frame in the middle: the codec cannot take it.
        const long length = n == 5 ? 1000 : kWidth * kHeight * 4;
        ASSERT_EQ(video->Push(n * kFrameTime, (n + 1) * kFrameTime, length, (BYTE)(16 + n * 20)), S_OK);
        ASSERT_EQ(audio->Push(n * kFrameTime, (n + 1) * kFrameTime, 44100 * 4 / 25, (BYTE)(n * 3)), S_OK);
    }
    video->PushEndOfStream();
    audio->PushEndOfStream();
    EXPECT_TRUE(g.WaitForEvent(EC_COMPLETE));
    EXPECT_TRUE(SUCCEEDED(g.Stop()));
    EXPECT_EQ(g.Config()->SetConfig(&config), S_OK) << "stopped again";

    bool writeError = false;
    for (const auto& e : g.events)
        writeError |= e.first == EC_WRITER_ERROR && e.second == ZWRITER_ERROR_WRITE;
    EXPECT_TRUE(writeError) << "the dropped frame is reported";

    BYTE* header = nullptr;
    LONG headerLength = 0;
    ASSERT_EQ(sink->GetHeader(&header, &headerLength), S_OK);
    EXPECT_GT(headerLength, 0);
    LONG pages = 0;
    sink->GetPageCount(&pages);
    EXPECT_GT(pages, 0);
    // The short frame's bytes (all 116) must not be in the stream as they came.
    const std::string raw(64, (char)(16 + 5 * 20));
    bool rawFound = false;
    POSITION pos = nullptr;
    sink->Lock();
    for (sink->GetFirstPage(&pos); pos;) {
        ZOggPage* page = nullptr;
        if (sink->GetPage(&page, &pos, -1) != S_OK || !page)
            break;
        rawFound |= std::string((const char*)page->body, page->bodyLength).find(raw) != std::string::npos;
    }
    sink->Unlock();
    EXPECT_FALSE(rawFound);
    g.Config()->SetOutput(nullptr);
    sink->Release();
}
