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
// Packet buffers kept for reuse: enough for a frame and its sound in flight at each end of the queue.
constexpr size_t kKeptBuffers = 8;

} // namespace

ZPacketPool::~ZPacketPool()
{
    for (const Kept& kept : m_kept)
        delete[] kept.data;
}

BYTE* ZPacketPool::Take(LONG length, LONG* capacity)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The smallest kept buffer that fits and is not more than twice the need: a sound packet
        // does not take a picture's buffer.
        size_t best = m_kept.size();
        for (size_t i = 0; i < m_kept.size(); ++i) {
            const LONG c = m_kept[i].capacity;
            if (c >= length && c / 2 <= length && (best == m_kept.size() || c < m_kept[best].capacity))
                best = i;
        }
        if (best < m_kept.size()) {
            BYTE* data = m_kept[best].data;
            *capacity = m_kept[best].capacity;
            m_kept[best] = m_kept.back();
            m_kept.pop_back();
            return data;
        }
    }
    BYTE* data = new (std::nothrow) BYTE[static_cast<size_t>(length)];
    *capacity = data ? length : 0;
    return data;
}

void ZPacketPool::Give(BYTE* data, LONG capacity)
{
    if (!data)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_kept.size() < kKeptBuffers) {
            try {
                m_kept.push_back({data, capacity});
                return;
            } catch (const std::bad_alloc&) {
            }
        } else {
            // Sound packets come back several times a frame: were the kept places theirs, every
            // picture would take fresh memory, which under Wine costs more than its copy. The
            // smallest kept buffer gives way to a larger one.
            size_t smallest = 0;
            for (size_t i = 1; i < m_kept.size(); ++i)
                if (m_kept[i].capacity < m_kept[smallest].capacity)
                    smallest = i;
            if (m_kept[smallest].capacity < capacity)
                std::swap(data, m_kept[smallest].data), std::swap(capacity, m_kept[smallest].capacity);
        }
    }
    delete[] data;
}

LONG ZPacketPool::LargestKept()
{
    std::lock_guard<std::mutex> lock(m_lock);
    LONG largest = 0;
    for (const Kept& kept : m_kept)
        largest = std::max(largest, kept.capacity);
    return largest;
}

DWORD ZMuxThread::ThreadProc()
{
    NameThisThread(L"writer mux");
    while (GetRequest() == REQUEST_RUN) {
        m_pWriter->FlushPackets(nullptr);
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
        } else if (!ended) {
            // A packet in, or a request (Stop), ends the wait.
            HANDLE wake[2] = {m_evData, m_MuxThread.GetRequestHandle()};
            WaitForMultipleObjects(2, wake, FALSE, kSafetyWaitMs);
        }
    }
    if (FAILED(Close()))
        NotifyEvent(EC_WRITER_ERROR, ZWRITER_ERROR_WRITE, 0);
    if (!HasActiveStreams())
        NotifyEvent(EC_COMPLETE, S_OK, 0);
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
        delete packet;
        *pEnded = true;
        return nullptr;
    }
    return packet;
}

void ZBaseWriter::WriteOne(ZMuxPacket* packet)
{
    const bool timed = (packet->flags & ZMUX_TIME_VALID) != 0;
    if (timed)
        m_tPosition = packet->start;
    if (m_pLeadingStream) {
        // Until the leading (audio) stream starts, other streams have nothing to be in time with.
        if (packet->pin != m_pLeadingStream) {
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

void ZBaseWriter::QueuePacket(IMediaSample* pSample, ZWriterInputPin* pin)
{
    for (;;) {
        {
            CAutoLock lock(&m_csQueue);
            if (!pin->m_bActiveStream)
                return;
        }
        FILTER_STATE state;
        {
            CAutoLock lock(&m_csFilter);
            state = m_State;
        }
        BOOL wait;
        {
            CAutoLock lock(&m_csQueue);
            wait = MustWait(pin);
        }
        if ((state == State_Paused || state == State_Running) && wait && !pin->IsFlushing()) {
            m_evSpace.Wait(kSafetyWaitMs);
            continue;
        }
        break;
    }

    auto* packet = new (std::nothrow) ZMuxPacket;
    if (!packet)
        return;
    packet->pin = pin;
    if (pSample) {
        BYTE* data = nullptr;
        if (FAILED(pSample->GetPointer(&data)) || !data) {
            delete packet;
            return;
        }
        LONG length = pSample->GetActualDataLength();
        // Never more than the buffer holds, whatever the sample claims.
        const LONG size = pSample->GetSize();
        if (length > size)
            length = size;
        if (length > 0) {
            packet->pool = &m_packetPool;
            packet->data = m_packetPool.Take(length, &packet->capacity);
            if (!packet->data) {
                delete packet;
                return;
            }
            std::memcpy(packet->data, data, static_cast<size_t>(length));
            packet->length = length;
        }
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        if (pSample->GetTime(&start, &stop) == S_OK) {
            packet->flags |= ZMUX_TIME_VALID;
            packet->start = start;
            packet->stop = stop;
        }
        if (pSample->IsSyncPoint() == S_OK)
            packet->flags |= ZMUX_SYNC_POINT;
        if (pSample->IsDiscontinuity() == S_OK)
            packet->flags |= ZMUX_DISCONTINUITY;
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
        return;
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

void ZBaseWriter::FreeQueue()
{
    while (m_pHead) {
        ZMuxPacket* next = m_pHead->next;
        delete m_pHead;
        m_pHead = next;
    }
    m_pTail = nullptr;
}
