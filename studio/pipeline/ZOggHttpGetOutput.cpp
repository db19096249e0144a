#include "ZOggHttpGetOutput.h"

#include <stdio.h>

#include <new>

namespace {

// Pages are gathered for one send up to about this much: a new client's half window goes out in
// pieces, so that hundreds of clients joining hold no more than this each.
constexpr int kGatherBytes = 64 * 1024;

}  // namespace

ZOggHttpGetOutput::ZOggHttpGetOutput() : m_buffer(nullptr), m_cursor(ZOggPageCursor::FromMiddle)
{
    // A player that starts in the middle of a picture shows damage until the next key frame.
    m_cursor.JoinAtKeyFrame();
}

ZOggHttpGetOutput::~ZOggHttpGetOutput()
{
    if (m_buffer)
        m_buffer->Release();
}

int ZOggHttpGetOutput::OnRequestDone()
{
    if (!m_buffer && (!m_bufferObject || FAILED(m_bufferObject->QueryInterface(
                                             IID_IZOggStreamBuffer, reinterpret_cast<void**>(&m_buffer))))) {
        m_buffer = nullptr;
        SetStatus(404);
        return 0;
    }
    m_buffer->Lock();
    BYTE* header = nullptr;
    LONG length = 0;
    if (m_buffer->GetHeader(&header, &length) != S_OK) {
        SetStatus(404);
        m_buffer->Unlock();
        return 0;
    }
    // On the stack: nothing under the buffer's lock may throw.
    char fields[160];
    snprintf(fields, sizeof fields,
             "Server: ZevEncoder(OGG)\r\nConnection: close\r\nContent-Type: application/ogg\r\n"
             "Set-Cookie: HeaderLen=%d\r\n",
             static_cast<int>(length));
    // A client there before the stream's first page takes the stream from that page on.
    POSITION first = nullptr;
    if (m_buffer->GetFirstPage(&first) == S_OK && !first)
        m_cursor.StartAtFirstPage();
    // A failed queue closes the socket, and the next pass drops the client.
    (void)(QueueText("HTTP/1.1 200 OK\r\n") && QueueText(fields) && QueueText("\r\n") && Queue(header, length));
    m_buffer->Unlock();
    return 1;
}

int ZOggHttpGetOutput::OnSend()
{
    // Pages are queued only up to the gather size, whatever the client has not taken yet: a slow
    // client falls behind instead of growing its queue, and a new one gets its header and the
    // first pages in one send.
    if (GetSendPending() >= kGatherBytes)
        return 1;
    m_buffer->Lock();
    // A new client starts half a window behind the newest page, once two pages exist; from then
    // on every page follows in order, the newest one as soon as it is listed.
    while (GetSendPending() < kGatherBytes) {
        ZOggPage* page = m_cursor.Next(m_buffer);
        if (!page)
            break;
        if (!Queue(page->header, page->headerLength) || !Queue(page->body, page->bodyLength))
            break;  // the socket is gone: the next pass drops the client
    }
    m_buffer->Unlock();
    return 1;
}

CPmsPeerBase* CreateHttpGetPeer()
{
    return new (std::nothrow) ZOggHttpGetOutput;
}
