/*
 * Runs asynchronous reads of a CAsyncStream. Request queues a read on a work list, and one worker
 * thread, started by the first request, pops it and reads it through SyncReadAligned. The worker
 * then moves it to a done list, and WaitForNext hands done requests back oldest first and frees
 * them. Both lists, the worker's count of held requests and the flushing and stopping flags are
 * guarded by m_csLists, and every UpdateEvents call runs under that lock, so the three manual
 * events follow that state. BeginFlush fails queued requests and waits for the worker to hand back
 * the one it holds, and EndFlush lets Request queue again.
 */
#include "CAsyncIo.h"

CAsyncIo::CAsyncIo(CAsyncStream* pStream)
    : m_pStream(pStream), m_lAlignment((LONG)pStream->Alignment())
{
    // A non-positive or non-power-of-two alignment falls back to 1, so IsAligned's mask test stays
    // meaningful: for 6, 6 & 5 is 4, so it becomes 1.
    if (m_lAlignment <= 0 || (m_lAlignment & (m_lAlignment - 1)))
        m_lAlignment = 1;
    // With no request out yet, a BeginFlush before any Request, as the destructor may do, must not
    // block on this event.
    m_evAllDone.Set();
}

CAsyncIo::~CAsyncIo()
{
    // Fails the queued requests and waits until the worker holds none, so the worker is idle
    // before it is told to stop.
    BeginFlush();
    if (m_hThread)
    {
        {
            CAutoLock lock(&m_csLists);
            m_bStopping = TRUE;
            m_evWork.Set();
        }
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    // Requests that finished, or were failed by the flush, but were never collected by WaitForNext
    // are freed here.
    for (CAsyncRequest* pRequest : m_listDone)
        delete pRequest;
}

HRESULT CAsyncIo::StartThread()
{
    if (m_hThread)
        return S_OK;
    m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    return m_hThread ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

DWORD WINAPI CAsyncIo::ThreadProc(LPVOID pv)
{
    static_cast<CAsyncIo*>(pv)->ProcessRequests();
    return 0;
}

// The done event also stays set while flushing, so a waiter wakes and returns VFW_E_WRONG_STATE
// instead of sitting out its timeout.
void CAsyncIo::UpdateEvents()
{
    if (m_listWork.empty() && !m_bStopping)
        m_evWork.Reset();
    else
        m_evWork.Set();
    if (m_listDone.empty() && !m_bFlushing)
        m_evDone.Reset();
    else
        m_evDone.Set();
    if (m_cItemsOut == 0)
        m_evAllDone.Set();
    else
        m_evAllDone.Reset();
}

HRESULT CAsyncIo::Request(LONGLONG llPos, LONG lLength, BOOL bAligned, BYTE* pBuffer, LPVOID pContext,
                          DWORD_PTR dwUser)
{
    if (llPos < 0 || lLength < 0 || (lLength > 0 && !pBuffer))
        return E_INVALIDARG;
    // Position, length and buffer address must each be a multiple of the alignment: with alignment
    // 512, position 1024 passes and length 100 fails.
    if (bAligned && (!IsAligned(llPos) || !IsAligned(lLength) || !IsAligned((LONG)(LONG_PTR)pBuffer)))
        return VFW_E_BADALIGN;
    CAsyncRequest* pRequest = new (std::nothrow) CAsyncRequest;
    if (!pRequest)
        return E_OUTOFMEMORY;
    pRequest->llPos = llPos;
    pRequest->lLength = lLength;
    pRequest->pBuffer = pBuffer;
    pRequest->pContext = pContext;
    pRequest->dwUser = dwUser;

    CAutoLock lock(&m_csLists);
    // The flushing check and the push share one lock, so no request reaches the work list between
    // BeginFlush and EndFlush.
    HRESULT hr = m_bFlushing ? VFW_E_WRONG_STATE : StartThread();
    if (FAILED(hr))
    {
        delete pRequest;
        return hr;
    }
    m_listWork.push_back(pRequest);
    UpdateEvents();
    return S_OK;
}

HRESULT CAsyncIo::WaitForNext(DWORD dwTimeout, LPVOID* ppContext, DWORD_PTR* pdwUser, LONG* pcbActual)
{
    if (!ppContext || !pdwUser)
        return E_POINTER;
    *ppContext = nullptr;
    *pdwUser = 0;
    if (pcbActual)
        *pcbActual = 0;
    // For dwTimeout 100 at tick 1000 the deadline is 1100, so a retry woken at 1060 waits only the
    // remaining 40 ms.
    const ULONGLONG deadline = GetTickCount64() + dwTimeout;
    for (;;)
    {
        DWORD wait = dwTimeout;
        if (dwTimeout != INFINITE)
        {
            const ULONGLONG now = GetTickCount64();
            wait = now < deadline ? (DWORD)(deadline - now) : 0;
        }
        if (!m_evDone.Wait(wait))
            return VFW_E_TIMEOUT;

        CAutoLock lock(&m_csLists);
        // The event can be set with the list empty when another waiter took the request first or a
        // flush is on; then the events are recomputed and the loop waits again.
        if (!m_listDone.empty())
        {
            CAsyncRequest* pRequest = m_listDone.front();
            m_listDone.pop_front();
            UpdateEvents();
            *ppContext = pRequest->pContext;
            *pdwUser = pRequest->dwUser;
            if (pcbActual)
                *pcbActual = pRequest->cbActual;
            const HRESULT hr = pRequest->hr;
            delete pRequest;
            return hr;
        }
        // During a flush an empty done list means every request has been handed back, so the
        // caller stops waiting.
        if (m_bFlushing)
            return VFW_E_WRONG_STATE;
        UpdateEvents();
    }
}

void CAsyncIo::ProcessRequests()
{
    for (;;)
    {
        m_evWork.Wait();
        CAsyncRequest* pRequest = nullptr;
        {
            CAutoLock lock(&m_csLists);
            if (m_bStopping)
                return;
            if (m_listWork.empty())
            {
                UpdateEvents();
                continue;
            }
            pRequest = m_listWork.front();
            m_listWork.pop_front();
            // Taking the request and counting it happen under one lock, so BeginFlush cannot see
            // an empty work list and a zero count while this request is in flight.
            ++m_cItemsOut;
            UpdateEvents();
        }
        // The read runs outside the list lock, so Request and WaitForNext are not held up by a
        // slow stream.
        Complete(pRequest);
        CAutoLock lock(&m_csLists);
        m_listDone.push_back(pRequest);
        --m_cItemsOut;
        UpdateEvents();
    }
}

void CAsyncIo::Complete(CAsyncRequest* pRequest)
{
    LONG cbActual = 0;
    pRequest->hr = SyncReadAligned(pRequest->llPos, pRequest->lLength, pRequest->pBuffer, &cbActual);
    pRequest->cbActual = cbActual;
}

HRESULT CAsyncIo::SyncReadAligned(LONGLONG llPos, LONG lLength, BYTE* pBuffer, LONG* pcbActual)
{
    if (pcbActual)
        *pcbActual = 0;
    if (llPos < 0 || lLength < 0 || (lLength > 0 && !pBuffer))
        return E_INVALIDARG;
    DWORD dwRead = 0;
    // The stream's lock keeps this seek and read together against a synchronous read on another
    // thread.
    m_pStream->Lock();
    HRESULT hr = m_pStream->SetPointer(llPos);
    if (SUCCEEDED(hr) && lLength > 0)
        hr = m_pStream->Read(pBuffer, (DWORD)lLength, TRUE, &dwRead);
    m_pStream->Unlock();
    if (FAILED(hr))
        return hr;
    if (pcbActual)
        *pcbActual = (LONG)dwRead;
    // Reading 100 bytes at 950 of a 1000-byte stream gives 50 bytes and S_FALSE; a zero length
    // only seeks and gives S_OK.
    return (LONG)dwRead == lLength ? S_OK : S_FALSE;
}

HRESULT CAsyncIo::SyncRead(LONGLONG llPos, LONG lLength, BYTE* pBuffer)
{
    LONG cbActual = 0;
    return SyncReadAligned(llPos, lLength, pBuffer, &cbActual);
}

HRESULT CAsyncIo::Length(LONGLONG* pllTotal, LONGLONG* pllAvailable)
{
    if (!pllTotal || !pllAvailable)
        return E_POINTER;
    *pllTotal = m_pStream->Size(pllAvailable);
    return S_OK;
}

HRESULT CAsyncIo::Alignment(LONG* pAlignment)
{
    if (!pAlignment)
        return E_POINTER;
    *pAlignment = m_lAlignment;
    return S_OK;
}

HRESULT CAsyncIo::BeginFlush()
{
    {
        CAutoLock lock(&m_csLists);
        m_bFlushing = TRUE;
        for (CAsyncRequest* pRequest : m_listWork)
        {
            // Queued requests fail without being read, but keep their context, so WaitForNext
            // still returns each one to its owner.
            pRequest->hr = VFW_E_WRONG_STATE;
            pRequest->cbActual = 0;
            m_listDone.push_back(pRequest);
        }
        m_listWork.clear();
        UpdateEvents();
    }
    // The request the worker reads now comes back on the done list as well.
    m_evAllDone.Wait();
    return S_OK;
}

HRESULT CAsyncIo::EndFlush()
{
    CAutoLock lock(&m_csLists);
    m_bFlushing = FALSE;
    UpdateEvents();
    return S_OK;
}
