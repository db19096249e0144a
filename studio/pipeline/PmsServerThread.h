// The streaming server's worker thread: it owns the CPmsServer, runs its passes and pumps the
// statistics window's messages between them.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "ZThread.h"
#include "PmsServer.h"

struct SPmsServerParams {
    HINSTANCE instance = nullptr;
    int port = 0;  // 0: the system chooses one
    PFN_CREATE_PMS_PEER factory = nullptr;
    IUnknown* bufferObject = nullptr;  // referenced while the thread object lives
    ZTickSource* ticks = nullptr;      // the peer time-out's clock; the system's when null
    ULONG listenAddress = INADDR_ANY;  // network order
    int peerLimit = CPmsServer::DEFAULT_PEER_LIMIT;  // clients served at once
    const SPmsFrameCounts* frameCounts = nullptr;     // outlives the thread
};

// Reference counted: one reference for its creator, one for its own thread.
class CPmsServerThread : public ZThread {
public:
    enum { REQUEST_STOP = 0x8066 };

    explicit CPmsServerThread(const SPmsServerParams& params);

    ULONG AddRef();
    ULONG Release();

    // The port the server listens on (the chosen one when asked for 0); valid once started.
    int GetPort() const { return m_port; }

private:
    friend HRESULT CreatePmsServer(const SPmsServerParams& params, CPmsServerThread** thread);
    ~CPmsServerThread() override;
    DWORD ThreadProc() override;
    static void PumpMessages();

    volatile LONG m_references;
    HINSTANCE m_instance;
    int m_port;
    PFN_CREATE_PMS_PEER m_factory;
    IUnknown* m_bufferObject;
    ZTickSource* m_ticks;
    ULONG m_listenAddress;
    int m_peerLimit;
    const SPmsFrameCounts* m_frameCounts;
    bool m_stop;
    CPmsServer* m_server;
    bool m_winsock;
    CString m_localAddress;
    HANDLE m_started;  // set once the server has tried to listen
    bool m_listening;
};

// Starts a server thread and waits until it listens. S_OK with a reference for the caller; on a
// failure (no thread, or the port could not be listened on) the thread is stopped and nothing is
// handed out.
HRESULT CreatePmsServer(const SPmsServerParams& params, CPmsServerThread** thread);
