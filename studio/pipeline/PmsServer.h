// The core of the HTTP GET streaming server: a listening socket and one polled socket per client,
// served in turn by one thread, with the statistics the diagnostics window shows.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "framework.h"
#include "BandwidthMeter.h"
#include "net/TcpSocket.h"
#include "ZDib.h"
#include "ZTickSource.h"

class CPmsServer;

// One client. The server reads its request; subclasses decide the answer. Bytes for the client
// wait in the peer's own block and leave in one send() as far as the socket takes them.
class CPmsPeerBase {
public:
    enum Phase { PhaseRequestLine = 0, PhaseHeaders = 1, PhaseStreaming = 2, PhaseDraining = 3 };
    enum {
        LINE_BUFFER = 10240,
        // What a client sends after its request is read and thrown away, at most this much a pass.
        DISCARD_PER_PASS = 64 * 1024,
        // The kernel's send queue of a client: small, so that a client that stops reading shows as
        // a socket that takes nothing within seconds, not after megabytes.
        SEND_QUEUE_BYTES = 64 * 1024,
        // How often one step hands the stream more bytes after the socket took the last ones:
        // bounds the time one client holds a pass.
        STREAM_ROUNDS_PER_STEP = 16,
    };

    CPmsPeerBase();
    virtual ~CPmsPeerBase();
    CPmsPeerBase(const CPmsPeerBase&) = delete;
    CPmsPeerBase& operator=(const CPmsPeerBase&) = delete;

    // After the request's empty line: nonzero to go on streaming, 0 to answer with the status.
    virtual int OnRequestDone();
    // Every pass while streaming: nonzero while the stream goes on.
    virtual int OnSend();
    // Runs once the socket is gone after an answer or a drained stream.
    virtual void OnFinished();

    // Takes the socket (owned from here on). now: the server's clock, from which the client's
    // idle time counts.
    void Attach(CPmsServer* server, CTcpSocket* socket, IUnknown* bufferObject, DWORD now = 0);
    // One step of a server pass; false when the peer is to be removed. *moved: bytes went in or out.
    // readable: the socket has bytes (or its close) to read; a pass that does not know says true.
    bool Step(DWORD now, bool* moved, bool readable = true);
    // "404 Not Found" and the like; any other code becomes its number.
    void SetStatus(int code);

    int GetPhase() const { return m_phase; }
    bool IsDone() const { return m_done; }
    bool HasSocket() const { return m_socket != nullptr; }
    SOCKET GetHandle() const;
    // Bytes queued for the client that the socket has not taken yet.
    int GetSendPending() const { return static_cast<int>(m_out.size()) - m_outSent; }
    const CString& GetAddress() const { return m_address; }
    const CStringA& GetMethod() const { return m_method; }
    const CStringA& GetPath() const { return m_path; }
    const CStringA& GetQuery() const { return m_query; }
    const CStringA& GetVersion() const { return m_version; }
    const CStringA& GetStatusText() const { return m_status; }

protected:
    // Queues bytes for the client and counts them; false once the socket is gone.
    bool Queue(const void* data, int length);
    bool QueueText(const char* text);
    // Sends the status answer and lets the socket go.
    void Answer();
    void ReleaseSocket();

    CTcpSocket* m_socket;
    CPmsServer* m_server;
    IUnknown* m_bufferObject;  // the server's; not referenced here

private:
    enum LineResult { LineNone, LineTaken, LineTooLong };
    LineResult TakeLine(CStringA& line);
    void ParseRequestLine(const CStringA& line);
    // Reads what has arrived: into the request buffer before the stream, thrown away after it.
    // False when the client closed or the socket failed.
    bool Receive(bool* moved);
    // Sends what is queued as far as the socket takes it; false when the socket failed.
    bool Flush(DWORD now, bool* moved);

    int m_phase;
    CStringA m_method;
    CStringA m_path;
    CStringA m_query;
    CStringA m_version;
    CString m_address;
    CStringA m_status;
    bool m_done;
    char m_in[LINE_BUFFER];
    int m_inLength;
    int m_headerBytes;  // of the header lines so far
    std::vector<char> m_out;  // queued bytes
    int m_outSent;      // of m_out, already taken by the socket
    DWORD m_lastAccepted;  // when the socket last took a byte (or the client came)
    friend class CPmsServer;
    POSITION m_at;  // in the server's peer list, for a removal without a search
};

typedef CPmsPeerBase* (*PFN_CREATE_PMS_PEER)();

// The cast's video frames as the engine last sampled them (-1: not known), shown in the statistics
// window: written on the engine's thread, read on the server's, a LONG at a time.
struct SPmsFrameCounts {
    volatile LONG perSecond = -1;
    volatile LONG dropped = -1;
};

class CPmsServer {
public:
    enum {
        LOG_SLOTS = 60,
        PEER_TIMEOUT_MS = 30000,
        LISTEN_BACKLOG = SOMAXCONN,
        FINISH_LIMIT_MS = 3000,
        // Clients served at once; the next one is answered "503 Service Unavailable" and closed.
        DEFAULT_PEER_LIMIT = 1000,
        // A turned-away client's socket stays open this long after the answer (or until the client
        // closes), its request read and dropped, so that closing it does not reset the answer away.
        REFUSED_LINGER_MS = 2000,
        REFUSED_DRAIN_BYTES = 16 * 1024,
        REFUSED_MAX = 64,  // lingering at once; past it a refused socket closes after one read
    };

    // ticks: the clock of the peer time-out (the system's when null). listenAddress: network order.
    CPmsServer(PFN_CREATE_PMS_PEER factory, IUnknown* bufferObject, ZTickSource* ticks = nullptr,
               ULONG listenAddress = INADDR_ANY);
    ~CPmsServer();
    CPmsServer(const CPmsServer&) = delete;
    CPmsServer& operator=(const CPmsServer&) = delete;

    // Clients served at once (at least 1); DEFAULT_PEER_LIMIT unless set.
    void SetPeerLimit(int limit) { m_peerLimit = limit > 0 ? limit : 1; }
    int GetPeerLimit() const { return m_peerLimit; }
    // Not owned; it must outlive the server. Null: no frame line.
    void SetFrameCounts(const SPmsFrameCounts* counts) { m_frameCounts = counts; }
    // Makes the statistics window, then listens; true when listening.
    bool Start(HINSTANCE instance, int port);
    // Which sockets a pass asks whether they are ready. PollArrivals: the listener, the clients
    // still sending their request and those whose bytes wait for room; what a streaming client
    // sends or its close waits for the next PollEverything (the socket event reports it once, and
    // the kernel holds it meanwhile). PollNothing: no connection is accepted, nothing read.
    enum PollScope { PollNothing, PollArrivals, PollEverything };
    // Waits at most waitMs for a polled socket to be ready, accepts every pending client and runs
    // every peer's step; true when a socket moved bytes. Without deliver only the streaming
    // clients whose bytes wait for room (or that were found readable) are stepped: new pages wait
    // for the next delivering pass.
    bool Pass(DWORD waitMs = 0, PollScope scope = PollEverything, bool deliver = true);
    // Bytes of some client wait for room in its socket (as of the last pass).
    bool HasPending() const { return m_pending; }
    // The clients past their request: those new pages of the stream are for.
    int GetStreamingCount() const;
    // The end of the broadcast: what the buffer still holds goes to every streaming client, which
    // then gets up to FINISH_LIMIT_MS (on the server's clock) to take it before the sockets close.
    void Finish();
    // An event set whenever a socket of the server has something to report (accept, read, write,
    // close), for a thread that waits on more than sockets. Owned by the server.
    HANDLE GetSocketEvent() const { return m_socketEvent; }

    // A line for the statistics window: the local time, then the formatted text.
    template <class... A>
    void Log(const wchar_t* format, const A&... args)
    {
        CString text;
        text.Format(format, args...);
        LogText(text);
    }
    void LogText(const CString& text);
    // Slot i counted from the oldest (0) to the newest (LOG_SLOTS - 1); empty while unused.
    const CString& GetLog(int i) const { return m_log[(m_nextLog + i) % LOG_SLOTS]; }

    // Counted in the second the pass began: the C library's clock costs system calls under Wine,
    // too many to pay for every page of every client.
    void CountSent(DWORD bytes) { m_meter.Add(bytes, m_passSecond); }
    CBandwidthMeter& GetMeter() { return m_meter; }
    int GetRunning() const { return m_running; }
    int GetPort() const { return m_port; }
    int GetPeerCount() const { return static_cast<int>(m_peers.GetCount()); }
    // The index-th client in the order they came; null past the last.
    const CPmsPeerBase* GetPeer(int index) const
    {
        POSITION pos = m_peers.FindIndex(index);
        return pos ? m_peers.GetAt(pos) : nullptr;
    }
    int GetSucceeded() const { return m_succeeded; }
    int GetFailed() const { return m_failed; }
    HWND GetWindow() const { return m_window; }
    const CString& GetLocalAddress() const { return m_localAddress; }
    // The statistics lines as the window draws them.
    void GetStatisticsLines(CStringArray& lines) const;

private:
    friend class CPmsPeerBase;
    void CreateStatisticsWindow(HINSTANCE instance);
    void Redraw();
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Remove(CPmsPeerBase* peer);
    void AcceptAll(DWORD now);
    void Refuse(CTcpSocket* socket, DWORD now);
    // Reads and drops what the refused clients sent; closes those done, gone or past their time.
    void DrainRefused(DWORD now);
    bool Admit(CTcpSocket* socket, DWORD now);
    void Watch(SOCKET socket, long events);

    PFN_CREATE_PMS_PEER m_factory;
    IUnknown* m_bufferObject;
    ZTickSource* m_ticks;
    ULONG m_listenAddress;
    CTcpSocket* m_listener;
    CTypedPtrList<CPtrList, CPmsPeerBase*> m_peers;
    int m_peerLimit;
    struct SRefused {
        CTcpSocket* socket;
        DWORD since;
        int drained;
    };
    SRefused m_refused[REFUSED_MAX];
    int m_refusedCount;
    int m_port;
    CString m_localAddress;
    int m_running;
    CBandwidthMeter m_meter;
    int m_succeeded;
    int m_failed;
    const SPmsFrameCounts* m_frameCounts = nullptr;
    CString m_log[LOG_SLOTS];
    int m_nextLog;
    HWND m_window;
    ZDib m_dib;
    HFONT m_font;
    HANDLE m_socketEvent;
    WSAPOLLFD* m_polls;
    int m_pollCapacity;
    std::vector<int> m_pollSlots;  // per peer in list order: its entry in m_polls, -1 when not asked
    bool m_pending;
    LONGLONG m_passSecond;
};
