#pragma once

#include <winsock2.h>
#include <windows.h>

#include "framework.h"
#include "BlockQueue.h"

// Registered messages: WM_ZASOCKETWND_NOTIFY carries Winsock's events to the hidden window;
// WM_ZASOCKET_NOTIFY is sent to an owner window (wParam the ZASocket*, lParam the event record).
extern const UINT WM_ZASOCKET_NOTIFY;
extern const UINT WM_ZASOCKETWND_NOTIFY;

enum EZASocketEvent
{
    ZASOCKET_CONNECT = 0,       // connect finished; error 0 = connected
    ZASOCKET_CLOSE = 1,
    ZASOCKET_ACCEPT = 2,
    ZASOCKET_OOB = 3,
    ZASOCKET_RECEIVE = 4,
    ZASOCKET_SEND_EMPTY = 5,    // the send queue has been emptied
};

// Passed with every notification; valid only for the duration of the call.
struct SZASocketEvent
{
    UINT32 nEvent;
    UINT32 nError;
};

class ZASocket;

// How a socket tells its owner what happened (the session client derives from it).
class ZASocketRcvr
{
public:
    // Holds the first slot, so that OnSocketNotify sits in the second, where receivers built in
    // other modules call it.
    virtual int Reserved() { return 0; }
    virtual int OnSocketNotify(ZASocket* pSocket, const SZASocketEvent* pEvent) = 0;
    virtual ~ZASocketRcvr() {}
};

// Event-driven IPv4 socket for the user-interface thread: Winsock reports its events as messages
// to one hidden window per process, whose procedure calls the socket's handlers; the handlers move
// bytes between the socket and two block queues and notify the owner. Everything runs on the
// thread that owns the hidden window.
class ZASocket
{
public:
    enum
    {
        PIECE = 4096,
        CONNECTED = 2,
        // Read per data event; the rest waits for the event the socket posts itself, so that a
        // peer that sends without pause cannot hold the window's thread.
        READ_BUDGET = 16 * PIECE,
        // Received bytes the owner has not taken yet; a peer that sends past this is closed.
        DEFAULT_RECEIVE_LIMIT = 1024 * 1024,
    };

    ZASocket();
    virtual ~ZASocket();
    ZASocket(const ZASocket&) = delete;
    ZASocket& operator=(const ZASocket&) = delete;

    virtual void OnAccept(int nError);
    virtual void OnClose(int nError);
    virtual void OnConnect(int nError);
    virtual void OnOutOfBandData(int nError);
    virtual void OnReceive(int nError);
    virtual void OnSend(int nError);
    // Takes the events instead of the receiver and the window while the hook flag is set.
    virtual int OnNotifyHook(const SZASocketEvent* pEvent);

    // Once per process, on the thread that will own the sockets.
    static bool InitManagerWindow(HINSTANCE hInstance);
    static HWND GetManagerWindow();

    void SetReceiver(ZASocketRcvr* pReceiver) { m_pReceiver = pReceiver; }
    void SetNotifyWindow(HWND hWnd) { m_hNotifyWnd = hWnd; }
    void SetNotifyHook(bool bHook) { m_bHook = bHook; }

    bool Create(int nPort, int nType, long nEventMask, const wchar_t* pszAddress = NULL);
    bool Connect(const char* pszHost, int nPort);
    bool Connect(const wchar_t* pszHost, int nPort);
    // Queues the text (without its terminator) and sends what the socket takes; 0 when refused
    // or when the flush failed.
    int Send(const char* pszText);
    int Receive(void* pBuffer, int nBytes, bool bRemove);
    int GetReceivedSize() const { return m_receiveQueue.GetSize(); }
    void SetReceiveLimit(int nBytes) { m_nReceiveLimit = nBytes; }
    int GetSendQueueSize() const { return m_sendQueue.GetSize(); }
    void Close();

    SOCKET GetHandle() const { return m_hSocket; }
    bool IsConnected() const { return m_nConnected == CONNECTED; }
    bool IsUsable() const { return m_bUsable; }
    bool IsSendBlocked() const { return m_bSendBlocked; }
    int GetSocketError() const { return m_nLastError; }
    DWORD GetLastSendTick() const { return m_dwLastSendTick; }
    DWORD GetLastReceiveTick() const { return m_dwLastReceiveTick; }

protected:
    void Notify(UINT32 nEvent, UINT32 nError);
    // Reads at most READ_BUDGET bytes; *pbMore when the socket may hold more.
    bool ReadSocket(bool* pbMore);
    bool Flush();

private:
    void ReleaseHandle();
    void CloseFlooded();
    // Reads one budget and tells the owner; the event (nEvent, nError) is posted again while the
    // socket may hold more. True when everything was read, false when more is to come or the
    // socket was closed for flooding.
    bool ReadBudget(long nEvent, int nError);

    SOCKET m_hSocket;
    CBlockQueue m_receiveQueue;
    CBlockQueue m_sendQueue;
    long m_nEventMask;
    DWORD m_dwLastSendTick;
    DWORD m_dwLastReceiveTick;
    int m_nLastError;
    int m_nReceiveLimit;
    int m_nConnected;
    HWND m_hNotifyWnd;
    ZASocketRcvr* m_pReceiver;
    bool m_bUsable;
    bool m_bConnecting;
    bool m_bSendBlocked;
    bool m_bHook;
    bool m_bWinsock;
};
