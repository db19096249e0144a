// The filter graph base under Wine with the player's filter stand-ins: what Init hands the video
// and audio filters, the creation seam, Build and ConfigureFilters on hand-built graphs, the
// states and messages a window sees, graph events, lent interfaces and the volume.
#include <gtest/gtest.h>

#include "CFakeRenderer.h"
#include "CFakeVideoSource.h"
#include "DShowHelpers.h"
#include "GraphMainSupport.h"
#include "PipelineMessages.h"
#include "ZCaptureFilters.h"

#include <algorithm>
#include <memory>

namespace {

using Lines = std::vector<std::wstring>;

// Exact match of a whole log line; a single character of difference, such as a different number
// format, counts as absent.
bool Has(const Lines& lines, const std::wstring& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with position 0 only looks at the start, so this is a starts-with test. The cases pass
// prefixes with a trailing space, so "9 " cannot match a line that begins "93 ".
bool HasPrefix(const Lines& lines, const std::wstring& prefix)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& l) { return l.rfind(prefix, 0) == 0; });
}

// Links the first free output pin of one filter to the first free input pin of the other,
// directly, with no media type and no filters put in between. Returns E_FAIL without trying when
// either side has no free pin.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to)
{
    IPin* out = FindUnconnectedPin(from, PINDIR_OUTPUT);
    IPin* in = FindUnconnectedPin(to, PINDIR_INPUT);
    if (!out || !in)
        return E_FAIL;
    return graph->ConnectDirect(out, in, nullptr);
}

// Gives 0 for a null graph or a failed enumeration, so a count of 0 cannot tell an emptied graph
// from a missing one. Each filter the enumerator hands out is released at once.
int CountFilters(IGraphBuilder* graph)
{
    int count = 0;
    IEnumFilters* filters = nullptr;
    if (graph && SUCCEEDED(graph->EnumFilters(&filters))) {
        IBaseFilter* filter = nullptr;
        while (filters->Next(1, &filter, nullptr) == S_OK) {
            ++count;
            filter->Release();
        }
        filters->Release();
    }
    return count;
}

// The AddRef and Release balance each other, so the value Release returns is the count the object
// had before this call.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Every test gets a fresh recorder window and plain source, and COM is initialised multithreaded
// around it.
class GraphMainTest : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }

    // Source (RGB32 frames) -> video filter -> renderer, added to an initialised graph.
    IBaseFilter* AddSourceToVideoFilter(CGraphMain& graph, long frames = -1)
    {
        // 400000 in 100 ns units is 40 ms a frame (25 fps). The 320x240 picture is smaller than
        // the 400x300 default output, so the video filter really scales.
        FakeSourceConfig config;
        config.width = 320;
        config.height = 240;
        config.frameTime = 400000;
        config.frameCount = frames;
        CFakeVideoSource* source = CFakeVideoSource::Create(config);
        graph.GetGraph()->AddFilter(source, L"Test Source");
        EXPECT_EQ(ConnectFilters(graph.GetGraph(), source, graph.GetVideoFilter()), S_OK);
        // The returned pointer is borrowed and stays valid only while the graph keeps the filter.
        source->Release(); // the graph holds it
        return source;
    }

    IBaseFilter* AddVideoRenderer(CGraphMain& graph)
    {
        // The stock video renderer gives the video filter a real downstream pin. It is also what
        // the window and size checks read back.
        IBaseFilter* renderer = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&renderer)),
                  S_OK);
        graph.GetGraph()->AddFilter(renderer, L"Video Renderer");
        // Released for the same reason as the source: the graph's reference keeps it alive and the
        // caller only borrows it.
        renderer->Release();
        return renderer;
    }

    CZevCastSetting m_setting;
    CNotifyRecorder m_window;
    CZevCastSource m_plainSource;
};

TEST_F(GraphMainTest, InitHandsTheDefaultSettingsToBothFiltersInOrder)
{
    // No video window is given; the recorder only hears notifications. The expected lists are
    // exact and in order, so a reordered call fails the test. The rate 25.000000 is nFrameRate
    // 25000 over nFrameScale 1000, and the aspect ratio 1.333333 is 400/300.
    CTestGraph graph(&m_setting);
    ASSERT_TRUE(graph.Init(nullptr, m_window.Handle()));
    const Lines video = {
        L"131 SetInitParam3 0",  L"125 SetInitParam1 1",    L"127 SetInitParam2 3",
        L"140 SetOutputFrameRate 25.000000",                 L"93 SetScaleParam1 1",
        L"95 SetScaleParam2 2",  L"99 SetScaleParam3 1",    L"101 SetOutputSize 400 300",
        L"7 SetAspectMode 4",    L"9 SetAspectRatio 1.333333", L"85 SetVideoValue1 50",
        L"87 SetVideoValue2 50", L"89 SetVideoValue3 50",   L"91 SetVideoValue4 50",
        L"61 SetVideoOption4 0", L"83 SetVideoOption5 2",
    };
    const Lines audio = {
        L"11 SetSampleRate 0",   L"41 SetAudioValue1 1", L"43 SetAudioValue2 100", L"45 SetAudioParam 1",
        L"21 SetAudioFactor 2.511886", L"7 SetChannels 2", L"9 SetBitsPerSample 16",
    };
    EXPECT_EQ(CallLog(graph.GetVideoFilter()), video);
    EXPECT_EQ(CallLog(graph.GetAudioFilter()), audio);
    // Right after Init the graph holds only the video and audio filters.
    EXPECT_EQ(CountFilters(graph.GetGraph()), 2);
}

TEST_F(GraphMainTest, InitFollowsSizeRateAspectAndOptions)
{
    // Each case starts from defaults, changes one thing, and names lines that must appear and line
    // prefixes that must not.
    struct Case {
        const char* what;
        std::function<void(CZevCastSetting&)> change;
        Lines present;
        Lines absentPrefixes;
    };
    const Case cases[] = {
        {"width 0: no size, no aspect", [](CZevCastSetting& s) { s.nWidth = 0; }, {L"140 SetOutputFrameRate 25.000000"},
         {L"93 ", L"95 ", L"99 ", L"101 ", L"7 ", L"9 "}},
        {"frame scale 0: no rate", [](CZevCastSetting& s) { s.nFrameScale = 0; }, {L"101 SetOutputSize 400 300"},
         {L"140 "}},
        {"aspect not kept", [](CZevCastSetting& s) { s.bKeepAspect = 0; }, {L"101 SetOutputSize 400 300"},
         {L"7 ", L"9 "}},
        {"aspect mode 0", [](CZevCastSetting& s) { s.nAspectMode = 0; }, {L"7 SetAspectMode 1"}, {}},
        {"aspect mode 1", [](CZevCastSetting& s) { s.nAspectMode = 1; }, {L"7 SetAspectMode 2"}, {}},
        {"aspect mode 2, 16:9", [](CZevCastSetting& s) { s.nWidth = 640; s.nHeight = 360; },
         {L"7 SetAspectMode 4", L"9 SetAspectRatio 1.777778", L"101 SetOutputSize 640 360"}, {}},
        {"options, high strengths",
         [](CZevCastSetting& s) {
             // Every flag and its high variant are set together, so the strengths show the high
             // values: 20 and 100, against 10 and 64 in the next case.
             s.bVideoOption1 = s.bVideoOption1High = s.bVideoOption2 = s.bVideoOption2High = 1;
             s.bVideoOption3 = s.bVideoOption3High = s.bVideoOption5 = 1;
             s.nVideoOption4 = 7;
         },
         {L"65 SetVideoOption1 0 0", L"67 SetVideoOption1Strength 20", L"69 SetVideoOption2 1",
          L"71 SetVideoOption2Strength 100", L"73 SetVideoOption3 1", L"75 SetVideoOption3Strength 100",
          L"61 SetVideoOption4 7", L"83 SetVideoOption5 1"},
         {}},
        {"options, low strengths",
         [](CZevCastSetting& s) { s.bVideoOption1 = s.bVideoOption2 = s.bVideoOption3 = 1; },
         {L"67 SetVideoOption1Strength 10", L"71 SetVideoOption2Strength 64", L"75 SetVideoOption3Strength 64"}, {}},
        {"no options", [](CZevCastSetting&) {}, {}, {L"65 ", L"67 ", L"69 ", L"71 ", L"73 ", L"75 "}},
    };
    // A new setting and graph for each case keep a change from leaking into the next case.
    for (const Case& c : cases) {
        CZevCastSetting setting;
        c.change(setting);
        CTestGraph graph(&setting);
        ASSERT_TRUE(graph.Init(nullptr, nullptr)) << c.what;
        const Lines log = CallLog(graph.GetVideoFilter());
        for (const std::wstring& line : c.present)
            EXPECT_TRUE(Has(log, line)) << c.what;
        for (const std::wstring& prefix : c.absentPrefixes)
            EXPECT_FALSE(HasPrefix(log, prefix)) << c.what;
    }
}

TEST_F(GraphMainTest, FiltersComeFromTheRegisteredClassWhenTheModuleIsRefused)
{
    // Refusing the module sends both filters to the registered route, asked for the video class
    // first and then the audio class.
    CRefusingCreator creator;
    creator.refuseModule = true;
    CTestGraph graph(&m_setting);
    graph.SetFilterCreator(&creator);
    ASSERT_TRUE(graph.Init(nullptr, nullptr));
    ASSERT_EQ(creator.registeredAsked.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(creator.registeredAsked[0], CLSID_ZVideoFilter));
    EXPECT_TRUE(IsEqualGUID(creator.registeredAsked[1], CLSID_ZAudioFilter));
    EXPECT_EQ(CountFilters(graph.GetGraph()), 2);

    // Now both routes fail. Init must fail with no filter pointers left.
    creator.refuseRegistered = true;
    EXPECT_FALSE(graph.Init(nullptr, nullptr));
    EXPECT_EQ(graph.GetVideoFilter(), nullptr);
    EXPECT_EQ(graph.GetAudioFilter(), nullptr);
    // CountFilters returns 0 for a null graph as well, so this holds whether the failed Init
    // emptied the graph or dropped it.
    EXPECT_EQ(CountFilters(graph.GetGraph()), 0);
}

TEST_F(GraphMainTest, BuildKeepsConnectedFiltersAndTellsTheWindow)
{
    CTestGraph graph(&m_setting);
    // The same recorder window serves as both the video window and the notification target.
    HWND video = m_window.Handle();
    ASSERT_TRUE(graph.Init(video, m_window.Handle()));
    IBaseFilter* source = AddSourceToVideoFilter(graph);
    IBaseFilter* renderer = AddVideoRenderer(graph);
    ASSERT_EQ(ConnectFilters(graph.GetGraph(), graph.GetVideoFilter(), renderer), S_OK);
    // Only calls made from here on are checked against the subtitle lines below.
    const size_t logBefore = CallLog(graph.GetVideoFilter()).size();

    // m_plainSource opens nothing, so Build works on the hand-connected source, video filter and
    // renderer. It returns 0 on success.
    EXPECT_EQ(graph.Build(&m_plainSource, nullptr), 0);
    // Build posts the stopped state (2) before READY.
    EXPECT_EQ(m_window.TakePlayback(), (std::vector<std::string>{"STATE 2", "READY"}));
    EXPECT_EQ(graph.GetState(), ZEV_STATE_STOPPED);
    EXPECT_EQ(graph.GetSource(), &m_plainSource);
    // The audio filter had no connection: it left the graph.
    EXPECT_EQ(graph.GetAudioFilter(), nullptr);
    // Three filters remain: source, video filter and renderer, since the unconnected audio filter
    // was dropped.
    ASSERT_EQ(graph.GetFilterCount(), 3);
    ASSERT_GE(graph.GetVideoFilterIndex(), 0);
    EXPECT_EQ(graph.GetFilterInfo(graph.GetVideoFilterIndex())->pFilter, graph.GetVideoFilter());
    EXPECT_EQ(graph.GetFilterInfo(graph.GetVideoFilterIndex())->sDisplay, CString(L"Tavrex Video"));
    EXPECT_EQ(graph.GetAudioFilterIndex(), -1);
    (void)source;

    // The subtitle style is sized from the renderer's picture: the video filter scales to 400.
    EXPECT_EQ(graph.GetVideoWidth(), 400);
    // Width 400 gives a subtitle size of 20, since 400 * 2 / 40 (the default nSubFontDivisor) =
    // 20. The weight is 700 because bold is the default.
    EXPECT_EQ(graph.GetVideoHeight(), 300);
    const Lines configured = CallLog(graph.GetVideoFilter(), logBefore);
    const Lines expected = {
        L"41 SetSubtitleStyle " + std::wstring(m_setting.sSubFontFace.GetString()) + L" 20 700",
        L"27 SetSubtitleValue1 50", L"29 SetSubtitleValue2 90", L"31 SetSubtitleValue3 2",
        L"33 SetSubtitleValue4 2",  L"35 SetSubtitleValue5 0",  L"37 SetSubtitleValue6 0",
        L"25 SetSubtitleFlag 1",
    };
    EXPECT_EQ(configured, expected);

    // The renderer's window is the video window's child, and hidden.
    IVideoWindow* window = nullptr;
    // The graph's IVideoWindow reaches the renderer, whose owner must be the window handed to
    // Init.
    ASSERT_EQ(graph.GetGraph()->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)), S_OK);
    long visible = -1;
    OAHWND owner = 0;
    window->get_Visible(&visible);
    window->get_Owner(&owner);
    EXPECT_EQ(visible, OAFALSE);
    EXPECT_EQ(owner, reinterpret_cast<OAHWND>(video));
    window->Release();

    // Runs, pauses and stops with a message for each state.
    EXPECT_EQ(graph.Run(), S_OK);
    // SetRunning(FALSE) pauses. States 4, 3 and 2 are running, paused and stopped, and each change
    // posts one message.
    EXPECT_EQ(graph.SetRunning(FALSE), S_OK);
    EXPECT_EQ(graph.Stop(), S_OK);
    EXPECT_EQ(m_window.TakePlayback(), (std::vector<std::string>{"STATE 4", "STATE 3", "STATE 2"}));
}

TEST_F(GraphMainTest, BuildFailsWhenNoStreamReachesTheWriter)
{
    struct Case {
        const char* what;
        bool connectWriter;
        int expected;
    };
    // A writer that no stream reaches makes Build fail even though the rest of the graph is
    // connected.
    for (const Case& c : {Case{"writer reached", true, 0}, Case{"writer left aside", false, ZEV_BUILD_FAILED}}) {
        CTestGraph graph(&m_setting);
        FakeRendererConfig config;
        config.useClock = false;
        CFakeRenderer* writer = CFakeRenderer::Create(config);
        // The writer enters the graph through CreateOutputFilter during Init. SetWriter then only
        // tells the graph which filter reports as the writer.
        graph.onCreateOutput = [&](IGraphBuilder* g) { return g->AddFilter(writer, L"Writer"); };
        ASSERT_TRUE(graph.Init(nullptr, m_window.Handle()));
        graph.SetWriter(writer);
        AddSourceToVideoFilter(graph);
        // In the failing case the video filter feeds a stock renderer instead, so the writer has
        // no input connection.
        IBaseFilter* target = c.connectWriter ? static_cast<IBaseFilter*>(writer) : AddVideoRenderer(graph);
        ASSERT_EQ(ConnectFilters(graph.GetGraph(), graph.GetVideoFilter(), target), S_OK) << c.what;
        EXPECT_EQ(graph.Build(&m_plainSource, nullptr), c.expected) << c.what;
        const std::vector<std::string> posted = m_window.TakePlayback();
        // READY is posted only when Build succeeds.
        EXPECT_EQ(std::count(posted.begin(), posted.end(), "READY"), c.expected == 0 ? 1 : 0) << c.what;
        // This drops only the test's own creation reference. The graph's references go with the
        // graph.
        writer->Release();
    }
}

TEST_F(GraphMainTest, AMissingFileOrNoDeviceFailsTheBuild)
{
    CTestGraph graph(&m_setting);
    ASSERT_TRUE(graph.Init(nullptr, m_window.Handle()));
    CZevCastFile file;
    // No file exists at this path, and the default device setting finds no capture device.
    file.sPath = L"C:\\clip.avi";
    CZevCastDevice device;
    EXPECT_EQ(graph.Build(&file, nullptr), ZEV_BUILD_FAILED);
    EXPECT_EQ(graph.Build(&device, nullptr), ZEV_BUILD_FAILED);
    // A failed Build leaves the state at RESET and posts nothing.
    EXPECT_EQ(graph.GetState(), ZEV_STATE_RESET);
    EXPECT_TRUE(m_window.TakePlayback().empty());
    // Nothing runs before a build.
    EXPECT_EQ(graph.Run(), S_OK);
    EXPECT_EQ(graph.GetState(), ZEV_STATE_RESET);
}

TEST_F(GraphMainTest, GraphEventsEndRunsAndDriveTheSecondPass)
{
    struct Case {
        const char* what;
        long code;
        LONG_PTR param;
        LONG passMode; // the writer's before the event
        HRESULT passSwitch;
        int stateBefore;
        std::vector<std::string> posted;
        int stateAfter;
    };
    // The pass mode steers EC_COMPLETE. Mode 1 switches the writer to pass 2 and keeps running
    // with no message. Mode 0 or 2, or a refused switch, ends the run. Buffering with param 1
    // enters state 5 (posted once), and param 0 leaves it silently for 4. Writer error params 1
    // and 2 end the run; 3 is ignored, as is an unknown code.
    const Case cases[] = {
        {"complete, single pass", EC_COMPLETE, 0, 0, S_OK, 4, {"EOF 0x0", "STATE 2"}, 2},
        {"complete, first pass", EC_COMPLETE, 0, 1, S_OK, 4, {}, 4},
        {"complete, second pass refused", EC_COMPLETE, 0, 1, E_FAIL, 4, {"EOF 0xe02", "STATE 2"}, 2},
        {"complete, second pass", EC_COMPLETE, 0, 2, S_OK, 4, {"EOF 0x0", "STATE 2"}, 2},
        {"abort", EC_ERRORABORT, E_FAIL, 0, S_OK, 4, {"EOF 0xe10", "STATE 2"}, 2},
        {"buffering", EC_BUFFERING_DATA, 1, 0, S_OK, 4, {"STATE 5"}, 5},
        {"still buffering", EC_BUFFERING_DATA, 1, 0, S_OK, 5, {}, 5},
        {"buffered", EC_BUFFERING_DATA, 0, 0, S_OK, 5, {}, 4},
        {"writer could not open", EC_WRITER_ERROR, 1, 0, S_OK, 4, {"EOF 0xe01", "STATE 2"}, 2},
        {"writer could not write", EC_WRITER_ERROR, 2, 0, S_OK, 4, {"EOF 0xe02", "STATE 2"}, 2},
        {"writer, other", EC_WRITER_ERROR, 3, 0, S_OK, 4, {}, 4},
        {"any other", EC_USER + 5, 0, 0, S_OK, 4, {}, 4},
    };
    for (const Case& c : cases) {
        CTestGraph graph(&m_setting);
        // Each case uses a fresh fake writer. Its pass mode and SetPassMode result are scripted
        // before the event.
        CFakeWriter* writer = CFakeWriter::Create();
        graph.onCreateOutput = [&](IGraphBuilder* g) { return g->AddFilter(writer, L"Writer"); };
        ASSERT_TRUE(graph.Init(nullptr, m_window.Handle())) << c.what;
        graph.SetWriter(writer);
        writer->passMode = c.passMode;
        writer->setPassModeResult = c.passSwitch;
        // Starting from a forced state lets the buffering cases begin already buffering (5)
        // without a real graph run.
        graph.ForceState(c.stateBefore);
        // The graph would hold EC_COMPLETE back until every renderer sent one.
        IMediaEvent* events = nullptr;
        ASSERT_EQ(graph.GetGraph()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
        // Without this, the graph holds EC_COMPLETE back because no renderer has sent one, and the
        // event never reaches the window.
        events->CancelDefaultHandling(EC_COMPLETE);
        events->Release();

        ASSERT_EQ(writer->Raise(c.code, c.param), S_OK) << c.what;
        // The graph only posts WM_GRAPHNOTIFY; the events themselves are read when
        // HandleGraphEvents is called.
        ASSERT_TRUE(m_window.WaitFor(WM_GRAPHNOTIFY, 5000)) << c.what;
        std::vector<CNotifyRecorder::Message> notes = m_window.TakeAll();
        auto note = std::find_if(notes.begin(), notes.end(), [](const auto& m) { return m.message == WM_GRAPHNOTIFY; });
        // The notification's lParam carries the CGraphMain pointer, which is then handed back to
        // HandleGraphEvents.
        EXPECT_EQ(note->lParam, reinterpret_cast<LPARAM>(static_cast<CGraphMain*>(&graph))) << c.what;
        EXPECT_EQ(graph.HandleGraphEvents(reinterpret_cast<CGraphMain*>(note->lParam)), S_OK) << c.what;
        EXPECT_EQ(m_window.TakePlayback(), c.posted) << c.what;
        EXPECT_EQ(graph.GetState(), c.stateAfter) << c.what;
        // Only a first-pass completion asks the writer to switch, and it asks exactly once, for
        // mode 2.
        if (c.code == EC_COMPLETE && c.passMode == 1) {
            EXPECT_EQ(writer->passModesSet, std::vector<LONG>{2}) << c.what;
        }
        // Reset before the writer is released, so the graph stops using it first.
        graph.Reset();
        writer->Release();
    }
}

TEST_F(GraphMainTest, QueryFilterInterfaceLendsWhatTheGraphHolds)
{
    CTestGraph graph(&m_setting);
    CFakeWriter* writer = CFakeWriter::Create();
    ASSERT_TRUE(graph.Init(nullptr, nullptr));
    // Before SetWriter there is no writer to answer IZWriterSettings.
    EXPECT_EQ(graph.QueryFilterInterface(IID_IZWriterSettings), nullptr);
    graph.SetWriter(writer);

    struct Case {
        const char* what;
        const IID* iid;
        // A non-null holder also serves as the reference-count check: a lent interface must leave
        // the holder's count unchanged.
        IUnknown* holder; // null: no answer
    };
    const Case cases[] = {
        {"video filter", &IID_IVideoFilterControl, graph.GetVideoFilter()},
        {"audio filter", &IID_IAudioFilterControl, graph.GetAudioFilter()},
        {"seeking", &IID_IMediaSeeking, graph.GetGraph()},
        {"control", &IID_IMediaControl, graph.GetGraph()},
        {"audio", &IID_IBasicAudio, graph.GetGraph()},
        {"window", &IID_IVideoWindow, graph.GetGraph()},
        {"writer", &IID_IZWriterSettings, static_cast<IBaseFilter*>(writer)},
        {"capture, no device", &IID_IZcfVideo, nullptr},
        {"tuner, no device", &IID_IAMTVTuner, nullptr},
        {"crossbar, no device", &IID_IAMCrossbar, nullptr},
        {"not listed", &IID_IBasicVideo, nullptr},
    };
    for (const Case& c : cases) {
        const ULONG before = c.holder ? RefCount(c.holder) : 0;
        // The pointer comes back without an AddRef, so the caller must not release it.
        void* itf = graph.QueryFilterInterface(*c.iid);
        EXPECT_EQ(itf != nullptr, c.holder != nullptr) << c.what;
        if (c.holder) {
            EXPECT_EQ(RefCount(c.holder), before) << c.what;
        }
    }
    writer->Release();
}

TEST_F(GraphMainTest, VolumeIsClampedAndLogarithmic)
{
    CTestGraph graph(&m_setting);
    CFakeWriter* writer = CFakeWriter::Create();
    graph.onCreateOutput = [&](IGraphBuilder* g) { return g->AddFilter(writer, L"Writer"); };
    ASSERT_TRUE(graph.Init(nullptr, nullptr));
    // Levels are clamped to 0..100 before conversion: 150 reads the same 0 as 100, and -5 reads
    // -10000, IBasicAudio's lowest volume. Level 50 maps to -903.
    for (auto [level, expected] : {std::pair{150, 0L}, {50, -903L}, {-5, -10000L}, {100, 0L}}) {
        graph.SetVolume(level);
        // The volume is read back through the graph's own IBasicAudio, not from a filter directly.
        long volume = 1;
        IBasicAudio* audio = nullptr;
        ASSERT_EQ(graph.GetGraph()->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)), S_OK);
        audio->get_Volume(&volume);
        audio->Release();
        EXPECT_EQ(volume, expected) << level;
    }
    writer->Release();
}

TEST_F(GraphMainTest, PlugInsAreKeptOnceAndReturnWithEachInit)
{
    CTestGraph graph(&m_setting);
    CFakeWriter* plugIn = CFakeWriter::Create();
    // A second add of the same filter is ignored; the count stays 1.
    EXPECT_EQ(graph.AddPlugInFilter(plugIn), 1);
    EXPECT_EQ(graph.AddPlugInFilter(plugIn), 1);
    // Each Init puts the plug-in back as "PlugIn (0)". Reset then drops the whole graph, so
    // GetGraph returns null.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(graph.Init(nullptr, nullptr));
        IBaseFilter* found = nullptr;
        EXPECT_EQ(graph.GetGraph()->FindFilterByName(L"PlugIn (0)", &found), S_OK) << round;
        if (found)
            found->Release();
        graph.Reset();
        EXPECT_EQ(graph.GetGraph(), nullptr);
    }
    // Measured before the test's own Release. The count 2 is the test's creation reference plus
    // the graph object's list.
    const ULONG held = RefCount(static_cast<IBaseFilter*>(plugIn));
    plugIn->Release();
    EXPECT_EQ(held, 2u); // ours and the graph object's
}

TEST_F(GraphMainTest, FilterListCutsLongNames)
{
    CTestGraph graph(&m_setting);
    std::vector<CFakeWriter*> filters;
    // 42 characters are shown whole. The 43-character name is cut to its first 40 characters
    // followed by "...".
    const std::wstring name42(42, L'n');
    const std::wstring name43 = std::wstring(40, L'x') + L"yzw";
    // The named filters are added inside CreateOutputFilter, so they are in the graph when Init
    // returns.
    graph.onCreateOutput = [&](IGraphBuilder* g) {
        for (const std::wstring& name : {name42, name43}) {
            filters.push_back(CFakeWriter::Create());
            g->AddFilter(filters.back(), name.c_str());
        }
        return S_OK;
    };
    ASSERT_TRUE(graph.Init(nullptr, nullptr));
    // RefreshFilterList returns 0 when a graph exists. After Reset it returns 1 and the list is
    // empty.
    EXPECT_EQ(graph.RefreshFilterList(), 0);
    std::vector<std::wstring> shown;
    for (INT_PTR i = 0; i < graph.GetFilterCount(); ++i)
        shown.push_back(graph.GetFilterInfo(i)->sDisplay.GetString());
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), name42) != shown.end());
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), std::wstring(40, L'x') + L"...") != shown.end());
    graph.Reset();
    EXPECT_EQ(graph.GetFilterCount(), 0);
    EXPECT_EQ(graph.RefreshFilterList(), 1);
    // The graph is gone by now, so these Releases drop the creation references the test kept.
    for (CFakeWriter* f : filters)
        f->Release();
}

TEST_F(GraphMainTest, PositionsWithoutAGraphOrWriterFallBack)
{
    CTestGraph graph(&m_setting);
    // Before Init, with no graph or writer, each query falls back: positions are 0, there is one
    // pass and it is pass 1, the preview counts as visible, and setters return failure.
    EXPECT_EQ(graph.SetPositions(0, -1), E_FAIL);
    EXPECT_EQ(graph.GetCurrentPosition(), 0);
    EXPECT_EQ(graph.GetPassMode(), 0);
    EXPECT_EQ(graph.GetPassCount(), 1);
    EXPECT_EQ(graph.GetCurrentPass(), 1);
    EXPECT_TRUE(graph.IsPreviewVisible());
    EXPECT_FALSE(graph.SetPreviewVisible(true));
    EXPECT_FALSE(graph.SetWriterThreadPriority(THREAD_PRIORITY_NORMAL));

    CFakeWriter* writer = CFakeWriter::Create();
    ASSERT_TRUE(graph.Init(nullptr, nullptr));
    graph.SetWriter(writer);
    writer->passMode = 2;
    // 111 and 222 are the fake writer's GetPosition and GetStopPosition answers, passed through
    // unchanged.
    EXPECT_EQ(graph.GetEncodedPosition(), 111);
    EXPECT_EQ(graph.GetEncodedDuration(), 222);
    // Pass mode 2 shows as two passes and current pass 2. Preview reads hidden because the fake's
    // GetPreview gives 0.
    EXPECT_EQ(graph.GetPassCount(), 2);
    EXPECT_EQ(graph.GetCurrentPass(), 2);
    EXPECT_FALSE(graph.IsPreviewVisible());
    EXPECT_TRUE(graph.SetWriterThreadPriority(THREAD_PRIORITY_NORMAL));
    writer->Release();
}


TEST_F(GraphMainTest, SetPositionsClampsToWhatTheSourceKnows)
{
    // 100 ns units. The 250-frame source at 40 ms a frame lasts 10 s.
    constexpr LONGLONG kSecond = 10000000;
    struct Case {
        const char* what;
        LONGLONG stopTime; // -1: the source's own (10 s); 0: unknown, as a live stream
        LONGLONG start, stop;
        LONGLONG expectedStart, expectedStop; // expectedStop -1: left as it was (10 s)
    };
    // Starts are kept within 0 and one second before the end: 20 s becomes 9 s with a 10 s end,
    // and with a 0.5 s end a 2 s start becomes 0. A stop before the start moves to the start, a
    // stop past the end moves to the end, and -1 leaves the stop alone. With an unknown end (0),
    // nothing is clamped.
    const Case cases[] = {
        {"negative start", -1, -5 * kSecond, -1, 0, -1},
        {"start past the end", -1, 20 * kSecond, -1, 9 * kSecond, -1},
        {"stop before start", -1, 4 * kSecond, 2 * kSecond, 4 * kSecond, 4 * kSecond},
        {"stop past the end", -1, 2 * kSecond, 30 * kSecond, 2 * kSecond, 10 * kSecond},
        {"within", -1, 2 * kSecond, 3 * kSecond, 2 * kSecond, 3 * kSecond},
        {"shorter than a second", kSecond / 2, 2 * kSecond, -1, 0, -1},
        {"unknown end", 0, 20 * kSecond, 30 * kSecond, 20 * kSecond, 30 * kSecond},
    };
    for (const Case& c : cases) {
        CTestGraph graph(&m_setting);
        // The override only changes what GetStopTime reports. The real seek range is still the
        // source's 10 s.
        graph.stopTimeOverride = c.stopTime;
        ASSERT_TRUE(graph.Init(nullptr, nullptr)) << c.what;
        AddSourceToVideoFilter(graph, 250);
        ASSERT_EQ(ConnectFilters(graph.GetGraph(), graph.GetVideoFilter(), AddVideoRenderer(graph)), S_OK);
        ASSERT_EQ(graph.Build(&m_plainSource, nullptr), 0) << c.what;
        EXPECT_EQ(graph.SetPositions(c.start, c.stop), S_OK) << c.what;
        // Borrowed, as QueryFilterInterface lends without AddRef, so it is not released here.
        IMediaSeeking* seeking = static_cast<IMediaSeeking*>(graph.QueryFilterInterface(IID_IMediaSeeking));
        ASSERT_NE(seeking, nullptr);
        LONGLONG current = -1, stop = -1;
        seeking->GetPositions(&current, &stop);
        EXPECT_EQ(current, c.expectedStart) << c.what;
        EXPECT_EQ(stop, c.expectedStop < 0 ? 10 * kSecond : c.expectedStop) << c.what;
    }
}

TEST_F(GraphMainTest, SetPositionsOnARunningGraphRunsItAgain)
{
    CTestGraph graph(&m_setting);
    ASSERT_TRUE(graph.Init(nullptr, m_window.Handle()));
    AddSourceToVideoFilter(graph);
    ASSERT_EQ(ConnectFilters(graph.GetGraph(), graph.GetVideoFilter(), AddVideoRenderer(graph)), S_OK);
    ASSERT_EQ(graph.Build(&m_plainSource, nullptr), 0);
    ASSERT_EQ(graph.Run(), S_OK);
    // The running-state message from Run is cleared, so only messages caused by the seek are
    // checked afterwards.
    m_window.TakePlayback();
    EXPECT_EQ(graph.SetPositions(3 * 10000000LL, -1), S_OK);
    IMediaControl* control = static_cast<IMediaControl*>(graph.QueryFilterInterface(IID_IMediaControl));
    OAFilterState state = State_Stopped;
    // The 1000 ms timeout lets a pending state change finish before the state is read.
    control->GetState(1000, &state);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(graph.GetState(), ZEV_STATE_RUNNING);
    // The pause in between is the graph's own: the window hears nothing.
    EXPECT_TRUE(m_window.TakePlayback().empty());
    graph.Stop();
}

TEST_F(GraphMainTest, FilterListNamesTheCodecBehindTheAviDecompressor)
{
    CTestGraph graph(&m_setting);
    ASSERT_TRUE(graph.Init(nullptr, nullptr));
    FakeSourceConfig config;
    // The RLE8 subtype makes the decompressor connect through its RLE codec.
    config.subtypes = {MEDIASUBTYPE_FakeRle8};
    CFakeVideoSource* source = CFakeVideoSource::Create(config);
    IBaseFilter* decompressor = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AVIDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&decompressor)),
              S_OK);
    graph.GetGraph()->AddFilter(source, L"RLE source");
    graph.GetGraph()->AddFilter(decompressor, L"AVI Decompressor");
    // Wine's decompressor takes the picture only when its RLE codec does.
    ASSERT_EQ(ConnectFilters(graph.GetGraph(), source, decompressor), S_OK);
    graph.RefreshFilterList();
    std::vector<std::wstring> shown;
    for (INT_PTR i = 0; i < graph.GetFilterCount(); ++i)
        shown.push_back(graph.GetFilterInfo(i)->sDisplay.GetString());
    // The decompressor's display name gets the codec named after the stream in parentheses.
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), L"AVI Decompressor (RLE8)") != shown.end())
        << ::testing::PrintToString(shown);
    // The graph holds both filters, so these Releases only drop the test's creation references.
    decompressor->Release();
    source->Release();
}

} // namespace
