// The broadcast's HTTP GET streaming server, as the cast engine holds it: a server thread while
// running, none while stopped.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "PmsServerThread.h"

class ZOggHttpGetServer {
public:
    ZOggHttpGetServer();
    ~ZOggHttpGetServer();
    ZOggHttpGetServer(const ZOggHttpGetServer&) = delete;
    ZOggHttpGetServer& operator=(const ZOggHttpGetServer&) = delete;

    // False while a server runs, when the thread cannot start, or when the port cannot be
    // listened on (in use, or refused). Port 0 lets the system choose (see GetPort).
    bool Start(HINSTANCE instance, int port, PFN_CREATE_PMS_PEER factory, IUnknown* bufferObject);
    // False when none runs.
    bool Stop();
    bool IsRunning() const { return m_thread != nullptr; }
    // The port listened on, 0 while stopped.
    int GetPort() const { return m_thread ? m_thread->GetPort() : 0; }

    // For the next Start: the clock of the peer time-out (null: the system's) and the address
    // listened on (network order; INADDR_ANY by default).
    void SetTickSource(ZTickSource* ticks) { m_ticks = ticks; }
    void SetListenAddress(ULONG address) { m_listenAddress = address; }
    // For the next Start: clients served at once (CPmsServer::DEFAULT_PEER_LIMIT by default).
    void SetPeerLimit(int limit) { m_peerLimit = limit; }
    // The cast's frames for the statistics window (-1: not known); any time, from the owner's thread.
    void SetFrameCounts(LONG perSecond, LONG dropped)
    {
        InterlockedExchange(&m_frameCounts.perSecond, perSecond);
        InterlockedExchange(&m_frameCounts.dropped, dropped);
    }

private:
    CPmsServerThread* m_thread;
    ZTickSource* m_ticks;
    ULONG m_listenAddress;
    int m_peerLimit;
    SPmsFrameCounts m_frameCounts;
};
