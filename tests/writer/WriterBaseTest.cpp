// The writer filters' base: its interfaces, the settings refused while the mux thread exists, and
// what the mux thread hands the format after the pins have repaired the time stamps of samples
// pushed into a paused or running writer.
#include "TempFolder.h"
#include "WriterTestGraph.h"

#include "CFakeVideoSource.h"
#include "FreePin.h"
#include "InfTee.h"

#include <mmreg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

constexpr REFERENCE_TIME kFrame = 400000; // 25 frames a second
constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr long kRgbFrameBytes = kWidth * kHeight * 4;

class WriterTest : public ComTest {
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        m_before = CBaseObject::ObjectsActive();
    }
    void TearDown() override
    {
        // Every filter, pin, allocator and sample of ours is gone again.
        EXPECT_EQ(m_before, CBaseObject::ObjectsActive());
        ComTest::TearDown();
    }
    LONG m_before = 0;
};

template <class I>
I* Query(IUnknown* unknown, REFIID iid)
{
    I* out = nullptr;
    unknown->QueryInterface(iid, reinterpret_cast<void**>(&out));
    return out;
}

IUnknown* Identity(IUnknown* unknown)
{
    IUnknown* id = Query<IUnknown>(unknown, IID_IUnknown);
    if (id)
        id->Release();
    return id;
}

// A fake video source of frameCount frames in the graph, its output pin (with a reference in *ppOut)
// connected to the writer's first pin.
void ConnectFakeSource(WriterGraph& graph, long frameCount, CFakeVideoSource** ppSource, IPin** ppOut)
{
    FakeSourceConfig config;
    config.frameTime = kFrame;
    config.frameCount = frameCount;
    *ppSource = CFakeVideoSource::Create(config);
    ASSERT_TRUE(*ppSource);
    ASSERT_EQ(S_OK, graph.Graph()->AddFilter(*ppSource, L"source"));
    *ppOut = FindPinByDirection(*ppSource, PINDIR_OUTPUT);
    ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(*ppOut, graph.Writer()->GetPin(0), nullptr));
}

TEST_F(WriterTest, QueryInterfaceTable)
{
    ZTestWriter* writer = ZTestWriter::Create();
    ASSERT_TRUE(writer);
    IUnknown* self = Identity(static_cast<IBaseFilter*>(writer));
    struct Case {
        const IID* iid;
        const char* name;
        HRESULT expected;
    };
    const Case cases[] = {
        {&IID_IUnknown, "IUnknown", S_OK},
        {&IID_IBaseFilter, "IBaseFilter", S_OK},
        {&IID_IMediaFilter, "IMediaFilter", S_OK},
        {&IID_IPersist, "IPersist", S_OK},
        {&IID_IAMovieSetup, "IAMovieSetup", S_OK},
        {&IID_IMediaSeeking, "IMediaSeeking", S_OK},
        {&IID_IFileSinkFilter, "IFileSinkFilter", S_OK},
        {&IID_IZWriterSettings, "IZWriterSettings", S_OK},
        {&IID_IZWriterStatistics, "IZWriterStatistics", S_OK},
        {&IID_IZWriterStatistics2, "IZWriterStatistics2", S_OK},
        {&IID_IVideoWindow, "IVideoWindow", S_OK},
        {&IID_IBasicVideo, "IBasicVideo", S_OK},
        // Only the two the filter passes on reach the window.
        {&IID_IBasicVideo2, "IBasicVideo2", E_NOINTERFACE},
        {&IID_IDispatch, "IDispatch", E_NOINTERFACE},
        {&IID_IReferenceClock, "IReferenceClock", E_NOINTERFACE},
        {&IID_IMediaPosition, "IMediaPosition", E_NOINTERFACE},
        {&IID_IAMFilterMiscFlags, "IAMFilterMiscFlags", E_NOINTERFACE},
        {&IID_IPin, "IPin", E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        IUnknown* out = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(c.expected, static_cast<IBaseFilter*>(writer)->QueryInterface(*c.iid, reinterpret_cast<void**>(&out))) << c.name;
        if (c.expected != S_OK) {
            EXPECT_EQ(nullptr, out) << c.name;
            continue;
        }
        // Every interface is the filter: the same identity, and back to any other interface.
        EXPECT_EQ(self, Identity(out)) << c.name;
        IBaseFilter* back = Query<IBaseFilter>(out, IID_IBaseFilter);
        EXPECT_EQ(static_cast<IBaseFilter*>(writer), back) << c.name;
        if (back)
            back->Release();
        out->Release();
    }
    EXPECT_EQ(E_POINTER, static_cast<IBaseFilter*>(writer)->QueryInterface(IID_IBaseFilter, nullptr));

    LPWSTR vendor = nullptr;
    EXPECT_EQ(E_NOTIMPL, writer->QueryVendorInfo(&vendor));
    ASSERT_EQ(1, writer->GetPinCount()) << "one free pin from the start";
    PIN_INFO info = {};
    ASSERT_EQ(S_OK, writer->GetPin(0)->QueryPinInfo(&info));
    EXPECT_STREQ(L"Input 1", info.achName);
    EXPECT_EQ(PINDIR_INPUT, info.dir);
    info.pFilter->Release();
    EXPECT_EQ(nullptr, writer->GetPin(1));
    EXPECT_EQ(nullptr, writer->GetPin(-1));
    EXPECT_EQ(0u, writer->Release());
}

TEST_F(WriterTest, SeekingTable)
{
    ZTestWriter* writer = ZTestWriter::Create();
    ASSERT_TRUE(writer);
    IMediaSeeking* seeking = Query<IMediaSeeking>(static_cast<IBaseFilter*>(writer), IID_IMediaSeeking);
    ASSERT_TRUE(seeking);

    DWORD caps = 0;
    EXPECT_EQ(S_OK, seeking->GetCapabilities(&caps));
    EXPECT_EQ(static_cast<DWORD>(AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration), caps);
    struct CapsCase {
        DWORD asked;
        HRESULT expected;
        DWORD left;
    };
    for (const CapsCase c : {CapsCase{0, S_OK, 0}, CapsCase{0x28, S_OK, 0x28}, CapsCase{0x08, S_OK, 0x08},
                             CapsCase{0x01, E_FAIL, 0}, CapsCase{0x09, S_FALSE, 0x08}}) {
        DWORD asked = c.asked;
        EXPECT_EQ(c.expected, seeking->CheckCapabilities(&asked)) << std::hex << c.asked;
        EXPECT_EQ(c.left, asked) << std::hex << c.asked;
    }

    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_FALSE, seeking->IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_EQ(S_OK, seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_FALSE, seeking->IsUsingTimeFormat(&TIME_FORMAT_SAMPLE));
    EXPECT_EQ(S_OK, seeking->QueryPreferredFormat(&format));
    EXPECT_TRUE(IsEqualGUID(TIME_FORMAT_MEDIA_TIME, format));
    format = GUID_NULL;
    EXPECT_EQ(S_OK, seeking->GetTimeFormat(&format));
    EXPECT_TRUE(IsEqualGUID(TIME_FORMAT_MEDIA_TIME, format));
    EXPECT_EQ(S_OK, seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(E_INVALIDARG, seeking->SetTimeFormat(&TIME_FORMAT_FRAME));

    LONGLONG a = 0;
    LONGLONG b = 0;
    double rate = 0;
    EXPECT_EQ(E_NOTIMPL, seeking->GetStopPosition(&a));
    EXPECT_EQ(E_NOTIMPL, seeking->ConvertTimeFormat(&a, nullptr, 0, nullptr));
    EXPECT_EQ(E_NOTIMPL, seeking->GetPositions(&a, &b));
    EXPECT_EQ(E_NOTIMPL, seeking->GetAvailable(&a, &b));
    EXPECT_EQ(E_NOTIMPL, seeking->SetRate(2.0));
    EXPECT_EQ(E_NOTIMPL, seeking->GetRate(&rate));
    EXPECT_EQ(E_NOTIMPL, seeking->GetPreroll(&a));
    EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&a));
    EXPECT_EQ(0, a);
    EXPECT_EQ(S_OK, seeking->GetDuration(&a));
    EXPECT_EQ(0, a) << "no pin has recorded a duration";
    for (auto* pointerCall : {+[](IMediaSeeking* s) { return s->GetCapabilities(nullptr); },
                              +[](IMediaSeeking* s) { return s->CheckCapabilities(nullptr); },
                              +[](IMediaSeeking* s) { return s->IsFormatSupported(nullptr); },
                              +[](IMediaSeeking* s) { return s->GetTimeFormat(nullptr); },
                              +[](IMediaSeeking* s) { return s->GetDuration(nullptr); },
                              +[](IMediaSeeking* s) { return s->GetCurrentPosition(nullptr); }})
        EXPECT_EQ(E_POINTER, pointerCall(seeking));
    seeking->Release();
    writer->Release();
}

TEST_F(WriterTest, SeekingForwardsToTheSourceAndKeepsTheLengthToWrite)
{
    WriterGraph graph;
    ASSERT_TRUE(graph.Ready());
    CFakeVideoSource* source = nullptr;
    IPin* out = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectFakeSource(graph, 500, &source, &out));

    IMediaSeeking* seeking = Query<IMediaSeeking>(static_cast<IBaseFilter*>(graph.Writer()), IID_IMediaSeeking);
    IZWriterSettings* settings = Query<IZWriterSettings>(static_cast<IBaseFilter*>(graph.Writer()), IID_IZWriterSettings);
    ASSERT_TRUE(seeking && settings);
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, seeking->GetDuration(&duration));
    EXPECT_EQ(500 * kFrame, duration) << "read from upstream at connection";
    LONGLONG stop = 0;
    EXPECT_EQ(S_OK, settings->GetStopPosition(&stop));
    EXPECT_EQ(500 * kFrame, stop) << "no stop set: the duration";

    LONGLONG current = 20000000;
    stop = 80000000;
    EXPECT_EQ(S_OK, seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
    EXPECT_EQ(S_OK, settings->GetStopPosition(&stop));
    EXPECT_EQ(60000000, stop);
    // The source was moved; its stop was left alone.
    IMediaSeeking* upstream = Query<IMediaSeeking>(out, IID_IMediaSeeking);
    ASSERT_TRUE(upstream);
    LONGLONG upCurrent = 0;
    LONGLONG upStop = 0;
    EXPECT_EQ(S_OK, upstream->GetPositions(&upCurrent, &upStop));
    EXPECT_EQ(20000000, upCurrent);
    EXPECT_EQ(500 * kFrame, upStop);

    // Relative or missing stops leave the stored stop as it is.
    current = 0;
    LONGLONG other = 5;
    EXPECT_EQ(S_OK, seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &other, AM_SEEKING_RelativePositioning));
    EXPECT_EQ(S_OK, seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_AbsolutePositioning));
    EXPECT_EQ(S_OK, settings->GetStopPosition(&stop));
    EXPECT_EQ(60000000, stop);

    upstream->Release();
    out->Release();
    seeking->Release();
    settings->Release();
    source->Release();
}

TEST_F(WriterTest, FileSink)
{
    ZTestWriter* writer = ZTestWriter::Create();
    IFileSinkFilter* sink = Query<IFileSinkFilter>(static_cast<IBaseFilter*>(writer), IID_IFileSinkFilter);
    ASSERT_TRUE(sink);
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    AM_MEDIA_TYPE mt = {};
    EXPECT_EQ(S_OK, sink->GetCurFile(&name, &mt));
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(E_POINTER, sink->GetCurFile(nullptr, &mt));
    EXPECT_EQ(E_POINTER, sink->SetFileName(nullptr, nullptr));

    EXPECT_EQ(S_OK, sink->SetFileName(L"C:\\casts\\first.ogm", nullptr));
    EXPECT_EQ(S_OK, sink->SetFileName(L"C:\\casts\\녹화.ogm", &mt));
    EXPECT_EQ(S_OK, sink->GetCurFile(&name, nullptr));
    ASSERT_TRUE(name);
    EXPECT_STREQ(L"C:\\casts\\녹화.ogm", name);
    EXPECT_NE(name, writer->OutputFileName()) << "a copy for the caller";
    CoTaskMemFree(name);
    sink->Release();
    writer->Release();
}

// Two passes of an output without a name: each filter keeps its statistics in a file of its own
// in the temp folder (a fixed name would be shared, and often cannot be made), gone with the filter.
TEST_F(WriterTest, StatisticsWithoutAnOutputNameGoToAFileOfTheFiltersOwn)
{
    ZTestWriter* first = ZTestWriter::Create();
    ZTestWriter* second = ZTestWriter::Create();
    const std::wstring name = first->TempStatsFile();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name, first->TempStatsFile()) << "both passes read one name";
    EXPECT_NE(name, second->TempStatsFile());
    WCHAR folder[MAX_PATH + 1], longName[MAX_PATH], longFolder[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH + 1, folder));
    ASSERT_NE(0u, GetLongPathNameW(name.c_str(), longName, MAX_PATH));
    ASSERT_NE(0u, GetLongPathNameW(folder, longFolder, MAX_PATH));
    EXPECT_EQ(0, _wcsnicmp(longName, longFolder, wcslen(longFolder))) << longName;
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(name.c_str())) << "the name is taken";
    const std::wstring other = second->TempStatsFile();
    first->Release();
    second->Release();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(name.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(other.c_str()));
}

TEST_F(WriterTest, SettingsDefaultsAndPointers)
{
    ZTestWriter* writer = ZTestWriter::Create();
    IZWriterSettings* s = Query<IZWriterSettings>(static_cast<IBaseFilter*>(writer), IID_IZWriterSettings);
    ASSERT_TRUE(s);
    LONG num = -1, den = -1, priority = 0, pass = -1, preview = -1;
    double rate = 0;
    LONGLONG position = -1;
    LPCWSTR ext = nullptr;
    EXPECT_EQ(S_OK, s->GetFrameRate(&num, &den));
    EXPECT_EQ(0, num);
    EXPECT_EQ(0, den);
    EXPECT_EQ(S_OK, s->GetThreadPriority(&priority));
    EXPECT_EQ(-1, priority);
    EXPECT_EQ(S_OK, s->GetRate(&rate));
    EXPECT_EQ(1.0, rate);
    EXPECT_EQ(S_OK, s->GetPassMode(&pass));
    EXPECT_EQ(0, pass);
    EXPECT_EQ(S_OK, s->GetPreview(&preview));
    EXPECT_EQ(1, preview);
    EXPECT_EQ(S_OK, s->GetPosition(&position));
    EXPECT_EQ(0, position);
    EXPECT_EQ(S_OK, s->GetThumbnailExtension(&ext));
    EXPECT_STREQ(L"", ext);

    const HRESULT nulls[] = {s->GetPosition(nullptr), s->GetStopPosition(nullptr), s->GetFrameRate(nullptr, &den),
                             s->GetFrameRate(&num, nullptr), s->GetThreadPriority(nullptr), s->GetRate(nullptr),
                             s->GetPassMode(nullptr), s->GetPreview(nullptr), s->GetThumbnailExtension(nullptr),
                             s->SetThumbnailExtension(nullptr)};
    for (const HRESULT hr : nulls)
        EXPECT_EQ(E_POINTER, hr);

    // The extension is kept in the filter's own buffer, cut at 255 characters.
    const std::wstring longExt(300, L'x');
    EXPECT_EQ(S_OK, s->SetThumbnailExtension(longExt.c_str()));
    LPCWSTR first = nullptr;
    EXPECT_EQ(S_OK, s->GetThumbnailExtension(&first));
    EXPECT_EQ(std::wstring(255, L'x'), first);
    EXPECT_EQ(S_OK, s->SetThumbnailExtension(L"jpg"));
    EXPECT_EQ(S_OK, s->GetThumbnailExtension(&ext));
    EXPECT_EQ(first, ext);
    EXPECT_STREQ(L"jpg", ext);
    // A rate of 0 would divide every time stamp by nothing.
    EXPECT_EQ(E_INVALIDARG, s->SetRate(0.0));
    EXPECT_EQ(E_INVALIDARG, s->SetRate(-1.0));
    s->Release();
    writer->Release();
}

// Configuration is refused from the first Pause until Stop has returned; the rest goes any time.
TEST_F(WriterTest, SettersRefusedWhileTheMuxThreadExists)
{
    ZTestWriter* writer = ZTestWriter::Create();
    IZWriterSettings* s = Query<IZWriterSettings>(static_cast<IBaseFilter*>(writer), IID_IZWriterSettings);
    ASSERT_TRUE(s);
    struct Setter {
        const char* name;
        std::function<HRESULT()> set;
        bool onlyStopped;
    };
    const Setter setters[] = {
        {"SetFrameRate", [&] { return s->SetFrameRate(30, 1); }, true},
        {"SetRate", [&] { return s->SetRate(2.0); }, true},
        {"SetPassMode", [&] { return s->SetPassMode(1); }, true},
        {"SetThreadPriority", [&] { return s->SetThreadPriority(THREAD_PRIORITY_NORMAL); }, false},
        {"SetPreview", [&] { return s->SetPreview(0); }, false},
        {"SetThumbnailExtension", [&] { return s->SetThumbnailExtension(L"png"); }, false},
    };
    auto checkAll = [&](const char* state, bool threadExists) {
        EXPECT_EQ(threadExists, writer->MuxThreadExists() != FALSE) << state;
        for (const Setter& setter : setters)
            EXPECT_EQ(threadExists && setter.onlyStopped ? E_FAIL : S_OK, setter.set()) << setter.name << " " << state;
    };

    ASSERT_EQ(S_OK, writer->Pause());
    checkAll("paused", true);
    LONG num = 0, den = 0, pass = -1;
    double rate = 0;
    s->GetFrameRate(&num, &den);
    s->GetRate(&rate);
    s->GetPassMode(&pass);
    EXPECT_TRUE(num == 0 && den == 0 && rate == 1.0 && pass == 0) << "a refused setting changes nothing";
    ASSERT_EQ(S_OK, writer->Run(0));
    checkAll("running", true);
    ASSERT_EQ(S_OK, writer->Pause());
    checkAll("paused again", true);
    RunBounded("Stop", kWriterWaitMs, [&] { EXPECT_EQ(S_OK, writer->Stop()); });
    checkAll("stopped", false);
    // A new Pause starts a new thread, and Stop ends it again.
    ASSERT_EQ(S_OK, writer->Run(0));
    checkAll("running after a stop", true);
    RunBounded("Stop", kWriterWaitMs, [&] { EXPECT_EQ(S_OK, writer->Stop()); });
    EXPECT_FALSE(writer->MuxThreadExists());
    // Without connected pins each session opens, finds no stream, closes at once.
    EXPECT_TRUE(writer->Signal().WaitFor([&] { return writer->m_closes == 2; }, kWriterWaitMs));
    EXPECT_EQ(2, writer->Signal().Get(writer->m_opens));
    s->Release();
    writer->Release();
}

// The frame period: a stored frame rate wins; otherwise the connection's, with 120 frames a
// second read as film (23.98).
TEST_F(WriterTest, FrameDurationRules)
{
    struct Case {
        LONG num;
        LONG den;
        REFERENCE_TIME avgTimePerFrame;
        REFERENCE_TIME expected;
    };
    const Case cases[] = {
        {0, 0, 83333, 417014},        // 120 frames a second
        {0, 0, 83000, 417014},        // 120.48 rounds to 120
        {0, 0, 85000, 85000},         // 117.6 rounds to 118
        {0, 0, 400000, 400000},
        {0, 0, 0, 0},                 // nothing known: no frame grid
        {30000, 1001, 400000, 333666}, // truncated
        {25, 1, 83333, 400000},
        {25, 0, 333667, 333667},      // an incomplete rate is not used
        {0, 1, 83333, 417014},
    };
    for (const Case& c : cases) {
        WriterGraph graph;
        ASSERT_TRUE(graph.Ready());
        IZWriterSettings* s = Query<IZWriterSettings>(static_cast<IBaseFilter*>(graph.Writer()), IID_IZWriterSettings);
        EXPECT_EQ(S_OK, s->SetFrameRate(c.num, c.den));
        s->Release();
        ASSERT_TRUE(graph.AddSource(RgbVideoType(kWidth, kHeight, c.avgTimePerFrame), kRgbFrameBytes));
        EXPECT_EQ(c.expected, graph.Writer()->FrameDuration())
            << c.num << "/" << c.den << " " << c.avgTimePerFrame;
    }
}

// One video and one audio stream at most; more of one kind while the other is missing.
TEST_F(WriterTest, FreePinsAndTheVideoWindowNotice)
{
    WriterGraph graph;
    ASSERT_TRUE(graph.Ready());
    ZTestWriter* writer = graph.Writer();
    CSamplePusher* video = graph.AddSource(RgbVideoType(kWidth, kHeight, kFrame), kRgbFrameBytes);
    ASSERT_TRUE(video);
    EXPECT_EQ(2, writer->GetPinCount());
    EXPECT_EQ(graph.PinOf(video), writer->VideoPin());
    // The window was announced upstream and to the graph.
    const HWND hwnd = writer->PreviewWindow().GetWindowHWND();
    ASSERT_TRUE(hwnd);
    const auto pinEvents = video->PinEvents();
    ASSERT_EQ(1u, pinEvents.size());
    EXPECT_EQ(EC_NOTIFY_WINDOW, pinEvents[0].first);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(hwnd), pinEvents[0].second);

    CSamplePusher* video2 = graph.AddSource(RgbVideoType(kWidth, kHeight, kFrame), kRgbFrameBytes);
    ASSERT_TRUE(video2);
    EXPECT_EQ(3, writer->GetPinCount()) << "no audio yet: another pin";
    EXPECT_EQ(graph.PinOf(video), writer->VideoPin()) << "the first video pin stays the one shown";
    CSamplePusher* audio = graph.AddSource(PcmType(8000, 1, 8), 64);
    ASSERT_TRUE(audio);
    EXPECT_EQ(3, writer->GetPinCount()) << "video and audio connected: no free pin";
    PIN_INFO info = {};
    graph.PinOf(audio)->QueryPinInfo(&info);
    info.pFilter->Release();
    EXPECT_STREQ(L"Input 3", info.achName);
    EXPECT_EQ(2, graph.PinOf(audio)->StreamId());

    // Refused types: compressed video, audio the base cannot take as PCM and nothing else.
    HRESULT hr = S_OK;
    EXPECT_FALSE(graph.AddSource(YuvVideoType(MEDIASUBTYPE_MJPG, MAKEFOURCC('M', 'J', 'P', 'G'), 24, 16, 8, kFrame), 4096,
                                 2, &hr));
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(3, writer->GetPinCount());

    // Disconnecting the video pin takes the window back.
    IPin* pin = graph.PinOf(video);
    EXPECT_EQ(S_OK, graph.Graph()->Disconnect(video->OutputPin()));
    EXPECT_EQ(S_OK, graph.Graph()->Disconnect(pin));
    EXPECT_EQ(nullptr, writer->VideoPin());
    const auto after = video->PinEvents();
    ASSERT_EQ(2u, after.size());
    EXPECT_EQ(EC_NOTIFY_WINDOW, after[1].first);
    EXPECT_EQ(0, after[1].second);
}

// A video encoder hears of the thumbnail path at connection and of the preview switch at once.
TEST_F(WriterTest, TheVideoEncoderGetsThumbnailPathAndPreview)
{
    struct Case {
        const wchar_t* file;
        const wchar_t* extension;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"C:\\casts\\show.ogm", L"jpg", L"C:\\casts\\show.ogm|jpg"},
        {L"C:\\casts\\show.ogm", L"", L""}, // no extension: no thumbnail
        {nullptr, L"jpg", L""},              // no output file: no thumbnail
    };
    for (const Case& c : cases) {
        WriterGraph graph;
        ASSERT_TRUE(graph.Ready());
        ZTestWriter* writer = graph.Writer();
        writer->makeEncoder = [](ZWriterInputPin*) -> ZStreamEncoder* { return new ZTestVideoEncoder(RGB(0, 0, 0)); };
        IZWriterSettings* s = Query<IZWriterSettings>(static_cast<IBaseFilter*>(writer), IID_IZWriterSettings);
        IFileSinkFilter* sink = Query<IFileSinkFilter>(static_cast<IBaseFilter*>(writer), IID_IFileSinkFilter);
        if (c.file) {
            ASSERT_EQ(S_OK, sink->SetFileName(c.file, nullptr));
        }
        ASSERT_EQ(S_OK, s->SetThumbnailExtension(c.extension));
        CSamplePusher* audio = graph.AddSource(PcmType(44100, 2, 16), 4096);
        CSamplePusher* video = graph.AddSource(RgbVideoType(kWidth, kHeight, kFrame), kRgbFrameBytes);
        ASSERT_TRUE(audio && video);
        auto* videoEncoder = dynamic_cast<ZTestVideoEncoder*>(graph.PinOf(video)->StreamEncoder());
        auto* audioEncoder = dynamic_cast<ZTestVideoEncoder*>(graph.PinOf(audio)->StreamEncoder());
        ASSERT_TRUE(videoEncoder && audioEncoder);
        EXPECT_EQ(c.expected, videoEncoder->m_thumbnail);
        EXPECT_EQ(L"<never set>", audioEncoder->m_thumbnail) << "only video encoders make thumbnails";
        EXPECT_EQ(S_OK, s->SetPreview(0));
        EXPECT_EQ(0, videoEncoder->m_preview);
        EXPECT_EQ(-1, audioEncoder->m_preview);
        s->Release();
        sink->Release();
    }
}

// The base's own input check.
TEST_F(WriterTest, BaseInputTypes)
{
    ZTestWriter* writer = ZTestWriter::Create();
    struct Case {
        const char* name;
        CMediaType type;
        HRESULT expected;
    };
    auto pcm = [](WORD channels, WORD bits) { return PcmType(44100, channels, bits); };
    const Case cases[] = {
        {"RGB32", RgbVideoType(16, 16, kFrame), S_OK},
        {"YUY2", YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, 16, 16, kFrame), S_OK},
        {"YV12", YuvVideoType(MEDIASUBTYPE_YV12, MAKEFOURCC('Y', 'V', '1', '2'), 12, 16, 16, kFrame), S_OK},
        {"UYVY", YuvVideoType(MEDIASUBTYPE_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y'), 16, 16, 16, kFrame), S_OK},
        {"I420", YuvVideoType(MEDIASUBTYPE_IYUV, MAKEFOURCC('I', '4', '2', '0'), 12, 16, 16, kFrame), E_INVALIDARG},
        {"PCM 16 stereo", pcm(2, 16), S_OK},
        {"PCM 24 mono", pcm(1, 24), S_OK},
        {"PCM 8", pcm(1, 8), S_OK},
        {"PCM 32", pcm(2, 32), E_INVALIDARG},
        {"PCM 6 channels", pcm(6, 16), E_INVALIDARG},
        {"MP3", WaveType(WAVE_FORMAT_MPEGLAYER3, 16000), E_INVALIDARG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, writer->ZBaseWriter::CheckInputType(&c.type, nullptr)) << c.name;
    CMediaType shortVideo = RgbVideoType(16, 16, kFrame);
    shortVideo.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
    EXPECT_EQ(E_INVALIDARG, writer->ZBaseWriter::CheckInputType(&shortVideo, nullptr)) << "a format block too short";
    shortVideo.cbFormat = sizeof(VIDEOINFOHEADER);
    writer->Release();
}

// ---- what reaches the format

struct Push {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    long length;
    BYTE fill;
    bool timed = true;
    bool withStop = true;
};

struct Written {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    long length;
    BYTE fill;
};

std::string Describe(const std::vector<RecordedWrite>& writes)
{
    std::string text;
    for (const RecordedWrite& w : writes)
        text += "[" + std::to_string(w.start) + "," + std::to_string(w.stop) + ") len " + std::to_string(w.length) +
                " #" + std::to_string(w.first) + " flags " + std::to_string(w.flags) + "\n";
    return text;
}

// The writer's counts of its pictures or of its sound; all -1 when they cannot be read.
template <class Counts = ZWriterVideoCounts>
Counts CountsOf(ZTestWriter* writer)
{
    Counts counts;
    memset(&counts, 0xFF, sizeof(counts));
    auto* statistics = Query<IZWriterStatistics2>(static_cast<IBaseFilter*>(writer), IID_IZWriterStatistics2);
    EXPECT_TRUE(statistics);
    if (statistics) {
        if constexpr (std::is_same_v<Counts, ZWriterVideoCounts>)
            EXPECT_EQ(S_OK, statistics->GetVideoCounts(&counts));
        else
            EXPECT_EQ(S_OK, statistics->GetSoundCounts(&counts));
        statistics->Release();
    }
    return counts;
}

std::string Describe(const ZWriterVideoCounts& c)
{
    return "received " + std::to_string(c.received) + ", gaps " + std::to_string(c.gaps) + ", copies " +
           std::to_string(c.copies) + ", dropped " + std::to_string(c.dropped) + ", written " +
           std::to_string(c.written) + ", before the sound " + std::to_string(c.beforeSound) + ", left " +
           std::to_string(c.left);
}

// Every picture the writer took is written or counted as why not.
void ExpectBalanced(const ZWriterVideoCounts& c, const char* name)
{
    EXPECT_EQ(c.received - c.dropped + c.copies, c.written + c.beforeSound + c.left) << name << ": " << Describe(c);
}

std::string Describe(const ZWriterSoundCounts& c)
{
    return "received " + std::to_string(c.received) + ", dropped " + std::to_string(c.dropped) + ", written " +
           std::to_string(c.written) + ", before the sound " + std::to_string(c.beforeSound) + ", left " +
           std::to_string(c.left);
}

// Every sample of sound the writer took is written or counted as why not.
void ExpectBalanced(const ZWriterSoundCounts& c, const char* name)
{
    EXPECT_EQ(c.received - c.dropped, c.written + c.beforeSound + c.left) << name << ": " << Describe(c);
}

// Runs one stream through a running writer to its end.
std::vector<RecordedWrite> RunStream(const CMediaType& type, long bufferBytes, const std::vector<Push>& pushes,
                                     const std::function<void(ZWriterInputPin*)>& setup = nullptr,
                                     ZWriterVideoCounts* counts = nullptr)
{
    WriterGraph graph;
    EXPECT_TRUE(graph.Ready());
    CSamplePusher* source = graph.AddSource(type, bufferBytes);
    EXPECT_TRUE(source);
    if (!source)
        return {};
    if (setup)
        setup(graph.PinOf(source));
    EXPECT_EQ(S_OK, graph.Run());
    for (const Push& p : pushes)
        EXPECT_EQ(S_OK, source->Push(p.start, p.stop, p.length, p.fill, p.timed, p.withStop));
    EXPECT_EQ(S_OK, source->PushEndOfStream());
    EXPECT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    if (counts)
        *counts = CountsOf(graph.Writer());
    return graph.Writer()->Writes();
}

void ExpectWrites(const std::vector<Written>& expected, const std::vector<RecordedWrite>& got, const char* name)
{
    ASSERT_EQ(expected.size(), got.size()) << name << "\n" << Describe(got);
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(expected[i].start, got[i].start) << name << " #" << i;
        EXPECT_EQ(expected[i].stop, got[i].stop) << name << " #" << i;
        EXPECT_EQ(expected[i].length, got[i].length) << name << " #" << i;
        EXPECT_EQ(expected[i].fill, got[i].first) << name << " #" << i;
        EXPECT_TRUE(got[i].flags & ZMUX_TIME_VALID) << name << " #" << i;
    }
}

TEST_F(WriterTest, VideoLandsOnTheFrameGrid)
{
    constexpr long n = kRgbFrameBytes;
    constexpr REFERENCE_TIME gap20s = 200000000;
    struct Case {
        const char* name;
        bool duplicates;
        std::vector<Push> pushes;
        std::vector<Written> expected;
        ZWriterVideoCounts counts; // received, gaps, copies, dropped, written, before the sound, left
    };
    const Case cases[] = {
        {"regular", true,
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {2 * kFrame, 3 * kFrame, n, 3}},
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {2 * kFrame, 3 * kFrame, n, 3}},
         {3, 0, 0, 0, 3, 0, 0}},
        {"jitter within a frame", true,
         {{10000, 410000, n, 1}, {390000, 790000, n, 2}, {820000, 1220000, n, 3}},
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {2 * kFrame, 3 * kFrame, n, 3}},
         {3, 0, 0, 0, 3, 0, 0}},
        {"a gap is filled with the next picture", true,
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {1700000, 2100000, n, 3}},
         {{0, kFrame, n, 1},
          {kFrame, 2 * kFrame, n, 2},
          {800000, 1200000, n, 3},
          {1200000, 1600000, n, 3},
          {1600000, 2000000, n, 3}},
         {3, 2, 2, 0, 5, 0, 0}},
        {"a gap without duplicates", false,
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {1700000, 2100000, n, 3}},
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {1600000, 2000000, n, 3}},
         {3, 2, 0, 0, 3, 0, 0}},
        {"more than a frame early is dropped", true,
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {kFrame - 1, 2 * kFrame, n, 3}, {2 * kFrame, 3 * kFrame, n, 4}},
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {2 * kFrame, 3 * kFrame, n, 4}},
         {4, 0, 0, 1, 3, 0, 0}},
        {"up to a frame early takes the next slot", true,
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {kFrame, 2 * kFrame, n, 3}},
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {2 * kFrame, 3 * kFrame, n, 3}},
         {3, 0, 0, 0, 3, 0, 0}},
        // After a pause upstream of more than 20 s the sample goes and the grid starts again at
        // it, so the video that follows is kept.
        {"a 20 s gap restarts the grid", true,
         {{0, kFrame, n, 1},
          {kFrame + gap20s + 1, kFrame + gap20s + 1 + kFrame, n, 2},
          {2 * kFrame + gap20s + 1, 3 * kFrame + gap20s + 1, n, 3},
          {3 * kFrame + gap20s + 1, 4 * kFrame + gap20s + 1, n, 4}},
         {{0, kFrame, n, 1},
          {kFrame + gap20s + 1, 2 * kFrame + gap20s + 1, n, 3},
          {2 * kFrame + gap20s + 1, 3 * kFrame + gap20s + 1, n, 4}},
         {4, 0, 0, 1, 3, 0, 0}},
        {"negative and missing times are dropped", true,
         {{-kFrame, 0, n, 1}, {0, 0, n, 2, false}, {0, kFrame, n, 3}},
         {{0, kFrame, n, 3}},
         {3, 0, 0, 2, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        ZWriterVideoCounts counts = {};
        const auto writes = RunStream(RgbVideoType(kWidth, kHeight, kFrame), n, c.pushes,
                                      [&](ZWriterInputPin* pin) { pin->SetDuplicateFrames(c.duplicates); }, &counts);
        ExpectWrites(c.expected, writes, c.name);
        EXPECT_EQ(Describe(c.counts), Describe(counts)) << c.name;
        ExpectBalanced(counts, c.name);
    }
}

TEST_F(WriterTest, AudioTimesAndValidLengths)
{
    // 176,400 bytes a second: 17,640 bytes are 1,000,000 units.
    const CMediaType pcm = PcmType(44100, 2, 16);
    constexpr long block = 17640;
    const CMediaType mp3 = WaveType(WAVE_FORMAT_MPEGLAYER3, 16000);
    const CMediaType aac = WaveType(0xFF, 16000);
    const CMediaType yuy2 = YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, 16, 8, kFrame);
    struct Case {
        const char* name;
        const CMediaType* type;
        std::vector<Push> pushes;
        std::vector<Written> expected;
    };
    const Case cases[] = {
        {"PCM is contiguous from its first start", &pcm,
         {{1000, 1001000, block, 1}, {999500, 1999500, block, 2}, {2000700, 3000700, block, 3}},
         {{1000, 1001000, block, 1}, {1001000, 2001000, block, 2}, {2001000, 3001000, block, 3}}},
        {"PCM without times starts at 0", &pcm,
         {{0, 0, block, 1, false}, {0, 0, block, 2, false}, {0, 0, block / 2, 3, false}},
         {{0, 1000000, block, 1}, {1000000, 2000000, block, 2}, {2000000, 2500000, block / 2, 3}}},
        {"MP3 without times is timed by its length", &mp3,
         {{0, 0, 1600, 1, false}, {0, 0, 3200, 2, false}},
         {{0, 1000000, 1600, 1}, {1000000, 3000000, 3200, 2}}},
        {"AAC with only a start gets its stop from the length", &aac,
         {{5000000, 0, 1600, 1, true, false}, {6000000, 7000000, 1600, 2}},
         {{5000000, 6000000, 1600, 1}, {6000000, 7000000, 1600, 2}}},
        {"other audio without times is dropped", &aac,
         {{0, 0, 1600, 1, false}, {3000000, 4000000, 1600, 2}},
         {{3000000, 4000000, 1600, 2}}},
        {"YUY2 keeps only the picture's bytes", &yuy2,
         {{0, kFrame, 300, 1}},
         {{0, kFrame, 16 * 8 * 2, 1}}},
    };
    for (const Case& c : cases)
        ExpectWrites(c.expected, RunStream(*c.type, 4 * block, c.pushes), c.name);

    // PCM and MP3 are all sync points, whatever upstream said.
    const auto writes = RunStream(mp3, 4096, {{0, 0, 1600, 1, false}});
    ASSERT_EQ(1u, writes.size());
    EXPECT_TRUE(writes[0].flags & ZMUX_SYNC_POINT);
}

// What a sample says of itself.
struct SampleFacts {
    HRESULT timeResult = E_FAIL;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool sync = false;
    long length = 0;
    bool operator==(const SampleFacts&) const = default;
};

SampleFacts FactsOf(IMediaSample* sample)
{
    SampleFacts facts;
    facts.timeResult = sample->GetTime(&facts.start, &facts.stop);
    facts.sync = sample->IsSyncPoint() == S_OK;
    facts.length = sample->GetActualDataLength();
    return facts;
}

std::string Describe(const SampleFacts& f)
{
    return "[" + std::to_string(f.start) + "," + std::to_string(f.stop) + ") time hr " + std::to_string(f.timeResult) +
           (f.sync ? " sync" : "") + " len " + std::to_string(f.length);
}

// The preview's place beside the writer: a branch of the tee that takes any type, reads what each
// sample says as it comes and keeps the sample, to read it again once the writer is done with it.
class CProbeBranch : public CBaseFilter {
public:
    CProbeBranch() : CBaseFilter(L"Probe branch", nullptr, &m_lock, CLSID_NULL)
    {
        HRESULT hr = S_OK;
        m_pin = new Pin(this, &hr);
        AddRef();
    }
    ~CProbeBranch() override
    {
        for (const Kept& kept : m_kept)
            kept.sample->Release();
        delete m_pin;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    IPin* Input() { return m_pin; }
    CFakeSignal& Signal() { return m_signal; }
    size_t Received()
    {
        size_t n = 0;
        m_signal.Read([&] { n = m_kept.size(); });
        return n;
    }
    struct Kept {
        IMediaSample* sample;
        SampleFacts onArrival;
    };
    std::vector<Kept> Samples() { return m_signal.Get(m_kept); }

private:
    class Pin : public CBaseInputPin {
    public:
        Pin(CProbeBranch* branch, HRESULT* phr)
            : CBaseInputPin(L"Probe pin", branch, &branch->m_lock, phr, L"In"), m_branch(branch)
        {
        }
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        STDMETHODIMP Receive(IMediaSample* sample) override
        {
            const HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK)
                return hr;
            sample->AddRef();
            const Kept kept = {sample, FactsOf(sample)};
            m_branch->m_signal.Update([&] { m_branch->m_kept.push_back(kept); });
            return S_OK;
        }

    private:
        CProbeBranch* m_branch;
    };
    CCritSec m_lock;
    Pin* m_pin = nullptr;
    CFakeSignal m_signal;
    std::vector<Kept> m_kept;
};

// The writer and a preview as two branches of the tee, which hands both the source's own samples:
// the writer re-stamps, fills gaps and cuts padding in its packets, while the preview sees, on
// every sample and after the writer is done with it, what the source sent.
TEST_F(WriterTest, ATeeBranchBesideTheWriterSeesTheSourcesOwnSamples)
{
    const CMediaType rgb = RgbVideoType(kWidth, kHeight, kFrame);
    const CMediaType yuy2 = YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, 16, 8, kFrame);
    const CMediaType pcm = PcmType(44100, 2, 16);
    constexpr long n = kRgbFrameBytes;
    constexpr long block = 17640; // 1,000,000 units of this PCM
    struct Case {
        const char* name;
        const CMediaType* type;
        long bufferBytes;
        std::vector<Push> pushes;
        std::vector<Written> expected;
        std::vector<bool> syncWritten;
    };
    const Case cases[] = {
        {"video onto the grid, a gap filled", &rgb, n,
         {{10000, 410000, n, 1}, {390000, 790000, n, 2}, {1700000, 2100000, n, 3}},
         {{0, kFrame, n, 1},
          {kFrame, 2 * kFrame, n, 2},
          {800000, 1200000, n, 3},
          {1200000, 1600000, n, 3},
          {1600000, 2000000, n, 3}},
         {}},
        {"an early picture is no sync point in the writer", &rgb, n,
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {kFrame, 2 * kFrame, n, 3}},
         {{0, kFrame, n, 1}, {kFrame, 2 * kFrame, n, 2}, {2 * kFrame, 3 * kFrame, n, 3}},
         {true, true, false}},
        {"YUY2 padding and a gap", &yuy2, 300,
         {{0, kFrame, 300, 1}, {900000, 1300000, 300, 2}},
         {{0, kFrame, 256, 1}, {kFrame, 2 * kFrame, 256, 2}, {2 * kFrame, 3 * kFrame, 256, 2}},
         {}},
        {"PCM made contiguous", &pcm, block,
         {{1000, 1001000, block, 1}, {999500, 1999500, block, 2}, {2000700, 3000700, block, 3}},
         {{1000, 1001000, block, 1}, {1001000, 2001000, block, 2}, {2001000, 3001000, block, 3}},
         {}},
    };
    for (const Case& c : cases) {
        CProbeBranch* preview = new CProbeBranch;
        IBaseFilter* tee = nullptr;
        HRESULT hr = S_OK;
        CInfTee::CreateInstance(nullptr, &hr)->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&tee));
        ASSERT_TRUE(tee);
        // The preview keeps every sample: the source needs a buffer for each.
        CSamplePusher* source = CSamplePusher::Create(*c.type, c.bufferBytes, static_cast<long>(c.pushes.size()) + 2);
        ASSERT_TRUE(source);
        {
            WriterGraph graph;
            ASSERT_TRUE(graph.Ready());
            IGraphBuilder* g = graph.Graph();
            ASSERT_EQ(S_OK, g->AddFilter(source, L"source"));
            ASSERT_EQ(S_OK, g->AddFilter(tee, L"Infinite Pin Tee"));
            ASSERT_EQ(S_OK, g->AddFilter(preview, L"preview"));
            IPin* teeIn = FindFreePin(tee, PINDIR_INPUT);
            ASSERT_EQ(S_OK, g->ConnectDirect(source->OutputPin(), teeIn, c.type));
            teeIn->Release();
            IPin* out = FindFreePin(tee, PINDIR_OUTPUT);
            ASSERT_EQ(S_OK, g->ConnectDirect(out, graph.Writer()->GetPin(0), c.type)) << c.name;
            out->Release();
            out = FindFreePin(tee, PINDIR_OUTPUT);
            ASSERT_EQ(S_OK, g->ConnectDirect(out, preview->Input(), c.type)) << c.name;
            out->Release();
            ASSERT_EQ(S_OK, graph.Run());

            for (size_t i = 0; i < c.pushes.size(); i++) {
                const Push& p = c.pushes[i];
                ASSERT_EQ(S_OK, source->Push(p.start, p.stop, p.length, p.fill));
                // Both branches have taken this sample before the next comes, so the tee shares
                // the next one with both rather than copy it for one that is behind.
                ASSERT_TRUE(preview->Signal().WaitFor([&] { return preview->Received() > i; }, kWriterWaitMs));
                ASSERT_TRUE(graph.Writer()->Signal().WaitFor(
                    [&] {
                        for (const RecordedWrite& w : graph.Writer()->m_writes)
                            if (w.first == p.fill)
                                return true;
                        return false;
                    },
                    kWriterWaitMs))
                    << c.name << " #" << i;
            }
            ASSERT_TRUE(graph.Writer()->WaitForWrites(c.expected.size(), kWriterWaitMs)) << c.name;
            const auto writes = graph.Writer()->Writes();
            ExpectWrites(c.expected, writes, c.name);
            for (size_t i = 0; i < c.syncWritten.size() && i < writes.size(); i++)
                EXPECT_EQ(c.syncWritten[i], (writes[i].flags & ZMUX_SYNC_POINT) != 0) << c.name << " write #" << i;

            const auto seen = preview->Samples();
            ASSERT_EQ(c.pushes.size(), seen.size()) << c.name;
            for (size_t i = 0; i < seen.size(); i++) {
                const Push& p = c.pushes[i];
                const SampleFacts sent = {S_OK, p.start, p.stop, true, p.length};
                EXPECT_EQ(sent, seen[i].onArrival) << c.name << " #" << i << ": " << Describe(seen[i].onArrival);
                const SampleFacts later = FactsOf(seen[i].sample);
                EXPECT_EQ(sent, later) << c.name << " #" << i << " after the writer: " << Describe(later);
            }
        }
        preview->Release();
        tee->Release();
        source->Release();
    }
}

// Ends the streams and waits for the writer to complete: what reached the format.
std::vector<RecordedWrite> EndAll(WriterGraph& graph, std::initializer_list<CSamplePusher*> streams)
{
    for (CSamplePusher* stream : streams)
        EXPECT_EQ(S_OK, stream->PushEndOfStream());
    EXPECT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    return graph.Writer()->Writes();
}

// Packets leave in start order across streams; the audio drift moves video along with it.
TEST_F(WriterTest, StreamsAreInterleavedByTime)
{
    WriterGraph graph;
    ASSERT_TRUE(graph.Ready());
    // Audio first: no leading stream, times are written as they are.
    CSamplePusher* audio = graph.AddSource(PcmType(44100, 2, 16), 17640);
    CSamplePusher* video = graph.AddSource(RgbVideoType(kWidth, kHeight, 0), kRgbFrameBytes);
    ASSERT_TRUE(audio && video);
    EXPECT_EQ(0, graph.Writer()->FrameDuration()) << "no frame grid for this video";
    ASSERT_EQ(S_OK, graph.Run());
    // Upstream stamps the second audio block 3000 late: PCM stays contiguous and the video
    // follows the drift.
    ASSERT_EQ(S_OK, audio->Push(0, 1000000, 17640, 0xA1));
    ASSERT_EQ(S_OK, audio->Push(1003000, 2003000, 17640, 0xA2));
    ASSERT_EQ(S_OK, audio->Push(2003000, 3003000, 17640, 0xA3));
    ASSERT_EQ(S_OK, video->Push(500000, 900000, 64, 0xB1));
    ASSERT_EQ(S_OK, video->Push(1500000, 1900000, 64, 0xB2));
    ASSERT_EQ(S_OK, video->Push(2500000, 2900000, 64, 0xB3));
    const auto writes = EndAll(graph, {audio, video});
    const std::vector<std::pair<BYTE, REFERENCE_TIME>> expected = {
        {0xA1, 0}, {0xB1, 497000}, {0xA2, 1000000}, {0xB2, 1497000}, {0xA3, 2000000}, {0xB3, 2497000}};
    ASSERT_EQ(expected.size(), writes.size()) << Describe(writes);
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(expected[i].first, writes[i].first) << i;
        EXPECT_EQ(expected[i].second, writes[i].start) << i;
    }
    EXPECT_EQ(graph.PinOf(audio)->StreamId(), writes[0].stream);
    EXPECT_EQ(graph.PinOf(video)->StreamId(), writes[1].stream);
}

// With the video connected first, the audio leads: video before the first audio never reaches
// the format, and times start at the first audio packet.
TEST_F(WriterTest, TheLeadingAudioStreamSetsTheStart)
{
    WriterGraph graph;
    ASSERT_TRUE(graph.Ready());
    CSamplePusher* video = graph.AddSource(RgbVideoType(kWidth, kHeight, kFrame), kRgbFrameBytes);
    CSamplePusher* audio = graph.AddSource(PcmType(44100, 2, 16), 17640);
    ASSERT_TRUE(audio && video);
    ASSERT_EQ(S_OK, graph.Run());
    ASSERT_EQ(S_OK, video->Push(0, kFrame, 64, 0xB1));
    ASSERT_EQ(S_OK, video->Push(kFrame, 2 * kFrame, 64, 0xB2));
    ASSERT_EQ(S_OK, audio->Push(600000, 1600000, 17640, 0xA1));
    ASSERT_EQ(S_OK, video->Push(2 * kFrame, 3 * kFrame, 64, 0xB3));
    ASSERT_EQ(S_OK, video->Push(3 * kFrame, 4 * kFrame, 64, 0xB4));
    const auto writes = EndAll(graph, {audio, video});
    ASSERT_EQ(3u, writes.size()) << Describe(writes);
    EXPECT_EQ(0xA1, writes[0].first);
    EXPECT_EQ(0, writes[0].start);
    EXPECT_EQ(1000000, writes[0].stop);
    EXPECT_EQ(0xB3, writes[1].first);
    EXPECT_EQ(2 * kFrame - 600000, writes[1].start);
    EXPECT_EQ(0xB4, writes[2].first);
    EXPECT_EQ(3 * kFrame - 600000, writes[2].start);
    // The pictures before the sound are counted as such; the sound is all written.
    const ZWriterVideoCounts counts = CountsOf(graph.Writer());
    EXPECT_EQ(2, counts.beforeSound) << Describe(counts);
    ExpectBalanced(counts, "before the sound");
    const ZWriterSoundCounts sound = CountsOf<ZWriterSoundCounts>(graph.Writer());
    EXPECT_EQ(Describe(ZWriterSoundCounts{1, 0, 1, 0, 0}), Describe(sound));
}

// Sound the writer cannot place or that a session leaves is counted, as pictures are.
TEST_F(WriterTest, SoundCountsBalanceWithSoundDropped)
{
    const CMediaType pcm = PcmType(44100, 2, 16);
    const CMediaType aac = WaveType(0xFF, 16000);
    constexpr long block = 17640;
    struct Case {
        const char* name;
        const CMediaType* type;
        bool toTheEnd; // run to the end of the stream; else pushed while paused, then stopped
        std::vector<Push> pushes;
        ZWriterSoundCounts counts; // received, dropped, written, before the sound, left
    };
    const Case cases[] = {
        {"no time, or a negative one", &aac, true,
         {{0, 0, 1600, 1, false}, {-1000000, 0, 1600, 2}, {3000000, 4000000, 1600, 3}},
         {3, 2, 1, 0, 0}},
        {"queued when the session ends", &pcm, false,
         {{0, 1000000, block, 1}, {1000000, 2000000, block, 2}},
         {2, 0, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        WriterGraph graph;
        ASSERT_TRUE(graph.Ready());
        CSamplePusher* source = graph.AddSource(*c.type, 4 * block);
        ASSERT_TRUE(source) << c.name;
        // Sound alone may be written as soon as it is queued, paused or not. A picture stream that
        // has sent nothing keeps it queued (its place among the pictures is not known yet), so the
        // session's end finds it there however soon the mux thread runs.
        if (!c.toTheEnd) {
            ASSERT_TRUE(graph.AddSource(RgbVideoType(kWidth, kHeight, kFrame), kRgbFrameBytes)) << c.name;
        }
        ASSERT_EQ(S_OK, c.toTheEnd ? graph.Run() : graph.Pause()) << c.name;
        for (const Push& p : c.pushes)
            EXPECT_EQ(S_OK, source->Push(p.start, p.stop, p.length, p.fill, p.timed, p.withStop)) << c.name;
        if (c.toTheEnd) {
            EXPECT_EQ(S_OK, source->PushEndOfStream());
            EXPECT_TRUE(graph.WaitForEvent(EC_COMPLETE)) << c.name;
        } else {
            EXPECT_EQ(S_OK, graph.Stop()) << c.name;
        }
        const ZWriterSoundCounts counts = CountsOf<ZWriterSoundCounts>(graph.Writer());
        EXPECT_EQ(Describe(c.counts), Describe(counts)) << c.name;
        ExpectBalanced(counts, c.name);
        EXPECT_EQ(c.counts.written, static_cast<LONG>(graph.Writer()->WriteCount())) << c.name;
    }
}

// A picture stamped with the first sound is written, whichever pin delivered first: two passes
// over one source must code the same pictures.
TEST_F(WriterTest, APictureWithTheFirstSoundIsKeptInEitherOrder)
{
    for (const bool videoFirst : {true, false}) {
        SCOPED_TRACE(videoFirst ? "video first" : "audio first");
        WriterGraph graph;
        ASSERT_TRUE(graph.Ready());
        CSamplePusher* video = graph.AddSource(RgbVideoType(kWidth, kHeight, kFrame), kRgbFrameBytes);
        CSamplePusher* audio = graph.AddSource(PcmType(44100, 2, 16), 17640);
        ASSERT_TRUE(audio && video);
        ASSERT_EQ(S_OK, graph.Run());
        CSamplePusher* const order[] = {videoFirst ? video : audio, videoFirst ? audio : video};
        for (CSamplePusher* pusher : order) {
            if (pusher == video) {
                ASSERT_EQ(S_OK, video->Push(0, kFrame, 64, 0xB1));
            } else {
                ASSERT_EQ(S_OK, audio->Push(0, 1000000, 17640, 0xA1));
            }
        }
        const auto writes = EndAll(graph, {audio, video});
        ASSERT_EQ(2u, writes.size()) << Describe(writes);
        EXPECT_EQ(0xA1, writes[0].first);
        EXPECT_EQ(0xB1, writes[1].first);
        EXPECT_EQ(0, writes[1].start);
    }
}

// A producer thread: samples of one stream, one every 10,000 units, then the end of the stream.
struct Producer {
    CSamplePusher* pusher;
    long length;
    int count;
    HANDLE thread = nullptr;
};

DWORD WINAPI Produce(LPVOID p)
{
    auto* producer = static_cast<Producer*>(p);
    for (int i = 0; i < producer->count; i++)
        producer->pusher->Push(i * 10000LL, (i + 1) * 10000LL, producer->length, static_cast<BYTE>(i));
    producer->pusher->PushEndOfStream();
    return 0;
}

// Two producers on their own threads into a paused writer: the stream that runs ahead waits at 50
// packets once the other has something queued, and at 150 in any case; running drains both.
TEST_F(WriterTest, BackPressureWithTwoProducers)
{
    constexpr int kEach = 200;
    WriterGraph graph;
    ASSERT_TRUE(graph.Ready());
    // 8000 bytes a second of 8-bit mono: 8 bytes are 10,000 units, one video frame period.
    CSamplePusher* audio = graph.AddSource(PcmType(8000, 1, 8), 8);
    CSamplePusher* video = graph.AddSource(RgbVideoType(kWidth, kHeight, 10000), kRgbFrameBytes);
    ASSERT_TRUE(audio && video);
    ASSERT_EQ(S_OK, graph.Pause());

    Producer producers[] = {{video, 64, kEach}, {audio, 8, kEach}};
    // The video runs ahead alone first: with no audio queued it goes on to 151.
    producers[0].thread = CreateThread(nullptr, 0, Produce, &producers[0], 0, nullptr);
    ASSERT_TRUE(video->Signal().WaitFor([&] { return video->Delivered() >= 151; }, kWriterWaitMs));
    producers[1].thread = CreateThread(nullptr, 0, Produce, &producers[1], 0, nullptr);
    ASSERT_TRUE(audio->Signal().WaitFor([&] { return audio->Delivered() >= 50; }, kWriterWaitMs));
    // Both are held now; a short look confirms neither gets further while paused.
    EXPECT_FALSE(video->Signal().WaitFor([&] { return video->Delivered() > 151; }, 300));
    EXPECT_FALSE(audio->Signal().WaitFor([&] { return audio->Delivered() > 50; }, 50));
    EXPECT_EQ(0u, graph.Writer()->WriteCount()) << "nothing is written while paused";

    ASSERT_EQ(S_OK, graph.Run());
    for (Producer& p : producers) {
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(p.thread, kWriterWaitMs));
        CloseHandle(p.thread);
    }
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    const auto writes = graph.Writer()->Writes();
    ASSERT_EQ(2u * kEach, writes.size());
    for (size_t i = 1; i < writes.size(); i++)
        ASSERT_LE(writes[i - 1].start, writes[i].start) << "in time order at " << i;
}

// Pushes `count` samples of one stream on a thread of its own, from sample `first` on, every
// `step` apart.
std::thread PushOnThread(CSamplePusher* pusher, int first, int count, REFERENCE_TIME step, long length)
{
    return std::thread([=] {
        for (int i = first; i < first + count; i++)
            pusher->Push(i * step, (i + 1) * step, length, static_cast<BYTE>(i));
    });
}

// A writer that falls behind: the video queue grows until its pictures' buffers reach the stream's
// budget, which then holds the producer, and the buffers made the first time serve every later
// time. A stream with nothing queued is never held: the sound that starts late gets in while the
// pictures wait, and the queue drains.
TEST_F(WriterTest, ABehindWriterReusesItsPictureBuffersAndHoldsAtItsBudget)
{
    constexpr long picture = 1280 * 720 * 4;
    constexpr long bound = static_cast<long>(ZMUX_STREAM_BUDGET / picture);
    constexpr int kRound = 30;
    static_assert(bound < kRound && bound < 50, "the budget, not the count, must hold the pictures");
    WriterGraph graph;
    ASSERT_TRUE(graph.Ready());
    // Audio first: no leading stream, every packet is written. 320 bytes are 40 ms.
    CSamplePusher* audio = graph.AddSource(PcmType(8000, 1, 8), 320);
    CSamplePusher* video = graph.AddSource(RgbVideoType(1280, 720, kFrame), picture);
    ASSERT_TRUE(audio && video);
    ZPacketPool& pool = graph.PinOf(video)->PacketPool();
    HANDLE letGo = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    graph.Writer()->onWrite = [&](const ZMuxPacket*) { WaitForSingleObject(letGo, kWriterWaitMs); };
    ASSERT_EQ(S_OK, graph.Run());

    // The sound starts late: the pictures wait in the queue, up to the budget.
    std::thread pictures = PushOnThread(video, 0, kRound, kFrame, picture);
    ASSERT_TRUE(video->Signal().WaitFor([&] { return video->Delivered() >= bound; }, kWriterWaitMs));
    EXPECT_FALSE(video->Signal().WaitFor([&] { return video->Delivered() > bound; }, 300));
    std::thread sound = PushOnThread(audio, 0, kRound, kFrame, 320);
    pictures.join();
    sound.join();
    // All but the newest packet, which waits for the other stream's next one.
    ASSERT_TRUE(graph.Writer()->WaitForWrites(2 * kRound - 1, kWriterWaitMs));
    EXPECT_EQ(bound, pool.Allocations());

    // The format stalls while both streams go on: the pictures' buffers come from the pool.
    ResetEvent(letGo);
    pictures = PushOnThread(video, kRound, kRound, kFrame, picture);
    sound = PushOnThread(audio, kRound, kRound, kFrame, 320);
    ASSERT_TRUE(video->Signal().WaitFor([&] { return video->Delivered() >= kRound + bound - 1; }, kWriterWaitMs));
    SetEvent(letGo);
    pictures.join();
    sound.join();
    const auto writes = EndAll(graph, {audio, video});
    CloseHandle(letGo);
    EXPECT_EQ(bound, pool.Allocations()) << "picture buffers made while the queue was within its bounds";
    ASSERT_EQ(4u * kRound, writes.size());
    for (size_t i = 1; i < writes.size(); i++)
        ASSERT_LE(writes[i - 1].start, writes[i].start) << "in time order at " << i;
    EXPECT_EQ(size_t(0), pool.KeptBytes()) << "the buffers outlived the session";
}

// A flush drops what the pin has queued; a new segment continues from the written position.
TEST_F(WriterTest, FlushAndNewSegment)
{
    WriterGraph graph;
    ASSERT_TRUE(graph.Ready());
    CSamplePusher* video = graph.AddSource(RgbVideoType(kWidth, kHeight, 0), kRgbFrameBytes);
    ASSERT_TRUE(video);
    ASSERT_EQ(S_OK, graph.Pause());
    ASSERT_EQ(S_OK, video->Push(0, kFrame, 64, 1));
    ASSERT_EQ(S_OK, video->Push(kFrame, 2 * kFrame, 64, 2));
    ASSERT_EQ(S_OK, video->PushFlush());
    ASSERT_EQ(S_OK, video->Push(5 * kFrame, 6 * kFrame, 64, 3));
    ASSERT_EQ(S_OK, graph.Run());
    ASSERT_TRUE(graph.Writer()->WaitForWrites(1, kWriterWaitMs));
    // The segment starts anew: its times count on from the last packet written.
    ASSERT_EQ(S_OK, video->PushNewSegment(30000000, 60000000, 1.0));
    ASSERT_EQ(S_OK, video->Push(0, kFrame, 64, 4));
    ASSERT_EQ(S_OK, video->PushEndOfStream());
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    const auto writes = graph.Writer()->Writes();
    ExpectWrites({{5 * kFrame, 6 * kFrame, 64, 3}, {5 * kFrame, 6 * kFrame, 64, 4}}, writes, "flush and segment");
    LONGLONG position = 0;
    IZWriterSettings* s = Query<IZWriterSettings>(static_cast<IBaseFilter*>(graph.Writer()), IID_IZWriterSettings);
    EXPECT_EQ(S_OK, s->GetPosition(&position));
    EXPECT_EQ(5 * kFrame, position);
    s->Release();
    const ZWriterVideoCounts counts = CountsOf(graph.Writer());
    EXPECT_EQ(2, counts.left) << "flushed: " << Describe(counts);
    ExpectBalanced(counts, "flush");
}

// A sample past the stop position ends its stream as an end marker would.
TEST_F(WriterTest, TheStopPositionEndsTheStream)
{
    WriterGraph graph;
    ASSERT_TRUE(graph.Ready());
    CSamplePusher* video = graph.AddSource(RgbVideoType(kWidth, kHeight, kFrame), kRgbFrameBytes);
    ASSERT_TRUE(video);
    IMediaSeeking* seeking = Query<IMediaSeeking>(static_cast<IBaseFilter*>(graph.Writer()), IID_IMediaSeeking);
    LONGLONG current = 0;
    LONGLONG stop = 2 * kFrame;
    ASSERT_EQ(S_OK, seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
    seeking->Release();
    ASSERT_EQ(S_OK, graph.Run());
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(S_OK, video->Push(i * kFrame, (i + 1) * kFrame, 64, static_cast<BYTE>(i)));
    // No end of stream from upstream: the third packet's start lies past the stop.
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    EXPECT_EQ(3u, graph.Writer()->WriteCount());
    const ZWriterVideoCounts counts = CountsOf(graph.Writer());
    EXPECT_EQ(1, counts.left) << "past the stop: " << Describe(counts);
    ExpectBalanced(counts, "stop position");
}

// Rate and pass mode: positions are read back through the rate; the second pass starts at 0 and
// builds the encoders anew.
TEST_F(WriterTest, RateAndSecondPass)
{
    WriterGraph graph;
    ASSERT_TRUE(graph.Ready());
    ZTestWriter* writer = graph.Writer();
    writer->makeEncoder = [](ZWriterInputPin*) -> ZStreamEncoder* { return new ZTestVideoEncoder(RGB(0, 0, 0)); };
    IZWriterSettings* s = Query<IZWriterSettings>(static_cast<IBaseFilter*>(writer), IID_IZWriterSettings);
    ASSERT_TRUE(s);
    EXPECT_EQ(E_INVALIDARG, s->SetPassMode(2)) << "no first pass yet";
    ASSERT_EQ(S_OK, s->SetPassMode(1));
    ASSERT_EQ(S_OK, s->SetRate(2.0));
    CSamplePusher* audio = graph.AddSource(PcmType(44100, 2, 16), 17640);
    ASSERT_TRUE(audio);
    EXPECT_EQ(1, writer->Signal().Get(writer->m_encodersMade));

    ASSERT_EQ(S_OK, graph.Run());
    // Times are divided by the rate on the way in and multiplied on the way out.
    ASSERT_EQ(S_OK, audio->Push(20000000, 22000000, 17640, 1));
    ASSERT_EQ(S_OK, audio->PushEndOfStream());
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    const auto writes = writer->Writes();
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ(10000000, writes[0].start);
    LONGLONG position = 0;
    EXPECT_EQ(S_OK, s->GetPosition(&position));
    EXPECT_EQ(20000000, position);
    EXPECT_EQ(E_FAIL, s->SetPassMode(2)) << "not while the mux thread exists";

    ASSERT_EQ(S_OK, graph.Stop());
    ASSERT_EQ(S_OK, s->SetPassMode(2));
    EXPECT_EQ(S_OK, s->GetPosition(&position));
    EXPECT_EQ(0, position);
    EXPECT_EQ(2, writer->Signal().Get(writer->m_encodersMade)) << "the active pin's encoder was built again";
    LONG pass = 0;
    EXPECT_EQ(S_OK, s->GetPassMode(&pass));
    EXPECT_EQ(2, pass);
    EXPECT_EQ(S_OK, s->SetPassMode(0));
    s->Release();
}

// What goes wrong on the mux thread reaches the application as events, in order.
TEST_F(WriterTest, FailuresBecomeWriterErrorEvents)
{
    zctest::TempFolder folder(L"writer");
    struct Case {
        const char* name;
        std::wstring file;
        bool failOpen;
        bool failWrite;
        bool failClose;
        std::vector<LONG_PTR> errors; // parameters of EC_WRITER_ERROR, in order
        bool fileMade;
    };
    const Case cases[] = {
        {"an output that cannot be created", folder.Path(L"missing\\out.bin"), false, false, false, {1}, false},
        {"a good output", folder.Path(L"out.bin"), false, false, false, {}, true},
        {"an open that fails", L"", true, false, false, {1}, false},
        {"writes that fail", L"", false, true, false, {2, 2}, false},
        {"a close that fails", L"", false, false, true, {2}, false},
    };
    for (const Case& c : cases) {
        WriterGraph graph;
        ASSERT_TRUE(graph.Ready());
        ZTestWriter* writer = graph.Writer();
        writer->m_failOpen = c.failOpen;
        writer->m_failWrite = c.failWrite;
        writer->m_failClose = c.failClose;
        if (!c.file.empty()) {
            IFileSinkFilter* sink = Query<IFileSinkFilter>(static_cast<IBaseFilter*>(writer), IID_IFileSinkFilter);
            ASSERT_EQ(S_OK, sink->SetFileName(c.file.c_str(), nullptr));
            sink->Release();
        }
        CSamplePusher* video = graph.AddSource(RgbVideoType(kWidth, kHeight, kFrame), kRgbFrameBytes);
        ASSERT_TRUE(video);
        ASSERT_EQ(S_OK, graph.Run());
        ASSERT_EQ(S_OK, video->Push(0, kFrame, 64, 1));
        ASSERT_EQ(S_OK, video->Push(kFrame, 2 * kFrame, 64, 2));
        ASSERT_EQ(S_OK, video->PushEndOfStream());
        // The stream still ends, and says so after the errors.
        ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE)) << c.name;
        std::vector<LONG_PTR> errors;
        bool completeSeen = false;
        for (const GraphEvent& e : graph.Events()) {
            if (e.code == EC_WRITER_ERROR) {
                EXPECT_FALSE(completeSeen) << c.name << ": an error after EC_COMPLETE";
                EXPECT_EQ(0, e.param2) << c.name;
                errors.push_back(e.param1);
            }
            completeSeen = completeSeen || e.code == EC_COMPLETE;
        }
        EXPECT_EQ(c.errors, errors) << c.name;
        EXPECT_EQ(2u, writer->WriteCount()) << c.name << ": the queue drains either way";
        ASSERT_EQ(S_OK, graph.Stop());
        EXPECT_EQ(c.fileMade, GetFileAttributesW(folder.Path(L"out.bin").c_str()) != INVALID_FILE_ATTRIBUTES)
            << c.name;
        DeleteFileW(folder.Path(L"out.bin").c_str());
    }
}

// With nothing connected the session opens, finds no stream and ends at once, even paused.
TEST_F(WriterTest, NoStreamsCompleteAtOnce)
{
    WriterGraph graph;
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(S_OK, graph.Pause());
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    EXPECT_EQ(1, graph.Writer()->Signal().Get(graph.Writer()->m_opens));
    EXPECT_EQ(1, graph.Writer()->Signal().Get(graph.Writer()->m_closes));
}

// The whole of a fake source's stream through the graph.
TEST_F(WriterTest, AFakeSourceRunsToTheEnd)
{
    WriterGraph graph;
    ASSERT_TRUE(graph.Ready());
    CFakeVideoSource* source = nullptr;
    IPin* out = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectFakeSource(graph, 30, &source, &out));
    out->Release();
    ASSERT_EQ(S_OK, graph.Run());
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
    const auto writes = graph.Writer()->Writes();
    ASSERT_EQ(30u, writes.size());
    for (size_t i = 0; i < writes.size(); i++) {
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kFrame, writes[i].start);
        EXPECT_EQ(static_cast<BYTE>(i), writes[i].first);
    }
    ASSERT_EQ(S_OK, graph.Stop());
    source->Release();
}

} // namespace

// A stream's packet pool: buffers come back for the next packets of their size, and what is lent
// and kept together stays within the budget.
TEST(PacketPoolTest, BuffersAreReusedWithinTheBudget)
{
    constexpr LONG picture = 1000, sound = 100;
    ZPacketPool pool(3 * picture);
    LONG capacity = 0;
    BYTE* a = pool.Take(picture, &capacity);
    BYTE* b = pool.Take(picture, &capacity);
    BYTE* c = pool.Take(picture, &capacity);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(3, pool.Allocations());
    EXPECT_FALSE(pool.HasRoomFor(picture)) << "three pictures are lent: the budget is spent";
    EXPECT_FALSE(pool.HasRoomFor(1));

    pool.Give(a, picture);
    EXPECT_TRUE(pool.HasRoomFor(picture));
    EXPECT_EQ(a, pool.Take(picture, &capacity)) << "the kept buffer, not fresh memory";
    EXPECT_EQ(picture, capacity);
    EXPECT_EQ(3, pool.Allocations());

    // Past the budget when the caller allows it; such a buffer is not kept when it comes back.
    BYTE* d = pool.Take(picture, &capacity);
    ASSERT_TRUE(d);
    for (BYTE* each : {a, b, c, d})
        pool.Give(each, picture);
    EXPECT_EQ(size_t(3 * picture), pool.KeptBytes());

    // A sound packet does not take a picture's buffer; kept pictures give way when it needs room.
    EXPECT_TRUE(pool.HasRoomFor(sound));
    BYTE* s = pool.Take(sound, &capacity);
    ASSERT_TRUE(s);
    EXPECT_EQ(sound, capacity);
    EXPECT_EQ(size_t(2 * picture), pool.KeptBytes());
    pool.Give(s, sound);

    pool.Release();
    EXPECT_EQ(size_t(0), pool.KeptBytes());
}
