#include "PmsServer.h"

#include <string.h>

#include "DebugTrace.h"

// ---------------------------------------------------------------------------------------------
// One client

CPmsPeerBase::CPmsPeerBase()
    : m_socket(nullptr),
      m_server(nullptr),
      m_bufferObject(nullptr),
      m_phase(PhaseRequestLine),
      m_status("500 Internal Server Error"),
      m_done(false)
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

void CPmsPeerBase::Attach(CPmsServer* server, CTcpSocket* socket, IUnknown* bufferObject)
{
    m_server = server;
    m_socket = socket;
    m_bufferObject = bufferObject;
    if (!m_socket->GetPeerAddress(m_address))
        m_address.Empty();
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
}

bool CPmsPeerBase::Queue(const void* data, int length)
{
    if (!m_socket)
        return false;
    if (m_socket->Write(data, length) != length) {
        m_socket->Close();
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

void CPmsPeerBase::Answer()
{
    CStringA text;
    text.Format("HTTP/1.1 %s\r\nContent-Type:text/html\r\n\r\n", m_status.GetString());
    QueueText(text);
    if (m_socket) {
        m_socket->Poll();
        m_socket->Close();
    }
    ReleaseSocket();
    OnFinished();
}

CPmsPeerBase::LineResult CPmsPeerBase::TakeLine(CStringA& line)
{
    int length = m_socket->GetReceivedSize();
    if (length <= 0)
        return LineNone;
    if (length > LINE_BUFFER)
        length = LINE_BUFFER;
    char buffer[LINE_BUFFER];
    if (!m_socket->Read(buffer, &length, false))
        return LineNone;
    const char* end = static_cast<const char*>(memchr(buffer, '\n', length));
    if (!end)
        // A line that does not fit the line buffer never ends for us: waiting would let the
        // client grow the receive ring without bound.
        return length >= LINE_BUFFER ? LineTooLong : LineNone;
    int size = static_cast<int>(end - buffer);
    m_socket->Consume(size + 1);
    if (size > 0 && buffer[size - 1] == '\r')
        --size;
    line.SetString(buffer, size);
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

bool CPmsPeerBase::Step(DWORD now, bool* moved)
{
    *moved = false;
    if (!m_socket)
        return false;
    if (!m_socket->Poll(moved)) {
        m_server->Log(L"%-15s - disconnected", m_address);
        return false;
    }
    // Signed: the socket notes its own tick during the poll, after the pass read the clock.
    if (static_cast<LONG>(now - m_socket->GetLastSendTick()) > CPmsServer::PEER_TIMEOUT_MS) {
        m_server->Log(L"%-15s - Timeout", m_address);
        return false;
    }
    CStringA line;
    while (m_phase == PhaseRequestLine || m_phase == PhaseHeaders) {
        const LineResult got = TakeLine(line);
        if (got == LineNone)
            return true;
        if (got == LineTooLong) {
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
        }
    }
    if (m_phase == PhaseStreaming) {
        if (!OnSend())
            m_phase = PhaseDraining;
    } else if (m_phase == PhaseDraining && m_socket && m_socket->GetSendPending() == 0) {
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
      m_port(0),
      m_running(0),
      m_succeeded(0),
      m_failed(0),
      m_nextLog(0),
      m_window(nullptr),
      m_font(nullptr)
{
}

CPmsServer::~CPmsServer()
{
    if (m_window)
        ::SendMessageW(m_window, WM_CLOSE, 0, 0);
    while (!m_peers.IsEmpty())
        delete m_peers.RemoveHead();
    m_removals.RemoveAll();
    delete m_listener;
    if (m_font)
        ::DeleteObject(m_font);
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
    DebugTrace(L"====================================================================");
    DebugTrace(L"Starting server with ip:%s port:%d ", m_localAddress, m_port);
    DebugTrace(L"====================================================================");
    m_running = 1;
    return true;
}

bool CPmsServer::Pass()
{
    bool moved = false;
    if (m_listener && m_listener->GetState() == CTcpSocket::STATE_LISTENING) {
        if (CTcpSocket* socket = m_listener->Accept()) {
            moved = true;
            CPmsPeerBase* peer = m_factory ? m_factory() : nullptr;
            if (peer) {
                peer->Attach(this, socket, m_bufferObject);
                m_peers.AddTail(peer);
            } else {
                delete socket;
            }
        }
    }
    const DWORD now = m_ticks->GetTick();
    for (POSITION pos = m_peers.GetHeadPosition(); pos;) {
        CPmsPeerBase* peer = m_peers.GetNext(pos);
        bool peerMoved = false;
        if (!peer->Step(now, &peerMoved))
            MarkForRemoval(peer);
        moved = moved || peerMoved;
    }
    while (!m_removals.IsEmpty()) {
        CPmsPeerBase* peer = m_removals.RemoveHead();
        if (POSITION at = m_peers.Find(peer))
            m_peers.RemoveAt(at);
        delete peer;
    }
    return moved;
}

void CPmsServer::MarkForRemoval(CPmsPeerBase* peer)
{
    if (peer->IsDone())
        ++m_succeeded;
    else
        ++m_failed;
    m_removals.AddTail(peer);
}
