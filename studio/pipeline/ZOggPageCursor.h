// An output's place in the stream buffer's page list: the page it took last, so that it goes on
// with the page after that one however the sequence numbers run (header pages and the pages of a
// packet still going on leave gaps), and never goes back over pages it has already taken.
#pragma once

#include <windows.h>

#include "ZOggStream.h"

class ZOggPageCursor {
public:
    enum Start { FromFirst, FromMiddle };

    // Where the first page is taken, and where an output whose next page was trimmed away goes on.
    explicit ZOggPageCursor(Start start = FromFirst) : m_start(start) {}

    // Forgets the place: the next page is taken from the start again.
    void Reset()
    {
        m_at = nullptr;
        m_sequence = -1;
        m_restarts = 0;
        m_resume = nullptr;
        m_firstOnce = false;
        m_joined = 0;
    }
    // Every start (the first page, unless the output was there before any, and the page after a
    // trim) is a page on which a video key frame begins, the one nearest before the start page, else the first after it; until one is listed
    // nothing is taken. After it, the pages that go on with a packet begun before it are passed
    // over, stream by stream. A player that joins there decodes whole pictures from its first.
    void JoinAtKeyFrame() { m_keyJoin = true; }
    // The first page taken is the first one listed, whatever the start mode: for an output there
    // before any page, which would otherwise miss what was listed at once (every page of a large
    // first key frame is listed when the packet ends). Restarts still follow the start mode.
    void StartAtFirstPage() { m_firstOnce = true; }
    // Under the buffer's lock: the next page taken is the newest one listed now (none listed: the
    // place stays).
    void ResumeAtNewest(IZOggStreamBuffer* buffer);

    // Under the buffer's lock: the page after the one taken last (owned by the buffer), or null when
    // the buffer lists none yet.
    ZOggPage* Next(IZOggStreamBuffer* buffer);

    bool Started() const { return m_at != nullptr; }
    LONGLONG Sequence() const { return m_sequence; }  // of the page taken last, -1 before any
    // How often the next page had been trimmed away and the output went on from the start page.
    int Restarts() const { return m_restarts; }

private:
    ZOggPage* TakeAt(IZOggStreamBuffer* buffer, POSITION at);
    ZOggPage* TakeStart(IZOggStreamBuffer* buffer);
    // The key frame page to start at; null when none is listed.
    POSITION FindKeyFrame(IZOggStreamBuffer* buffer, POSITION start);
    bool FindVideoSerial(IZOggStreamBuffer* buffer);
    // After a key frame join: whether the page begins with a packet of its own, noting its stream.
    bool Fresh(const ZOggPage& page);

    static constexpr int kMaxJoined = 16;

    Start m_start;
    POSITION m_at = nullptr;  // the node of the page taken last
    LONGLONG m_sequence = -1;
    int m_restarts = 0;
    POSITION m_resume = nullptr;  // taken next when still listed
    bool m_firstOnce = false;
    LONGLONG m_resumeSequence = -1;
    bool m_keyJoin = false;
    bool m_hasVideo = false;
    LONG m_videoSerial = 0;
    LONG m_joinedSerials[kMaxJoined] = {};
    int m_joined = 0;  // streams since the join whose packets begin whole
};
