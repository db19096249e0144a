#include "ZPacket.h"

#include <cstring>
#include <new>

BOOL ZPacket::SetData(const void* data, size_t size)
{
    try {
        m_data.resize(size);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    if (size)
        std::memcpy(m_data.data(), data, size);
    return TRUE;
}

ZPacketQueue::ZPacketQueue()
{
    InitializeCriticalSection(&m_lock);
}

ZPacketQueue::~ZPacketQueue()
{
    Clear();
    for (Node* block : m_blocks)
        delete[] block;
    DeleteCriticalSection(&m_lock);
}

ZPacketQueue::Node* ZPacketQueue::NewNode()
{
    if (!m_free) {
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
    if (!node)
        delete packet;
    return node != nullptr;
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
        delete node->packet;
        FreeNode(node);
    }
    m_tail = nullptr;
    m_count = 0;
    m_bytes = 0;
    LeaveCriticalSection(&m_lock);
}
