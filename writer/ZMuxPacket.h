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

// What a pin makes of a sample: the times, flags and valid length of its packet. The sample itself
// may be shared read-only with other branches (a tee hands the same one to a preview), so the pin
// keeps its re-timing here and never writes it back.
struct ZSampleStamp {
    REFERENCE_TIME start = ZMUX_TIME_NONE;
    REFERENCE_TIME stop = ZMUX_TIME_NONE;
    DWORD flags = 0; // ZMUX_TIME_VALID, ZMUX_SYNC_POINT, ZMUX_DISCONTINUITY
    LONG length = 0;
};

// The bytes one stream's packets may hold, queued or being written (docs/writer.md).
inline constexpr size_t ZMUX_STREAM_BUDGET = 64u << 20;

// One stream's packet buffers. A buffer that comes back is kept for the stream's next packets:
// under Wine, fresh memory of a frame's size costs a hundred times the copy into it (its pages fault
// in one by one). The budget bounds what the stream's packets hold and what is kept, together: the
// queue holds a stream back before its packets would pass it, so that a stream whose queue stays
// within its bounds reuses the buffers it made once and takes no fresh memory.
class ZPacketPool {
public:
    explicit ZPacketPool(size_t budget);
    ~ZPacketPool();
    ZPacketPool(const ZPacketPool&) = delete;
    ZPacketPool& operator=(const ZPacketPool&) = delete;
    // Whether a buffer of `length` bytes is kept, or can be made within the budget.
    bool HasRoomFor(LONG length);
    // A kept buffer of at least `length` bytes, or fresh memory (past the budget if need be: the
    // caller decides when that is allowed); its capacity in *capacity. Null when memory runs out.
    BYTE* Take(LONG length, LONG* capacity);
    // Keeps the buffer while that stays within the budget, else frees it.
    void Give(BYTE* data, LONG capacity);
    // Frees every kept buffer.
    void Release();
    // The buffers made since the pool was, and the bytes kept now.
    LONG Allocations();
    size_t KeptBytes();

private:
    struct Kept {
        BYTE* data;
        LONG capacity;
    };
    // Under the lock: the index of the smallest kept buffer that fits, or m_kept.size().
    size_t FindFit(LONG length) const;

    const size_t m_budget;
    std::mutex m_lock;
    std::vector<Kept> m_kept;
    size_t m_keptBytes = 0;
    size_t m_lentBytes = 0;
    LONG m_allocations = 0;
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
    // The end marker of a stream, no sample (a sample past the stop position carries its times).
    bool IsEndMarker() const { return (flags & (ZMUX_TIME_VALID | ZMUX_END_OF_STREAM)) == ZMUX_END_OF_STREAM; }
};
