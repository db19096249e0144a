/*
 * Keeps each appended run of bytes as its own heap copy in a list and reads across block
 * boundaries from the head, advancing a per-block offset. m_nTotal counts the unread bytes of all
 * blocks together, and a Read without bConsume copies without changing any offset.
 */
#include "BlockQueue.h"

#include <new>
#include <string.h>

#include "DebugTrace.h"

bool CBlockQueue::Append(const void* pData, int nBytes)
{
    // The last test keeps m_nTotal within int: appending 10 bytes to a total of 0x7FFFFFF8 is
    // refused.
    if (nBytes < 0 || (nBytes && !pData) || nBytes > 0x7FFFFFFF - m_nTotal)
        return false;
    if (nBytes == 0)
        return true;
    SBlock* pBlock = new (std::nothrow) SBlock;
    BYTE* pCopy = new (std::nothrow) BYTE[nBytes];
    if (!pBlock || !pCopy)
    {
        delete pBlock;
        delete[] pCopy;
        DebugTrace(L"말도 안되는 오류");
        return false;
    }
    memcpy(pCopy, pData, nBytes);
    pBlock->nLength = nBytes;
    pBlock->pData = pCopy;
    pBlock->nOffset = 0;
    m_blocks.AddTail(pBlock);
    m_nTotal += nBytes;
    return true;
}

bool CBlockQueue::Read(void* pBuffer, int nBytes, bool bConsume)
{
    if (nBytes < 0 || nBytes > m_nTotal)
        return false;

    BYTE* pOut = static_cast<BYTE*>(pBuffer);
    int nNeeded = nBytes;
    POSITION pos = m_blocks.GetHeadPosition();
    while (nNeeded > 0)
    {
        if (!pos)
        {
            DebugTrace(L"말도 안되는 오류 발생");
            return false;
        }
        // The block's own position is saved before GetNext moves pos, because RemoveAt needs it
        // once the block is used up.
        POSITION posBlock = pos;
        SBlock* pBlock = m_blocks.GetNext(pos);
        int nTake = pBlock->nLength - pBlock->nOffset;
        if (nTake > nNeeded)
            nTake = nNeeded;
        if (pOut)
        {
            memcpy(pOut, pBlock->pData + pBlock->nOffset, nTake);
            pOut += nTake;
        }
        nNeeded -= nTake;
        if (bConsume)
        {
            pBlock->nOffset += nTake;
            m_nTotal -= nTake;
            if (pBlock->nOffset == pBlock->nLength)
            {
                m_blocks.RemoveAt(posBlock);
                delete[] pBlock->pData;
                delete pBlock;
            }
        }
    }
    return true;
}

void CBlockQueue::RemoveAll()
{
    while (!m_blocks.IsEmpty())
    {
        SBlock* pBlock = m_blocks.RemoveHead();
        delete[] pBlock->pData;
        delete pBlock;
    }
    m_nTotal = 0;
}
