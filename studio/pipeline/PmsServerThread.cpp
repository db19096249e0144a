#include "PmsServerThread.h"

#include "ZOggStreamBuffer.h"

namespace {

// The longest sleep between passes: the peers' time-outs are checked at least this often.
constexpr DWORD kLongestWaitMs = 1000;
// While a client's bytes wait for room in its socket: how soon they are tried again (the socket
// event does not report room; under Wine it would wake the thread after every send).
constexpr DWORD kPendingWaitMs = 10;

}  // namespace

CPmsServerThread::CPmsServerThread(const SPmsServerParams& params)
    : m_references(1),
      m_instance(params.instance),
      m_port(params.port),
      m_factory(params.factory),
      m_bufferObject(params.bufferObject),
      m_ticks(params.ticks),
      m_listenAddress(params.listenAddress),
      m_stop(false),
      m_server(nullptr),
      m_started(nullptr),
      m_listening(false)
{
    if (m_bufferObject)
        m_bufferObject->AddRef();
    m_winsock = StartupWinsock11();
    GetLocalIPAddress(m_localAddress, false, false);
}

CPmsServerThread::~CPmsServerThread()
{
    if (m_bufferObject)
        m_bufferObject->Release();
    if (m_started)
        ::CloseHandle(m_started);
    if (m_winsock)
        WSACleanup();
}

ULONG CPmsServerThread::AddRef()
{
    return static_cast<ULONG>(::InterlockedIncrement(&m_references));
}

ULONG CPmsServerThread::Release()
{
    const LONG left = ::InterlockedDecrement(&m_references);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

void CPmsServerThread::PumpMessages()
{
    // Every window on this thread is the server's (the statistics window): nothing here to leave.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

DWORD CPmsServerThread::ThreadProc()
{
    m_server = new CPmsServer(m_factory, m_bufferObject, m_ticks, m_listenAddress);
    m_listening = m_server->Start(m_instance, m_port);
    m_port = m_server->GetPort();
    // Only now: the creator reports whether the server listens.
    ::SetEvent(m_started);

    // The thread sleeps until a request, a socket, a new page of the stream or a window message
    // wakes it: an idle server costs nothing, and a page goes out as soon as it is listed.
    ZOggStreamBuffer* buffer = m_bufferObject ? dynamic_cast<ZOggStreamBuffer*>(m_bufferObject) : nullptr;
    HANDLE pageEvent = buffer ? ::CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
    if (pageEvent)
        buffer->AddPageListener(pageEvent);
    HANDLE wake[3];
    DWORD count = 0;
    wake[count++] = GetRequestHandle();
    int socketEventIndex = -1;
    if (m_server->GetSocketEvent() != WSA_INVALID_EVENT) {
        socketEventIndex = static_cast<int>(count);
        wake[count++] = m_server->GetSocketEvent();
    }
    if (pageEvent)
        wake[count++] = pageEvent;

    for (;;) {
        DWORD code = 0;
        if (CheckRequest(&code)) {
            // The stop request is answered at the very end, once everything is cleaned up.
            if (code == REQUEST_STOP)
                m_stop = true;
            else
                Reply(0);
            if (m_stop)
                break;
            continue;
        }
        const DWORD woke = ::MsgWaitForMultipleObjects(count, wake, FALSE,
                                                       m_server->HasPending() ? kPendingWaitMs : kLongestWaitMs,
                                                       QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 + count)
            PumpMessages();
        else if (woke == WAIT_OBJECT_0)
            continue;
        // The sockets are asked only when one of them reported something (or now and then, in
        // case a report was missed); a new page or a retry needs no poll of hundreds of sockets.
        const bool socketsSpoke = (socketEventIndex >= 0 && woke == WAIT_OBJECT_0 + socketEventIndex) ||
                                  woke == WAIT_TIMEOUT || socketEventIndex < 0;
        m_server->Pass(0, socketsSpoke);
    }

    // The tail of the broadcast reaches the viewers before their connections close.
    m_server->Finish();
    if (pageEvent) {
        buffer->RemovePageListener(pageEvent);
        ::CloseHandle(pageEvent);
    }
    delete m_server;
    m_server = nullptr;
    // Our handle and our reference go before the reply: the creator holds its own reference until
    // the reply has come, and a later start makes a new thread.
    Close();
    Release();
    Reply(0);
    return 0;
}

HRESULT CreatePmsServer(const SPmsServerParams& params, CPmsServerThread** thread)
{
    if (!thread)
        return E_POINTER;
    *thread = nullptr;
    auto* created = new CPmsServerThread(params);
    // Unnamed: a named event would be shared with every other server starting in the session.
    created->m_started = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!created->m_started) {
        created->Release();
        return E_FAIL;
    }
    created->AddRef();  // the thread's own
    if (!created->Create()) {
        // No thread to wait for.
        created->Release();
        created->Release();
        return E_FAIL;
    }
    // The thread also ends the wait when it dies before it could say.
    HANDLE waits[2] = {created->m_started, created->m_hThread};
    ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (!created->m_listening) {
        created->CallWorker(CPmsServerThread::REQUEST_STOP, 0, 0);
        created->Close();
        created->Release();
        return E_FAIL;
    }
    *thread = created;
    return S_OK;
}
