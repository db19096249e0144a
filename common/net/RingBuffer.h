#pragma once

#include <windows.h>

// Byte FIFO over one block that wraps at its end. It only grows: a write that would fill the
// block moves the content to a block of twice the size first, so length < capacity always holds
// and a full ring never looks empty.
class CRingBuffer
{
public:
    explicit CRingBuffer(DWORD nCapacity = 4096);
    ~CRingBuffer();
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // False only when the larger block cannot be allocated; nothing is written then.
    bool Write(const void* pData, DWORD nBytes);
    // Copies the first nBytes (false when fewer are held); bConsume also removes them.
    bool Read(void* pBuffer, DWORD nBytes, bool bConsume);
    bool Consume(DWORD nBytes);
    void RemoveAll() { m_nReadPos = m_nWritePos = m_nLength = 0; }

    DWORD GetLength() const { return m_nLength; }
    DWORD GetCapacity() const { return m_nCapacity; }
    DWORD GetFreeBytes() const { return m_nCapacity - m_nLength; }

private:
    bool Grow(DWORD nBytes);

    BYTE* m_pData;
    DWORD m_nCapacity;
    DWORD m_nReadPos;
    DWORD m_nWritePos;
    DWORD m_nLength;
};
