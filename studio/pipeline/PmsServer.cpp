#include "PmsServer.h"

#include <string.h>
#include <time.h>

#include <new>

#include "DebugTrace.h"

// ---------------------------------------------------------------------------------------------
// One client

CPmsPeerBase::CPmsPeerBase()
    : m_socket(nullptr),
      m_server(nullptr),
      m_bufferObject(nullptr),
      m_phase(PhaseRequestLine),
      m_status("500 Internal Server Error"),
      m_done(false),
      m_inLength(0),
      m_headerBytes(0),
      m_outSent(0),
      m_lastAccepted(0),
      m_at(nullptr)
{
}

CPmsPeerBase::~CPmsPeerBase()
{
    ReleaseSocket();
}

int CPmsPeerBase::OnRequestDone()
{
    return 0;
}

int CPmsPeerBase::OnSend()
{
    return 0;
}

void CPmsPeerBase::OnFinished()
{
}

void CPmsPeerBase::Attach(CPmsServer* server, CTcpSocket* socket, IUnknown* bufferObject, DWORD now)
{
    m_server = server;
    m_socket = socket;
    m_bufferObject = bufferObject;
    m_lastAccepted = now;
    if (!m_socket->GetPeerAddress(m_address))
        m_address.Empty();
    int queue = SEND_QUEUE_BYTES;
    ::setsockopt(m_socket->GetHandle(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&queue), sizeof(queue));
}

SOCKET CPmsPeerBase::GetHandle() const
{
    return m_socket ? m_socket->GetHandle() : INVALID_SOCKET;
}

void CPmsPeerBase::SetStatus(int code)
{
    switch (code) {
    case 400: m_status = "400 Bad Request"; break;
    case 403: m_status = "403 Forbidden"; break;
    case 404: m_status = "404 Not Found"; break;
    case 416: m_status = "416 Requested Range Not Satisfiable"; break;
    case 500: m_status = "500 Internal Server Error"; break;
    case 501: m_status = "501 Not Implemented"; break;
    default: m_status.Format("%d", code); break;
    }
}

void CPmsPeerBase::ReleaseSocket()
{
    delete m_socket;  // closes it
    m_socket = nullptr;
    std::vector<char>().swap(m_out);
    m_outSent = 0;
}

bool CPmsPeerBase::Queue(const void* data, int length)
{
    if (!m_socket || length < 0)
        return false;
    const char* bytes = static_cast<const char*>(data);
    if (m_outSent > 0 && m_outSent == static_cast<int>(m_out.size())) {
        m_out.clear();
        m_outSent = 0;
    }
    try {
        m_out.insert(m_out.end(), bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        // Memory for one client's bytes is not there: that client goes, the others stay.
        ReleaseSocket();
        return false;
    }
    if (m_server)
        m_server->CountSent(static_cast<DWORD>(length));
    return true;
}

bool CPmsPeerBase::QueueText(const char* text)
{
    return Queue(text, static_cast<int>(strlen(text)));
}

bool CPmsPeerBase::Flush(DWORD now, bool* moved)
{
    while (m_socket && GetSendPending() > 0) {
        const int sent = ::send(m_socket->GetHandle(), m_out.data() + m_outSent, GetSendPending(), 0);
        if (sent == SOCKET_ERROR)
            return ::WSAGetLastError() == WSAEWOULDBLOCK;
        if (sent <= 0)
            break;
        m_outSent += sent;
        m_lastAccepted = now;
        *moved = true;
    }
    if (m_outSent > 0 && GetSendPending() == 0) {
        m_out.clear();
        m_outSent = 0;
    }
    return true;
}

bool CPmsPeerBase::Receive(bool* moved)
{
    const SOCKET handle = m_socket->GetHandle();
    if (m_phase == PhaseRequestLine || m_phase == PhaseHeaders) {
        if (m_inLength == LINE_BUFFER)
            return true;  // a full buffer is answered by TakeLine
        const int got = ::recv(handle, m_in + m_inLength, LINE_BUFFER - m_inLength, 0);
        if (got == 0 || (got == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK))
            return false;
        if (got > 0) {
            m_inLength += got;
            *moved = true;
        }
        return true;
    }
    // Nothing a client says after its request changes the stream: read and let go, a bounded
    // amount a pass, so that a client that keeps talking grows nothing here.
    char discard[8192];
    for (int total = 0; total < DISCARD_PER_PASS; total += static_cast<int>(sizeof discard)) {
        const int got = ::recv(handle, discard, sizeof discard, 0);
        if (got == 0 || (got == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK))
            return false;
        if (got < static_cast<int>(sizeof discard))
            break;
    }
    return true;
}

void CPmsPeerBase::Answer()
{
    CStringA text;
    text.Format("HTTP/1.1 %s\r\nContent-Type:text/html\r\n\r\n", m_status.GetString());
    QueueText(text);
    bool moved = false;
    Flush(m_lastAccepted, &moved);
    if (m_socket)
        m_socket->Close();
    ReleaseSocket();
    OnFinished();
}

CPmsPeerBase::LineResult CPmsPeerBase::TakeLine(CStringA& line)
{
    const char* end = static_cast<const char*>(memchr(m_in, '\n', m_inLength));
    if (!end)
        // A line that does not fit the line buffer never ends for us.
        return m_inLength >= LINE_BUFFER ? LineTooLong : LineNone;
    int size = static_cast<int>(end - m_in);
    const int taken = size + 1;
    if (size > 0 && m_in[size - 1] == '\r')
        --size;
    line.SetString(m_in, size);
    memmove(m_in, m_in + taken, m_inLength - taken);
    m_inLength -= taken;
    return LineTaken;
}

void CPmsPeerBase::ParseRequestLine(const CStringA& line)
{
    const char* p = line.GetString();
    const char* space = strchr(p, ' ');
    m_method.SetString(p, space ? static_cast<int>(space - p) : line.GetLength());
    m_path.Empty();
    m_query.Empty();
    m_version.Empty();
    if (!space)
        return;
    p = space;
    while (*p == ' ')
        ++p;
    const char* end = p;
    while (*end && *end != '?' && *end != ' ')
        ++end;
    m_path.SetString(p, static_cast<int>(end - p));
    p = end;
    if (*p == '?') {
        ++p;
        end = p;
        while (*end && *end != ' ')
            ++end;
        m_query.SetString(p, static_cast<int>(end - p));
        p = end;
    }
    while (*p == ' ')
        ++p;
    m_version = p;
}

bool CPmsPeerBase::Step(DWORD now, bool* moved, bool readable)
{
    *moved = false;
    if (!m_socket)
        return false;
    if ((readable && !Receive(moved)) || !Flush(now, moved)) {
        m_server->Log(L"%-15s - disconnected", m_address);
        return false;
    }
    // Counted from the last byte the client took: a client that stops reading is dropped however
    // long the kernel would still have taken bytes for it. A client that has taken everything
    // is waiting for the stream, not refusing it.
    if (m_phase >= PhaseStreaming && GetSendPending() == 0)
        m_lastAccepted = now;
    if (static_cast<LONG>(now - m_lastAccepted) > CPmsServer::PEER_TIMEOUT_MS) {
        m_server->Log(L"%-15s - Timeout", m_address);
        return false;
    }
    CStringA line;
    while (m_phase == PhaseRequestLine || m_phase == PhaseHeaders) {
        const LineResult got = TakeLine(line);
        if (got == LineNone)
            return true;
        if (got != LineTooLong && m_phase == PhaseHeaders) {
            // Many short lines must not get round the bound a long one meets.
            m_headerBytes += line.GetLength() + 2;
        }
        if (got == LineTooLong || m_headerBytes > LINE_BUFFER) {
            SetStatus(400);
            Answer();
            return true;
        }
        if (m_phase == PhaseRequestLine) {
            if (strncmp(line.GetString(), "GET", 3) != 0) {
                SetStatus(501);
                Answer();
                return true;
            }
            ParseRequestLine(line);
            if (m_method.IsEmpty()) {
                SetStatus(400);
                Answer();
                return true;
            }
            m_phase = PhaseHeaders;
        } else if (line.IsEmpty()) {
            // Neither path, query nor headers change the answer: every GET gets the stream.
            if (!OnRequestDone()) {
                Answer();
                return true;
            }
            m_phase = PhaseStreaming;
            m_inLength = 0;
        }
    }
    // While the socket takes all it is given, the stream goes on in the same pass: the pages that
    // gathered since the last delivery may be more than one send's worth.
    for (int round = 0; round < STREAM_ROUNDS_PER_STEP && m_phase == PhaseStreaming; ++round) {
        if (!OnSend())
            m_phase = PhaseDraining;
        if (GetSendPending() == 0)
            break;
        if (!Flush(now, moved)) {
            m_server->Log(L"%-15s - disconnected", m_address);
            return false;
        }
        if (GetSendPending() > 0)
            break;  // the rest waits for room
    }
    if (m_phase == PhaseDraining && m_socket && GetSendPending() == 0) {
        ReleaseSocket();
        OnFinished();
        m_done = true;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The server

CPmsServer::CPmsServer(PFN_CREATE_PMS_PEER factory, IUnknown* bufferObject, ZTickSource* ticks, ULONG listenAddress)
    : m_factory(factory),
      m_bufferObject(bufferObject),
      m_ticks(ticks ? ticks : ZSystemTickSource()),
      m_listenAddress(listenAddress),
      m_listener(nullptr),
      m_peerLimit(DEFAULT_PEER_LIMIT),
      m_refused(),
      m_refusedCount(0),
      m_port(0),
      m_running(0),
      m_succeeded(0),
      m_failed(0),
      m_nextLog(0),
      m_window(nullptr),
      m_font(nullptr),
      m_socketEvent(::WSACreateEvent()),
      m_polls(nullptr),
      m_pollCapacity(0),
      m_pending(false),
      m_passSecond(static_cast<LONGLONG>(time(nullptr)))
{
}

CPmsServer::~CPmsServer()
{
    if (m_window)
        ::SendMessageW(m_window, WM_CLOSE, 0, 0);
    while (!m_peers.IsEmpty())
        delete m_peers.RemoveHead();
    for (int i = 0; i < m_refusedCount; ++i)
        delete m_refused[i].socket;
    delete m_listener;
    if (m_font)
        ::DeleteObject(m_font);
    free(m_polls);
    if (m_socketEvent != WSA_INVALID_EVENT)
        ::WSACloseEvent(m_socketEvent);
}

bool CPmsServer::Start(HINSTANCE instance, int port)
{
    m_port = port;
    CreateStatisticsWindow(instance);
    GetLocalIPAddress(m_localAddress, false, false);
    m_listener = new CTcpSocket;
    m_listener->SetListenAddress(m_listenAddress);
    if (!m_listener->Create(port) || !m_listener->Listen(LISTEN_BACKLOG)) {
        DebugTrace(L"server start failed with ip:%s port:%d ", m_localAddress, port);
        return false;
    }
    if (port == 0) {
        // The system chose one: say which.
        sockaddr_in bound = {};
        int size = sizeof(bound);
        if (getsockname(m_listener->GetHandle(), reinterpret_cast<sockaddr*>(&bound), &size) == 0)
            m_port = ntohs(bound.sin_port);
    }
    Watch(m_listener->GetHandle(), FD_ACCEPT);
    DebugTrace(L"====================================================================");
    DebugTrace(L"Starting server with ip:%s port:%d ", m_localAddress, m_port);
    DebugTrace(L"====================================================================");
    m_running = 1;
    return true;
}

void CPmsServer::Watch(SOCKET socket, long events)
{
    if (m_socketEvent != WSA_INVALID_EVENT)
        ::WSAEventSelect(socket, m_socketEvent, events);
}

void CPmsServer::AcceptAll(DWORD now)
{
    // Every connection waiting in the listen queue: a crowd arriving at once is in within a pass.
    while (CTcpSocket* socket = m_listener->Accept()) {
        if (m_peers.GetCount() >= m_peerLimit) {
            Refuse(socket, now);
            continue;
        }
        if (!Admit(socket, now))
            delete socket;
    }
}

void CPmsServer::Refuse(CTcpSocket* socket, DWORD now)
{
    // One try to say why, without waiting for the request; then the end of what we send. A
    // socket closed while the client's request lies unread in it resets the connection, and the
    // reset can overtake the answer: the request is read and dropped first, for a short while.
    static const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Type:text/html\r\n\r\n";
    const SOCKET handle = socket->GetHandle();
    ::send(handle, kBusy, static_cast<int>(sizeof kBusy - 1), 0);
    ::shutdown(handle, SD_SEND);
    if (m_refusedCount == REFUSED_MAX) {
        delete socket;  // closes it after one read of what has come
        return;
    }
    Watch(handle, FD_READ | FD_CLOSE);
    m_refused[m_refusedCount++] = {socket, now, 0};
}

void CPmsServer::DrainRefused(DWORD now)
{
    char scrap[4096];
    for (int i = 0; i < m_refusedCount;) {
        SRefused& refused = m_refused[i];
        bool done = false;  // the client closed, or the socket failed
        while (refused.drained < REFUSED_DRAIN_BYTES) {
            const int got = ::recv(refused.socket->GetHandle(), scrap, sizeof scrap, 0);
            if (got <= 0) {
                done = got == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK;
                break;
            }
            refused.drained += got;
        }
        if (done || refused.drained >= REFUSED_DRAIN_BYTES ||
            static_cast<LONG>(now - refused.since) > REFUSED_LINGER_MS) {
            delete refused.socket;
            refused = m_refused[--m_refusedCount];
            continue;
        }
        ++i;
    }
}

// False when the client cannot be served (no peer, or no memory for it): the caller closes it.
bool CPmsServer::Admit(CTcpSocket* socket, DWORD now)
{
    CPmsPeerBase* peer = nullptr;
    try {
        peer = m_factory ? m_factory() : nullptr;
        if (!peer)
            return false;
        peer->m_at = m_peers.AddTail(peer);
    } catch (const std::bad_alloc&) {
        delete peer;
        return false;
    }
    // No FD_WRITE: a client with bytes waiting is tried again soon (HasPending); Wine would
    // report room after every send and wake the thread thousands of times a second.
    Watch(socket->GetHandle(), FD_READ | FD_CLOSE);
    peer->Attach(this, socket, m_bufferObject, now);
    return true;
}

int CPmsServer::GetStreamingCount() const
{
    int count = 0;
    for (POSITION pos = m_peers.GetHeadPosition(); pos;)
        if (m_peers.GetNext(pos)->GetPhase() >= CPmsPeerBase::PhaseStreaming)
            ++count;
    return count;
}

bool CPmsServer::Pass(DWORD waitMs, PollScope scope, bool deliver)
{
    const bool poll = scope != PollNothing;
    const bool listening = m_listener && m_listener->GetState() == CTcpSocket::STATE_LISTENING;
    const int count = static_cast<int>(m_peers.GetCount()) + 1;
    if (poll && count > m_pollCapacity) {
        const int capacity = count * 2;
        auto* grown = static_cast<WSAPOLLFD*>(realloc(m_polls, capacity * sizeof(WSAPOLLFD)));
        if (grown) {
            m_polls = grown;
            m_pollCapacity = capacity;
        }
    }
    // Readiness in one call: the listener, the clients' bytes or close, and the clients whose
    // queued bytes wait for room. Under Wine its cost grows with the sockets asked, and a crowd
    // arriving wakes the thread once per request: then only the newcomers are asked.
    int used = 0;
    m_pollSlots.clear();
    bool slots = true;
    try {
        m_pollSlots.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        slots = false;  // without the poll every socket is tried
    }
    if (poll && slots && count <= m_pollCapacity) {
        m_polls[used].fd = listening ? m_listener->GetHandle() : INVALID_SOCKET;
        m_polls[used].events = POLLRDNORM;
        m_polls[used++].revents = 0;
        for (POSITION pos = m_peers.GetHeadPosition(); pos;) {
            const CPmsPeerBase* peer = m_peers.GetNext(pos);
            const bool pending = peer->GetSendPending() > 0;
            if (scope == PollArrivals && peer->GetPhase() >= CPmsPeerBase::PhaseStreaming && !pending) {
                m_pollSlots.push_back(-1);
                continue;
            }
            m_pollSlots.push_back(used);
            m_polls[used].fd = peer->GetHandle();
            m_polls[used].events = static_cast<SHORT>(POLLRDNORM | (pending ? POLLWRNORM : 0));
            m_polls[used++].revents = 0;
        }
        if (m_socketEvent != WSA_INVALID_EVENT)
            ::WSAResetEvent(m_socketEvent);
        if (::WSAPoll(m_polls, used, static_cast<INT>(waitMs)) == SOCKET_ERROR) {
            used = 0;  // every socket is tried below
            m_pollSlots.clear();
        }
    }
    bool moved = false;
    const DWORD now = m_ticks->GetTick();
    m_passSecond = static_cast<LONGLONG>(time(nullptr));
    if (poll && listening && (used == 0 || m_polls[0].revents != 0)) {
        const INT_PTR before = m_peers.GetCount();
        AcceptAll(now);
        moved = m_peers.GetCount() != before;
    }
    if (m_refusedCount)
        DrainRefused(now);
    size_t index = 0;
    m_pending = false;
    for (POSITION pos = m_peers.GetHeadPosition(); pos; ++index) {
        // The list moves on before the step, so that the peer can leave it at once.
        CPmsPeerBase* peer = m_peers.GetNext(pos);
        // Without a poll that answered every socket is tried. Peers accepted in this pass are read
        // once their request reports itself: a read before it came is a wasted round trip each.
        bool readable = poll && used == 0;
        if (used > 0 && index < m_pollSlots.size()) {
            const int slot = m_pollSlots[index];
            readable = slot >= 0 && (m_polls[slot].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
        }
        if (!deliver && !readable && peer->GetPhase() >= CPmsPeerBase::PhaseStreaming && peer->GetSendPending() == 0)
            continue;
        bool peerMoved = false;
        bool keep;
        try {
            keep = peer->Step(now, &peerMoved, readable);
        } catch (const std::bad_alloc&) {
            keep = false;  // what a client needs is not there: that client goes, the others stay
        }
        if (!keep)
            Remove(peer);
        else
            m_pending = m_pending || peer->GetSendPending() > 0;
        moved = moved || peerMoved;
    }
    return moved;
}

void CPmsServer::Finish()
{
    // Passes while bytes move or wait: each takes the next pages for the clients that have taken
    // everything before, the newest pages too.
    const DWORD start = m_ticks->GetTick();
    bool moved = Pass(0);
    for (;;) {
        bool pending = false;
        for (POSITION pos = m_peers.GetHeadPosition(); pos;) {
            const CPmsPeerBase* peer = m_peers.GetNext(pos);
            pending = pending || (peer->GetPhase() >= CPmsPeerBase::PhaseStreaming && peer->GetSendPending() > 0);
        }
        if ((!pending && !moved) || m_ticks->GetTick() - start > FINISH_LIMIT_MS)
            break;
        moved = Pass(pending ? 10 : 0);
    }
}

void CPmsServer::Remove(CPmsPeerBase* peer)
{
    if (peer->IsDone())
        ++m_succeeded;
    else
        ++m_failed;
    m_peers.RemoveAt(peer->m_at);
    delete peer;
}
