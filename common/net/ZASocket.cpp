/*
 * Runs IPv4 sockets on one window thread. Each socket puts its handle in a process-wide map and
 * has WSAAsyncSelect post its events to one hidden window, whose procedure looks the handle up and
 * calls the matching On handler. Receive handlers pull at most one budget of bytes per event into
 * the receive queue. While more may wait they post the event again, and they close a socket whose
 * unread bytes pass the limit. Send handlers move the send queue into the socket until it would
 * block. Every handler ends in Notify, and Create passes the hidden window to WSAAsyncSelect, so
 * InitManagerWindow must run first.
 */
#include "ZASocket.h"

#include <ctype.h>
#include <string.h>

#include "DebugTrace.h"
#include "WinsockUsers.h"

// RegisterWindowMessageW returns the same number for the same string, so each module that
// registers these names agrees on the message values.
const UINT WM_ZASOCKET_NOTIFY = RegisterWindowMessageW(L"WM_ZASOCKET_NOTIFY");
const UINT WM_ZASOCKETWND_NOTIFY = RegisterWindowMessageW(L"WM_ZASOCKETWND_NOTIFY");

namespace {

const wchar_t MANAGER_CLASS[] = L"ZASocketManWnd";

// Shared by every ZASocket, so Winsock stays started while any of them lives.
CWinsockUsers g_winsockUsers;

// The process's hidden window and the sockets it serves.
class ZASocketMan
{
public:
    ~ZASocketMan()
    {
        if (m_hWnd && IsWindow(m_hWnd))
            DestroyWindow(m_hWnd);
    }

    HWND m_hWnd = NULL;
    CMap<SOCKET, SOCKET, ZASocket*, ZASocket*> m_sockets;
};

ZASocketMan& Manager()
{
    // Built on first use; its destructor destroys the hidden window when the process ends.
    static ZASocketMan man;
    return man;
}

LRESULT CALLBACK ManagerWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage != WM_ZASOCKETWND_NOTIFY)
        return DefWindowProcW(hWnd, nMessage, wParam, lParam);

    ZASocket* pSocket = NULL;
    // Events still queued for a handle that ReleaseHandle has taken out of the map find nothing
    // here and are dropped.
    if (!Manager().m_sockets.Lookup((SOCKET)wParam, pSocket) || !pSocket)
        return 0;
    int nError = WSAGETSELECTERROR(lParam);
    switch (WSAGETSELECTEVENT(lParam))
    {
    case FD_READ:
        pSocket->OnReceive(nError);
        break;
    case FD_WRITE:
        DebugTrace(L"FD_WRITE:%d", nError);
        pSocket->OnSend(nError);
        break;
    case FD_OOB:
        DebugTrace(L"FD_OOB");
        pSocket->OnOutOfBandData(nError);
        break;
    case FD_ACCEPT:
        DebugTrace(L"FD_ACCEPT");
        pSocket->OnAccept(nError);
        break;
    case FD_CONNECT:
        DebugTrace(L"FD_CONNECT");
        pSocket->OnConnect(nError);
        break;
    case FD_CLOSE:
        DebugTrace(L"FD_CLOSE");
        pSocket->OnClose(nError);
        break;
    default:
        DebugTrace(L"발생하면 안되는 오류..");
        break;
    }
    return 0;
}

// The first word of a line ("Auth", "StartCast" ...): enough to follow the conversation without
// the session key and password the rest of the line carries.
CStringA CommandWord(const char* pszText)
{
    // Stops at the first character that is not a letter, digit or '_', or after 32. For example,
    // "Auth key pw" gives "Auth", and text that starts with a space gives an empty word.
    int n = 0;
    while (n < 32 && pszText[n] && (isalnum((unsigned char)pszText[n]) || pszText[n] == '_'))
        n++;
    return CStringA(pszText, n);
}

} // namespace

ZASocket::ZASocket()
    : m_hSocket(INVALID_SOCKET), m_nEventMask(0), m_dwLastSendTick(GetTickCount()),
      m_dwLastReceiveTick(m_dwLastSendTick), m_nLastError(0),
      m_nReceiveLimit(DEFAULT_RECEIVE_LIMIT), m_nConnected(0), m_hNotifyWnd(NULL),
      m_pReceiver(NULL), m_bUsable(false), m_bConnecting(false), m_bSendBlocked(false),
      m_bHook(false)
{
    m_bWinsock = g_winsockUsers.Add();
    if (!m_bWinsock)
        DebugTrace(L"소켓 초기화 오류 발생");
}

ZASocket::~ZASocket()
{
    // Close runs before Remove, so closesocket still finds Winsock started.
    Close();
    if (m_bWinsock)
        g_winsockUsers.Remove();
}

bool ZASocket::InitManagerWindow(HINSTANCE hInstance)
{
    ZASocketMan& man = Manager();
    // A second call keeps the existing window.
    if (man.m_hWnd)
        return true;
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ManagerWndProc;
    wc.hInstance = hInstance;
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = MANAGER_CLASS;
    WNDCLASSW existing;
    // The class is registered only when the instance does not have it yet, because registering an
    // existing class fails.
    if (!GetClassInfoW(hInstance, MANAGER_CLASS, &existing) && !RegisterClassW(&wc))
        return false;
    // A window with no parent and no WS_VISIBLE: it only receives the socket messages.
    man.m_hWnd = CreateWindowW(MANAGER_CLASS, L"", 0, 0, 0, 0, 0, NULL, NULL, hInstance, NULL);
    return man.m_hWnd != NULL;
}

HWND ZASocket::GetManagerWindow()
{
    return Manager().m_hWnd;
}

int ZASocket::OnNotifyHook(const SZASocketEvent*)
{
    return 0;
}

void ZASocket::Notify(UINT32 nEvent, UINT32 nError)
{
    SZASocketEvent event = {nEvent, nError};
    // The hook wins over the receiver, and the receiver wins over the window. SendMessageW returns
    // only after the window has handled the message, so the address of the local event stays valid
    // for as long as the owner uses it.
    if (m_bHook)
        OnNotifyHook(&event);
    else if (m_pReceiver)
        m_pReceiver->OnSocketNotify(this, &event);
    else if (m_hNotifyWnd)
        SendMessageW(m_hNotifyWnd, WM_ZASOCKET_NOTIFY, (WPARAM)this, (LPARAM)&event);
}

void ZASocket::ReleaseHandle()
{
    if (m_hSocket == INVALID_SOCKET)
        return;
    // The handle leaves the map before it is closed, so events already posted for it are ignored
    // by the window procedure.
    Manager().m_sockets.RemoveKey(m_hSocket);
    closesocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
}

bool ZASocket::Create(int nPort, int nType, long nEventMask, const wchar_t* pszAddress)
{
    // Creating again drops any previous socket first.
    ReleaseHandle();
    // A socket object is connected again after a close (the session client reconnects).
    m_bConnecting = false;
    m_bSendBlocked = false;
    m_nConnected = 0;

    m_hSocket = socket(AF_INET, nType, 0);
    if (m_hSocket == INVALID_SOCKET)
    {
        m_nLastError = WSAGetLastError();
        return false;
    }
    Manager().m_sockets.SetAt(m_hSocket, this);
    m_nEventMask = nEventMask;

    HWND hWnd = Manager().m_hWnd;
    // WSAAsyncSelect also makes the socket non-blocking, so connect and send return WSAEWOULDBLOCK
    // instead of waiting.
    if (WSAAsyncSelect(m_hSocket, hWnd, WM_ZASOCKETWND_NOTIFY, nEventMask) == SOCKET_ERROR)
    {
        m_nLastError = WSAGetLastError();
        DebugTrace(L"ZASocket::Create()에서 오류 발생");
        DebugTrace(L"addr:%s port:%d HANDLE:%x %d", pszAddress ? pszAddress : L"", nPort,
                   (UINT_PTR)hWnd, m_nLastError);
        return false;
    }

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // Binds to every local address; pszAddress only appears in the trace.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons((u_short)nPort);
    if (bind(m_hSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == SOCKET_ERROR)
    {
        m_nLastError = WSAGetLastError();
        DebugTrace(L"오류 - ZASocket::Bind(), ErrCode:%d", m_nLastError);
        return false;
    }
    // Only a socket that got this far accepts Connect and Send.
    m_bUsable = true;
    return true;
}

bool ZASocket::Connect(const char* pszHost, int nPort)
{
    if (!m_bUsable || m_bConnecting || !pszHost)
        return false;

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)nPort);
    // A dotted address is taken as it is; any other name goes to gethostbyname, which blocks the
    // thread until it answers.
    address.sin_addr.s_addr = inet_addr(pszHost);
    if (address.sin_addr.s_addr == INADDR_NONE)
    {
        hostent* pHost = gethostbyname(pszHost);
        if (!pHost || pHost->h_addrtype != AF_INET || !pHost->h_addr_list || !pHost->h_addr_list[0])
        {
            // The resolver's error is kept in m_nLastError, and the thread's last error becomes
            // WSAEINVAL.
            m_nLastError = WSAGetLastError();
            WSASetLastError(WSAEINVAL);
            return false;
        }
        memcpy(&address.sin_addr.s_addr, pHost->h_addr_list[0], sizeof(address.sin_addr.s_addr));
    }

    if (connect(m_hSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == SOCKET_ERROR)
    {
        int nError = WSAGetLastError();
        // On this non-blocking socket WSAEWOULDBLOCK means the connect is under way; OnConnect
        // reports how it ended.
        if (nError != WSAEWOULDBLOCK)
        {
            m_nLastError = nError;
            DebugTrace(L"오류 - ZASocket::Connect(), ErrCode:%d", nError);
            return false;
        }
    }
    // Further Connect calls are refused until Create or Close clears this.
    m_bConnecting = true;
    return true;
}

bool ZASocket::Connect(const wchar_t* pszHost, int nPort)
{
    if (!pszHost)
        return false;
    // The name is converted to the thread's ANSI code page before it is resolved.
    return Connect(WideToCodePage(pszHost, CP_THREAD_ACP).GetString(), nPort);
}

int ZASocket::Send(const char* pszText)
{
    if (!pszText)
        return 0;
    int nLength = (int)strlen(pszText);
    // The payload never goes to the trace: any program can open the viewer window, and the
    // session lines carry the session key and the cast password.
    DebugTrace(L">>%hs (%d bytes)", CommandWord(pszText), nLength);
    if (!m_bUsable)
        return 0;
    if (!m_sendQueue.Append(pszText, nLength))
    {
        DebugTrace(L"ZASocket::Send 오류 ");
        return 0;
    }
    // Cleared so that Flush tries the socket now instead of waiting for FD_WRITE. The result is 1
    // even when part of the text stays queued for OnSend.
    m_bSendBlocked = false;
    bool bFlushed = Flush();
    if (m_sendQueue.GetSize() == 0)
        Notify(ZASOCKET_SEND_EMPTY, 0);
    return bFlushed ? 1 : 0;
}

int ZASocket::Receive(void* pBuffer, int nBytes, bool bRemove)
{
    // Returns min(nBytes, queued): with 100 bytes queued and nBytes 4096 it reads 100. It returns
    // 0 when nothing is queued or nBytes is not positive, and -1 when the queue read fails.
    int nCount = m_receiveQueue.GetSize();
    if (nBytes < nCount)
        nCount = nBytes;
    if (nCount <= 0)
        return 0;
    return m_receiveQueue.Read(pBuffer, nCount, bRemove) ? nCount : -1;
}

void ZASocket::Close()
{
    m_nConnected = 0;
    // The owner is forgotten before anything else, so no notification reaches it after Close.
    m_hNotifyWnd = NULL;
    m_pReceiver = NULL;
    m_bUsable = false;
    m_bConnecting = false;
    if (m_hSocket != INVALID_SOCKET)
    {
        m_receiveQueue.RemoveAll();
        m_sendQueue.RemoveAll();
        ReleaseHandle();
        m_nLastError = 0;
    }
}

bool ZASocket::ReadSocket(bool* pbMore)
{
    m_dwLastReceiveTick = GetTickCount();
    *pbMore = false;
    bool bReceived = false;
    char buffer[PIECE];
    // The loop runs until READ_BUDGET bytes are read or the queue passes the limit. With full
    // 4096-byte reads it stops after 16 reads (65536 bytes) and reports that more may wait. A
    // would-block error or the peer's close ends it early with nothing more pending.
    for (int nRead = 0; nRead < READ_BUDGET && m_receiveQueue.GetSize() <= m_nReceiveLimit; )
    {
        int n = recv(m_hSocket, buffer, sizeof(buffer), 0);
        // Bytes that came with the peer's close count too: they are announced before the close
        // event, or the server's last line (its StopCast) would be lost.
        if (n == SOCKET_ERROR || n == 0)
            return bReceived;
        if (!m_receiveQueue.Append(buffer, n))
            return bReceived;
        bReceived = true;
        nRead += n;
    }
    *pbMore = true;
    return bReceived;
}

bool ZASocket::Flush()
{
    m_dwLastSendTick = GetTickCount();
    char buffer[PIECE];
    for (;;)
    {
        int nPiece = m_sendQueue.GetSize();
        if (nPiece == 0)
            return true;
        if (nPiece > PIECE)
            nPiece = PIECE;
        // The bytes are copied without being removed, and Skip drops only what send took, so
        // anything unsent stays at the front. For example, 10000 queued bytes go out as 4096, 4096
        // and 1808.
        m_sendQueue.Read(buffer, nPiece, false);
        int nSent = send(m_hSocket, buffer, nPiece, 0);
        if (nSent == SOCKET_ERROR)
        {
            int nError = WSAGetLastError();
            if (nError == WSAEWOULDBLOCK || nError == WSAECONNRESET)
            {
                // m_bSendBlocked stays set until FD_WRITE reaches OnSend, which flushes the rest.
                m_bSendBlocked = true;
                return true;
            }
            if (nError == WSAENOTSOCK || nError == WSAECONNABORTED)
            {
                DebugTrace(L"WSAECONNABORTED err:0x%x-연결끊음", nError, (UINT_PTR)this);
                Notify(ZASOCKET_CLOSE, nError);
                return false;
            }
            DebugTrace(L"오류 발생:%d,0x%x,buf %d", nError, (UINT_PTR)this, nPiece);
            return false;
        }
        m_sendQueue.Skip(nSent);
        if (nSent < nPiece)
        {
            // Winsock re-arms FD_WRITE only after a send that would block, so stopping here
            // would leave the rest queued until the next Send; keep going until it blocks.
            DebugTrace(L"희안한 현상 발견!");
        }
    }
}

void ZASocket::OnAccept(int nError)
{
    // The owner calls accept itself; the handler only passes the event on.
    Notify(ZASOCKET_ACCEPT, nError);
}

void ZASocket::OnClose(int nError)
{
    // A data event reads only so much: what the peer sent before its close may still wait in the
    // socket, and the owner hears of all of it before the close (the server's last line is in
    // it), a budget at a time, the close event coming again after each.
    if (m_hSocket != INVALID_SOCKET && !ReadBudget(FD_CLOSE, nError))
        return;
    // Reached only once the socket holds nothing more to read.
    m_bUsable = false;
    m_bSendBlocked = true;
    if (nError == 0)
        DebugTrace(L"OnClose - nErrorCode:%d", WSAGetLastError());
    Notify(ZASOCKET_CLOSE, nError);
}

void ZASocket::OnConnect(int nError)
{
    if (nError == 0)
    {
        // A failed connect is still reported, with its error, but leaves the socket unusable.
        m_bUsable = true;
        m_nConnected = CONNECTED;
    }
    Notify(ZASOCKET_CONNECT, nError);
}

void ZASocket::OnOutOfBandData(int nError)
{
    if (nError == 0)
        DebugTrace(L"OnOutOfBandData - nErrorCode:%d", WSAGetLastError());
    Notify(ZASOCKET_OOB, nError);
}

void ZASocket::CloseFlooded()
{
    DebugTrace(L"OnReceive - receive queue full:%d", m_receiveQueue.GetSize());
    // The handle is released at once, so any events already queued for it are dropped.
    ReleaseHandle();
    m_bUsable = false;
    m_bSendBlocked = true;
    m_nConnected = 0;
    m_nLastError = WSAENOBUFS;
    Notify(ZASOCKET_CLOSE, WSAENOBUFS);
}

bool ZASocket::ReadBudget(long nEvent, int nError)
{
    bool bMore = false;
    bool bReceived = ReadSocket(&bMore);
    // What the owner left unread stays readable after the close.
    if (m_receiveQueue.GetSize() > m_nReceiveLimit)
    {
        CloseFlooded();
        return false;
    }
    // Posted before the owner hears of the data: the owner may close or delete the socket.
    if (bMore)
        PostMessageW(Manager().m_hWnd, WM_ZASOCKETWND_NOTIFY, (WPARAM)m_hSocket,
                     WSAMAKESELECTREPLY(nEvent, nError));
    if (bReceived)
        Notify(ZASOCKET_RECEIVE, 0);
    return !bMore;
}

void ZASocket::OnReceive(int nError)
{
    // An error on a data event is only traced; nothing is read.
    if (nError)
    {
        DebugTrace(L"OnReceive - nErrorCode:%d", nError);
        return;
    }
    ReadBudget(FD_READ, 0);
}

void ZASocket::OnSend(int nError)
{
    if (nError)
        DebugTrace(L"OnSend - nErrorCode:%d", nError);
    // Cleared because FD_WRITE means the socket takes bytes again; the queue is flushed until it
    // would block, and the owner hears when it runs empty.
    m_bSendBlocked = false;
    Flush();
    if (m_sendQueue.GetSize() == 0)
        Notify(ZASOCKET_SEND_EMPTY, 0);
}
