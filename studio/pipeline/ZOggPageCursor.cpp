#include "ZOggPageCursor.h"

#include <uuids.h>

namespace {

constexpr BYTE kContinued = 0x01;  // page header type: the page goes on with a packet begun before
constexpr BYTE kOgmKeyFrame = 0x08;

LONG PageSerial(const ZOggPage& page)
{
    const BYTE* h = page.header;
    return static_cast<LONG>(h[14] | (h[15] << 8) | (h[16] << 16) | (static_cast<DWORD>(h[17]) << 24));
}

bool Continued(const ZOggPage& page)
{
    return page.headerLength > 5 && (page.header[5] & kContinued);
}

}  // namespace

ZOggPage* ZOggPageCursor::TakeAt(IZOggStreamBuffer* buffer, POSITION at)
{
    POSITION position = at;
    ZOggPage* page = nullptr;
    // An expected sequence of 0 takes the page at the position as it is.
    if (FAILED(buffer->GetPage(&page, &position, 0)) || !page)
        return nullptr;
    m_at = at;
    m_sequence = page->sequence;
    return page;
}

void ZOggPageCursor::ResumeAtNewest(IZOggStreamBuffer* buffer)
{
    POSITION last = nullptr;
    buffer->GetLastPage(&last);
    if (!last)
        return;
    m_resume = last;
    buffer->GetLastSequence(&m_resumeSequence);
}

ZOggPage* ZOggPageCursor::Next(IZOggStreamBuffer* buffer)
{
    LONGLONG first = -1;
    buffer->GetFirstSequence(&first);
    if (first < 0)
        return nullptr;
    if (m_resume) {
        const POSITION resume = m_resume;
        m_resume = nullptr;
        if (m_resumeSequence >= first)
            return TakeAt(buffer, resume);
        m_at = nullptr;
    }
    if (m_at) {
        if (m_sequence >= first) {
            // Pages leave only from the head, in order: the one taken last is still listed.
            POSITION next = m_at;
            ZOggPage* page = nullptr;
            buffer->GetPage(&page, &next, 0);
            page = next ? TakeAt(buffer, next) : nullptr;
            // The rest of a packet whose beginning this output never took is of no use to a player.
            while (page && m_keyJoin && m_hasVideo && !Fresh(*page)) {
                next = m_at;
                buffer->GetPage(&page, &next, 0);
                page = next ? TakeAt(buffer, next) : nullptr;
            }
            return page;
        }
        // Trimmed away under a slow output (or dropped by a reset): go on as a new one would.
        ++m_restarts;
        m_at = nullptr;
    }
    return TakeStart(buffer);
}

ZOggPage* ZOggPageCursor::TakeStart(IZOggStreamBuffer* buffer)
{
    POSITION start = nullptr;
    if (m_start == FromMiddle && !m_firstOnce)
        buffer->GetMiddlePage(&start);
    else
        buffer->GetFirstPage(&start);
    // An output there before the first page takes the stream from its beginning, which is whole.
    if (start && m_keyJoin && !m_firstOnce && (m_hasVideo || FindVideoSerial(buffer))) {
        start = FindKeyFrame(buffer, start);
        m_joined = 0;
    }
    ZOggPage* page = start ? TakeAt(buffer, start) : nullptr;
    if (page) {
        m_firstOnce = false;
        if (m_keyJoin && m_hasVideo)
            Fresh(*page);
    }
    return page;
}

bool ZOggPageCursor::FindVideoSerial(IZOggStreamBuffer* buffer)
{
    IZOggStreamInfo* info = nullptr;
    if (FAILED(buffer->QueryInterface(IID_IZOggStreamInfo, reinterpret_cast<void**>(&info))) || !info)
        return false;
    LONG count = 0;
    info->GetStreamCount(&count);
    for (LONG i = 0; i < count && !m_hasVideo; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        if (SUCCEEDED(info->GetStreamMediaType(i, &type)) && type && IsEqualGUID(type->majortype, MEDIATYPE_Video))
            m_hasVideo = SUCCEEDED(info->GetStreamSerial(i, &m_videoSerial));
    }
    info->Release();
    return m_hasVideo;
}

POSITION ZOggPageCursor::FindKeyFrame(IZOggStreamBuffer* buffer, POSITION start)
{
    POSITION at = nullptr;
    buffer->GetFirstPage(&at);
    POSITION before = nullptr;
    bool passedStart = false;
    while (at) {
        const POSITION here = at;
        ZOggPage* page = nullptr;
        if (FAILED(buffer->GetPage(&page, &at, 0)) || !page)
            break;
        // A key frame's packet begins the page: not a page that goes on with an earlier packet.
        const bool key = PageSerial(*page) == m_videoSerial && !Continued(*page) && page->bodyLength > 0 &&
                         (page->body[0] & (kOgmKeyFrame | 1)) == kOgmKeyFrame;
        if (key && passedStart)
            return here;
        if (key)
            before = here;
        if (here == start) {
            if (before)
                return before;
            passedStart = true;
        }
    }
    return nullptr;
}

bool ZOggPageCursor::Fresh(const ZOggPage& page)
{
    const LONG serial = PageSerial(page);
    for (int i = 0; i < m_joined; ++i)
        if (m_joinedSerials[i] == serial)
            return true;
    if (Continued(page))
        return false;
    if (m_joined < kMaxJoined)
        m_joinedSerials[m_joined++] = serial;
    return true;
}
