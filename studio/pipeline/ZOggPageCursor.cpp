#include "ZOggPageCursor.h"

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
            return next ? TakeAt(buffer, next) : nullptr;
        }
        // Trimmed away under a slow output (or dropped by a reset): go on as a new one would.
        ++m_restarts;
        m_at = nullptr;
    }
    POSITION start = nullptr;
    if (m_start == FromMiddle && !m_firstOnce)
        buffer->GetMiddlePage(&start);
    else
        buffer->GetFirstPage(&start);
    ZOggPage* page = start ? TakeAt(buffer, start) : nullptr;
    if (page)
        m_firstOnce = false;
    return page;
}
