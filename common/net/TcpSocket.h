#pragma once

#include <winsock2.h>
#include <windows.h>

#include "framework.h"
#include "DnsCache.h"
#include "RingBuffer.h"

// Non-blocking IPv4 TCP socket driven by polling from one thread: Write queues into the send
// ring, each Poll sends what the socket takes and receives what is readable into the receive
// ring, from which the owner reads, peeks and consumes.
class CTcpSocket
{
public:
    enum EState
    {
        STATE_ERROR = 0,
        STATE_CONSTRUCTED = 1,
        STATE_CREATED = 2,
        STATE_RESOLVING = 3,    // waiting for the name resolver; close and create again to retry
        STATE_LISTENING = 4,
        STATE_CONNECTING = 5,
        STATE_CONNECTED = 6,
        STATE_CLOSED = 8,
    };
    enum
    {
        HOST_SIZE = 1024,
        RECEIVE_CHUNK = 8192,
        SEND_CHUNK = 4096,
        NAME_WAIT_TRIES = 100,
        WAIT_STEP_MS = 50,
    };

    CTcpSocket();
    virtual ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // The port is the local port for Listen (0: any) and the remote port for Connect; one
    // outside 0-65535 is refused, never cut to 16 bits.
    bool Create(int nPort);
    bool Attach(SOCKET hSocket);
    bool Listen(int nBacklog);
    CTcpSocket* Accept();
    // 1 connected or connecting, 0 failed, -1 name not yet resolved (only without bWaitName).
    int Connect(const char* pszHost, int nPort, bool bWaitName, bool bWaitConnect, int nTimeoutMs);
    // 1 while the socket is usable, 0 otherwise; *pbActivity tells whether bytes moved.
    int Poll(bool* pbActivity = NULL);

    int Write(const void* pData, int nBytes);
    int SendDirect(const void* pData, int nBytes);
    // Waits up to nTimeoutMs until the socket takes bytes again; false on a time-out or without
    // a socket.
    bool WaitWritable(DWORD nTimeoutMs);
    bool Read(void* pBuffer, int* pnBytes, bool bRemove);
    bool Consume(int nBytes);
    int GetReceivedSize() const { return (int)m_receiveRing.GetLength(); }
    int GetSendPending() const;
    bool GetPeerAddress(CString& strAddress) const;
    bool Close();

    int GetState() const { return m_nState; }
    int GetSocketError() const { return m_nLastError; }
    SOCKET GetHandle() const { return m_hSocket; }
    DWORD GetLastReceiveTick() const { return m_dwLastReceiveTick; }
    DWORD GetLastSendTick() const { return m_dwLastSendTick; }
    DWORD GetReceiveLimit() const { return m_nReceiveLimit; }
    void SetReceiveLimit(DWORD nLimit) { m_nReceiveLimit = nLimit; }
    // The local address Listen binds to, in network order; INADDR_ANY unless set.
    void SetListenAddress(ULONG nAddress) { m_nListenAddress = nAddress; }

private:
    bool Prepare(SOCKET hSocket, int nPort);
    bool Flush(bool* pbMoved);
    bool Receive(bool* pbMoved);
    void Fail(int nError);
    void FreeChunks();

    int m_nState;
    int m_nPort;
    int m_nRemotePort;
    SOCKET m_hSocket;
    char m_szHost[HOST_SIZE];
    int m_nLastError;
    sockaddr_in m_address;
    ULONG m_nListenAddress;
    CDnsCache m_nameCache;
    CRingBuffer m_sendRing;
    CRingBuffer m_receiveRing;
    DWORD m_nReceiveLimit;
    DWORD m_dwLastReceiveTick;
    DWORD m_dwLastSendTick;
    char* m_pReceiveChunk;
    char* m_pSendChunk;
    int m_nConnectTimeout;
    DWORD m_dwConnectStart;
    bool m_bWinsock;
};

// Winsock 1.1 for code that uses it without a socket object; true when WSAStartup succeeded.
bool StartupWinsock11();

// The first address of this machine's name: "%d.%d.%d.%d", or with bHex "%02x.%02x.%02x.%02x"
// (bDotted) or "%02x%02x%02x%02x". Empty text and false when a step fails.
bool GetLocalIPAddress(CString& strAddress, bool bHex, bool bDotted);

// Whether the URL's authority ("[http://]authority[/path]") ends at '/' or at the end of the text and
// holds neither '@' nor '\\': then every URL reader finds the same host in it.
bool HasPlainHttpAuthority(const char* pszUrl);

// Splits "[http://][user[:password]@]host[:port][/path]"; the authority ends at the first '/', '?' or
// '#'. Every output may be null; the strings
// are allocated with new[] (null when absent) and the caller deletes them with delete[].
// The path comes without its leading '/' (a '?' or '#' that ends the authority stays on it); the port
// is 80 when the URL gives none.
void SplitHttpUrl(const char* pszUrl, char** ppszUser, char** ppszPassword, char** ppszHost,
                  int* pnPort, char** ppszPath);
