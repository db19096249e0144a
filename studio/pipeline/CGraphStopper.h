// Stops a graph and lets its objects go on a thread of its own, so that a filter or a platform
// component that holds up the stop cannot hold up the window's thread with it. The caller waits up
// to a bound, meanwhile serving the calls into its apartment and the messages other threads send
// its windows, which is what a held-up stop most often waits for (a renderer that draws into the
// caller's window, an object of its apartment). Past the bound the stop goes on alone.
#pragma once

#include <windows.h>

class CGraphMain;

class CGraphStopper {
public:
    // How long a caller waits for a stop when nobody says otherwise: a loaded machine's stop takes a
    // few seconds, a held-up one never ends.
    enum : DWORD { kDefaultBoundMs = 10000 };

    // Stops and resets the graph. True when that ended within the bound. False when the bound was
    // hit: the graph then belongs to the stopper, which deletes it once its stop and reset end,
    // and the caller must neither touch nor delete it again. The bound and what was left to run
    // go to the debug trace.
    static bool StopAndReset(CGraphMain* graph, DWORD boundMs = kDefaultBoundMs);

    // Waits for the handle up to the bound while serving the caller's apartment and the messages
    // sent to its windows (on a thread without an apartment, a plain wait). True when it was
    // signalled.
    static bool WaitServing(HANDLE handle, DWORD boundMs);
};
