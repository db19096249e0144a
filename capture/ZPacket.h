// One media packet between a producer thread and an output pin's streaming thread, and the queue
// that carries packets from one to the other.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

class ZPacketPool;

class ZPacket {
public:
    // The start time of a packet that carries no time.
    static constexpr LONGLONG NO_TIME = static_cast<LONGLONG>(0x8000000000000000ULL);

    ZPacket() = default;
    virtual ~ZPacket() = default;
    virtual size_t GetSize() const { return m_data.size(); }

    BOOL SetData(const void* data, size_t size);
    const BYTE* Data() const { return m_data.data(); }

    int m_streamIndex = 0;
    BOOL m_discontinuity = FALSE;
    BOOL m_syncPoint = FALSE;
    LONGLONG m_start = NO_TIME;
    LONGLONG m_stop = 0;

private:
    friend class ZPacketPool;
    friend void ZReleasePacket(ZPacket* packet);

    std::vector<BYTE> m_data;
    // The pool the packet goes back to; null for a packet made with new, which is deleted.
    ZPacketPool* m_pool = nullptr;
    ZPacket* m_nextFree = nullptr;
};

// Where every packet ends: back to its pool, or deleted.
void ZReleasePacket(ZPacket* packet);

// Frame-sized packets made once and reused: under Wine a fresh frame-sized block costs page faults
// on every frame, a reused one only the copy. Thread-safe; it must outlive every packet it made.
class ZPacketPool {
public:
    ZPacketPool();
    ~ZPacketPool();
    ZPacketPool(const ZPacketPool&) = delete;
    ZPacketPool& operator=(const ZPacketPool&) = delete;

    // A packet of this pool with its fields cleared (its data buffer keeps its capacity); NULL when
    // none is free and no more memory can be had.
    ZPacket* Take();
    // How many packets the pool has made so far: a steady stream stops raising it.
    int Made();

private:
    friend void ZReleasePacket(ZPacket* packet);
    void Give(ZPacket* packet);

    CRITICAL_SECTION m_lock;
    ZPacket* m_free = nullptr;
    int m_made = 0;
};

// First in, first out; owns the packets it holds and releases them with ZReleasePacket. Nodes are recycled through a free list that grows
// ten at a time, so a steady stream allocates no nodes after the first blocks.
class ZPacketQueue {
public:
    ZPacketQueue();
    ~ZPacketQueue();
    ZPacketQueue(const ZPacketQueue&) = delete;
    ZPacketQueue& operator=(const ZPacketQueue&) = delete;

    // Takes ownership; FALSE (and the packet deleted) when no node could be had.
    BOOL Add(ZPacket* packet);
    // The oldest packet, now the caller's; NULL when empty.
    ZPacket* TakeOldest();
    int Count();
    size_t TotalBytes();
    void Clear();
    // Set by every Add: a consumer waits on it instead of polling the count.
    HANDLE ArrivalEvent() const { return m_arrival; }

private:
    struct Node {
        ZPacket* packet;
        Node* next;
    };
    static constexpr int BLOCK_NODES = 10;

    Node* NewNode();
    void FreeNode(Node* node);

    CRITICAL_SECTION m_lock;
    HANDLE m_arrival;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    Node* m_free = nullptr;
    std::vector<Node*> m_blocks;
    int m_count = 0;
    size_t m_bytes = 0;
};
