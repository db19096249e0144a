#pragma once

#include "dsbase.h"

#include <deque>

// A random-access byte stream that the asynchronous reader serves. SetPointer and Read share one
// position, so a caller that pairs them holds Lock around the pair.
class CAsyncStream
{
public:
    virtual ~CAsyncStream() = default;
    virtual HRESULT SetPointer(LONGLONG llPos) = 0;
    // S_OK or E_FAIL; *pdwBytesRead is short at the end of the stream.
    virtual HRESULT Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL bAlign, LPDWORD pdwBytesRead) = 0;
    virtual LONGLONG Size(LONGLONG* pSizeAvailable = nullptr) = 0;
    virtual DWORD Alignment() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// One read, queued by Request and handed back by WaitForNext.
struct CAsyncRequest
{
    LONGLONG llPos = 0;
    LONG lLength = 0;
    BYTE* pBuffer = nullptr;
    LPVOID pContext = nullptr;
    DWORD_PTR dwUser = 0;
    LONG cbActual = 0;
    HRESULT hr = S_OK;
};

// The request engine behind IAsyncReader: requests wait on a work list for one worker thread
// (started on the first request); finished ones wait on a done list for WaitForNext. Reads of the
// worker and synchronous reads of the caller take the stream's lock around each seek and read.
class CAsyncIo
{
public:
    explicit CAsyncIo(CAsyncStream* pStream);
    ~CAsyncIo();
    CAsyncIo(const CAsyncIo&) = delete;
    CAsyncIo& operator=(const CAsyncIo&) = delete;

    // VFW_E_WRONG_STATE while flushing, VFW_E_BADALIGN for a misaligned aligned request.
    HRESULT Request(LONGLONG llPos, LONG lLength, BOOL bAligned, BYTE* pBuffer, LPVOID pContext,
                    DWORD_PTR dwUser);
    // The oldest finished request: its read's result (S_FALSE when short), VFW_E_TIMEOUT, or
    // VFW_E_WRONG_STATE with no request once a flush has handed back everything.
    HRESULT WaitForNext(DWORD dwTimeout, LPVOID* ppContext, DWORD_PTR* pdwUser, LONG* pcbActual);
    HRESULT SyncReadAligned(LONGLONG llPos, LONG lLength, BYTE* pBuffer, LONG* pcbActual);
    // S_OK when all came back, S_FALSE when the stream ended first.
    HRESULT SyncRead(LONGLONG llPos, LONG lLength, BYTE* pBuffer);
    HRESULT Length(LONGLONG* pllTotal, LONGLONG* pllAvailable);
    HRESULT Alignment(LONG* pAlignment);
    // Fails the queued requests and wakes WaitForNext; returns once the worker holds none.
    HRESULT BeginFlush();
    HRESULT EndFlush();

    BOOL IsAligned(LONG l) const { return (l & (m_lAlignment - 1)) == 0; }
    BOOL IsAligned(LONGLONG ll) const { return IsAligned((LONG)(ll & 0x7FFFFFFF)); }

private:
    static DWORD WINAPI ThreadProc(LPVOID pv);
    void ProcessRequests();
    void Complete(CAsyncRequest* pRequest);
    HRESULT StartThread();
    void UpdateEvents();

    CAsyncStream* m_pStream;
    LONG m_lAlignment;
    CCritSec m_csLists;
    std::deque<CAsyncRequest*> m_listWork;
    std::deque<CAsyncRequest*> m_listDone;
    LONG m_cItemsOut = 0;  // requests the worker holds
    BOOL m_bFlushing = FALSE;
    BOOL m_bStopping = FALSE;
    HANDLE m_hThread = nullptr;
    CAMEvent m_evWork{TRUE};     // set while the work list is not empty or the worker must stop
    CAMEvent m_evDone{TRUE};     // set while the done list is not empty or a flush is on
    CAMEvent m_evAllDone{TRUE};  // set while the worker holds no request
};
