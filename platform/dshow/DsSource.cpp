/*
 * Builds a source filter from a growable array of CSourceStream output pins. Each pin adds itself
 * with AddPin in its constructor and removes itself with RemovePin in its destructor, all under
 * the filter's state lock. Each CSourceStream is also a worker thread. Active creates and
 * initializes the thread, then pauses it. ThreadProc waits for CMD_INIT, then answers commands,
 * and Run or Pause enter DoBufferProcessingLoop, which fills and delivers samples until a stop
 * request, the end of data or an error. Inactive decommits first, then stops and closes the
 * thread.
 */
#include "DsSource.h"

#include <cwchar>
#include <new>

// ---- CSource

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid), m_iPins(0), m_paStreams(nullptr)
{
}

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT*) : CSource(pName, lpunk, clsid) {}

#ifdef UNICODE
CSource::CSource(LPCSTR, LPUNKNOWN lpunk, CLSID clsid, HRESULT*) : CSource(static_cast<LPCTSTR>(nullptr), lpunk, clsid)
{
}

CSource::CSource(LPCSTR, LPUNKNOWN lpunk, CLSID clsid) : CSource(static_cast<LPCTSTR>(nullptr), lpunk, clsid) {}
#endif

// Deleting the last pin each time avoids shifting in RemovePin; its decrement ends the loop, and
// the final removal has already freed the array and set it to null.
CSource::~CSource()
{
    // Each pin's destructor takes itself off the list.
    while (m_iPins != 0)
        delete m_paStreams[m_iPins - 1];
    delete[] m_paStreams;
}

int CSource::GetPinCount()
{
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n)
{
    CAutoLock lock(&m_cStateLock);
    if (n < 0 || n >= m_iPins)
        return nullptr;
    return m_paStreams[n];
}

HRESULT CSource::AddPin(CSourceStream* pStream)
{
    CAutoLock lock(&m_cStateLock);
    // The array grows by exactly one per pin, by copying; if allocation fails, the old array and
    // count stay as they were. Example: with 2 pins a 3-slot array is made and the new pin goes at
    // index 2.
    CSourceStream** paStreams = new (std::nothrow) CSourceStream*[m_iPins + 1];
    if (!paStreams)
        return E_OUTOFMEMORY;
    for (int i = 0; i < m_iPins; i++)
        paStreams[i] = m_paStreams[i];
    paStreams[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = paStreams;
    m_iPins++;
    // The version bump lets pin enumerators notice the list changed.
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream)
{
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; i++) {
        if (m_paStreams[i] != pStream)
            continue;
        // Later pins shift down one slot; the array keeps its size until the last pin leaves.
        for (int j = i; j + 1 < m_iPins; j++)
            m_paStreams[j] = m_paStreams[j + 1];
        m_iPins--;
        if (m_iPins == 0) {
            delete[] m_paStreams;
            m_paStreams = nullptr;
        }
        IncrementPinVersion();
        return S_OK;
    }
    // S_FALSE means the pin was not on the list, for example a pin whose AddPin failed.
    return S_FALSE;
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin)
{
    return CBaseFilter::FindPin(Id, ppPin);
}

int CSource::FindPinNumber(IPin* iPin)
{
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; i++) {
        if (static_cast<IPin*>(m_paStreams[i]) == iPin)
            return i;
    }
    return -1;
}

// ---- CSourceStream

CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName)
    : CAMThread(phr), CBaseOutputPin(pObjectName, pms, pms->pStateLock(), phr, pName), m_pFilter(pms)
{
    // An AddPin failure is reported through phr, and the pin stays off the filter's list.
    const HRESULT hr = m_pFilter->AddPin(this);
    if (FAILED(hr) && phr)
        *phr = hr;
}

#ifdef UNICODE
CSourceStream::CSourceStream(LPCSTR, HRESULT* phr, CSource* pms, LPCWSTR pName)
    : CSourceStream(static_cast<LPCTSTR>(nullptr), phr, pms, pName)
{
}
#endif

CSourceStream::~CSourceStream()
{
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType)
{
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType mt;
    // GetMediaType's result is ignored; only an exact match with the pin's single type is
    // accepted.
    GetMediaType(&mt);
    return mt == *pMediaType ? NOERROR : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CAutoLock lock(m_pFilter->pStateLock());
    // Only position 0 exists; higher positions report the end of the list rather than an error.
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(pMediaType);
}

STDMETHODIMP CSourceStream::QueryId(LPWSTR* Id)
{
    return AMGetWideString(Name(), Id);
}

HRESULT CSourceStream::Active()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_pFilter->IsActive())
        return S_FALSE; // already streaming
    // An unconnected pin is left without a worker thread, and Inactive skips it the same way.
    if (!IsConnected())
        return NOERROR;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    // Create starts ThreadProc, which answers nothing except CMD_INIT until OnThreadCreate has
    // run.
    if (!Create())
        return E_FAIL;
    hr = Init();
    if (FAILED(hr)) {
        // The worker gave up in OnThreadCreate and has ended: forget it, so Stop finds no thread.
        Close();
        return hr;
    }
    // Under the platform's graph a source delivers from Pause on: renderers complete their pause
    // only with a sample in hand.
    return Pause();
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected())
        return NOERROR;
    // Decommit first: a worker blocked in GetDeliveryBuffer wakes up and sees the stop request.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr))
        return hr;
    if (ThreadExists()) {
        hr = Stop();
        if (FAILED(hr))
            return hr;
        hr = Exit();
        if (FAILED(hr))
            return hr;
        Close();
    }
    return NOERROR;
}

DWORD CSourceStream::ThreadProc()
{
    Command com;
    do {
        // Commands sent before CMD_INIT are answered with E_UNEXPECTED and the wait goes on.
        com = GetRequest();
        if (com != CMD_INIT)
            Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (com != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    // OnThreadDestroy runs before the reply, so cleanup is done by the time Active sees the
    // failure and closes the thread.
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(NOERROR);

    do {
        com = GetRequest();
        switch (com) {
        case CMD_EXIT:
            Reply(NOERROR);
            break;
        case CMD_RUN:
        case CMD_PAUSE:
            Reply(NOERROR);
            // Run and Pause are acknowledged before streaming begins, so the sender is not held
            // while samples are produced.
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
            Reply(NOERROR);
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    } while (com != CMD_EXIT);

    hr = OnThreadDestroy();
    return FAILED(hr) ? 1 : 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop()
{
    Command com;
    OnThreadStartPlay();
    do {
        while (!CheckRequest(&com)) {
            IMediaSample* pSample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
            // Without a buffer, the loop waits 1 ms on the request handle and tries again until a
            // request arrives.
            if (FAILED(hr)) {
                // Decommitted by a state change: the request that follows ends the wait.
                WaitForSingleObject(GetRequestHandle(), 1);
                continue;
            }
            hr = FillBuffer(pSample);
            // S_OK delivers the sample, S_FALSE ends the stream normally, and any other result
            // ends the stream and raises EC_ERRORABORT with that code.
            if (hr == S_OK) {
                hr = Deliver(pSample);
                pSample->Release();
                // Downstream refused (stopping or flushing, or an error it reported itself).
                if (hr != S_OK)
                    return S_OK;
            } else if (hr == S_FALSE) {
                pSample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                pSample->Release();
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // Run and Pause are answered here; Stop is left for the thread's command loop.
        if (com == CMD_RUN || com == CMD_PAUSE)
            Reply(NOERROR);
        else if (com != CMD_STOP)
            Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (com != CMD_STOP);
    // S_FALSE is returned only after a CMD_STOP; ThreadProc does not use the result.
    return S_FALSE;
}
