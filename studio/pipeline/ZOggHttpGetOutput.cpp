#include "ZOggHttpGetOutput.h"

#include <new>

ZOggHttpGetOutput::ZOggHttpGetOutput() : m_buffer(nullptr), m_position(nullptr), m_nextSequence(0)
{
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
    CStringA fields;
    fields.Format("Server: ZevEncoder(OGG)\r\nConnection: close\r\nContent-Type: application/ogg\r\n"
                  "Set-Cookie: HeaderLen=%d\r\n",
                  static_cast<int>(length));
    // A failed queue closes the socket, and the next pass drops the client.
    (void)(QueueText("HTTP/1.1 200 OK\r\n") && QueueText(fields) && QueueText("\r\n") && Queue(header, length));
    m_buffer->Unlock();
    return 1;
}

int ZOggHttpGetOutput::OnSend()
{
    m_buffer->Lock();
    // Pages wait until the client has taken everything before: a slow client falls behind instead
    // of growing its queue.
    if (m_socket->GetSendPending() != 0) {
        m_buffer->Unlock();
        return 1;
    }
    // Taken again while there is none: a client that came before two pages existed is served
    // once they do.
    if (!m_position) {
        m_buffer->GetMiddlePage(&m_position);
        m_buffer->GetFirstSequence(&m_nextSequence);
    }
    LONGLONG last = -1;
    m_buffer->GetLastSequence(&last);
    while (m_position && m_nextSequence < last) {
        ZOggPage* page = nullptr;
        m_buffer->GetPage(&page, &m_position, m_nextSequence);
        if (page) {
            m_nextSequence = page->sequence + 1;
            if (!Queue(page->header, page->headerLength) || !Queue(page->body, page->bodyLength))
                break;  // the socket is closed: the next pass drops the client
        }
        m_buffer->GetLastSequence(&last);
    }
    m_buffer->Unlock();
    return 1;
}

CPmsPeerBase* CreateHttpGetPeer()
{
    return new (std::nothrow) ZOggHttpGetOutput;
}
