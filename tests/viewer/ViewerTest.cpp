// The viewer object and its graph in this process: where the picture goes, which URLs may be
// probed, volume and mute against what the audio renderer is told, graph events, and the object's
// window and sink.
#include "FakeAudioRenderer.h"
#include "FixedServiceHosts.h"
#include "TestWindow.h"
#include "ViewerGraph.h"
#include "ViewerObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zcviewer;

// Only the message and its wParam are compared; lParam is not kept.
struct PostedMessage {
    UINT message;
    WPARAM wParam;
};

// Takes the viewer's messages that are waiting for the window.
std::vector<PostedMessage> TakeMessages(HWND window)
{
    std::vector<PostedMessage> taken;
    MSG msg;
    // Every message for the window is removed, not only the viewer's four kinds; the others are
    // dropped without being dispatched.
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_ZM_PLAYBACK_EOF || msg.message == WM_ZM_PLAYBACK_STATE ||
            msg.message == WM_ZM_PLAYBACK_ERROR || msg.message == WM_ZM_PLAYBACK_READY)
            taken.push_back({msg.message, msg.wParam});
    }
    return taken;
}

void Pump()
{
    MSG msg;
    // Dispatches everything queued on this thread so that window procedures run, the viewer's
    // included.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class ComScope : public ::testing::Test {
protected:
    // Each test owns a single-threaded apartment for its COM objects.
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

TEST(VideoPlace, KeepsTheShapeCentredOrFillsTheArea)
{
    // The expected places come from scaling the native size to fit. 320x240 in 400x400 scales by
    // 1.25 to 400x300, centred with 50 above and below. In 400x200 the height rules: 240 becomes
    // 200 and 320 becomes 266.7, rounded to 267, and (400 - 267) / 2 gives a left of 66.
    struct Case {
        int w, h, cw, ch;
        bool keep;
        SVideoPlace want;
    } cases[] = {
        {320, 240, 400, 400, true, {0, 50, 400, 300}},
        {320, 240, 400, 200, true, {66, 0, 267, 200}},
        {0, 0, 400, 300, true, {0, 0, 400, 300}},     // native size unknown: no division by it
        {320, 0, 400, 300, true, {0, 0, 400, 300}},
        {320, 240, 400, 200, false, {0, 0, 400, 200}},
    };
    for (const Case& c : cases) {
        // With keep false the whole area is used, whatever the native shape.
        const SVideoPlace got = ComputeVideoPlace(c.w, c.h, c.cw, c.ch, c.keep);
        EXPECT_EQ(got.left, c.want.left) << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
        EXPECT_EQ(got.top, c.want.top) << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
        EXPECT_EQ(got.width, c.want.width) << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
        EXPECT_EQ(got.height, c.want.height) << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
    }
}

TEST(UrlGate, OnlyNetworkSchemesOnServiceHostsAreProbed)
{
    // The allow-list as a deployment writes it: web hosts, one of them for plain http, and a session host.
    const zctest::CFixedServiceHosts hosts(L"http://127.0.0.1;cast.example", L"session.example");
    struct Case {
        LPCWSTR url;
        bool network;
    } cases[] = {
        {L"http://127.0.0.1/cast", true},    {L"HTTP://127.0.0.1:8080/cast", true}, {L"www.cast.example/x", true},
        {L"Ogms://session.example/x", true}, {L"AVIS://127.0.0.1/x", true},         {L"C:\\casts\\x.ogg", false},
        {L"\\\\server\\share\\x.ogg", false}, {L"//server/share/x.ogg", false}, {L"file:///C:/x.ogg", false},
        {L"https://127.0.0.1/x", false},     {L"ftp://127.0.0.1/x", false},         {L"", false},
        {L" http://127.0.0.1/x", false},
        // Off the service's hosts, in every form the probes take.
        {L"http://localhost/cast", false},   {L"www.example.invalid/x", false},     {L"ogms://127.0.0.2/x", false},
        {L"avis://127.0.0.1.example/x", false}, {L"http://user@127.0.0.1/x", false},
        {L"http://evil.example/?to=http://127.0.0.1/", false},
    };
    // Off the hosts, every one is refused: loopback under another name, another loopback address,
    // a lookalike suffix, user info before the host, and an allowed host appearing only in the
    // query.
    for (const Case& c : cases)
        EXPECT_EQ(IsNetworkUrl(c.url), c.network) << static_cast<const void*>(c.url);
}

// A graph made as Open makes it (the player's filters from this program's folder) with the test
// audio sink added by hand, so that IBasicAudio has someone to tell.
class ViewerGraphTest : public ComScope {
protected:
    void SetUp() override
    {
        ComScope::SetUp();
        m_window = zctest::MakePlainWindow({0, 0, 200, 150}, 0);
        // The test window is passed as both window arguments, so the viewer's messages land on
        // m_window.
        ASSERT_TRUE(m_player.Graph().CreateGraph(m_window, m_window));
        HRESULT hr = S_OK;
        m_audio = new CViewerFakeAudio(nullptr, &hr, L"");
        // The test keeps its own reference so the renderer can still be read; it is released only
        // after Close has torn the graph down.
        m_audio->AddRef();
        ASSERT_HRESULT_SUCCEEDED(m_player.Graph().GetGraph()->AddFilter(m_audio, L"test audio"));
        // Drops whatever building the graph posted, so each test sees only its own messages.
        TakeMessages(m_window);
    }
    void TearDown() override
    {
        m_player.Close();
        m_audio->Release();
        DestroyWindow(m_window);
        ComScope::TearDown();
    }

    HWND m_window = nullptr;
    CZCViewer m_player;
    CViewerFakeAudio* m_audio = nullptr;
};

TEST_F(ViewerGraphTest, VolumeAndMuteReachTheRenderer)
{
    enum Op { Volume, Mute };
    struct Step {
        Op op;
        int value;
        int volume, mute; // what the viewer answers afterwards
        long told;        // what the renderer was told
    } steps[] = {
        {Mute, 0, 50, 0, -903},      // unmuting while not muted keeps the starting volume
        {Volume, 150, 100, 0, 0},
        {Mute, 1, 0, 1, -10000},
        {Mute, 1, 0, 1, -10000},     // a second mute must not save the silence
        {Mute, 0, 100, 0, 0},
        {Volume, 50, 50, 0, -903},
        {Mute, 1, 0, 1, -10000},
        {Volume, -5, 0, 0, -10000},  // a volume clears mute
        {Volume, 100, 100, 0, 0},
    };
    // Volume is clamped to 0..100 (150 gives 100, -5 gives 0); mute tells -10000 and saves the
    // volume it replaced; unmute restores the saved volume; a repeated mute keeps the saved 100
    // rather than saving 0.
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        const Step& s = steps[i];
        if (s.op == Volume)
            m_player.SetVolume(s.value);
        else
            m_player.SetMute(s.value);
        EXPECT_EQ(m_player.GetVolume(), s.volume) << "step " << i;
        EXPECT_EQ(m_player.GetMute(), s.mute) << "step " << i;
        const std::vector<long> told = m_audio->Volumes();
        // The renderer records every value it was told, and only the last one is compared.
        ASSERT_FALSE(told.empty()) << "step " << i;
        EXPECT_EQ(told.back(), s.told) << "step " << i;
    }
}

TEST_F(ViewerGraphTest, GraphEventsBecomeEndAndState)
{
    // Completion posts EOF and then a stopped state. An error abort does the same, but EOF's
    // wParam carries a code of its own rather than the E_FAIL param. Buffering param 1 enters
    // buffering and 0 returns to playing, and neither posts anything when the state would not
    // change or the viewer is paused.
    struct Case {
        const char* name;
        int stateBefore;
        long code;
        LONG_PTR param;
        std::vector<PostedMessage> posted;
        int stateAfter;
    } cases[] = {
        {"complete", STATE_PLAYING, EC_COMPLETE, 0,
         {{WM_ZM_PLAYBACK_EOF, 0}, {WM_ZM_PLAYBACK_STATE, STATE_STOPPED}}, STATE_STOPPED},
        {"error abort", STATE_PLAYING, EC_ERRORABORT, E_FAIL,
         {{WM_ZM_PLAYBACK_EOF, 0x80000E10}, {WM_ZM_PLAYBACK_STATE, STATE_STOPPED}}, STATE_STOPPED},
        {"buffering starts", STATE_PLAYING, EC_BUFFERING_DATA, 1, {{WM_ZM_PLAYBACK_STATE, STATE_BUFFERING}},
         STATE_BUFFERING},
        {"buffering again", STATE_BUFFERING, EC_BUFFERING_DATA, 1, {}, STATE_BUFFERING},
        {"buffering ends", STATE_BUFFERING, EC_BUFFERING_DATA, 0, {{WM_ZM_PLAYBACK_STATE, STATE_PLAYING}},
         STATE_PLAYING},
        {"buffering ends while paused", STATE_PAUSED, EC_BUFFERING_DATA, 0, {}, STATE_PAUSED},
    };
    IMediaEventSink* sink = nullptr;
    // Events are injected through the graph's own sink, as a filter would raise them.
    ASSERT_HRESULT_SUCCEEDED(m_player.Graph().GetGraph()->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)));
    IMediaEventEx* events = nullptr;
    ASSERT_HRESULT_SUCCEEDED(m_player.Graph().GetGraph()->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)));
    // The graph itself would hold EC_COMPLETE back until every renderer had sent one.
    events->CancelDefaultHandling(EC_COMPLETE);
    for (const Case& c : cases) {
        // Each case sets its own starting state, so no case depends on the one before.
        m_player.Graph().StoreState(c.stateBefore);
        ASSERT_HRESULT_SUCCEEDED(sink->Notify(c.code, c.param, 0)) << c.name;
        // Reads the queued event and posts the viewer's messages to m_window, where TakeMessages
        // collects them.
        m_player.OnGraphEvent();
        const std::vector<PostedMessage> posted = TakeMessages(m_window);
        // The sizes are compared first, so the element loop never reads past either list.
        ASSERT_EQ(posted.size(), c.posted.size()) << c.name;
        for (size_t i = 0; i < posted.size(); ++i) {
            EXPECT_EQ(posted[i].message, c.posted[i].message) << c.name << " message " << i;
            EXPECT_EQ(posted[i].wParam, c.posted[i].wParam) << c.name << " message " << i;
        }
        EXPECT_EQ(m_player.Graph().GetState(), c.stateAfter) << c.name;
    }
    events->Release();
    sink->Release();
}

TEST_F(ViewerGraphTest, LendsOnlyWhatItKnows)
{
    CGraphMain& graph = m_player.Graph();
    // The graph lends the interfaces it knows, its own and the player filters' private ones; an
    // interface it does not lend, such as IBaseFilter, gives null.
    EXPECT_NE(graph.GetInterface(IID_IMediaControl), nullptr);
    EXPECT_NE(graph.GetInterface(IID_IVideoWindow), nullptr);
    EXPECT_NE(graph.GetInterface(IID_ZVideoFilterPrivate), nullptr);
    EXPECT_NE(graph.GetInterface(IID_ZAudioFilterPrivate), nullptr);
    EXPECT_EQ(graph.GetInterface(IID_IBaseFilter), nullptr);
    // The filters have no connection yet: neither counts as connected.
    EXPECT_EQ(CGraphMain::CheckFilterConnected(graph.GetVideoFilter()), 1);
    graph.Close();
    // After Close the graph lends nothing.
    EXPECT_EQ(graph.GetInterface(IID_IMediaControl), nullptr);
}

TEST_F(ViewerGraphTest, CloseReportsOnlyOnce)
{
    m_player.Graph().StoreState(STATE_STOPPED);
    m_player.Graph().Close();
    // Close forgets the windows after telling them; a second Close has nobody and nothing to tell.
    const std::vector<PostedMessage> first = TakeMessages(m_window);
    // The first Close posts exactly one viewer message, with wParam 0.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].wParam, 0u);
    m_player.Graph().Close();
    EXPECT_TRUE(TakeMessages(m_window).empty());
}

// A host's sink that records the calls and may act on the viewer from inside one.
class TestSink : public IZCViewerSink {
public:
    // Answers for IUnknown and the sink interface only, adding a reference on each success.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = (riid == IID_IUnknown || riid == IID_IZCViewerSink) ? this : nullptr;
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++ref; }
    // Frees nothing: the sink lives on the test's stack and ref starts at 1, so a count of 2 means
    // the viewer holds one.
    ULONG STDMETHODCALLTYPE Release() override { return --ref; }
    HRESULT STDMETHODCALLTYPE OnError(IZCViewer* viewer, long code) override
    {
        calls.push_back({'E', code});
        if (closeOnError) {
            // What a page does when it closes the control from an event handler.
            viewer->Destroy();
            // Drops the reference the test gave up, so the viewer may end while it is still inside
            // its own message handling.
            viewer->Release();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEOF(IZCViewer*, long code) override
    {
        calls.push_back({'F', code});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnState(IZCViewer*, long state) override
    {
        calls.push_back({'S', state});
        return S_OK;
    }
    // Each call is a letter ('E', 'F' or 'S') with its code or state, in order of arrival.
    std::vector<std::pair<char, long>> calls;
    ULONG ref = 1;
    bool closeOnError = false;
};

class ViewerObjectTest : public ComScope {
protected:
    void SetUp() override
    {
        ComScope::SetUp();
        m_parent = zctest::MakePlainWindow({0, 0, 320, 240}, WS_VISIBLE);
        IUnknown* unknown = nullptr;
        // The object is made without aggregation and kept through IZCViewer; the cast below
        // reaches its window handle and player.
        ASSERT_HRESULT_SUCCEEDED(CViewerMain::CreateInstance(nullptr, &unknown));
        ASSERT_HRESULT_SUCCEEDED(unknown->QueryInterface(IID_IZCViewer, reinterpret_cast<void**>(&m_viewer)));
        m_object = static_cast<CViewerMain*>(m_viewer);
    }
    void TearDown() override
    {
        // Null when a test has handed its reference away.
        if (m_viewer)
            m_viewer->Release();
        DestroyWindow(m_parent);
        ComScope::TearDown();
    }

    HWND m_parent = nullptr;
    IZCViewer* m_viewer = nullptr;
    CViewerMain* m_object = nullptr;
};

TEST_F(ViewerObjectTest, WindowOnceWithItsStyle)
{
    EXPECT_EQ(m_viewer->Create(0, 0, 10, 20, 200, 100, m_parent), S_OK);
    HWND window = m_object->m_hWnd;
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), 0x56000000u);
    WCHAR name[32] = {};
    GetClassNameW(window, name, 32);
    EXPECT_STREQ(name, L"ZCViewer1.x");
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 200);
    // A second Create changes nothing and reports S_FALSE; the window and its 200-pixel width stay
    // as they were.
    EXPECT_EQ(m_viewer->Create(0, 0, 0, 0, 50, 50, m_parent), S_FALSE);
    EXPECT_EQ(m_object->m_hWnd, window);
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 200);
}

TEST_F(ViewerObjectTest, OpenNeedsWindowAndUrl)
{
    BSTR url = SysAllocString(L"http://127.0.0.1:9/x.ogg");
    // Open fails while the viewer has no window.
    EXPECT_EQ(m_viewer->Open(url), E_FAIL);
    ASSERT_EQ(m_viewer->Create(0, 0, 0, 0, 200, 100, m_parent), S_OK);
    // A null URL fails as well and builds no graph.
    EXPECT_EQ(m_viewer->Open(nullptr), E_FAIL);
    EXPECT_EQ(m_object->Player().Graph().GetGraph(), nullptr);
    LONGLONG position = -1;
    // With no graph, the position still reads as 0 with success.
    EXPECT_EQ(m_viewer->GetPosition(&position), S_OK);
    EXPECT_EQ(position, 0);
    SysFreeString(url);
}

TEST_F(ViewerObjectTest, SinkHearsTheStateWhenHandled)
{
    ASSERT_EQ(m_viewer->Create(0, 0, 0, 0, 200, 100, m_parent), S_OK);
    HWND window = m_object->m_hWnd;
    // Without a sink the messages are dropped, not kept for a later one.
    PostMessageW(window, WM_ZM_PLAYBACK_ERROR, 0x80000009, 0);
    PostMessageW(window, WM_ZM_PLAYBACK_STATE, 2, 0);
    Pump();
    TestSink sink;
    m_viewer->SetSink(&sink);
    // SetSink holds one reference to the sink.
    EXPECT_EQ(sink.ref, 2u);
    Pump();
    // Nothing was kept back for the new sink.
    EXPECT_TRUE(sink.calls.empty());

    m_object->Player().Graph().StoreState(STATE_PLAYING);
    PostMessageW(window, WM_ZM_PLAYBACK_STATE, STATE_STOPPED, 0);
    PostMessageW(window, WM_ZM_PLAYBACK_READY, 0, 0);
    PostMessageW(window, WM_ZM_PLAYBACK_EOF, 0x80000E10, 0);
    PostMessageW(window, WM_ZM_PLAYBACK_ERROR, 0x80000054, 0);
    // Each message gives one sink call in the order posted: the state and ready messages both
    // arrive as OnState with 4, and EOF and error pass their wParam on as the code.
    Pump();
    const std::vector<std::pair<char, long>> want = {
        {'S', 4}, {'S', 4}, {'F', static_cast<long>(0x80000E10)}, {'E', static_cast<long>(0x80000054)}};
    EXPECT_EQ(sink.calls, want);
    m_object->Player().Graph().StoreState(STATE_CLOSED);
    m_viewer->SetSink(nullptr);
    // Clearing the sink gives back the viewer's reference.
    EXPECT_EQ(sink.ref, 1u);
}

TEST_F(ViewerObjectTest, HostMayReleaseTheViewerFromASinkCall)
{
    ASSERT_EQ(m_viewer->Create(0, 0, 0, 0, 200, 100, m_parent), S_OK);
    HWND window = m_object->m_hWnd;
    TestSink sink;
    sink.closeOnError = true;
    m_viewer->SetSink(&sink);
    // Counts the viewers alive before the sink ends this one.
    const LONG viewers = LiveViewerCount();
    PostMessageW(window, WM_ZM_PLAYBACK_ERROR, 0x80000009, 0);
    m_viewer = nullptr; // the sink lets go of the last reference
    // The error reaches the sink, which destroys and releases the viewer from inside OnError.
    Pump();
    EXPECT_EQ(sink.calls.size(), 1u);
    // Afterwards the window is gone, one fewer viewer is alive, and the viewer no longer holds the
    // sink.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(LiveViewerCount(), viewers - 1);
    EXPECT_EQ(sink.ref, 1u);
}

}  // namespace
