#pragma once

#include "CAsyncIo.h"

// A local file served to the asynchronous reader, positions 64-bit. Opening it also finds its
// media subtype from the check-byte patterns registered under the stream major type.
class CSrcFileStream : public CAsyncStream
{
public:
    CSrcFileStream();
    ~CSrcFileStream() override;
    CSrcFileStream(const CSrcFileStream&) = delete;
    CSrcFileStream& operator=(const CSrcFileStream&) = delete;

    HRESULT SetPointer(LONGLONG llPos) override;
    HRESULT Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL bAlign, LPDWORD pdwBytesRead) override;
    // The size taken at Open.
    LONGLONG Size(LONGLONG* pSizeAvailable = nullptr) override;
    DWORD Alignment() override { return 1; }
    void Lock() override { m_csLock.Lock(); }
    void Unlock() override { m_csLock.Unlock(); }

    // S_OK, or E_FAIL with the stream left closed.
    HRESULT Open(LPCWSTR pszPath);
    // GUID_NULL when no registered pattern matched.
    const GUID& Subtype() const { return m_subtype; }

    // Whether the file's bytes match one check-byte value ("offset,length,mask,value", repeated).
    bool MatchesCheckBytes(LPCWSTR pszValue);

private:
    void DetectSubtype();

    CCritSec m_csLock;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    LONGLONG m_llSize = 0;
    GUID m_subtype = GUID_NULL;
};
