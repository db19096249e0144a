// The encoding, preview and live re-broadcast graphs under Wine on the test display, run by
// test_graphs.py, which makes the media with ffmpeg into ZC_GRAPH_FIXTURES (clip.avi: test
// pattern and tone; colour.avi: one flat colour), serves streams at ZC_GRAPH_LIVE_URL (the service's),
// ZC_GRAPH_LIVE_OGG_URL (a plain Ogg body) and ZC_GRAPH_LIVE_VIDEO_URL (no sound), and checks
// the streams the tests leave in that folder (encode_*.ogg, live.ogg) with ffprobe and oggz-validate.
// video.avi is the clip without sound: Wine's DirectSound renderer leaves a thread behind for every
// graph it was in, which would hide ours.
#include <gtest/gtest.h>

#include "CGraphOgmWriter.h"
#include "CGraphOgmWriterLive.h"
#include "CGraphPreview.h"
#include "CVMRGraphBuilder.h"
#include "DShowHelpers.h"
#include "FakeDeviceSupport.h"
#include "FakeDevices.h"
#include "GraphMainSupport.h"
#include "GraphsTestSupport.h"
#include "PipelineMessages.h"
#include "PlayerRegistry.h"
#include "TestWindow.h"
#include "ZCaptureFilters.h"
#include "ZFilterControl.h"
#include "ZOggStreamBuffer.h"
#include "ZWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using Names = std::vector<std::wstring>;

std::wstring Env(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    return value ? value : L"";
}

std::wstring Fixture(const wchar_t* name)
{
    return Env(L"ZC_GRAPH_FIXTURES") + L"\\" + name;
}

bool Has(const Names& names, const wchar_t* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

long Volume(IGraphBuilder* graph)
{
    long volume = 1;
    IBasicAudio* audio = nullptr;
    if (graph && SUCCEEDED(graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)))) {
        audio->get_Volume(&volume);
        audio->Release();
    }
    return volume;
}

IUnknown* Identity(IUnknown* object)
{
    IUnknown* id = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id))))
        id->Release();
    return id;
}

// The end codes the window was told, handing every graph event to the graph as the engine window
// does, until an end came or the time is up; pass switches are noted as "PASS 2".
std::vector<std::string> RunToEnd(CGraphMain& graph, CNotifyRecorder& window, DWORD timeoutMs)
{
    std::vector<std::string> seen;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        for (const CNotifyRecorder::Message& m : window.TakeAll()) {
            if (m.message == WM_GRAPHNOTIFY) {
                const int pass = graph.GetCurrentPass();
                graph.HandleGraphEvents(reinterpret_cast<CGraphMain*>(m.lParam));
                if (graph.GetCurrentPass() != pass)
                    seen.push_back("PASS " + std::to_string(graph.GetCurrentPass()));
            } else if (m.message == WM_ZEV_PLAYBACK_EOF) {
                seen.push_back("EOF " + std::to_string(m.wParam));
            }
        }
        if (!seen.empty() && seen.back().rfind("EOF", 0) == 0) {
            // Anything that follows the end comes at once: take it too.
            window.WaitFor(WM_ZEV_PLAYBACK_EOF, 300);
            for (const CNotifyRecorder::Message& m : window.TakeAll())
                if (m.message == WM_ZEV_PLAYBACK_EOF)
                    seen.push_back("EOF " + std::to_string(m.wParam));
            return seen;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    seen.push_back("TIMEOUT");
    return seen;
}

// Pumps the window for a while, handing graph events on (a live graph never ends by itself).
void RunFor(CGraphMain& graph, CNotifyRecorder& window, DWORD ms)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        for (const CNotifyRecorder::Message& m : window.TakeAll())
            if (m.message == WM_GRAPHNOTIFY)
                graph.HandleGraphEvents(reinterpret_cast<CGraphMain*>(m.lParam));
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

class GraphsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        zctest::SharePlayerFolder();
        const RECT rc = {40, 40, 360, 280};
        videoWindow = zctest::MakePlainWindow(rc, WS_VISIBLE);
        setting.nWidth = 160;
        setting.nHeight = 120;
        clip.sPath = Fixture(L"clip.avi").c_str();
    }
    void TearDown() override
    {
        DestroyWindow(videoWindow);
        CoUninitialize();
    }

    // A buffer whose stream goes to the file in the fixture folder as the writer writes it.
    ZOggStreamBuffer* NewBuffer(const wchar_t* output)
    {
        auto* buffer = new ZOggStreamBuffer(Fixture(output).c_str(), 0, FALSE);
        buffer->NonDelegatingAddRef();
        return buffer;
    }

    HWND videoWindow = nullptr;
    CNotifyRecorder notify;
    CZevCastSetting setting;
    CZevCastFile clip;
    CGraphTestCreator creator;
};

// The preview branch between the source's video and the writer, as the graph builder lays it.
void ExpectPreviewBranch(CGraphOgmWriter& graph, const wchar_t* converter, const wchar_t* upstream)
{
    IGraphBuilder* g = graph.GetGraph();
    const Names names = FilterNames(g);
    for (const wchar_t* name : {ZEV_NAME_INF_TEE, converter, ZEV_NAME_VMR9, ZEV_NAME_OGG_WRITER})
        EXPECT_TRUE(Has(names, name)) << name;
    IBaseFilter* tee = FindFilterByName(g, ZEV_NAME_INF_TEE);
    IBaseFilter* conv = FindFilterByName(g, converter);
    ASSERT_TRUE(tee && conv);
    EXPECT_EQ(upstream, PeerName(tee, PINDIR_INPUT, 0));
    EXPECT_EQ(converter, PeerName(tee, PINDIR_OUTPUT, 0));
    EXPECT_EQ(ZEV_NAME_OGG_WRITER, PeerName(tee, PINDIR_OUTPUT, 1));
    EXPECT_EQ(ZEV_NAME_VMR9, PeerName(conv, PINDIR_OUTPUT, 0));
    tee->Release();
    conv->Release();

    // The writer's clock drives the graph, and the picture shows only through the presenter.
    IMediaFilter* filter = nullptr;
    ASSERT_EQ(S_OK, g->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter)));
    IReferenceClock* clock = nullptr;
    filter->GetSyncSource(&clock);
    filter->Release();
    EXPECT_NE(nullptr, clock);
    EXPECT_EQ(Identity(graph.GetWriter()), Identity(clock));
    if (clock)
        clock->Release();
    IZWriterSettings* settings = static_cast<IZWriterSettings*>(graph.QueryFilterInterface(IID_IZWriterSettings));
    ASSERT_NE(nullptr, settings);
    LONG preview = -1;
    settings->GetPreview(&preview);
    EXPECT_EQ(0, preview);
}

TEST_F(GraphsTest, EncodingGraphOnAFileRunsToItsEndThroughThePreviewBranch)
{
    CGraphOgmWriter graph(&setting);
    graph.SetFilterCreator(&creator);
    ASSERT_TRUE(graph.Init(videoWindow, notify.Handle()));
    ZOggStreamBuffer* buffer = NewBuffer(L"encode_avi.ogg");
    ASSERT_EQ(0, graph.Build(&clip, buffer));
    ExpectPreviewBranch(graph, ZEV_NAME_ZVF_CONVERTER, L"Tavrex Video");
    // Placing the picture reached the presenter with the window's client area.
    ASSERT_NE(nullptr, creator.lastPresenter);
    ASSERT_FALSE(creator.lastPresenter->rects.empty());
    EXPECT_EQ(320, creator.lastPresenter->rects.back().window.right);
    EXPECT_EQ(240, creator.lastPresenter->rects.back().window.bottom);

    ASSERT_EQ(S_OK, graph.Run());
    EXPECT_EQ((std::vector<std::string>{"EOF 0"}), RunToEnd(graph, notify, 120000));
    graph.Reset();
    buffer->NonDelegatingRelease();
}

TEST_F(GraphsTest, EncodingGraphOnTheScreenCapture)
{
    CZevCastDevice screen;
    screen.sDisplayName[0] = screen.sFriendlyName[0] = CZevCastDevice::kScreenCaptureName;
    setting.writerConfig.audioEncoding = 0; // no sound: the screen alone
    CGraphOgmWriter graph(&setting);
    graph.SetFilterCreator(&creator);
    ASSERT_TRUE(graph.Init(videoWindow, notify.Handle()));
    ZOggStreamBuffer* buffer = NewBuffer(L"encode_screen.ogg");
    ASSERT_EQ(0, graph.Build(&screen, buffer));
    ExpectPreviewBranch(graph, ZEV_NAME_ZVF_CONVERTER, L"Tavrex Video");
    ASSERT_EQ(S_OK, graph.Run());
    RunFor(graph, notify, 2500);
    EXPECT_EQ(S_OK, graph.Stop());
    graph.Reset();
    buffer->NonDelegatingRelease();
}

TEST_F(GraphsTest, FailedPreviewBranchLeavesTheVideoWithTheWriter)
{
    creator.presenterResult = E_FAIL;
    CGraphOgmWriter graph(&setting);
    graph.SetFilterCreator(&creator);
    ASSERT_TRUE(graph.Init(videoWindow, notify.Handle()));
    ZOggStreamBuffer* buffer = NewBuffer(L"encode_nopreview.ogg");
    ASSERT_EQ(0, graph.Build(&clip, buffer));
    const Names names = FilterNames(graph.GetGraph());
    for (const wchar_t* gone : {ZEV_NAME_INF_TEE, ZEV_NAME_ZVF_CONVERTER, ZEV_NAME_VMR9})
        EXPECT_FALSE(Has(names, gone)) << gone;
    EXPECT_EQ(nullptr, graph.GetRenderer());
    // No default renderer took the video: the writer's video input is fed by the player's filter.
    EXPECT_EQ(L"Tavrex Video", PeerName(graph.GetWriter(), PINDIR_INPUT, 0));
    EXPECT_EQ(names.size(), static_cast<size_t>(graph.GetFilterCount()));
    ASSERT_EQ(S_OK, graph.Run());
    EXPECT_EQ((std::vector<std::string>{"EOF 0"}), RunToEnd(graph, notify, 120000));
    graph.Reset();
    buffer->NonDelegatingRelease();
}

TEST_F(GraphsTest, SystemConverterStandsInForThePlayersFilter)
{
    creator.refuseConverterZvf = true;
    CGraphOgmWriter graph(&setting);
    graph.SetFilterCreator(&creator);
    ASSERT_TRUE(graph.Init(videoWindow, notify.Handle()));
    ASSERT_EQ(0, graph.Build(&clip, nullptr));
    ExpectPreviewBranch(graph, ZEV_NAME_SYSTEM_CONVERTER, L"Tavrex Video");
    EXPECT_FALSE(Has(FilterNames(graph.GetGraph()), ZEV_NAME_ZVF_CONVERTER));
}

TEST_F(GraphsTest, ConfigurationDecidesTheProcessingFiltersAndPasses)
{
    const struct {
        LONG fourcc;
        LONG audio;
        LONG rateMode;
        bool video, sound;
        LONG passMode;
    } kCases[] = {
        {ZOGM_DEFAULT_CONFIG.videoFourcc, 0x674F, 0, true, true, ZWRITER_PASS_SINGLE},
        {0, 0x674F, 0, false, true, ZWRITER_PASS_SINGLE},
        {ZOGM_DEFAULT_CONFIG.videoFourcc, 0, 0, true, false, ZWRITER_PASS_SINGLE},
        {ZOGM_DEFAULT_CONFIG.videoFourcc, 0x674F, 2, true, true, ZWRITER_PASS_FIRST},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "fourcc " << c.fourcc << " audio " << c.audio << " mode " << c.rateMode);
        setting.writerConfig.videoFourcc = c.fourcc;
        setting.writerConfig.audioEncoding = c.audio;
        setting.writerConfig.videoRateMode = c.rateMode;
        CGraphOgmWriter graph(&setting);
        graph.SetFilterCreator(&creator);
        ASSERT_TRUE(graph.Init(videoWindow, notify.Handle()));
        EXPECT_EQ(c.passMode, graph.GetPassMode());
        graph.Build(&clip, nullptr);
        const Names names = FilterNames(graph.GetGraph());
        EXPECT_EQ(c.video, Has(names, L"Tavrex Video"));
        EXPECT_EQ(c.sound, Has(names, L"Tavrex Audio"));
    }
}

TEST_F(GraphsTest, TwoPassesEndOnceAfterTheSecond)
{
    setting.writerConfig.videoRateMode = 2;
    CGraphOgmWriter graph(&setting);
    graph.SetFilterCreator(&creator);
    ASSERT_TRUE(graph.Init(videoWindow, notify.Handle()));
    ZOggStreamBuffer* buffer = NewBuffer(L"encode_two_passes.ogg");
    ASSERT_EQ(0, graph.Build(&clip, buffer));
    EXPECT_EQ(2, graph.GetPassCount());
    ASSERT_EQ(S_OK, graph.SetSelection(5000000, 15000000));
    ASSERT_EQ(S_OK, graph.Run());
    EXPECT_EQ((std::vector<std::string>{"PASS 2", "EOF 0"}), RunToEnd(graph, notify, 120000));
    graph.Reset();
    buffer->NonDelegatingRelease();
}

TEST_F(GraphsTest, WriterComesFromItsModuleElseItsClass)
{
    const struct {
        bool refuseModule, refuseRegistered;
        BOOL init;
        bool registeredAsked;
    } kCases[] = {
        {false, false, TRUE, false},
        {true, false, TRUE, true},
        {true, true, FALSE, true},
    };
    wchar_t writerClass[kGuidStringChars];
    GuidToString(CLSID_ZOgmWriter, writerClass, kGuidStringChars);
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "module refused " << c.refuseModule << " class refused " << c.refuseRegistered);
        CGraphTestCreator seam;
        seam.refuseWriterModule = c.refuseModule;
        seam.refuseWriterRegistered = c.refuseRegistered;
        CGraphOgmWriter graph(&setting);
        graph.SetFilterCreator(&seam);
        EXPECT_EQ(c.init, graph.Init(videoWindow, notify.Handle()));
        EXPECT_EQ(c.registeredAsked, Has(seam.asked, (std::wstring(L"registered ") + writerClass).c_str()));
        EXPECT_EQ(c.init != FALSE, graph.GetWriter() != nullptr);
    }
}

TEST_F(GraphsTest, PreviewGraphPlaysMutedThroughThePresenter)
{
    CGraphPreview graph(&setting);
    graph.SetFilterCreator(&creator);
    EXPECT_EQ(0, graph.GetCurrentPosition());
    EXPECT_TRUE(graph.SetPreviewVisible(false));
    EXPECT_FALSE(graph.IsPreviewVisible());
    ASSERT_TRUE(graph.Init(videoWindow, notify.Handle()));
    EXPECT_FALSE(graph.IsPreviewVisible());
    EXPECT_TRUE(Has(FilterNames(graph.GetGraph()), ZEV_NAME_VMR9));
    // The graph's picture is the presenter's from the start.
    IVideoWindow* window = static_cast<IVideoWindow*>(graph.QueryFilterInterface(IID_IVideoWindow));
    IVideoWindow* inner = nullptr;
    graph.GetGraphWrapper()->Inner()->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&inner));
    EXPECT_NE(nullptr, window);
    EXPECT_NE(inner, window);
    if (inner)
        inner->Release();

    ASSERT_EQ(0, graph.Build(&clip, nullptr));
    EXPECT_EQ(-10000, Volume(graph.GetGraph()));
    EXPECT_EQ(L"VMR9 - Renderless mode", PeerName(graph.GetVideoFilter(), PINDIR_OUTPUT, 0));
    ASSERT_EQ(S_OK, graph.Run());
    const DWORD start = GetTickCount();
    while (graph.GetCurrentPosition() <= 0 && GetTickCount() - start < 20000)
        RunFor(graph, notify, 50);
    EXPECT_GT(graph.GetCurrentPosition(), 0);
    EXPECT_EQ(S_OK, graph.Stop());
}

TEST_F(GraphsTest, PreviewGraphWithoutPresenterDoesNotStart)
{
    creator.presenterResult = E_OUTOFMEMORY;
    CGraphPreview graph(&setting);
    graph.SetFilterCreator(&creator);
    EXPECT_FALSE(graph.Init(videoWindow, notify.Handle()));
    EXPECT_EQ(nullptr, graph.GetRenderer());
    EXPECT_FALSE(Has(FilterNames(graph.GetGraph()), ZEV_NAME_VMR9));
}

// Init, Build, Run, Stop, Reset ten times on one object: nothing hangs, the graph is gone after each
// Reset, and the process holds no more threads or handles than after the first round. The sources
// have no sound (see above).
template <class Graph>
void TenRounds(CZevCastSetting& setting, CGraphTestCreator& creator, HWND window, CNotifyRecorder& notify,
               CZevCastSource* source)
{
    Graph graph(&setting);
    graph.SetFilterCreator(&creator);
    DWORD threads = 0, handles = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(graph.Init(window, notify.Handle()));
        ASSERT_EQ(0, graph.Build(source, nullptr));
        EXPECT_EQ(S_OK, graph.Run());
        RunFor(graph, notify, 200);
        EXPECT_EQ(S_OK, graph.Stop());
        graph.Reset();
        notify.TakeAll();
        EXPECT_EQ(nullptr, graph.GetGraph());
        EXPECT_EQ(0, graph.GetFilterCount());
        if (round == 0) {
            threads = ThreadCount();
            handles = HandleCount();
        }
    }
    // Threads of the graph that are still ending are given a moment.
    const DWORD start = GetTickCount();
    while ((ThreadCount() > threads || HandleCount() > handles) && GetTickCount() - start < 30000)
        Sleep(50);
    EXPECT_LE(ThreadCount(), threads);
    EXPECT_LE(HandleCount(), handles);
}

TEST_F(GraphsTest, EncodingGraphTenRounds)
{
    TenRounds<CGraphOgmWriter>(setting, creator, videoWindow, notify, &clip);
}

// Ends the process when a call has not come back in time: a hung Stop fails its test at once, with
// what hung, instead of the whole run at the script's time-out.
class CHangWatch {
public:
    CHangWatch(const char* what, DWORD timeoutMs) : m_what(what), m_timeoutMs(timeoutMs)
    {
        m_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    }
    ~CHangWatch()
    {
        SetEvent(m_done);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        CloseHandle(m_done);
    }

private:
    static DWORD WINAPI Watch(LPVOID self)
    {
        auto* watch = static_cast<CHangWatch*>(self);
        if (WaitForSingleObject(watch->m_done, watch->m_timeoutMs) == WAIT_TIMEOUT) {
            fprintf(stderr, "HANG: %s did not return within %lu ms\n", watch->m_what,
                    static_cast<unsigned long>(watch->m_timeoutMs));
            fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 97);
        }
        return 0;
    }
    const char* m_what;
    DWORD m_timeoutMs;
    HANDLE m_done = nullptr;
    HANDLE m_thread = nullptr;
};

// The screen and a line input through the writer, stopped at a different moment of their
// delivery each round: a source thread that waits for the filter's lock while Stop holds it and
// waits for that thread never ends.
TEST_F(GraphsTest, EncodingGraphOnTheScreenAndALineInStopsEveryRound)
{
    CZevCastDevice devices;
    devices.sDisplayName[0] = devices.sFriendlyName[0] = CZevCastDevice::kScreenCaptureName;
    devices.sDisplayName[1] = DeviceDisplayName(CLSID_AudioInputDeviceCategory, &CLSID_ZcFakeLineIn).c_str();
    devices.sFriendlyName[1] = kFakeLineInName;
    CGraphOgmWriter graph(&setting);
    graph.SetFilterCreator(&creator);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(graph.Init(videoWindow, notify.Handle()));
        ZOggStreamBuffer* buffer = NewBuffer(L"encode_devices.ogg");
        ASSERT_EQ(0, graph.Build(&devices, buffer));
        ASSERT_EQ(S_OK, graph.Run());
        RunFor(graph, notify, 100 + 37 * round);
        {
            CHangWatch watch("Stop of the screen and line-in graph", 30000);
            EXPECT_EQ(S_OK, graph.Stop());
        }
        graph.Reset();
        notify.TakeAll();
        buffer->NonDelegatingRelease();
    }
}

TEST_F(GraphsTest, PreviewGraphTenRounds)
{
    // Without sound: Wine's DirectSound renderer leaves a thread behind for every graph it was in.
    CZevCastFile video;
    video.sPath = Fixture(L"video.avi").c_str();
    TenRounds<CGraphPreview>(setting, creator, videoWindow, notify, &video);
}

class LiveGraphTest : public GraphsTest {
protected:
    void SetUp() override
    {
        GraphsTest::SetUp();
        // The encoder takes the window's picture: nothing may cover it.
        SetWindowPos(videoWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        setting.nWidth = 320;
        setting.nHeight = 240;
        live.sPath = Env(L"ZC_GRAPH_LIVE_URL").c_str();
        live.sInputAudioDisplayName = DeviceDisplayName(CLSID_AudioInputDeviceCategory, &CLSID_ZcFakeLineIn).c_str();
        live.sInputAudioFriendlyName = kFakeLineInName;
    }

    // What the engine does to the running graph's capture filter: item 0 shows the window.
    void PointCaptureAtWindow(CGraphMain& graph)
    {
        IZcfVideo* capture = static_cast<IZcfVideo*>(graph.QueryFilterInterface(IID_IZcfVideo));
        ASSERT_NE(nullptr, capture);
        int main = 0;
        capture->GetMainItem(&main);
        capture->SelectMainItem(0);
        BOOL standby = FALSE;
        if (capture->GetStandby(0, &standby) == 0 && standby)
            capture->SetStandby(0, FALSE);
        RECT rc;
        GetWindowRect(videoWindow, &rc);
        capture->SetSourceRect(0, rc.left, rc.top, rc.right, rc.bottom);
    }

    CZevCastLive live;
};

TEST_F(LiveGraphTest, ReBroadcastsThePlayedPictureWithTheInputSound)
{
    CGraphOgmWriterLive graph(&setting);
    graph.SetFilterCreator(&creator);
    CFakeWriter* plugIn = CFakeWriter::Create();
    graph.AddPlugInFilter(plugIn);
    ASSERT_TRUE(graph.Init(videoWindow, notify.Handle()));
    CGraphPreview* second = graph.GetSecondGraph();
    EXPECT_EQ(0, graph.GetOwnSetting().nWidth);
    EXPECT_EQ(320, setting.nWidth);
    ZOggStreamBuffer* buffer = NewBuffer(L"live.ogg");
    ASSERT_EQ(0, graph.Build(&live, buffer));
    EXPECT_EQ(-903, Volume(second->GetGraph()));

    // The plug-in acts on the played source.
    EXPECT_TRUE(Has(FilterNames(second->GetGraph()), L"PlugIn (0)"));
    EXPECT_FALSE(Has(FilterNames(graph.GetGraph()), L"PlugIn (0)"));
    // Interfaces of the picture on show come from the second graph, the others from the encoding side.
    for (const IID* iid : {&IID_IVideoWindow, &IID_IVideoFilterControl}) {
        EXPECT_NE(nullptr, graph.QueryFilterInterface(*iid));
        EXPECT_EQ(second->QueryFilterInterface(*iid), graph.QueryFilterInterface(*iid));
    }
    IBasicVideo* basic = nullptr;
    second->GetGraph()->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&basic));
    EXPECT_EQ(static_cast<void*>(basic), graph.QueryFilterInterface(IID_IBasicVideo));
    if (basic)
        basic->Release();
    EXPECT_EQ(Identity(graph.GetWriter()),
              Identity(static_cast<IUnknown*>(graph.QueryFilterInterface(IID_IZWriterSettings))));
    EXPECT_NE(nullptr, graph.QueryFilterInterface(IID_IZcfVideo));
    EXPECT_EQ(nullptr, second->QueryFilterInterface(IID_IZcfVideo));
    EXPECT_FALSE(Has(FilterNames(graph.GetGraph()), ZEV_NAME_VMR9));

    ASSERT_EQ(S_OK, graph.Run());
    PointCaptureAtWindow(graph);
    RunFor(graph, notify, 6000);
    EXPECT_EQ(ZEV_STATE_RUNNING, second->GetState());
    EXPECT_EQ(S_OK, graph.Stop());
    EXPECT_EQ(ZEV_STATE_STOPPED, second->GetState());

    for (const auto& [level, expected] : {std::pair{150, 0L}, std::pair{-5, -10000L}, std::pair{50, -903L}}) {
        graph.SetLiveAudioVolume(level);
        EXPECT_EQ(expected, Volume(second->GetGraph())) << level;
    }
    graph.Reset();
    EXPECT_EQ(nullptr, second->GetGraph());
    EXPECT_EQ(nullptr, graph.GetCaptureSource());
    buffer->NonDelegatingRelease();
    plugIn->Release();
}

TEST_F(LiveGraphTest, TenRounds)
{
    // A played stream without sound (see above); the line-in's sound is encoded all the same.
    live.sPath = Env(L"ZC_GRAPH_LIVE_VIDEO_URL").c_str();
    TenRounds<CGraphOgmWriterLive>(setting, creator, videoWindow, notify, &live);
}

// What the service sends and a plain Ogg body (a server that names no type) both play in the
// second graph through the network source.
TEST_F(LiveGraphTest, PlaysTheServicesStreamAndAPlainOggBody)
{
    for (const wchar_t* url : {L"ZC_GRAPH_LIVE_URL", L"ZC_GRAPH_LIVE_OGG_URL"}) {
        SCOPED_TRACE(testing::Message() << url);
        live.sPath = Env(url).c_str();
        CGraphOgmWriterLive graph(&setting);
        graph.SetFilterCreator(&creator);
        ASSERT_TRUE(graph.Init(videoWindow, notify.Handle()));
        ASSERT_EQ(0, graph.Build(&live, nullptr));
        CGraphPreview* second = graph.GetSecondGraph();
        EXPECT_TRUE(Has(FilterNames(second->GetGraph()), L"Tavrex Network Source"));
        ASSERT_EQ(S_OK, graph.Run());
        const DWORD start = GetTickCount();
        while (second->GetCurrentPosition() <= 0 && GetTickCount() - start < 20000)
            RunFor(graph, notify, 50);
        EXPECT_GT(second->GetCurrentPosition(), 0);
        EXPECT_EQ(S_OK, graph.Stop());
        graph.Reset();
    }
}

TEST_F(LiveGraphTest, RefusesSourcesItCannotReBroadcast)
{
    CZevCastFile file;
    file.sPath = clip.sPath;
    CZevCastLive silent;
    silent.sPath = live.sPath;
    silent.bUseInputAudio = 0;
    const struct {
        CZevCastSource* source;
        int result;
    } kCases[] = {{nullptr, -1}, {&file, -1}, {&silent, ZEV_BUILD_NO_INPUT_AUDIO}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.result);
        CGraphOgmWriterLive graph(&setting);
        graph.SetFilterCreator(&creator);
        ASSERT_TRUE(graph.Init(videoWindow, notify.Handle()));
        EXPECT_EQ(c.result, graph.Build(c.source, nullptr));
    }
}

} // namespace
