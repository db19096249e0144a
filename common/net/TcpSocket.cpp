/*
 * Wraps one IPv4 TCP socket in non-blocking mode as a small state machine: Create or Attach
 * prepares a handle, then Listen and Accept, or Connect, which resolves names through a cache and
 * either waits or leaves the rest to Poll. Write only queues bytes in the send ring; each Poll
 * flushes it and moves one recv's worth into the receive ring, which Read and Consume drain even
 * after the peer closed. Close frees the chunk buffers, so reopening goes through Prepare again.
 * Free helpers start Winsock, report the local address and split plain HTTP URLs.
 */
#include "TcpSocket.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "WinsockUsers.h"

namespace {

// Each socket registers here in its constructor and unregisters in its destructor only when that
// registration succeeded.
CWinsockUsers g_winsockUsers;

// Unsigned subtraction stays right across the tick counter's wrap: started at 0xFFFFFF00 and read
// at 0x100, it gives 0x200, 512 ms.
DWORD TicksSince(DWORD dwStart)
{
    return GetTickCount() - dwStart;
}

} // namespace

// A receive limit of 0xFFFFFFFF never holds reading back, and a connect timeout of -1 means none.
CTcpSocket::CTcpSocket()
    : m_nState(STATE_CONSTRUCTED), m_nPort(0), m_nRemotePort(0), m_hSocket(INVALID_SOCKET),
      m_nLastError(0), m_address(), m_nListenAddress(INADDR_ANY), m_nameCache(64),
      m_sendRing(4096), m_receiveRing(4096), m_nReceiveLimit(0xFFFFFFFF),
      m_dwLastReceiveTick(GetTickCount()), m_dwLastSendTick(m_dwLastReceiveTick),
      m_pReceiveChunk(NULL), m_pSendChunk(NULL), m_nConnectTimeout(-1), m_dwConnectStart(0)
{
    m_szHost[0] = 0;
    m_bWinsock = g_winsockUsers.Add();
}

// Close runs first because its last recv needs the receive chunk.
CTcpSocket::~CTcpSocket()
{
    Close();
    FreeChunks();
    if (m_bWinsock)
        g_winsockUsers.Remove();
}

void CTcpSocket::Fail(int nError)
{
    m_nLastError = nError;
    m_nState = STATE_ERROR;
}

void CTcpSocket::FreeChunks()
{
    delete[] m_pReceiveChunk;
    delete[] m_pSendChunk;
    m_pReceiveChunk = NULL;
    m_pSendChunk = NULL;
}

// Takes ownership of hSocket: every failing path closes it, so callers must not. Non-blocking mode
// makes connect, send, recv and accept return WSAEWOULDBLOCK instead of waiting.
bool CTcpSocket::Prepare(SOCKET hSocket, int nPort)
{
    u_long nNonBlocking = 1;
    if (ioctlsocket(hSocket, FIONBIO, &nNonBlocking) == SOCKET_ERROR)
    {
        Fail(WSAGetLastError());
        closesocket(hSocket);
        return false;
    }
    m_hSocket = hSocket;
    m_nPort = nPort;
    memset(&m_address, 0, sizeof(m_address));
    m_address.sin_family = AF_INET;
    m_address.sin_port = htons((u_short)nPort);
    m_sendRing.RemoveAll();
    m_receiveRing.RemoveAll();
    m_nConnectTimeout = -1;
    // A server thread meets exhaustion as one socket that fails, not as an exception.
    if (!m_pReceiveChunk)
        m_pReceiveChunk = new (std::nothrow) char[RECEIVE_CHUNK];
    if (!m_pSendChunk)
        m_pSendChunk = new (std::nothrow) char[SEND_CHUNK];
    if (!m_pReceiveChunk || !m_pSendChunk)
    {
        FreeChunks();
        Fail(WSAENOBUFS);
        closesocket(hSocket);
        m_hSocket = INVALID_SOCKET;
        return false;
    }
    m_nState = STATE_CREATED;
    return true;
}

// The port given here is the only one Connect accepts later; any previous socket is closed first.
bool CTcpSocket::Create(int nPort)
{
    Close();
    if (nPort < 0 || nPort > 65535)
    {
        Fail(WSAEINVAL);
        return false;
    }
    SOCKET hSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (hSocket == INVALID_SOCKET)
    {
        Fail(WSAGetLastError());
        return false;
    }
    return Prepare(hSocket, nPort);
}

// An invalid handle changes nothing; otherwise the port is recorded as -1.
bool CTcpSocket::Attach(SOCKET hSocket)
{
    if (hSocket == INVALID_SOCKET)
        return false;
    Close();
    return Prepare(hSocket, -1);
}

// Only a created socket can listen, on m_nListenAddress and the created port; on failure
// m_nLastError keeps the error while Close leaves the state CLOSED.
bool CTcpSocket::Listen(int nBacklog)
{
    if (m_nState != STATE_CREATED)
        return false;
    m_address.sin_addr.s_addr = m_nListenAddress;
    BOOL bReuse = TRUE;
    if (bind(m_hSocket, reinterpret_cast<sockaddr*>(&m_address), sizeof(m_address)) == SOCKET_ERROR ||
        setsockopt(m_hSocket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&bReuse),
                   sizeof(bReuse)) == SOCKET_ERROR ||
        listen(m_hSocket, nBacklog) == SOCKET_ERROR)
    {
        Fail(WSAGetLastError());
        Close();
        return false;
    }
    m_nState = STATE_LISTENING;
    return true;
}

// The listener is non-blocking, so with no pending peer this returns NULL and m_nLastError holds
// WSAEWOULDBLOCK. The caller owns the returned socket and deletes it.
CTcpSocket* CTcpSocket::Accept()
{
    if (m_hSocket == INVALID_SOCKET)
        return NULL;
    sockaddr_in peer = {};
    int nLength = sizeof(peer);
    SOCKET hPeer = accept(m_hSocket, reinterpret_cast<sockaddr*>(&peer), &nLength);
    if (hPeer == INVALID_SOCKET)
    {
        m_nLastError = WSAGetLastError();
        return NULL;
    }
    CTcpSocket* pPeer = NULL;
    // Without the catch a failed allocation would leak the accepted handle.
    try
    {
        pPeer = new CTcpSocket;
    }
    catch (const std::bad_alloc&)
    {
        closesocket(hPeer);
        m_nLastError = WSAENOBUFS;
        return NULL;
    }
    if (!pPeer->Attach(hPeer))
    {
        m_nLastError = pPeer->m_nLastError;
        delete pPeer;
        return NULL;
    }
    pPeer->m_nState = STATE_CONNECTED;
    pPeer->m_address = peer;
    return pPeer;
}

// Returns 1 when connected, or still connecting when bWaitConnect is false; -1 when the name is
// not resolved yet and bWaitName is false (state RESOLVING); 0 otherwise. A dotted address skips
// the cache.
int CTcpSocket::Connect(const char* pszHost, int nPort, bool bWaitName, bool bWaitConnect,
                        int nTimeoutMs)
{
    if (m_nState != STATE_CREATED || nPort != m_nPort || nPort == 0 || !pszHost)
        return 0;

    m_nRemotePort = nPort;
    lstrcpynA(m_szHost, pszHost, HOST_SIZE);
    ULONG nAddress = inet_addr(m_szHost);
    if (nAddress == INADDR_NONE)
    {
        // The cache's 1 is taken as still resolving and 0 as found; any other answer fails as host
        // not found. Waiting retries up to NAME_WAIT_TRIES times, WAIT_STEP_MS apart.
        int nFound = 1;
        if (bWaitName)
        {
            for (int i = 0; i < NAME_WAIT_TRIES; i++)
            {
                nFound = m_nameCache.Lookup(m_szHost, &nAddress);
                if (nFound != 1)
                    break;
                Sleep(WAIT_STEP_MS);
            }
        }
        else
        {
            nFound = m_nameCache.Lookup(m_szHost, &nAddress);
            if (nFound == 1)
            {
                m_nState = STATE_RESOLVING;
                return -1;
            }
        }
        if (nFound != 0)
        {
            Fail(WSAHOST_NOT_FOUND);
            return 0;
        }
    }
    m_address.sin_addr.s_addr = nAddress;

    m_dwConnectStart = GetTickCount();
    if (connect(m_hSocket, reinterpret_cast<sockaddr*>(&m_address), sizeof(m_address)) == 0)
        m_nState = STATE_CONNECTED;
    else
    {
        int nError = WSAGetLastError();
        if (nError != WSAEWOULDBLOCK)
        {
            Fail(nError);
            return 0;
        }
        m_nState = STATE_CONNECTING;
    }

    // Poll enforces nTimeoutMs from here on, counted from m_dwConnectStart; a negative value sets
    // no limit.
    if (!bWaitConnect)
    {
        m_nConnectTimeout = nTimeoutMs;
        return 1;
    }
    // A negative timeout becomes a huge unsigned one, so the loop runs until the state changes. On
    // time-out the socket stays CONNECTING, for the caller to poll further or close.
    while (TicksSince(m_dwConnectStart) <= (DWORD)nTimeoutMs)
    {
        Poll();
        if (m_nState == STATE_CONNECTED)
            return 1;
        if (m_nState == STATE_ERROR)
            return 0;
        Sleep(WAIT_STEP_MS);
    }
    return 0;
}

// Returns 1 while the socket is connecting or connected; pbActivity tells whether this call sent
// or received anything.
int CTcpSocket::Poll(bool* pbActivity)
{
    if (pbActivity)
        *pbActivity = false;

    if (m_nState == STATE_CONNECTING)
    {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(m_hSocket, &writable);
        FD_SET(m_hSocket, &failed);
        timeval zero = {0, 0};
        // A zero timeout makes select only look: writable means the connect completed, the
        // exception set that it failed.
        int nReady = select(0, NULL, &writable, &failed, &zero);
        if (nReady == SOCKET_ERROR)
            Fail(WSAGetLastError());
        else if (FD_ISSET(m_hSocket, &failed))
        {
            int nError = 0;
            int nLength = sizeof(nError);
            getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError), &nLength);
            // When SO_ERROR gives no code, the failure is reported as refused.
            Fail(nError ? nError : WSAECONNREFUSED);
        }
        else if (FD_ISSET(m_hSocket, &writable))
            m_nState = STATE_CONNECTED;

        // Past the timeout the socket is closed, leaving state CLOSED.
        if (m_nConnectTimeout >= 0 && TicksSince(m_dwConnectStart) > (DWORD)m_nConnectTimeout)
        {
            Close();
            return 0;
        }
        // A connect that failed leaves nothing to poll.
        return m_nState == STATE_ERROR ? 0 : 1;
    }

    if (m_nState != STATE_CONNECTED)
        return 0;

    bool bSent = false, bReceived = false;
    // Queued bytes go out before reading; a failed send is only recorded, while Receive closes the
    // socket on errors and end of stream.
    Flush(&bSent);
    if (m_nState != STATE_CONNECTED)
        return 0;
    Receive(&bReceived);
    if (pbActivity)
        *pbActivity = bSent || bReceived;
    return m_nState == STATE_CONNECTED ? 1 : 0;
}

// pbMoved must not be null. Each pass copies up to SEND_CHUNK bytes out without consuming,
// consumes only what send accepted, and stops at a short send; the rest waits for the next Poll.
bool CTcpSocket::Flush(bool* pbMoved)
{
    while (m_sendRing.GetLength() > 0)
    {
        DWORD nChunk = m_sendRing.GetLength();
        if (nChunk > SEND_CHUNK)
            nChunk = SEND_CHUNK;
        m_sendRing.Read(m_pSendChunk, nChunk, false);
        int nSent = send(m_hSocket, m_pSendChunk, (int)nChunk, 0);
        // WSAEWOULDBLOCK also lands here; it is recorded and the bytes stay queued.
        if (nSent == SOCKET_ERROR)
        {
            m_nLastError = WSAGetLastError();
            return false;
        }
        if (nSent > 0)
        {
            m_sendRing.Consume((DWORD)nSent);
            m_dwLastSendTick = GetTickCount();
            *pbMoved = true;
        }
        if ((DWORD)nSent < nChunk)
            break;
    }
    return true;
}

// pbMoved must not be null. One recv per call; while the ring holds more than m_nReceiveLimit
// bytes nothing is read, so further data waits in the system buffer.
bool CTcpSocket::Receive(bool* pbMoved)
{
    if (m_receiveRing.GetLength() > m_nReceiveLimit)
        return true;
    int nReceived = recv(m_hSocket, m_pReceiveChunk, RECEIVE_CHUNK, 0);
    if (nReceived == SOCKET_ERROR)
    {
        int nError = WSAGetLastError();
        if (nError == WSAEWOULDBLOCK)
            return true;
        m_nLastError = nError;
        Close();
        return false;
    }
    if (nReceived == 0)
    {
        Close();
        return false;
    }
    if (!m_receiveRing.Write(m_pReceiveChunk, (DWORD)nReceived))
    {
        // Dropping bytes would corrupt the stream the owner reads; end it instead.
        m_nLastError = WSAENOBUFS;
        Close();
        return false;
    }
    m_dwLastReceiveTick = GetTickCount();
    *pbMoved = true;
    return true;
}

// Only queues; nothing reaches the network until Poll flushes. Returns nBytes, or 0 when not
// connected, the arguments are bad or the ring cannot grow.
int CTcpSocket::Write(const void* pData, int nBytes)
{
    if (m_nState != STATE_CONNECTED || nBytes < 0 || (nBytes && !pData))
        return 0;
    if (!m_sendRing.Write(pData, (DWORD)nBytes))
        return 0;
    return nBytes;
}

// Sends past the ring, only when it is empty so bytes keep their order. Returns the bytes sent
// (possibly fewer), 0 when data is queued or the send would block, -1 on error.
int CTcpSocket::SendDirect(const void* pData, int nBytes)
{
    if (m_sendRing.GetLength() > 0)
        return 0;
    if (m_hSocket == INVALID_SOCKET)
        return -1;

    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(m_hSocket, &writable);
    timeval second = {1, 0};
    if (select(0, NULL, &writable, NULL, &second) == SOCKET_ERROR)
    {
        m_nLastError = WSAGetLastError();
        return -1;
    }
    int nSent = send(m_hSocket, static_cast<const char*>(pData), nBytes, 0);
    m_dwLastSendTick = GetTickCount();
    if (nSent == SOCKET_ERROR)
    {
        m_nLastError = WSAGetLastError();
        return m_nLastError == WSAEWOULDBLOCK ? 0 : -1;
    }
    return nSent;
}

// Example: 2500 ms becomes 2 s and 500000 microseconds. False on time-out, error or no handle.
bool CTcpSocket::WaitWritable(DWORD nTimeoutMs)
{
    if (m_hSocket == INVALID_SOCKET)
        return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(m_hSocket, &writable);
    timeval wait = {(long)(nTimeoutMs / 1000), (long)(nTimeoutMs % 1000) * 1000};
    return select(0, NULL, &writable, NULL, &wait) > 0;
}

// *pnBytes holds the most to copy on entry and the count copied on return. Buffered bytes stay
// readable after the socket closed; bRemove false only peeks.
bool CTcpSocket::Read(void* pBuffer, int* pnBytes, bool bRemove)
{
    int nWanted = *pnBytes;
    *pnBytes = 0;
    if (m_nState != STATE_CONNECTED && m_receiveRing.GetLength() == 0)
        return false;
    DWORD nCount = m_receiveRing.GetLength();
    if (nWanted < 0)
        nWanted = 0;
    if ((DWORD)nWanted < nCount)
        nCount = (DWORD)nWanted;
    if (nCount == 0)
        return false;
    m_receiveRing.Read(pBuffer, nCount, bRemove);
    *pnBytes = (int)nCount;
    return true;
}

// Drops bytes after a peek; false when fewer are held or nBytes is negative.
bool CTcpSocket::Consume(int nBytes)
{
    return nBytes >= 0 && m_receiveRing.Consume((DWORD)nBytes);
}

int CTcpSocket::GetSendPending() const
{
    if (m_nState != STATE_CONNECTED)
        return -1;
    return (int)m_sendRing.GetLength();
}

// s_addr is in network order, so b[0] is the first octet: the peer for an accepted socket, the
// target once Connect set it.
bool CTcpSocket::GetPeerAddress(CString& strAddress) const
{
    if (m_hSocket == INVALID_SOCKET)
        return false;
    const BYTE* b = reinterpret_cast<const BYTE*>(&m_address.sin_addr.s_addr);
    strAddress.Format(L"%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return true;
}

// False when no handle is open. The last recv keeps a reply the peer sent just before closing
// unless the ring is past its limit.
bool CTcpSocket::Close()
{
    if (m_hSocket == INVALID_SOCKET)
        return false;
    // What the peer sent last is still worth having (a final reply before its close).
    if (m_receiveRing.GetLength() <= m_nReceiveLimit && m_pReceiveChunk)
    {
        int nReceived = recv(m_hSocket, m_pReceiveChunk, RECEIVE_CHUNK, 0);
        if (nReceived > 0)
            m_receiveRing.Write(m_pReceiveChunk, (DWORD)nReceived);
    }
    shutdown(m_hSocket, SD_BOTH);
    closesocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    m_nState = STATE_CLOSED;
    FreeChunks();
    return true;
}

bool StartupWinsock11()
{
    WSADATA wsa;
    return WSAStartup(MAKEWORD(1, 1), &wsa) == 0;
}

bool GetLocalIPAddress(CString& strAddress, bool bHex, bool bDotted)
{
    strAddress.Empty();
    char szName[1024];
    if (gethostname(szName, sizeof(szName)) == SOCKET_ERROR)
        return false;
    hostent* pHost = gethostbyname(szName);
    if (!pHost || pHost->h_addrtype != AF_INET || !pHost->h_addr_list || !pHost->h_addr_list[0])
        return false;
    const BYTE* b = reinterpret_cast<const BYTE*>(pHost->h_addr_list[0]);
    const wchar_t* pszFormat = !bHex ? L"%d.%d.%d.%d"
                             : bDotted ? L"%02x.%02x.%02x.%02x" : L"%02x%02x%02x%02x";
    strAddress.Format(pszFormat, b[0], b[1], b[2], b[3]);
    return true;
}

namespace {

// The copy comes from new[] and is zero-terminated; the receiver frees it with delete[].
char* CopyText(const char* pFirst, size_t nLength)
{
    char* psz = new char[nLength + 1];
    memcpy(psz, pFirst, nLength);
    psz[nLength] = 0;
    return psz;
}

// A null out-pointer frees the copy, so every output is optional.
void Store(char** ppOut, char* psz)
{
    if (ppOut)
        *ppOut = psz;
    else
        delete[] psz;
}

} // namespace

bool HasPlainHttpAuthority(const char* pszUrl)
{
    if (!pszUrl)
        return false;
    const char* p = pszUrl;
    if (_strnicmp(p, "http://", 7) == 0)
        p += 7;
    const size_t nAuthority = strcspn(p, "/?#");
    if (p[nAuthority] == '?' || p[nAuthority] == '#')
        return false;
    return memchr(p, '@', nAuthority) == NULL && memchr(p, '\\', nAuthority) == NULL;
}

void SplitHttpUrl(const char* pszUrl, char** ppszUser, char** ppszPassword, char** ppszHost,
                  int* pnPort, char** ppszPath)
{
    char* pUser = NULL;
    char* pPassword = NULL;
    char* pHost = NULL;
    char* pPath = NULL;
    int nPort = 80;

    if (pszUrl)
    {
        const char* p = pszUrl;
        if (_strnicmp(p, "http://", 7) == 0)
            p += 7;

        // The authority ends at the first '/', '?' or '#', as every URL reader agrees.
        const char* pSlash = strpbrk(p, "/?#");
        const char* pAt = strchr(p, '@');
        // An '@' counts only before the authority ends, so "h/x@y" keeps it in the path.
        if (pAt && (!pSlash || pAt < pSlash))
        {
            const char* pColon = static_cast<const char*>(memchr(p, ':', pAt - p));
            if (pColon)
            {
                pUser = CopyText(p, pColon - p);
                pPassword = CopyText(pColon + 1, pAt - pColon - 1);
            }
            else
                pUser = CopyText(p, pAt - p);
            p = pAt + 1;
        }

        pSlash = strpbrk(p, "/?#");
        const char* pHostEnd = pSlash ? pSlash : p + strlen(p);
        const char* pColon = static_cast<const char*>(memchr(p, ':', pHostEnd - p));
        if (pColon)
        {
            // Digits stop adding once the value reaches 1,000,000, so it stays below 10,000,000.
            nPort = 0;
            // Digits past any real port are read over without overflowing.
            for (const char* d = pColon + 1; *d >= '0' && *d <= '9'; d++)
                if (nPort < 1000000)
                    nPort = nPort * 10 + (*d - '0');
            pHostEnd = pColon;
        }
        pHost = CopyText(p, pHostEnd - p);
        if (pSlash)
        {
            // Only a leading '/' is dropped; a '?' or '#' starts the path.
            const char* pPathStart = *pSlash == '/' ? pSlash + 1 : pSlash;
            pPath = CopyText(pPathStart, strlen(pPathStart));
        }
    }

    Store(ppszUser, pUser);
    Store(ppszPassword, pPassword);
    Store(ppszHost, pHost);
    Store(ppszPath, pPath);
    if (pnPort)
        *pnPort = nPort;
}
