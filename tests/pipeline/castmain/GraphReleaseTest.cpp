// The cast engine window driven as the studio drives it: on a thread that initialised OLE (a
// single-threaded apartment), previews and broadcasts are started and stopped round after round,
// and the window is destroyed mid-cast. Every stop and the destruction release a filter graph on
// that thread, and none may keep it waiting: neither when the thread handles its messages between
// a start and its stop, the way a dialog's loop does between a user's clicks, nor when the stop
// follows the start at once, nor when something in the graph holds its stop up. The rounds run on
// a thread of their own so that a hang fails the test within its bound instead of stalling the run.
//
// The pictures come from the fake camera, or from the screen where Direct3D is off. Under Wine a
// screen grab reads the X display while holding Xlib's display lock, and Wine's Direct3D (the
// preview's presenter) meets the errors of windows going away on that same display; with this Xlib
// (1.8.4) an error read on one thread while another holds the lock stops both for good, and every
// thread that waits for messages stops behind them. Hundreds of starts and stops with both at once
// met that now and then on two busy cores; it is the platform's, not the release's. So the rounds
// with the preview's presenter take the camera, and the screen's rounds are built into a program of
// their own (graph_release_screen_tests) that runs with Wine's own drawing ("no3d"), as
// scripts/cast runs the studio: the presenter has no device there, so those rounds are casts,
// which go on without their preview branch, and the screen source's stop while a grab is under way
// stays covered.
#include <gtest/gtest.h>

#include "CZevCastMain.h"
#include "FakeDeviceSupport.h"
#include "FakeDevices.h"
#include "PlayerRegistry.h"
#include "TestWindow.h"
#include "dsbase.h"

#include <winsock2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What a modal dialog's loop does between a user's clicks: handle what comes, sleep on the queue.
void PumpLikeADialog(DWORD ms)
{
    zctest::PumpMessages(ms);
}

enum class Graphs { Preview, Cast, Alternate };
enum class Source { Camera, Screen };

struct SRounds {
    Source source = Source::Camera;
    Graphs graphs = Graphs::Alternate;
    int rounds = 0;
    // Messages handled between a start and its stop: none, or a dialog's pause of 150-300 ms.
    bool pumpBetween = true;
    std::atomic<int> step{0}; // grows after every start, stop and the destruction
    std::string failure;
};

void Step(SRounds& r)
{
    r.step.fetch_add(1);
}

// The studio's main window with the engine window over its video area, as the studio places it:
// the presenter draws every frame into it.
struct SStudioWindows {
    CWnd host;
    CZevCastMain cast;

    bool Create()
    {
        const RECT rc = {0, 0, 320, 240};
        const RECT video = {0, 0, 160, 120};
        if (!host.CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), L"studio", WS_POPUP | WS_VISIBLE, rc, nullptr, 0) ||
            !cast.Create(&host, video, WS_CHILD | WS_VISIBLE | WS_DISABLED, 1))
            return false;
        CZevCastSetting s;
        cast.GetSetting(&s);
        s.nWidth = 160;
        s.nHeight = 120;
        cast.SetSetting(&s);
        return true;
    }
    ~SStudioWindows()
    {
        if (host.m_hWnd)
            host.DestroyWindow();
    }
};

// The fake camera as the video device.
bool UseCamera(CZevCastDevice& source)
{
    source.sDisplayName[0] = DeviceDisplayName(CLSID_VideoInputDeviceCategory, &CLSID_ZcFakeCamera).c_str();
    source.sFriendlyName[0] = kFakeCameraName;
    return !source.sDisplayName[0].IsEmpty();
}

// The screen-capture filter as the video device.
bool UseScreen(CZevCastDevice& source)
{
    source.sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
    return true;
}

bool UseVideo(Source video, CZevCastDevice& source)
{
    return video == Source::Screen ? UseScreen(source) : UseCamera(source);
}

SCastOutputSetting ServedOverGet()
{
    SCastOutputSetting get;
    get.nFlags = CAST_OUTPUT_HTTPGET;
    get.nHttpGetPort = 0;
    return get;
}

std::string Hex(HRESULT hr)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// A thread of the studio's kind: OLE and Winsock initialised for its whole life.
class COleThread {
public:
    COleThread() : m_ok(SUCCEEDED(OleInitialize(nullptr))) { WSAStartup(MAKEWORD(2, 2), &m_wsa); }
    ~COleThread()
    {
        PumpLikeADialog(0);
        if (m_ok)
            OleUninitialize();
        WSACleanup();
    }
    bool Ok() const { return m_ok; }

private:
    bool m_ok;
    WSADATA m_wsa = {};
};

DWORD WINAPI RunRounds(void* context)
{
    SRounds& r = *static_cast<SRounds*>(context);
    {
        COleThread ole;
        SStudioWindows studio;
        if (!ole.Ok()) {
            r.failure = "OleInitialize failed";
        } else if (!studio.Create()) {
            r.failure = "the windows could not be made";
        } else {
            CZevCastMain& cast = studio.cast;
            // The preview shows the picture alone (the graph then runs on the system clock); a cast
            // encodes it (the writer's clock). Both draw through the presenter where there is one.
            // The rounds with a dialog's pauses cast a line-in too, as a member does.
            CZevCastDevice video;
            CZevCastDevice withSound;
            if (!UseVideo(r.source, video) || !UseVideo(r.source, withSound))
                r.failure = "the fake camera is not registered";
            withSound.sDisplayName[1] = DeviceDisplayName(CLSID_AudioInputDeviceCategory, &CLSID_ZcFakeLineIn).c_str();
            withSound.sFriendlyName[1] = kFakeLineInName;
            CZevCastDevice& castSource = r.pumpBetween ? withSound : video;
            const SCastOutputSetting get = ServedOverGet();
            if (withSound.sDisplayName[1].IsEmpty())
                r.failure = "the fake line-in is not registered";
            for (int round = 0; round < r.rounds && r.failure.empty(); ++round) {
                const bool castRound = r.graphs == Graphs::Cast || (r.graphs == Graphs::Alternate && round % 2);
                const HRESULT hr = castRound ? cast.StartBroadcast(&castSource, nullptr, &get)
                                             : cast.StartBroadcast(&video, nullptr, nullptr);
                Step(r);
                if (FAILED(hr)) {
                    r.failure = "round " + std::to_string(round) + ": the " + (castRound ? "cast" : "preview") +
                                " did not start (" + Hex(hr) + ")";
                    break;
                }
                if (r.pumpBetween)
                    PumpLikeADialog(150 + 50 * (round % 4));
                cast.StopBroadcast();
                Step(r);
                // A stop that outlived its bound returned all the same, but left its graph behind.
                if (cast.GetGraphsLeftBehind() > 0)
                    r.failure = "round " + std::to_string(round) + ": the stop left its graph behind";
                if (r.pumpBetween)
                    PumpLikeADialog(20);
            }
            if (r.failure.empty()) {
                if (FAILED(cast.StartBroadcast(&castSource, nullptr, &get)))
                    r.failure = "the last start failed";
                if (r.pumpBetween)
                    PumpLikeADialog(200);
                // The studio closing mid-cast: its main window goes, the engine window with it as a
                // child, and the graph with that.
                studio.host.DestroyWindow();
                Step(r);
                if (cast.HasStreamBuffer())
                    r.failure = "the cast outlived its window";
                if (cast.GetGraphsLeftBehind() > 0)
                    r.failure = "the destruction left its graph behind";
            }
        }
    }
    return 0;
}

// Runs the rounds on a thread of their own; a step that does not come back within its bound ends
// the process, which the batch runner reports as the case's failure.
template <class Rounds>
void WatchRounds(LPTHREAD_START_ROUTINE proc, Rounds* r, const char* steps)
{
    zctest::SharePlayerFolder();
    HANDLE thread = CreateThread(nullptr, 0, proc, r, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // Generous for a busy machine: a start takes up to a few seconds there, a hung release forever.
    const DWORD kStepBoundMs = 60000;
    int hung = 0;
    if (!zctest::WaitForSteps(thread, r->step, kStepBoundMs, &hung)) {
        // The hung thread would keep the process's own end waiting as well.
        printf("step %d of the UI thread's %s has not come back in %lu s\n", hung, steps,
               static_cast<unsigned long>(kStepBoundMs / 1000));
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    CloseHandle(thread);
}

void RunOnAnOleThread(Graphs graphs, int rounds, bool pumpBetween, Source source = Source::Camera)
{
    auto* r = new SRounds;
    r->source = source;
    r->graphs = graphs;
    r->rounds = rounds;
    r->pumpBetween = pumpBetween;
    WatchRounds(RunRounds, r, "rounds (steps alternate start and stop; the last is the destruction)");
    EXPECT_EQ("", r->failure);
    EXPECT_EQ(2 * r->rounds + 1, r->step.load());
    delete r;
}

// The rounds a run takes (ZC_GRAPH_RELEASE_ROUNDS sets more to look for a rarer hang).
int Rounds(int fallback)
{
    const char* rounds = getenv("ZC_GRAPH_RELEASE_ROUNDS");
    return rounds ? atoi(rounds) : fallback;
}

#ifndef ZC_RELEASE_ROUNDS_ON_THE_SCREEN

TEST(GraphRelease, StartsAndStopsOnAnOleThreadThatHandlesItsMessagesNeverHang)
{
    RunOnAnOleThread(Graphs::Alternate, Rounds(40), true);
}

// A stop that comes before the thread has handled a single message of the start. Its graph's last
// release meets the system clock's thread busy with the renderer's first advises, the moment a
// release of that clock can miss the thread and wait for it for good.
TEST(GraphRelease, APreviewStoppedStraightAfterItsStartReturns)
{
    RunOnAnOleThread(Graphs::Preview, Rounds(50), false);
}

TEST(GraphRelease, ACastStoppedStraightAfterItsStartReturns)
{
    RunOnAnOleThread(Graphs::Cast, Rounds(50), false);
}

// ---------------------------------------------------------------------------------------------
// A stop held up inside the graph

// A plug-in without pins whose Stop waits until the test lets it go, as a filter or a platform
// component that holds up a graph's stop does.
class CHeldStopFilter : public CBaseFilter {
public:
    CHeldStopFilter(HANDLE stopping, HANDLE release, std::atomic<int>* alive)
        : CBaseFilter(NAME("held stop"), nullptr, &m_lock, CLSID_NULL), m_stopping(stopping), m_release(release),
          m_alive(alive)
    {
        ++*m_alive;
    }
    ~CHeldStopFilter() override { --*m_alive; }
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    STDMETHODIMP Stop() override
    {
        if (m_State != State_Stopped) {
            SetEvent(m_stopping);
            // Bounded all the same, so that a failing run still ends.
            WaitForSingleObject(m_release, 120000);
        }
        return CBaseFilter::Stop();
    }

private:
    CCritSec m_lock;
    HANDLE m_stopping;
    HANDLE m_release;
    std::atomic<int>* m_alive;
};

struct SHeldStop {
    std::atomic<int> step{0};
    std::string failure;
    HANDLE stopping = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> alive{0};

    ~SHeldStop()
    {
        CloseHandle(stopping);
        CloseHandle(release);
    }
    void Fail(const std::string& why)
    {
        if (failure.empty())
            failure = why;
    }
};

DWORD WINAPI RunHeldStop(void* context)
{
    SHeldStop& h = *static_cast<SHeldStop*>(context);
    {
        COleThread ole;
        CPlugInList plugIns;
        {
            SStudioWindows studio;
            CZevCastMain& cast = studio.cast;
            if (!ole.Ok() || !studio.Create()) {
                h.Fail("the windows could not be made");
            } else {
                cast.SetStopBound(2000);
                auto* entry = new SPlugInEntry;
                auto* held = new CHeldStopFilter(h.stopping, h.release, &h.alive);
                held->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&entry->pFilter));
                plugIns.Add(entry);
                CZevCastDevice camera;
                if (!UseCamera(camera))
                    h.Fail("the fake camera is not registered");
                HRESULT hr = cast.StartBroadcast(&camera, &plugIns, nullptr);
                h.step.fetch_add(1);
                if (FAILED(hr))
                    h.Fail("the preview with the plug-in did not start (" + Hex(hr) + ")");
                // The stop returns at its bound and goes on without the graph that holds it up.
                cast.StopBroadcast();
                h.step.fetch_add(1);
                if (WaitForSingleObject(h.stopping, 0) != WAIT_OBJECT_0)
                    h.Fail("the graph's stop never reached the plug-in");
                if (WaitForSingleObject(h.release, 0) == WAIT_OBJECT_0)
                    h.Fail("the plug-in was let go before the stop returned");
                if (cast.GetGraphsLeftBehind() != 1)
                    h.Fail("the held graph was not left behind (" + std::to_string(cast.GetGraphsLeftBehind()) + ")");
                // A fresh graph of the same kind takes the next start.
                hr = cast.StartBroadcast(&camera, nullptr, nullptr);
                h.step.fetch_add(1);
                if (FAILED(hr))
                    h.Fail("the next preview did not start (" + Hex(hr) + ")");
                // The studio closes while the held graph is still stopping.
                studio.host.DestroyWindow();
                h.step.fetch_add(1);
                if (cast.GetGraphsLeftBehind() != 1)
                    h.Fail("the close left another graph behind");
            }
        }
        // The window is gone; the graph left behind finishes its stop once let go, and takes the
        // plug-in with it.
        plugIns.RemoveAll();
        SetEvent(h.release);
        if (!zctest::PumpMessagesUntil([&] { return h.alive.load() == 0; }, 30000))
            h.Fail("the graph left behind never went");
        h.step.fetch_add(1);
    }
    return 0;
}

TEST(GraphRelease, AStopHeldUpInsideTheGraphReturnsAndTheGraphIsLeftToEnd)
{
    auto* h = new SHeldStop;
    WatchRounds(RunHeldStop, h, "steps (start, held stop, start, close, the end of the graph left behind)");
    EXPECT_EQ("", h->failure);
    EXPECT_EQ(5, h->step.load());
    delete h;
}

#else

// Whether this process draws Direct3D as scripts/cast does: Wine reads WINE_D3D_CONFIG when its
// Direct3D loads, before any of ours runs. On Windows there is no display lock to meet.
bool DrawsWithoutDirect3D()
{
    if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        return true;
    const char* config = getenv("WINE_D3D_CONFIG");
    return config && strstr(config, "renderer=no3d");
}

class GraphReleaseOnTheScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DrawsWithoutDirect3D())
            << "the screen's rounds beside Wine's Direct3D can stop the process for good: run them with "
               "WINE_D3D_CONFIG=renderer=no3d,csmt=0 (docs/building.md)";
    }
};

// Casts only: without a Direct3D device the presenter cannot be made, so a preview does not start,
// and a cast encodes the screen without its preview branch, as scripts/cast's studio does.
TEST_F(GraphReleaseOnTheScreen, CastsStartedAndStoppedOnAnOleThreadThatHandlesItsMessagesNeverHang)
{
    RunOnAnOleThread(Graphs::Cast, Rounds(40), true, Source::Screen);
}

// The stop comes while the screen source's thread is in one of its first grabs.
TEST_F(GraphReleaseOnTheScreen, ACastStoppedStraightAfterItsStartReturns)
{
    RunOnAnOleThread(Graphs::Cast, Rounds(50), false, Source::Screen);
}

#endif

} // namespace
