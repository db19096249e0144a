// One media packet between a producer thread and an output pin's streaming thread, and the queue
// that carries packets from one to the other.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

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
    std::vector<BYTE> m_data;
};

// First in, first out; owns the packets it holds. Nodes are recycled through a free list that grows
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

private:
    struct Node {
        ZPacket* packet;
        Node* next;
    };
    static constexpr int BLOCK_NODES = 10;

    Node* NewNode();
    void FreeNode(Node* node);

    CRITICAL_SECTION m_lock;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    Node* m_free = nullptr;
    std::vector<Node*> m_blocks;
    int m_count = 0;
    size_t m_bytes = 0;
};
