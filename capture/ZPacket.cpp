/*
 * Packets, their recycling pool and a locked FIFO. Take reuses a packet from a locked free list,
 * or makes one tagged with the pool, and resets its times and flags. ZReleasePacket returns the
 * packet to that list or deletes it. The queue links packets through nodes carved from blocks,
 * keeps a count and a byte total under its lock, and signals an auto-reset event on each add.
 */
#include "ZPacket.h"

#include <cstring>
#include <new>

BOOL ZPacket::SetData(const void* data, size_t size)
{
    // resize keeps capacity that is already large enough, so a recycled packet usually copies
    // without allocating. A failed growth returns FALSE.
    try {
        m_data.resize(size);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    if (size)
        std::memcpy(m_data.data(), data, size);
    return TRUE;
}

void ZReleasePacket(ZPacket* packet)
{
    // A packet made by Take carries its pool and goes back on the free list; any other is deleted.
    if (packet && packet->m_pool)
        packet->m_pool->Give(packet);
    else
        delete packet;
}

ZPacketPool::ZPacketPool()
{
    InitializeCriticalSection(&m_lock);
}

ZPacketPool::~ZPacketPool()
{
    while (ZPacket* packet = m_free) {
        m_free = packet->m_nextFree;
        delete packet;
    }
    DeleteCriticalSection(&m_lock);
}

ZPacket* ZPacketPool::Take()
{
    EnterCriticalSection(&m_lock);
    ZPacket* packet = m_free;
    if (packet)
        m_free = packet->m_nextFree;
    LeaveCriticalSection(&m_lock);
    // The allocation happens outside the lock; only the counter update takes it.
    if (!packet) {
        packet = new (std::nothrow) ZPacket;
        if (!packet)
            return nullptr;
        packet->m_pool = this;
        EnterCriticalSection(&m_lock);
        ++m_made;
        LeaveCriticalSection(&m_lock);
    }
    packet->m_nextFree = nullptr;
    packet->m_streamIndex = 0;
    packet->m_discontinuity = FALSE;
    packet->m_syncPoint = FALSE;
    // NO_TIME marks a packet not yet stamped; the pin's FillSample discards such a packet.
    packet->m_start = ZPacket::NO_TIME;
    packet->m_stop = 0;
    return packet;
}

void ZPacketPool::Give(ZPacket* packet)
{
    EnterCriticalSection(&m_lock);
    packet->m_nextFree = m_free;
    m_free = packet;
    LeaveCriticalSection(&m_lock);
}

int ZPacketPool::Made()
{
    EnterCriticalSection(&m_lock);
    const int made = m_made;
    LeaveCriticalSection(&m_lock);
    return made;
}

ZPacketQueue::ZPacketQueue() : m_arrival(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    InitializeCriticalSection(&m_lock);
}

ZPacketQueue::~ZPacketQueue()
{
    Clear();
    for (Node* block : m_blocks)
        delete[] block;
    if (m_arrival)
        CloseHandle(m_arrival);
    DeleteCriticalSection(&m_lock);
}

ZPacketQueue::Node* ZPacketQueue::NewNode()
{
    if (!m_free) {
        // Nodes are made BLOCK_NODES at a time, and their blocks are freed only by the destructor.
        Node* block = new (std::nothrow) Node[BLOCK_NODES];
        if (!block)
            return nullptr;
        try {
            m_blocks.push_back(block);
        } catch (const std::bad_alloc&) {
            delete[] block;
            return nullptr;
        }
        for (int i = 0; i < BLOCK_NODES; ++i)
            FreeNode(&block[i]);
    }
    Node* node = m_free;
    m_free = node->next;
    return node;
}

void ZPacketQueue::FreeNode(Node* node)
{
    node->packet = nullptr;
    node->next = m_free;
    m_free = node;
}

BOOL ZPacketQueue::Add(ZPacket* packet)
{
    EnterCriticalSection(&m_lock);
    Node* node = NewNode();
    if (node) {
        node->packet = packet;
        node->next = nullptr;
        (m_tail ? m_tail->next : m_head) = node;
        m_tail = node;
        ++m_count;
        m_bytes += packet ? packet->GetSize() : 0;
    }
    LeaveCriticalSection(&m_lock);
    // Add owns the packet even when it fails, releasing it so the caller never has to.
    if (!node) {
        ZReleasePacket(packet);
        return FALSE;
    }
    // The event is set outside the lock. Several adds before a wait collapse into a single wake.
    if (m_arrival)
        SetEvent(m_arrival);
    return TRUE;
}

ZPacket* ZPacketQueue::TakeOldest()
{
    EnterCriticalSection(&m_lock);
    ZPacket* packet = nullptr;
    if (Node* node = m_head) {
        packet = node->packet;
        m_head = node->next;
        if (!m_head)
            m_tail = nullptr;
        --m_count;
        m_bytes -= packet ? packet->GetSize() : 0;
        FreeNode(node);
    }
    LeaveCriticalSection(&m_lock);
    return packet;
}

int ZPacketQueue::Count()
{
    EnterCriticalSection(&m_lock);
    const int count = m_count;
    LeaveCriticalSection(&m_lock);
    return count;
}

size_t ZPacketQueue::TotalBytes()
{
    EnterCriticalSection(&m_lock);
    const size_t bytes = m_bytes;
    LeaveCriticalSection(&m_lock);
    return bytes;
}

void ZPacketQueue::Clear()
{
    EnterCriticalSection(&m_lock);
    while (Node* node = m_head) {
        m_head = node->next;
        // Each queued packet goes back to its pool or is deleted.
        ZReleasePacket(node->packet);
        FreeNode(node);
    }
    m_tail = nullptr;
    m_count = 0;
    m_bytes = 0;
    LeaveCriticalSection(&m_lock);
}
