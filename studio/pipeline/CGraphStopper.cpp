#include "CGraphStopper.h"

#include "CGraphMain.h"
#include "DebugTrace.h"
#include "DsThreadName.h"

#include <objbase.h>

#include <new>

namespace {

enum : LONG { kRunning = 0, kFinished = 1, kLeft = 2 };

// Shared by the caller and the stopping thread; the last of the two to let go frees it.
struct SStopJob {
    CGraphMain* graph = nullptr;
    HANDLE done = nullptr;
    LONG state = kRunning;
    LONG holders = 2;
};

void LetGo(SStopJob* job)
{
    if (InterlockedDecrement(&job->holders) == 0) {
        CloseHandle(job->done);
        delete job;
    }
}

DWORD WINAPI StopThread(void* context)
{
    auto* job = static_cast<SStopJob*>(context);
    NameThisThread(L"graph stop");
    // The graph's objects are reached through their own pointers; the apartment is for whatever
    // they create or free on their way out.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const DWORD start = GetTickCount();
    job->graph->Stop();
    job->graph->Reset();
    if (InterlockedCompareExchange(&job->state, kFinished, kRunning) == kLeft) {
        DebugTrace(L"Graph stop: the graph left behind has stopped and gone, %u ms after its stop began",
                   static_cast<unsigned>(GetTickCount() - start));
        delete job->graph;
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    SetEvent(job->done);
    LetGo(job);
    return 0;
}

} // namespace

bool CGraphStopper::WaitServing(HANDLE handle, DWORD boundMs)
{
    DWORD index = 0;
    // In a single-threaded apartment this serves calls into the apartment and the messages sent
    // to its windows, and leaves posted messages (commands, timers, input) queued for later.
    const HRESULT hr = CoWaitForMultipleHandles(0, boundMs, 1, &handle, &index);
    if (hr == S_OK)
        return true;
    if (hr == RPC_S_CALLPENDING)
        return false;
    return WaitForSingleObject(handle, boundMs) == WAIT_OBJECT_0;
}

bool CGraphStopper::StopAndReset(CGraphMain* graph, DWORD boundMs)
{
    if (!graph)
        return true;
    auto* job = new (std::nothrow) SStopJob;
    if (job) {
        job->graph = graph;
        job->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    HANDLE thread = job && job->done ? CreateThread(nullptr, 0, StopThread, job, 0, nullptr) : nullptr;
    if (!thread) {
        // Without a thread of its own the stop runs here, as it always could.
        if (job && job->done)
            CloseHandle(job->done);
        delete job;
        DebugTrace(L"Graph stop: no thread for the stop; the graph stops on the caller's thread");
        graph->Stop();
        graph->Reset();
        return true;
    }
    CloseHandle(thread);
    bool finished = WaitServing(job->done, boundMs);
    if (!finished) {
        // The thread may have ended at the very moment: then the graph is the caller's again.
        finished = InterlockedCompareExchange(&job->state, kLeft, kRunning) == kFinished;
        if (!finished)
            DebugTrace(L"Graph stop: the graph did not stop within %u ms; it goes on stopping on a thread of its own "
                       L"and is left behind",
                       static_cast<unsigned>(boundMs));
    }
    LetGo(job);
    return finished;
}
