// The studio's client of the service's session server: one TCP connection carrying comma-separated
// text lines (command, sequence number, payload) in UTF-8. The member is proven with Auth, a cast is
// asked for with StartCast (the reply names the source server to push to), changes of the cast go as
// SetCastInfo, and the server may stop a cast by itself. Everything runs on the thread that owns the
// socket's hidden window (the UI thread); there is no lock.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "framework.h"
#include "net/ZASocket.h"

class CZCSCastInfo;

// Result words of the replies; any other word is SESSION_ERR_UNKNOWN.
enum ESessionResult {
    SESSION_ERR_UNKNOWN = -1,
    SESSION_ERR_OK = 0,
    SESSION_ERR_INVALID_KEY = 1,
    SESSION_ERR_PROHIBITED_USER = 2,
    SESSION_ERR_TOO_MANY_CAST = 3,
    SESSION_ERR_INVALID_PARAM = 4,
    SESSION_ERR_SERVER = 5,
};

// What the owner of a session hears (the engine implements it). Every call carries the socket error
// of the notification that brought it: greater than 0 is a failure, a nonzero result a refusal.
class CZCSessionRcvr {
public:
    virtual ~CZCSessionRcvr() {}
    virtual int OnConnect(int nError) = 0;
    virtual int OnClose(int nError) = 0;
    virtual int OnAuth(int nResult, int nError) = 0;
    virtual int OnStartCast(LPCWSTR pszCastID, LPCWSTR pszHost, int nPort, int nResult, int nError) = 0;
    // No request asks for a cast state; the slot stays where receivers built elsewhere expect the
    // ones after it.
    virtual int OnGetCastState(int nValue, int nResult, int nError) = 0;
    virtual int OnSetCastInfo(int nResult, int nError) = 0;
    virtual int OnStopCast(int nCode, LPCWSTR pszText, int nError) = 0;
};

class CZCSession : public ZASocketRcvr {
public:
    enum {
        // A partial line is kept up to this many bytes; the rest of it, up to its end, is dropped.
        MAX_LINE = 64 * 1024,
    };

    CZCSession();
    ~CZCSession() override;
    CZCSession(const CZCSession&) = delete;
    CZCSession& operator=(const CZCSession&) = delete;

    // 0 when the receiver is null or the socket's hidden window cannot be made.
    int Create(HINSTANCE hInstance, CZCSessionRcvr* pReceiver);
    // 1 when the connection is under way (OnConnect tells how it ended); 0 when it could not start,
    // GetConnectError then says why. Only a configured session host is connected to.
    int Connect(LPCWSTR pszHost, int nPort);
    void Close();

    // Each returns 1 when the line was handed to the socket, 0 when not connected or the send failed.
    int Auth(LPCWSTR pszUserID, LPCWSTR pszSessionKey);
    int StartCast(const CZCSCastInfo& info);
    int SetCastInfo(const CZCSCastInfo& info);
    int StopCast();
    int Ping();

    int OnSocketNotify(ZASocket* pSocket, const SZASocketEvent* pEvent) override;

    BOOL IsConnected() const { return m_socket.IsConnected(); }
    // The Winsock error of the last Connect that returned 0 (WSAEACCES for a host not configured).
    int GetConnectError() const { return m_nConnectError; }
    // The socket's last error, 0 when none: why a request could not be sent.
    int GetSocketError() const { return m_socket.GetSocketError(); }
    // Bytes received and not yet taken as a line.
    int GetBufferedSize() const { return m_sBuffer.GetLength(); }

protected:
    ZASocket m_socket;
    CZCSessionRcvr* m_pReceiver;
    int m_nSequence;
    CMap<int, int, CStringA, const char*> m_pending;
    CStringA m_sBuffer;

    // What one data notification does with the bytes it read: they join the buffer, and every
    // complete line is handled.
    void TakeReceived(const char* pData, int nBytes, int nError);

private:
    int SendRequest(const char* pszCommand, const CStringA* pPayload, bool bPending);
    void AppendReceived(const char* pData, int nLength);
    void OnData(int nError);
    // True when the line was dropped (it did not parse, or no request waits for it); only a line
    // dropped with bTrace says why in the trace.
    bool Dispatch(const CStringA& sLine, int nError, bool bTrace);
    void ResetConnection();

    // Set while the rest of an overlong or zero-cut line is being dropped.
    bool m_bDiscarding;
    // Grows at every reset of the connection (Create, Connect, Close), so that line handling stops
    // when a receiver closed or reconnected the session.
    unsigned m_nCloses;
    int m_nConnectError;
};

// The wire form of one text field: quoted, with backslash escapes, only when the field holds a comma,
// a line feed or a carriage return or starts with a double quote.
CStringA QuoteCsvField(const char* pszText);
// The code of a result word, compared without regard to case; SESSION_ERR_UNKNOWN for any other.
int SessionResultCode(LPCWSTR pszWord);
