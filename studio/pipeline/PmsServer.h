// The core of the HTTP GET streaming server: a listening socket and one polled socket per client,
// served in turn by one thread, with the statistics the diagnostics window shows.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "framework.h"
#include "BandwidthMeter.h"
#include "net/TcpSocket.h"
#include "ZDib.h"
#include "ZTickSource.h"

class CPmsServer;

// One client. The server reads its request; subclasses decide the answer.
class CPmsPeerBase {
public:
    enum Phase { PhaseRequestLine = 0, PhaseHeaders = 1, PhaseStreaming = 2, PhaseDraining = 3 };
    enum { LINE_BUFFER = 10240 };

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

    // Takes the socket (owned from here on).
    void Attach(CPmsServer* server, CTcpSocket* socket, IUnknown* bufferObject);
    // One step of a server pass; false when the peer is to be removed. *moved: bytes went in or out.
    bool Step(DWORD now, bool* moved);
    // "404 Not Found" and the like; any other code becomes its number.
    void SetStatus(int code);

    int GetPhase() const { return m_phase; }
    bool IsDone() const { return m_done; }
    const CString& GetAddress() const { return m_address; }
    const CStringA& GetMethod() const { return m_method; }
    const CStringA& GetPath() const { return m_path; }
    const CStringA& GetQuery() const { return m_query; }
    const CStringA& GetVersion() const { return m_version; }
    const CStringA& GetStatusText() const { return m_status; }

protected:
    // Queues bytes for the client and counts them; a failure closes the socket (a hole would
    // corrupt the stream).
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

    int m_phase;
    CStringA m_method;
    CStringA m_path;
    CStringA m_query;
    CStringA m_version;
    CString m_address;
    CStringA m_status;
    bool m_done;
};

typedef CPmsPeerBase* (*PFN_CREATE_PMS_PEER)();

class CPmsServer {
public:
    enum { LOG_SLOTS = 60, PEER_TIMEOUT_MS = 30000, LISTEN_BACKLOG = 5 };

    // ticks: the clock of the peer time-out (the system's when null). listenAddress: network order.
    CPmsServer(PFN_CREATE_PMS_PEER factory, IUnknown* bufferObject, ZTickSource* ticks = nullptr,
               ULONG listenAddress = INADDR_ANY);
    ~CPmsServer();
    CPmsServer(const CPmsServer&) = delete;
    CPmsServer& operator=(const CPmsServer&) = delete;

    // Makes the statistics window, then listens; true when listening.
    bool Start(HINSTANCE instance, int port);
    // Accepts at most one client and runs every peer's step; true when a socket moved bytes.
    bool Pass();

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

    void CountSent(DWORD bytes) { m_meter.Add(bytes); }
    CBandwidthMeter& GetMeter() { return m_meter; }
    int GetRunning() const { return m_running; }
    int GetPort() const { return m_port; }
    int GetPeerCount() const { return static_cast<int>(m_peers.GetCount()); }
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
    void MarkForRemoval(CPmsPeerBase* peer);

    PFN_CREATE_PMS_PEER m_factory;
    IUnknown* m_bufferObject;
    ZTickSource* m_ticks;
    ULONG m_listenAddress;
    CTcpSocket* m_listener;
    CTypedPtrList<CPtrList, CPmsPeerBase*> m_peers;
    CTypedPtrList<CPtrList, CPmsPeerBase*> m_removals;
    int m_port;
    CString m_localAddress;
    int m_running;
    CBandwidthMeter m_meter;
    int m_succeeded;
    int m_failed;
    CString m_log[LOG_SLOTS];
    int m_nextLog;
    HWND m_window;
    ZDib m_dib;
    HFONT m_font;
};
