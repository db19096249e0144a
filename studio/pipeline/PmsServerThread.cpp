#include "PmsServerThread.h"
#include "DsThreadName.h"

#include "ZOggStreamBuffer.h"

namespace {

// The longest sleep between passes: the peers' time-outs are checked, and every socket asked, at
// least this often.
constexpr DWORD kLongestWaitMs = 1000;
// While a client's bytes wait for room in its socket: how soon they are tried again (the socket
// event does not report room; under Wine it would wake the thread after every send).
constexpr DWORD kPendingWaitMs = 10;
// How often new pages go out to the clients that follow the stream. Under Wine every send costs
// the same few round trips to its server however many bytes it carries: a few clients get each
// page as it comes, a large audience gets what came in the meantime in one call each, at about
// kSendsPerSecond calls in all. At most every kLongestDeliveryMs and four times a window: a
// viewer plays half a window behind the newest page and does not see pages coming in bunches.
constexpr DWORD kSendsPerSecond = 100;
constexpr DWORD kLongestDeliveryMs = 2000;

DWORD DeliveryInterval(const ZOggStreamBuffer* buffer, int clients)
{
    const LONGLONG window = buffer ? buffer->GetWindow() / 10000 : 0;
    DWORD longest = kLongestDeliveryMs;
    if (window > 0 && window / 4 < longest)
        longest = static_cast<DWORD>(window / 4);
    const DWORD interval = static_cast<DWORD>(clients) * 1000 / kSendsPerSecond;
    return interval < longest ? interval : longest;
}

DWORD Remaining(DWORD since, DWORD now, DWORD interval)
{
    const DWORD elapsed = now - since;
    return elapsed >= interval ? 0 : interval - elapsed;
}

}  // namespace

CPmsServerThread::CPmsServerThread(const SPmsServerParams& params)
    : m_references(1),
      m_instance(params.instance),
      m_port(params.port),
      m_factory(params.factory),
      m_bufferObject(params.bufferObject),
      m_ticks(params.ticks),
      m_listenAddress(params.listenAddress),
      m_peerLimit(params.peerLimit),
      m_frameCounts(params.frameCounts),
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
    NameThisThread(L"http get server");
    m_server = new CPmsServer(m_factory, m_bufferObject, m_ticks, m_listenAddress);
    m_server->SetPeerLimit(m_peerLimit);
    m_server->SetFrameCounts(m_frameCounts);
    m_listening = m_server->Start(m_instance, m_port);
    m_port = m_server->GetPort();
    // Only now: the creator reports whether the server listens.
    ::SetEvent(m_started);

    // The thread sleeps until a request, a socket, a new page of the stream or a window message
    // wakes it: an idle server costs nothing, and pages go out in bunches at the delivery interval.
    ZOggStreamBuffer* buffer = m_bufferObject ? dynamic_cast<ZOggStreamBuffer*>(m_bufferObject) : nullptr;
    HANDLE pageEvent = buffer ? ::CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
    if (pageEvent)
        buffer->AddPageListener(pageEvent);
    // The request comes first in the wait, then the sockets, then (while delivery is due and
    // someone streams) the pages.
    HANDLE wake[3];
    DWORD fixed = 0;
    wake[fixed++] = GetRequestHandle();
    const HANDLE socketEvent = m_server->GetSocketEvent();
    if (socketEvent != WSA_INVALID_EVENT)
        wake[fixed++] = socketEvent;

    // The thread's own clock, not the peers' time-out clock: a test that holds that one still
    // must see pages go out.
    DWORD lastPass = ::GetTickCount() - kLongestDeliveryMs;
    DWORD lastPoll = ::GetTickCount();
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
        const DWORD now = ::GetTickCount();
        // Pages wake the thread only when someone is there to take them, and not before the
        // delivery interval has passed since the last pass; until then they gather in the buffer.
        const int clients = pageEvent ? m_server->GetStreamingCount() : 0;
        const bool streaming = clients > 0;
        const DWORD interval = DeliveryInterval(buffer, clients);
        const DWORD deliveryIn = streaming ? Remaining(lastPass, now, interval) : INFINITE;
        DWORD count = fixed;
        if (streaming && deliveryIn == 0)
            wake[count++] = pageEvent;
        DWORD waitMs = Remaining(lastPoll, now, kLongestWaitMs);
        if (deliveryIn != 0 && deliveryIn < waitMs)
            waitMs = deliveryIn;  // then the pages are listened for again
        if (m_server->HasPending() && kPendingWaitMs < waitMs)
            waitMs = kPendingWaitMs;
        const DWORD woke = ::MsgWaitForMultipleObjects(count, wake, FALSE, waitMs, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 + count) {
            PumpMessages();
            continue;
        }
        if (woke == WAIT_OBJECT_0)
            continue;
        const DWORD at = ::GetTickCount();
        // The sockets are asked only when one of them reported something (or now and then, in
        // case a report was missed, and for the time-outs); pages and retries need no poll of
        // hundreds of sockets.
        const bool socketsSpoke = (fixed > 1 && woke == WAIT_OBJECT_0 + 1) || socketEvent == WSA_INVALID_EVENT;
        const bool pollDue = Remaining(lastPoll, at, kLongestWaitMs) == 0;
        const bool pagesCame = count > fixed && woke == WAIT_OBJECT_0 + fixed;
        if (woke == WAIT_TIMEOUT && !pollDue && !m_server->HasPending())
            continue;  // delivery is due again: the next wait listens for pages
        // A pass that only retries waiting bytes leaves new pages for the next delivery.
        const bool deliver = socketsSpoke || pagesCame || Remaining(lastPass, at, interval) == 0;
        const CPmsServer::PollScope scope = pollDue        ? CPmsServer::PollEverything
                                            : socketsSpoke ? CPmsServer::PollArrivals
                                                           : CPmsServer::PollNothing;
        m_server->Pass(0, scope, deliver);
        if (socketsSpoke || pollDue)
            lastPoll = at;
        if (deliver)
            lastPass = at;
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
