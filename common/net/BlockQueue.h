#pragma once

#include <windows.h>

#include "framework.h"

// First-in first-out byte queue kept as the heap blocks it was given, each read from an offset,
// so appending never moves queued bytes.
class CBlockQueue
{
public:
    CBlockQueue() : m_blocks(10), m_nTotal(0) {}
    ~CBlockQueue() { RemoveAll(); }
    CBlockQueue(const CBlockQueue&) = delete;
    CBlockQueue& operator=(const CBlockQueue&) = delete;

    bool Append(const void* pData, int nBytes);
    // Copies the first nBytes into pBuffer (may be null); false unless that many are queued.
    bool Read(void* pBuffer, int nBytes, bool bConsume);
    bool Skip(int nBytes) { return Read(NULL, nBytes, true); }
    int GetSize() const { return m_nTotal; }
    INT_PTR GetBlockCount() const { return m_blocks.GetCount(); }
    void RemoveAll();

private:
    struct SBlock
    {
        int nLength;
        BYTE* pData;
        int nOffset;
    };

    CList<SBlock*, SBlock*> m_blocks;
    int m_nTotal;
};
