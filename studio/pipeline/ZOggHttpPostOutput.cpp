#include "ZOggHttpPostOutput.h"

#include "net/HttpClient.h"
#include "PipelineMessages.h"

namespace {

constexpr DWORD kHeaderSendLimitMs = 100000;
// Pages are queued only while the socket holds less than this: a relay that reads slowly or not at
// all holds the push back instead of growing the send ring without end.
constexpr int kQueueLowWater = 64 * 1024;
// At the end, how long queued pages get to leave before "END " follows them.
constexpr DWORD kEndDrainMs = 2000;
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

}  // namespace

ZOggHttpPostOutput::ZOggHttpPostOutput(HWND owner)
    : m_owner(owner), m_buffer(nullptr), m_position(nullptr), m_nextSequence(0)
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
    m_position = nullptr;
    m_nextSequence = 0;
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
    while (!CheckRequest(nullptr)) {
        m_buffer->Lock();
        const HRESULT hr = m_buffer->GetHeader(header, length);
        m_buffer->Unlock();
        if (hr == S_OK && *length > 0)
            return true;
        ::Sleep(1);
    }
    return false;
}

DWORD ZOggHttpPostOutput::ThreadProc()
{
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
            if (m_owner)
                ::PostMessageW(m_owner, WM_HTTPPOST_NOTIFY, NotifyConnected, 0);
            if (client.SendAll(header, length, kHeaderSendLimitMs) < length)
                result = NotifySendFailed;
            else
                result = Stream(client);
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

WPARAM ZOggHttpPostOutput::Stream(CHttpClient& client)
{
    CTcpSocket* socket = client.GetSocket();
    for (;;) {
        if (CheckRequest(nullptr))
            return NotifyEnded;
        m_buffer->Lock();
        if (!m_position) {
            m_buffer->GetFirstPage(&m_position);
            m_buffer->GetFirstSequence(&m_nextSequence);
        }
        LONGLONG last = -1;
        m_buffer->GetLastSequence(&last);
        // The newest page goes out once a newer one exists.
        while (!CheckRequest(nullptr) && m_position && m_nextSequence < last &&
               socket->GetSendPending() >= 0 && socket->GetSendPending() < kQueueLowWater) {
            ZOggPage* page = nullptr;
            m_buffer->GetPage(&page, &m_position, m_nextSequence);
            if (page) {
                m_nextSequence = page->sequence + 1;
                if (!client.QueueSend(page->header, page->headerLength) ||
                    !client.QueueSend(page->body, page->bodyLength)) {
                    m_buffer->Unlock();
                    return NotifySendFailed;
                }
            }
            m_buffer->GetLastSequence(&last);
        }
        m_buffer->Unlock();
        // A relay that went away shows here: the poll closes a socket whose peer closed or reset.
        if (!client.Pump() || socket->GetState() != CTcpSocket::STATE_CONNECTED)
            return NotifySendFailed;
        ::Sleep(1);
    }
}

void ZOggHttpPostOutput::DrainAndEnd(CHttpClient& client)
{
    // "END " must follow whole pages: Send refuses while pages still wait in the send ring, and
    // the close would cut the last one.
    if (CTcpSocket* socket = client.GetSocket()) {
        const DWORD start = ::GetTickCount();
        while (socket->GetSendPending() > 0 && ::GetTickCount() - start < kEndDrainMs) {
            if (!client.Pump())
                break;
            ::Sleep(1);
        }
    }
    client.Send(kEndMarker, 4);
}
