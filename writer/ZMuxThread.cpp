// The packet queue of ZBaseWriter and the mux thread that drains it. Producers (the pins'
// streaming threads) and the consumer meet through two events, set on every change that may end a
// wait (a packet in or out, a flush, a state change); the waits are bounded only as a safety net.
#include "ZBaseWriter.h"
#include "DsThreadName.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

// Back-pressure: a stream waits once it holds this many packets while every other stream has
// one too, and in any case once some stream holds more than the hard limit.
constexpr LONG kQueueSoftLimit = 50;
constexpr LONG kQueueHardLimit = 150;

// How long a wait lasts at most when no event comes; every change that matters sets one.
constexpr DWORD kSafetyWaitMs = 50;

} // namespace

ZPacketPool::ZPacketPool(size_t budget) : m_budget(budget) {}

ZPacketPool::~ZPacketPool()
{
    Release();
}

size_t ZPacketPool::FindFit(LONG length) const
{
    // The smallest kept buffer that fits and is not more than twice the need.
    size_t best = m_kept.size();
    for (size_t i = 0; i < m_kept.size(); ++i) {
        const LONG c = m_kept[i].capacity;
        if (c >= length && c / 2 <= length && (best == m_kept.size() || c < m_kept[best].capacity))
            best = i;
    }
    return best;
}

bool ZPacketPool::HasRoomFor(LONG length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Kept buffers that do not fit give way to a new one.
    return FindFit(length) < m_kept.size() || m_lentBytes + static_cast<size_t>(length) <= m_budget;
}

BYTE* ZPacketPool::Take(LONG length, LONG* capacity)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const size_t best = FindFit(length);
        if (best < m_kept.size()) {
            BYTE* data = m_kept[best].data;
            *capacity = m_kept[best].capacity;
            m_kept[best] = m_kept.back();
            m_kept.pop_back();
            m_keptBytes -= static_cast<size_t>(*capacity);
            m_lentBytes += static_cast<size_t>(*capacity);
            return data;
        }
        // None fits: what is kept gives way, as far as the new buffer needs the room.
        while (!m_kept.empty() && m_lentBytes + m_keptBytes + static_cast<size_t>(length) > m_budget) {
            m_keptBytes -= static_cast<size_t>(m_kept.back().capacity);
            delete[] m_kept.back().data;
            m_kept.pop_back();
        }
        m_allocations++;
        m_lentBytes += static_cast<size_t>(length);
    }
    BYTE* data = new (std::nothrow) BYTE[static_cast<size_t>(length)];
    *capacity = data ? length : 0;
    if (!data) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lentBytes -= static_cast<size_t>(length);
    }
    return data;
}

void ZPacketPool::Give(BYTE* data, LONG capacity)
{
    if (!data)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lentBytes -= static_cast<size_t>(capacity);
        if (m_lentBytes + m_keptBytes + static_cast<size_t>(capacity) <= m_budget) {
            try {
                m_kept.push_back({data, capacity});
                m_keptBytes += static_cast<size_t>(capacity);
                return;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    delete[] data;
}

void ZPacketPool::Release()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const Kept& kept : m_kept)
        delete[] kept.data;
    m_kept.clear();
    m_keptBytes = 0;
}

LONG ZPacketPool::Allocations()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_allocations;
}

size_t ZPacketPool::KeptBytes()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_keptBytes;
}

DWORD ZMuxThread::ThreadProc()
{
    NameThisThread(L"writer mux");
    while (GetRequest() == REQUEST_RUN) {
        m_pWriter->FlushPackets(nullptr);
        m_pWriter->m_VideoCounts.Reset();
        m_pWriter->m_SoundCounts.Reset();
        m_pWriter->TakeSessionFileName();
        // Pause returns now; the output opens while the first samples queue.
        Reply(0);
        m_pWriter->MuxSession();
    }
    // The filter counts as stopped from here on, before Stop returns.
    Close();
    Reply(0);
    return 0;
}

void ZBaseWriter::TakeSessionFileName()
{
    // Pause holds the filter lock until the reply: nobody changes the name meanwhile.
    delete[] m_pSessionFileName;
    m_pSessionFileName = nullptr;
    if (!m_pFileName)
        return;
    const size_t count = wcslen(m_pFileName) + 1;
    m_pSessionFileName = new (std::nothrow) WCHAR[count];
    if (m_pSessionFileName)
        wmemcpy(m_pSessionFileName, m_pFileName, count);
}

void ZBaseWriter::MuxSession()
{
    if (FAILED(Open()))
        NotifyEvent(EC_WRITER_ERROR, ZWRITER_ERROR_OPEN, 0);
    // Even without an output the queue drains, so that no producer stays blocked.
    while (!m_MuxThread.CheckRequest(nullptr) && HasActiveStreams()) {
        const int priority = static_cast<int>(m_ThreadPriority);
        if (GetThreadPriority(GetCurrentThread()) != priority)
            SetThreadPriority(GetCurrentThread(), priority);
        if (m_StreamState == State_Paused) {
            // Nothing is written while paused; a request (Stop) ends the wait at once.
            WaitForSingleObject(m_MuxThread.GetRequestHandle(), 10);
            continue;
        }
        bool ended = false;
        ZMuxPacket* packet = TakePacket(&ended);
        if (packet) {
            WriteOne(packet);
            // Its buffer is back in its stream's pool: a producer held for room goes on.
            m_evSpace.Set();
        } else if (!ended) {
            // A packet in, or a request (Stop), ends the wait.
            HANDLE wake[2] = {m_evData, m_MuxThread.GetRequestHandle()};
            WaitForMultipleObjects(2, wake, FALSE, kSafetyWaitMs);
        }
    }
    if (FAILED(Close()))
        NotifyEvent(EC_WRITER_ERROR, ZWRITER_ERROR_WRITE, 0);
    const bool complete = !HasActiveStreams();
    EndSession();
    if (complete)
        NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void ZBaseWriter::EndSession()
{
    // What is left in the queue is never written, and a stopped writer keeps no frames for later:
    // the buffers go back to the system.
    {
        CAutoLock lock(&m_csQueue);
        for (const ZMuxPacket* packet = m_pHead; packet; packet = packet->next)
            CountLeft(packet);
        FreeQueue();
        for (ZWriterInputPin* pin : m_ActivePins) {
            pin->m_bActiveStream = false;
            pin->m_cCounted = 0;
        }
    }
    m_evSpace.Set();
    for (ZWriterInputPin* pin : m_ActivePins)
        pin->m_pool.Release();
}

ZMuxPacket* ZBaseWriter::TakePacket(bool* pEnded)
{
    *pEnded = false;
    CAutoLock lock(&m_csQueue);
    // Only when every stream has something waiting is the head the earliest packet there will be.
    if (!MustWait(nullptr) || !m_pHead)
        return nullptr;
    ZMuxPacket* packet = m_pHead;
    m_pHead = packet->next;
    if (m_pHead)
        m_pHead->prev = nullptr;
    else
        m_pTail = nullptr;
    packet->next = nullptr;
    m_evSpace.Set();

    ZWriterInputPin* pin = packet->pin;
    if (packet->IsCounted() && pin->m_cCounted > 0)
        pin->m_cCounted--;
    if (packet->flags & ZMUX_END_OF_STREAM) {
        pin->m_bActiveStream = false;
        CountLeft(packet);
        delete packet;
        *pEnded = true;
        return nullptr;
    }
    return packet;
}

void ZBaseWriter::WriteOne(ZMuxPacket* packet)
{
    const bool timed = (packet->flags & ZMUX_TIME_VALID) != 0;
    StreamCounts& counts = CountsOf(packet->pin);
    if (timed)
        m_tPosition = packet->start;
    if (m_pLeadingStream) {
        // Until the leading (audio) stream starts, other streams have nothing to be in time with.
        if (packet->pin != m_pLeadingStream) {
            counts.beforeSound++;
            delete packet;
            return;
        }
        m_tBase = timed ? packet->start : 0;
        // The queue reads it when it sorts.
        CAutoLock lock(&m_csQueue);
        m_pLeadingStream = nullptr;
    }
    if (timed) {
        packet->start = packet->start > m_tBase ? packet->start - m_tBase : 0;
        packet->stop = packet->stop > m_tBase ? packet->stop - m_tBase : 0;
    }
    if (FAILED(WritePacket(packet)))
        NotifyEvent(EC_WRITER_ERROR, ZWRITER_ERROR_WRITE, 0);
    counts.written++;
    delete packet;
}

bool ZBaseWriter::HasActiveStreams()
{
    CAutoLock lock(&m_csQueue);
    for (ZWriterInputPin* pin : m_ActivePins) {
        if (pin->m_bActiveStream)
            return true;
    }
    return false;
}

BOOL ZBaseWriter::MustWait(ZWriterInputPin* pin)
{
    bool someEmpty = false;
    bool someOverfull = false;
    for (ZWriterInputPin* active : m_ActivePins) {
        if (!active->m_bActiveStream)
            continue;
        someEmpty = someEmpty || active->m_cCounted == 0;
        someOverfull = someOverfull || active->m_cCounted > kQueueHardLimit;
    }
    if (!pin)
        return !someEmpty;
    if (!pin->m_bActiveStream || pin->m_cCounted < kQueueSoftLimit)
        return FALSE;
    return !someEmpty || someOverfull;
}

void ZBaseWriter::QueuePacket(ZWriterInputPin* pin, const ZSampleStamp* stamp, const BYTE* data)
{
    // A sample that goes no further is counted, so that the counts balance: dropped when it could
    // not be kept, left when its stream or session was over. An end marker is no sample.
    const auto drop = [&] {
        if (stamp)
            CountsOf(pin).dropped++;
    };
    const auto leave = [&] {
        if (stamp)
            CountsOf(pin).left++;
    };
    if (stamp && !data)
        return drop(); // a sample whose buffer cannot be read
    const LONG length = stamp ? std::max<LONG>(stamp->length, 0) : 0;
    for (;;) {
        {
            CAutoLock lock(&m_csQueue);
            if (!pin->m_bActiveStream)
                return leave();
        }
        FILTER_STATE state;
        {
            CAutoLock lock(&m_csFilter);
            state = m_State;
        }
        BOOL wait;
        {
            CAutoLock lock(&m_csQueue);
            // A stream with nothing counted in the queue is never held for its buffers: the mux
            // thread may be waiting for it.
            wait = MustWait(pin) || (pin->m_cCounted > 0 && length > 0 && !pin->m_pool.HasRoomFor(length));
        }
        if ((state == State_Paused || state == State_Running) && wait && !pin->IsFlushing()) {
            m_evSpace.Wait(kSafetyWaitMs);
            continue;
        }
        break;
    }

    auto* packet = new (std::nothrow) ZMuxPacket;
    if (!packet)
        return drop();
    packet->pin = pin;
    if (stamp) {
        if (length > 0) {
            packet->pool = &pin->m_pool;
            packet->data = pin->m_pool.Take(length, &packet->capacity);
            if (!packet->data) {
                delete packet;
                return drop();
            }
            std::memcpy(packet->data, data, static_cast<size_t>(length));
            packet->length = length;
        }
        packet->flags = stamp->flags & (ZMUX_TIME_VALID | ZMUX_SYNC_POINT | ZMUX_DISCONTINUITY);
        if (packet->flags & ZMUX_TIME_VALID) {
            packet->start = stamp->start;
            packet->stop = stamp->stop;
        }
        const REFERENCE_TIME stopPosition = m_tStopPosition;
        if (stopPosition > 0 && (packet->flags & ZMUX_TIME_VALID) && packet->start > stopPosition)
            packet->flags |= ZMUX_END_OF_STREAM;
    } else {
        packet->flags = ZMUX_END_OF_STREAM;
    }

    CAutoLock lock(&m_csQueue);
    // The stream may have ended or been flushed away while we copied.
    if (!pin->m_bActiveStream) {
        delete packet;
        return leave();
    }
    if (packet->IsCounted())
        pin->m_cCounted++;
    InsertPacket(packet);
    m_evData.Set();
}

void ZBaseWriter::InsertPacket(ZMuxPacket* packet)
{
    // From the tail back to the first packet of the same stream, or of a timed packet that does
    // not start later: each stream keeps its order, timed packets sort by start, ties keep arrival.
    // Until the leading stream has started, ties go to it: a picture taken with the first sound is
    // kept, whichever pin delivered first (two passes must see the same pictures).
    const bool timed = (packet->flags & ZMUX_TIME_VALID) != 0;
    const bool leads = packet->pin == m_pLeadingStream;
    ZMuxPacket* after = m_pTail;
    while (after) {
        if (after->pin == packet->pin)
            break;
        if (timed && (after->flags & ZMUX_TIME_VALID) &&
            (after->start < packet->start || (after->start == packet->start && !leads)))
            break;
        after = after->prev;
    }
    packet->prev = after;
    packet->next = after ? after->next : m_pHead;
    if (packet->next)
        packet->next->prev = packet;
    else
        m_pTail = packet;
    if (after)
        after->next = packet;
    else
        m_pHead = packet;
}

void ZBaseWriter::FlushPackets(ZWriterInputPin* pin)
{
    CAutoLock lock(&m_csQueue);
    if (pin) {
        ZMuxPacket* packet = m_pHead;
        while (packet) {
            ZMuxPacket* next = packet->next;
            if (packet->pin == pin) {
                (packet->prev ? packet->prev->next : m_pHead) = next;
                (next ? next->prev : m_pTail) = packet->prev;
                CountLeft(packet);
                delete packet;
            }
            packet = next;
        }
        if (pin->m_bActiveStream)
            pin->m_cCounted = 0;
        // A producer of this pin waiting for room stops waiting.
        m_evSpace.Set();
        return;
    }

    m_evData.Reset();
    m_evSpace.Reset();
    FreeQueue();
    m_ActivePins.clear();
    for (ZWriterInputPin* each : m_Pins) {
        each->m_bActiveStream = false;
        each->m_cCounted = 0;
    }
    for (ZWriterInputPin* each : m_Pins) {
        if (!each->IsConnected())
            continue;
        try {
            m_ActivePins.push_back(each);
        } catch (const std::bad_alloc&) {
            break; // a stream left out is never waited for
        }
        each->m_bActiveStream = true;
    }
}

void ZBaseWriter::CountLeft(const ZMuxPacket* packet)
{
    if (!packet->IsEndMarker())
        CountsOf(packet->pin).left++;
}

void ZBaseWriter::FreeQueue()
{
    while (m_pHead) {
        ZMuxPacket* next = m_pHead->next;
        delete m_pHead;
        m_pHead = next;
    }
    m_pTail = nullptr;
}
