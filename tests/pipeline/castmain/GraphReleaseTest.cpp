// The cast engine window driven as the studio drives it: on a thread that initialised OLE (a
// single-threaded apartment) and handles its messages the way a dialog's loop does, previews and
// broadcasts are started and stopped round after round, and the window is destroyed mid-cast. Every
// stop and the destruction release a filter graph on that thread, and none may keep it waiting.
// The rounds run on a thread of their own so that a hang fails the test within its bound instead of
// stalling the run.
#include <gtest/gtest.h>

#include "CZevCastMain.h"
#include "FakeDeviceSupport.h"
#include "FakeDevices.h"
#include "PlayerRegistry.h"
#include "TestWindow.h"

#include <winsock2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What a modal dialog's loop does between a user's clicks: handle what comes, sleep on the queue.
void PumpLikeADialog(DWORD ms)
{
    zctest::PumpMessages(ms);
}

struct SRounds {
    int rounds = 0;
    std::atomic<int> step{0}; // grows after every start, stop and the destruction
    std::atomic<bool> done{false};
    std::string failure;
};

void Step(SRounds& r)
{
    r.step.fetch_add(1);
}

DWORD WINAPI RunRounds(void* context)
{
    SRounds& r = *static_cast<SRounds*>(context);
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    if (FAILED(OleInitialize(nullptr))) {
        r.failure = "OleInitialize failed";
        WSACleanup();
        r.done = true;
        return 0;
    }
    {
        CWnd host;
        const RECT rc = {0, 0, 320, 240};
        CZevCastMain cast;
        const RECT empty = {0, 0, 0, 0};
        if (!host.CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), L"studio", WS_POPUP | WS_VISIBLE, rc, nullptr,
                           0) ||
            !cast.Create(&host, empty, WS_CHILD | WS_VISIBLE | WS_DISABLED, 1)) {
            r.failure = "the windows could not be made";
        } else {
            CZevCastSetting s;
            cast.GetSetting(&s);
            s.nWidth = 160;
            s.nHeight = 120;
            cast.SetSetting(&s);
            // The preview shows the screen alone (the graph then runs on the system clock); the cast
            // takes the screen and a line-in, as a member's does (the writer's clock).
            CZevCastDevice screen;
            screen.sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
            CZevCastDevice withSound;
            withSound.sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
            withSound.sDisplayName[1] = DeviceDisplayName(CLSID_AudioInputDeviceCategory, &CLSID_ZcFakeLineIn).c_str();
            withSound.sFriendlyName[1] = kFakeLineInName;
            SCastOutputSetting get;
            get.nFlags = CAST_OUTPUT_HTTPGET;
            get.nHttpGetPort = 0;
            if (withSound.sDisplayName[1].IsEmpty())
                r.failure = "the fake line-in is not registered";
            for (int round = 0; round < r.rounds && r.failure.empty(); ++round) {
                // The preview graph with the presenter, then the encoding graph with its preview branch.
                const HRESULT hr = round % 2 ? cast.StartBroadcast(&withSound, nullptr, &get)
                                             : cast.StartBroadcast(&screen, nullptr, nullptr);
                Step(r);
                if (FAILED(hr)) {
                    char text[80];
                    snprintf(text, sizeof(text), "round %d: the start failed (0x%08lX)", round,
                             static_cast<unsigned long>(hr));
                    r.failure = text;
                    break;
                }
                PumpLikeADialog(150 + 50 * (round % 4));
                cast.StopBroadcast();
                Step(r);
                PumpLikeADialog(20);
            }
            if (r.failure.empty()) {
                if (FAILED(cast.StartBroadcast(&withSound, nullptr, &get)))
                    r.failure = "the last start failed";
                PumpLikeADialog(200);
                // The studio closing mid-cast: its main window goes, the engine window with it as a
                // child, and the graph with that.
                host.DestroyWindow();
                Step(r);
                if (cast.HasStreamBuffer())
                    r.failure = "the cast outlived its window";
            }
        }
        if (host.m_hWnd)
            host.DestroyWindow();
    }
    PumpLikeADialog(0);
    OleUninitialize();
    WSACleanup();
    r.done = true;
    return 0;
}

TEST(GraphRelease, StartsAndStopsOnAnOleThreadThatHandlesItsMessagesNeverHang)
{
    zctest::SharePlayerFolder();
    // The rounds a run takes (ZC_GRAPH_RELEASE_ROUNDS sets more to look for a rarer hang).
    auto* r = new SRounds;
    const char* rounds = getenv("ZC_GRAPH_RELEASE_ROUNDS");
    r->rounds = rounds ? atoi(rounds) : 40;
    HANDLE thread = CreateThread(nullptr, 0, RunRounds, r, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // Generous for a busy machine: a start takes up to a few seconds there, a hung release forever.
    const DWORD kStepBoundMs = 60000;
    int seen = -1;
    DWORD since = GetTickCount();
    while (WaitForSingleObject(thread, 200) == WAIT_TIMEOUT) {
        const int now = r->step.load();
        if (now != seen) {
            seen = now;
            since = GetTickCount();
        } else if (GetTickCount() - since > kStepBoundMs) {
            break;
        }
    }
    if (!r->done) {
        // The hung thread would keep the process's own end waiting as well: the case ends the
        // process, which the batch runner reports as this case's failure.
        printf("step %d of the UI thread's rounds has not come back in %lu s (steps alternate start and stop; the "
               "last is the destruction)\n",
               seen + 1, static_cast<unsigned long>(kStepBoundMs / 1000));
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    CloseHandle(thread);
    EXPECT_EQ("", r->failure);
    EXPECT_EQ(2 * r->rounds + 1, r->step.load());
    delete r;
}

} // namespace
