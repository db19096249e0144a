/*
 * Implements the growing byte ring: Write copies in around the block's end and grows first when it
 * would fill the block, Read copies out the same way and may consume, and Grow unwraps the content
 * into a doubled block.
 */
#include "RingBuffer.h"

#include <stdlib.h>
#include <string.h>

// A zero request still allocates one byte; a failed malloc leaves capacity 0, from which the first
// Write grows.
CRingBuffer::CRingBuffer(DWORD nCapacity)
    : m_pData(static_cast<BYTE*>(malloc(nCapacity ? nCapacity : 1))),
      m_nCapacity(m_pData ? (nCapacity ? nCapacity : 1) : 0),
      m_nReadPos(0), m_nWritePos(0), m_nLength(0)
{
}

CRingBuffer::~CRingBuffer()
{
    free(m_pData);
}

bool CRingBuffer::Grow(DWORD nBytes)
{
    // The block keeps at least one free byte after the write (length < capacity).
    ULONGLONG nNeeded = (ULONGLONG)m_nLength + nBytes;
    ULONGLONG nNew = m_nCapacity ? m_nCapacity : 1;
    // Example: capacity 4096 holding 4000, writing 200 needs 4200, so 8192; a block over 4 GiB
    // fails instead.
    do
        nNew *= 2;
    while (nNew <= nNeeded);
    if (nNew > 0xFFFFFFFFu)
        return false;

    BYTE* pNew = static_cast<BYTE*>(malloc((size_t)nNew));
    if (!pNew)
        return false;
    // Reading without consuming unwraps the content to offset 0 of the new block.
    if (m_nLength)
        Read(pNew, m_nLength, false);
    free(m_pData);
    m_pData = pNew;
    m_nCapacity = (DWORD)nNew;
    m_nReadPos = 0;
    m_nWritePos = m_nLength;
    return true;
}

bool CRingBuffer::Write(const void* pData, DWORD nBytes)
{
    if (nBytes == 0)
        return true;
    if (nBytes >= GetFreeBytes() && !Grow(nBytes))
        return false;

    const BYTE* pSrc = static_cast<const BYTE*>(pData);
    // Example: capacity 8, write position 6, 4 bytes: 2 go to 6-7, 2 to 0-1, write position
    // becomes 2.
    DWORD nFirst = m_nCapacity - m_nWritePos;
    if (nFirst > nBytes)
        nFirst = nBytes;
    memcpy(m_pData + m_nWritePos, pSrc, nFirst);
    memcpy(m_pData, pSrc + nFirst, nBytes - nFirst);
    m_nWritePos = (m_nWritePos + nBytes) % m_nCapacity;
    m_nLength += nBytes;
    return true;
}

bool CRingBuffer::Read(void* pBuffer, DWORD nBytes, bool bConsume)
{
    if (nBytes > m_nLength)
        return false;
    if (nBytes == 0)
        return true;

    BYTE* pDst = static_cast<BYTE*>(pBuffer);
    DWORD nFirst = m_nCapacity - m_nReadPos;
    if (nFirst > nBytes)
        nFirst = nBytes;
    memcpy(pDst, m_pData + m_nReadPos, nFirst);
    memcpy(pDst + nFirst, m_pData, nBytes - nFirst);
    if (bConsume)
        Consume(nBytes);
    return true;
}

bool CRingBuffer::Consume(DWORD nBytes)
{
    if (nBytes > m_nLength)
        return false;
    m_nReadPos = m_nCapacity ? (m_nReadPos + nBytes) % m_nCapacity : 0;
    m_nLength -= nBytes;
    return true;
}
