#include "ZOggHttpPostOutput.h"
#include "DsThreadName.h"

#include "net/HttpClient.h"
#include "PipelineMessages.h"
#include "ZOggStreamBuffer.h"

namespace {

constexpr DWORD kHeaderSendLimitMs = 100000;
// Pages are queued only while the socket holds less than this: a relay that reads slowly or not at
// all holds the push back instead of growing the send ring without end.
constexpr int kQueueLowWater = 64 * 1024;
// At the end, how long queued pages get to leave before "END " follows them.
constexpr DWORD kEndDrainMs = 2000;
// The kernel's send queue: small, so that a relay that stops taking bytes shows within seconds.
constexpr int kSocketSendQueue = 64 * 1024;
// How long the thread sleeps while nothing waits to be sent (a new page or a request wakes it).
constexpr DWORD kIdleWaitMs = 100;
// While bytes wait for the relay, how soon the socket is tried again.
constexpr DWORD kBusyWaitMs = 10;
// What the relay says back is read this many socket chunks a pump at most.
constexpr int kDiscardChunks = 8;
const char kEndMarker[] = "END ";

CStringA ToCodePage(const CString& text, UINT codePage, const char* defaultChar)
{
    CStringA out;
    const int bytes = ::WideCharToMultiByte(codePage, 0, text.GetString(), -1, nullptr, 0, defaultChar, nullptr);
    if (bytes <= 1)
        return out;
    char* buffer = out.GetBufferSetLength(bytes);
    const int written = ::WideCharToMultiByte(codePage, 0, text.GetString(), -1, buffer, bytes, defaultChar, nullptr);
    out.ReleaseBufferSetLength(written > 0 ? written - 1 : 0);
    return out;
}

// An event the stream buffer sets for each new page and for the header's completion, for as long
// as this lives. None when the buffer is not ours: the waits then fall back to kBusyWaitMs.
class CPageSignal {
public:
    explicit CPageSignal(IZOggStreamBuffer* buffer) : m_buffer(dynamic_cast<ZOggStreamBuffer*>(buffer))
    {
        if (m_buffer && (m_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr)) != nullptr)
            m_buffer->AddPageListener(m_event);
    }
    ~CPageSignal()
    {
        if (m_event) {
            m_buffer->RemovePageListener(m_event);
            ::CloseHandle(m_event);
        }
    }
    CPageSignal(const CPageSignal&) = delete;
    CPageSignal& operator=(const CPageSignal&) = delete;

    HANDLE Handle() const { return m_event; }
    // Until the buffer has something new, or at most `ms`.
    void Wait(DWORD ms) const
    {
        if (m_event)
            ::WaitForSingleObject(m_event, ms);
        else
            ::Sleep(ms);
    }

private:
    ZOggStreamBuffer* m_buffer;
    HANDLE m_event = nullptr;
};

}  // namespace

ZOggHttpPostOutput::ZOggHttpPostOutput(HWND owner)
    : m_owner(owner), m_buffer(nullptr), m_cursor(ZOggPageCursor::FromFirst), m_ticks(ZSystemTickSource()),
      m_lastProgress(0)
{
}

ZOggHttpPostOutput::~ZOggHttpPostOutput()
{
    Stop();
}

HRESULT ZOggHttpPostOutput::Start(LPCWSTR url, LPCWSTR cookieSuffix, IUnknown* bufferObject)
{
    Stop();
    IZOggStreamBuffer* buffer = nullptr;
    if (!bufferObject ||
        FAILED(bufferObject->QueryInterface(IID_IZOggStreamBuffer, reinterpret_cast<void**>(&buffer))) || !buffer)
        return E_FAIL;
    m_buffer = buffer;
    m_url = url ? url : L"";
    m_cookieSuffix = cookieSuffix ? cookieSuffix : L"";
    // Every push starts from the first page the buffer holds.
    m_cursor.Reset();
    Create();
    const HRESULT hr = static_cast<HRESULT>(CallWorker(RequestBegin));
    if (FAILED(hr))
        Stop();
    return hr;
}

void ZOggHttpPostOutput::Stop()
{
    // Answered once the thread has finished; E_FAIL at once when none runs.
    CallWorker(RequestStop);
    Close();
    if (m_buffer) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
    m_url.Empty();
}

bool ZOggHttpPostOutput::WaitForHeader(BYTE** header, LONG* length)
{
    const CPageSignal pages(m_buffer);
    HANDLE wake[2] = {GetRequestHandle(), pages.Handle()};
    const DWORD count = pages.Handle() ? 2 : 1;
    while (!CheckRequest(nullptr)) {
        m_buffer->Lock();
        const HRESULT hr = m_buffer->GetHeader(header, length);
        m_buffer->Unlock();
        if (hr == S_OK && *length > 0)
            return true;
        // The header's completion or a request wakes the thread; the time-out is only a safety net.
        ::WaitForMultipleObjects(count, wake, FALSE, pages.Handle() ? kIdleWaitMs : kBusyWaitMs);
    }
    return false;
}

DWORD ZOggHttpPostOutput::ThreadProc()
{
    NameThisThread(L"http post output");
    GetRequest();
    Reply(0);

    CHttpClient client;
    WPARAM result = NotifyEnded;
    BYTE* header = nullptr;
    LONG length = 0;
    if (WaitForHeader(&header, &length)) {
        CStringA cookie;
        cookie.Format("Cookie: HeaderLen=%d%s", static_cast<int>(length),
                      ToCodePage(m_cookieSuffix, CP_THREAD_ACP, nullptr).GetString());
        client.SetUserAgent(L"ZEVCAST/1.0");
        client.SetExtraHeaders(cookie);
        // The relay's addresses are Korean where they are not ASCII.
        const CStringA url = ToCodePage(m_url, 949, "_");
        if (!client.BeginPost(url, "application/x-www-form-urlencoded", -1)) {
            result = NotifyConnectFailed;
        } else {
            int queue = kSocketSendQueue;
            ::setsockopt(client.GetSocket()->GetHandle(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&queue),
                         sizeof(queue));
            if (m_owner)
                ::PostMessageW(m_owner, WM_HTTPPOST_NOTIFY, NotifyConnected, 0);
            // A stop ends the header's send too, however long the relay takes nothing.
            client.SetCancelEvent(GetRequestHandle());
            if (client.SendAll(header, length, kHeaderSendLimitMs) < length)
                result = CheckRequest(nullptr) ? NotifyEnded : NotifySendFailed;
            else
                result = Stream(client);
            client.SetCancelEvent(nullptr);
        }
    }
    if (result == NotifyEnded && GetRequest() == RequestStop)
        DrainAndEnd(client);

    const LPARAM status = client.GetStatus();
    client.Close();
    const HWND owner = m_owner;
    // Our own handle goes first, so that the next Start makes a new thread.
    Close();
    if (owner)
        ::PostMessageW(owner, WM_HTTPPOST_NOTIFY, result, status);
    // Dropped when no request waits (the push ended by a failure).
    Reply(0);
    return 0;
}

bool ZOggHttpPostOutput::QueuePages(CHttpClient& client, int limit)
{
    CTcpSocket* socket = client.GetSocket();
    bool ok = true;
    m_buffer->Lock();
    while (ok && socket->GetSendPending() >= 0 && socket->GetSendPending() < limit) {
        ZOggPage* page = m_cursor.Next(m_buffer);
        if (!page)
            break;
        ok = client.QueueSend(page->header, page->headerLength) && client.QueueSend(page->body, page->bodyLength);
    }
    m_buffer->Unlock();
    return ok;
}

bool ZOggHttpPostOutput::Pump(CHttpClient& client)
{
    CTcpSocket* socket = client.GetSocket();
    const int before = socket->GetSendPending();
    // A relay that went away shows here: the poll closes a socket whose peer closed or reset.
    if (!client.Pump() || socket->GetState() != CTcpSocket::STATE_CONNECTED)
        return false;
    // Whatever the relay says back changes nothing: read and let go, a bounded amount a pump.
    for (int chunk = 0; chunk < kDiscardChunks && socket->GetReceivedSize() > 0; ++chunk) {
        socket->Consume(socket->GetReceivedSize());
        if (!client.Pump())
            return false;
    }
    socket->Consume(socket->GetReceivedSize());
    const int after = socket->GetSendPending();
    const DWORD now = m_ticks->GetTick();
    if (after == 0 || after < before)
        m_lastProgress = now;
    return now - m_lastProgress <= STALL_LIMIT_MS;
}

WPARAM ZOggHttpPostOutput::Stream(CHttpClient& client)
{
    CTcpSocket* socket = client.GetSocket();
    const CPageSignal pages(m_buffer);
    HANDLE pageEvent = pages.Handle();
    // The thread sleeps until a request, a new page or the socket (bytes from the relay, its close)
    // wakes it; while bytes wait for room it tries again every kBusyWaitMs (Wine would report room
    // after every send).
    HANDLE socketEvent = ::WSACreateEvent();
    if (socketEvent != WSA_INVALID_EVENT &&
        ::WSAEventSelect(socket->GetHandle(), socketEvent, FD_READ | FD_CLOSE) == SOCKET_ERROR) {
        ::WSACloseEvent(socketEvent);
        socketEvent = WSA_INVALID_EVENT;
    }
    HANDLE wake[3];
    DWORD count = 0;
    wake[count++] = GetRequestHandle();
    if (pageEvent)
        wake[count++] = pageEvent;
    if (socketEvent != WSA_INVALID_EVENT)
        wake[count++] = socketEvent;
    m_lastProgress = m_ticks->GetTick();
    WPARAM result = NotifyEnded;
    while (!CheckRequest(nullptr)) {
        if (socketEvent != WSA_INVALID_EVENT)
            ::WSAResetEvent(socketEvent);
        if (!QueuePages(client, kQueueLowWater) || !Pump(client)) {
            result = NotifySendFailed;
            break;
        }
        const bool waiting = socket->GetSendPending() > 0;
        ::WaitForMultipleObjects(count, wake, FALSE, waiting ? kBusyWaitMs : kIdleWaitMs);
    }
    if (socketEvent != WSA_INVALID_EVENT) {
        ::WSAEventSelect(socket->GetHandle(), nullptr, 0);
        ::WSACloseEvent(socketEvent);
    }
    return result;
}

void ZOggHttpPostOutput::DrainAndEnd(CHttpClient& client)
{
    // The tail of the broadcast first, newest page included; "END " must follow whole pages: Send
    // refuses while pages still wait in the send ring, and the close would cut the last one.
    if (CTcpSocket* socket = client.GetSocket()) {
        const CPageSignal pages(m_buffer);
        const DWORD start = ::GetTickCount();
        bool ok = true;
        while (ok && ::GetTickCount() - start < kEndDrainMs) {
            ok = QueuePages(client, kQueueLowWater) && client.Pump();
            socket->Consume(socket->GetReceivedSize());
            if (socket->GetSendPending() == 0) {
                m_buffer->Lock();
                LONGLONG last = -1;
                m_buffer->GetLastSequence(&last);
                m_buffer->Unlock();
                if (last <= m_cursor.Sequence())
                    break;
            }
            // A last page from the writer, or the socket's room for the bytes still queued.
            pages.Wait(kBusyWaitMs);
        }
    }
    client.Send(kEndMarker, 4);
}
