// One queued unit of a writer filter: a copy of a sample's valid bytes with its repaired times, or
// the end marker of a stream. Packets of all input pins wait in one time-ordered queue for the
// mux thread.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <mutex>
#include <vector>

class ZWriterInputPin;

// "No time": the value written where a time is unknown.
inline constexpr REFERENCE_TIME ZMUX_TIME_NONE = static_cast<REFERENCE_TIME>(0x8000000000000000ULL);

enum : DWORD {
    ZMUX_TIME_VALID = 1,
    ZMUX_SYNC_POINT = 2,
    ZMUX_DISCONTINUITY = 4,
    // The end marker of a stream, or a sample past the filter's stop position: the stream ends.
    ZMUX_END_OF_STREAM = 8,
};

// The packets' data buffers, kept for the next packets of their size: under Wine, fresh memory of a
// frame's size costs a hundred times the copy into it (its pages fault in one by one).
class ZPacketPool {
public:
    ZPacketPool() = default;
    ~ZPacketPool();
    ZPacketPool(const ZPacketPool&) = delete;
    ZPacketPool& operator=(const ZPacketPool&) = delete;
    // A buffer of at least `length` bytes and its capacity; null when memory runs out.
    BYTE* Take(LONG length, LONG* capacity);
    // Keeps the buffer for a later Take, or frees it when enough are kept.
    void Give(BYTE* data, LONG capacity);
    // The capacity of the largest buffer kept; 0 when none is.
    LONG LargestKept();

private:
    struct Kept {
        BYTE* data;
        LONG capacity;
    };
    std::mutex m_lock;
    std::vector<Kept> m_kept;
};

struct ZMuxPacket {
    ZWriterInputPin* pin = nullptr;
    REFERENCE_TIME start = ZMUX_TIME_NONE;
    REFERENCE_TIME stop = ZMUX_TIME_NONE;
    BYTE* data = nullptr; // owned; from `pool` when that is set
    LONG length = 0;
    LONG capacity = 0;
    ZPacketPool* pool = nullptr;
    DWORD flags = 0;

    // The queue's links; the queue owns them.
    ZMuxPacket* prev = nullptr;
    ZMuxPacket* next = nullptr;

    ZMuxPacket() = default;
    ~ZMuxPacket()
    {
        if (pool)
            pool->Give(data, capacity);
        else
            delete[] data;
    }
    ZMuxPacket(const ZMuxPacket&) = delete;
    ZMuxPacket& operator=(const ZMuxPacket&) = delete;

    bool IsCounted() const { return (flags & (ZMUX_TIME_VALID | ZMUX_END_OF_STREAM)) != 0; }
};
