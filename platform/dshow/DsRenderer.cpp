/*
 * Provides a base for a renderer filter with one input pin. Samples move from the pin's Receive
 * into the renderer's Receive. PrepareReceive keeps one sample, ScheduleSample asks the clock to
 * signal m_RenderEvent at the sample's start, WaitForRenderTime waits for that event or for
 * m_ThreadSignal, and Render passes the sample to DoRenderSample. Stop, Pause and Run commit or
 * decommit the allocator and start or stop streaming. GetState reports an intermediate state until
 * m_evComplete is signalled. State changes take m_InterfaceLock and then m_RendererLock, which
 * guards the held sample and the end-of-stream flags. An end of stream reaches the graph as a
 * single EC_COMPLETE, and only while streaming.
 */
#include "DsRenderer.h"

#include <cwchar>
#include <new>

// ---- CBaseRenderer

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass), m_pPosition(nullptr), m_RenderEvent(TRUE, phr),
      m_ThreadSignal(TRUE, phr), m_evComplete(TRUE, phr), m_bAbort(FALSE), m_bStreaming(FALSE), m_dwAdvise(0),
      m_pMediaSample(nullptr), m_bEOS(FALSE), m_bEOSDelivered(FALSE), m_pInputPin(nullptr), m_pQSink(nullptr),
      m_bRepaintStatus(TRUE), m_bInReceive(FALSE), m_SignalTime(0)
{
    Ready();
}

#ifdef UNICODE
// Forwards with a null name, so the narrow-string name is ignored.
CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCSTR, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(RenderClass, static_cast<LPCTSTR>(nullptr), pUnk, phr)
{
}
#endif

CBaseRenderer::~CBaseRenderer()
{
    // Stopping streaming first keeps timeBeginPeriod and timeEndPeriod balanced and lets
    // OnStopStreaming run before the sample and pin are freed.
    StopStreaming();
    ClearPendingSample();
    delete m_pInputPin;
    m_pInputPin = nullptr;
    if (m_pPosition) {
        // Made aggregated by us: we own it through its non-delegating side.
        static_cast<INonDelegatingUnknown*>(m_pPosition)->NonDelegatingRelease();
        m_pPosition = nullptr;
    }
}

STDMETHODIMP CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking)
        return GetMediaPositionInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseRenderer::GetMediaPositionInterface(REFIID riid, void** ppv)
{
    // Under this lock, concurrent queries create at most one position object. The object is
    // aggregated with the filter's outer unknown, and the filter keeps one non-delegating
    // reference to it, which the destructor releases.
    CAutoLock cObjectCreationLock(&m_ObjectCreationLock);
    if (!m_pPosition) {
        CBasePin* pPin = GetPin(0);
        if (!pPin)
            return E_OUTOFMEMORY;
        HRESULT hr = S_OK;
        m_pPosition = new (std::nothrow)
            CRendererPosPassThru(NAME("Renderer CPosPassThru"), CBaseFilter::GetOwner(), &hr, static_cast<IPin*>(pPin));
        if (!m_pPosition)
            return E_OUTOFMEMORY;
        // A constructor that reports failure leaves no object behind, and the query answers
        // E_NOINTERFACE.
        if (FAILED(hr)) {
            delete m_pPosition;
            m_pPosition = nullptr;
            return E_NOINTERFACE;
        }
        static_cast<INonDelegatingUnknown*>(m_pPosition)->NonDelegatingAddRef();
    }
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
}

int CBaseRenderer::GetPinCount()
{
    // A renderer whose pin could not be made has none.
    return GetPin(0) ? 1 : 0;
}

CBasePin* CBaseRenderer::GetPin(int n)
{
    // The factory builds the single input pin, named "In", which is the only name FindPin accepts.
    return PinOnDemand(n, [this](HRESULT* phr) { return new (std::nothrow) CRendererInputPin(this, phr, L"In"); });
}

STDMETHODIMP CBaseRenderer::FindPin(LPCWSTR Id, IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    *ppPin = nullptr;
    if (wcscmp(Id, L"In") != 0)
        return VFW_E_NOT_FOUND;
    CBasePin* pPin = GetPin(0);
    if (!pPin)
        return VFW_E_NOT_FOUND;
    *ppPin = pPin;
    // The caller gets its own reference to the pin.
    pPin->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State)
{
    // dwMSecs bounds the wait: GetState(0) during a pause that has no data yet returns at once
    // with VFW_S_STATE_INTERMEDIATE.
    CheckPointer(State, E_POINTER);
    // Waiting for data: a pause completes with the first sample (or end of stream).
    if (WaitForSingleObject(m_evComplete, dwMSecs) == WAIT_TIMEOUT) {
        *State = m_State;
        return VFW_S_STATE_INTERMEDIATE;
    }
    *State = m_State;
    return NOERROR;
}

// Returns S_FALSE when a pause must still wait for data. For example, a connected pin with no end
// of stream, paused from Stopped, has just had its sample cleared and so stays not ready. Paused
// from Running with a sample still held, it completes with S_OK.
HRESULT CBaseRenderer::CompleteStateChange(FILTER_STATE OldState)
{
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        Ready();
        return S_OK;
    }
    if (IsEndOfStream()) {
        Ready();
        return S_OK;
    }
    // A sample kept from before counts only when we did not come from Stopped.
    if (HaveCurrentSample() && OldState != State_Stopped) {
        Ready();
        return S_OK;
    }
    NotReady();
    return S_FALSE;
}

STDMETHODIMP CBaseRenderer::Stop()
{
    CAutoLock cRendererLock(&m_InterfaceLock);
    if (m_State == State_Stopped)
        return NOERROR;
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        m_State = State_Stopped;
        return NOERROR;
    }
    // Order matters: the allocator is decommitted so the source can leave GetBuffer,
    // m_ThreadSignal is set so a Receive blocked on render time returns, and the clock advise is
    // cancelled. Only after Receive has exited is m_bAbort cleared.
    CBaseFilter::Stop();
    // A source waiting in GetBuffer for our allocator must get out to see the state change.
    if (m_pInputPin->Allocator())
        m_pInputPin->Allocator()->Decommit();
    SetRepaintStatus(TRUE);
    StopStreaming();
    SourceThreadCanWait(FALSE);
    ResetEndOfStream();
    CancelNotification();
    Ready();
    WaitForReceiveToComplete();
    m_bAbort = FALSE;
    return NOERROR;
}

STDMETHODIMP CBaseRenderer::Pause()
{
    CAutoLock cRendererLock(&m_InterfaceLock);
    const FILTER_STATE OldState = m_State;
    // Pausing again only re-checks whether the pause is complete.
    if (m_State == State_Paused)
        return CompleteStateChange(State_Paused);
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        m_State = State_Paused;
        return CompleteStateChange(State_Paused);
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
        return hr;
    SetRepaintStatus(TRUE);
    // Nothing renders while paused. Resetting m_ThreadSignal lets Receive block on its wait again.
    StopStreaming();
    SourceThreadCanWait(TRUE);
    CancelNotification();
    // Upstream may already be asking for buffers: the allocator must be usable now.
    if (m_pInputPin->Allocator())
        m_pInputPin->Allocator()->Commit();
    // Coming from Stopped discards any leftover sample, so the pause completes only on fresh data.
    if (OldState == State_Stopped) {
        m_bAbort = FALSE;
        ClearPendingSample();
    }
    return CompleteStateChange(OldState);
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME StartTime)
{
    CAutoLock cRendererLock(&m_InterfaceLock);
    const FILTER_STATE OldState = m_State;
    if (m_State == State_Running)
        return NOERROR;
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        // Nothing will ever come through an unconnected pin: done at once.
        NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
        m_State = State_Running;
        return NOERROR;
    }
    // StartStreaming below schedules a sample held while paused, or delivers an end of stream that
    // arrived with no data.
    Ready();
    const HRESULT hr = CBaseFilter::Run(StartTime);
    if (FAILED(hr))
        return hr;
    SourceThreadCanWait(TRUE);
    SetRepaintStatus(FALSE);
    if (m_pInputPin->Allocator())
        m_pInputPin->Allocator()->Commit();
    if (OldState == State_Stopped) {
        m_bAbort = FALSE;
        ClearPendingSample();
    }
    return StartStreaming();
}

// While m_ThreadSignal is set, WaitForRenderTime returns VFW_E_STATE_CHANGED at once instead of
// blocking the source thread.
HRESULT CBaseRenderer::SourceThreadCanWait(BOOL bCanWait)
{
    if (bCanWait)
        m_ThreadSignal.Reset();
    else
        m_ThreadSignal.Set();
    return NOERROR;
}

BOOL CBaseRenderer::HaveCurrentSample()
{
    CAutoLock cRendererLock(&m_RendererLock);
    return m_pMediaSample != nullptr;
}

IMediaSample* CBaseRenderer::GetCurrentSample()
{
    CAutoLock cRendererLock(&m_RendererLock);
    if (m_pMediaSample)
        m_pMediaSample->AddRef();
    return m_pMediaSample;
}

// Returns S_OK to draw now, S_FALSE to schedule by the clock, or a failure to reject the sample.
// For example, start 100 and end 50 gives VFW_E_START_TIME_AFTER_END. With no clock, every stamped
// sample draws at once.
HRESULT CBaseRenderer::GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime)
{
    if (SUCCEEDED(pMediaSample->GetTime(pStartTime, pEndTime))) {
        if (*pEndTime < *pStartTime)
            return VFW_E_START_TIME_AFTER_END;
    } else {
        // No time stamps: show it now.
        return S_OK;
    }
    if (!m_pClock)
        return S_OK;
    return ShouldDrawSampleNow(pMediaSample, pStartTime, pEndTime);
}

// The default always schedules by the clock; derived renderers may return S_OK to draw
// immediately.
HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*)
{
    return S_FALSE;
}

BOOL CBaseRenderer::ScheduleSample(IMediaSample* pMediaSample)
{
    if (!pMediaSample)
        return FALSE;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    HRESULT hr = GetSampleTimes(pMediaSample, &start, &end);
    if (FAILED(hr))
        return FALSE;
    if (hr == S_OK) {
        m_RenderEvent.Set();
        return TRUE;
    }
    // The clock signals m_RenderEvent at m_tStart + start: with m_tStart 1,000,000 and start
    // 400,000, the signal comes at clock time 1,400,000.
    hr = m_pClock->AdviseTime(static_cast<REFERENCE_TIME>(m_tStart), start,
                              reinterpret_cast<HEVENT>(static_cast<HANDLE>(m_RenderEvent)), &m_dwAdvise);
    if (SUCCEEDED(hr))
        return TRUE;
    // The clock refused the time: the sample is dropped (Receive still succeeds).
    m_dwAdvise = 0;
    return FALSE;
}

HRESULT CBaseRenderer::PrepareReceive(IMediaSample* pMediaSample)
{
    CAutoLock cInterfaceLock(&m_InterfaceLock);
    // Set first so that Stop and BeginFlush, waiting in WaitForReceiveToComplete, know the source
    // thread is inside. Each error path below clears it.
    m_bInReceive = TRUE;
    HRESULT hr = m_pInputPin->CBaseInputPin::Receive(pMediaSample);
    if (hr != NOERROR) {
        m_bInReceive = FALSE;
        return E_FAIL;
    }
    if (m_pInputPin->SampleProps()->pMediaType) {
        // A format change carried by the sample is applied before the sample is kept.
        hr = m_pInputPin->SetMediaType(reinterpret_cast<CMediaType*>(m_pInputPin->SampleProps()->pMediaType));
        if (FAILED(hr)) {
            m_bInReceive = FALSE;
            return hr;
        }
    }
    CAutoLock cSampleLock(&m_RendererLock);
    // One sample at a time, and none after end of stream.
    if (m_pMediaSample || m_bEOS || m_bAbort) {
        Ready();
        m_bInReceive = FALSE;
        return E_UNEXPECTED;
    }
    if (m_pPosition)
        m_pPosition->RegisterMediaTime(pMediaSample);
    // While paused the sample is not scheduled; StartStreaming schedules it on Run.
    if (m_bStreaming && !ScheduleSample(pMediaSample)) {
        m_bInReceive = FALSE;
        return VFW_E_SAMPLE_REJECTED;
    }
    m_SignalTime = m_pInputPin->SampleProps()->tStop;
    m_pMediaSample = pMediaSample;
    // The kept reference is released by ClearPendingSample.
    m_pMediaSample->AddRef();
    if (!m_bStreaming)
        SetRepaintStatus(TRUE);
    return NOERROR;
}

HRESULT CBaseRenderer::WaitForRenderTime()
{
    HANDLE waitObjects[] = {m_ThreadSignal, m_RenderEvent};
    OnWaitStart();
    // When both events are signalled, WaitForMultipleObjects reports the lower index, so a state
    // change on m_ThreadSignal wins over rendering.
    const DWORD result = WaitForMultipleObjects(2, waitObjects, FALSE, INFINITE);
    OnWaitEnd();
    if (result != WAIT_OBJECT_0 + 1)
        return VFW_E_STATE_CHANGED;
    SignalTimerFired();
    return NOERROR;
}

HRESULT CBaseRenderer::Receive(IMediaSample* pSample)
{
    HRESULT hr = PrepareReceive(pSample);
    if (FAILED(hr)) {
        // A rejected sample reports success so the source keeps delivering.
        if (hr == VFW_E_SAMPLE_REJECTED)
            return NOERROR;
        return hr;
    }

    if (m_State == State_Paused) {
        PrepareRender();
        // m_bInReceive is dropped before taking m_InterfaceLock. Stop holds that lock while
        // waiting for m_bInReceive to clear, so keeping it set here would block both threads.
        m_bInReceive = FALSE;
        {
            CAutoLock cRendererLock(&m_InterfaceLock);
            if (m_State == State_Stopped)
                return NOERROR;
            m_bInReceive = TRUE;
            CAutoLock cSampleLock(&m_RendererLock);
            OnReceiveFirstSample(pSample);
        }
        // The pause is complete: we have data.
        Ready();
    }

    // While paused nothing sets m_RenderEvent, so this blocks until Run schedules the sample or a
    // state change or flush sets m_ThreadSignal.
    hr = WaitForRenderTime();
    if (FAILED(hr)) {
        m_bInReceive = FALSE;
        return NOERROR;
    }
    PrepareRender();
    // Dropped before the lock for the same reason as in the paused branch above.
    m_bInReceive = FALSE;

    CAutoLock cRendererLock(&m_InterfaceLock);
    if (m_State == State_Stopped)
        return NOERROR;
    CAutoLock cSampleLock(&m_RendererLock);
    Render(m_pMediaSample);
    ClearPendingSample();
    // Delivers an end of stream that arrived while this sample was waiting, then clears the advise
    // and the render event.
    SendEndOfStream();
    CancelNotification();
    return NOERROR;
}

HRESULT CBaseRenderer::Render(IMediaSample* pMediaSample)
{
    // Returns S_FALSE with no sample or when not streaming; the hooks surround DoRenderSample.
    if (!pMediaSample)
        return S_FALSE;
    if (!m_bStreaming)
        return S_FALSE;
    OnRenderStart(pMediaSample);
    DoRenderSample(pMediaSample);
    OnRenderEnd(pMediaSample);
    return NOERROR;
}

HRESULT CBaseRenderer::ClearPendingSample()
{
    CAutoLock cRendererLock(&m_RendererLock);
    if (m_pMediaSample) {
        m_pMediaSample->Release();
        m_pMediaSample = nullptr;
    }
    return NOERROR;
}

HRESULT CBaseRenderer::CancelNotification()
{
    CAutoLock cRendererLock(&m_RendererLock);
    const DWORD_PTR advise = m_dwAdvise;
    // Returns S_OK only when an advise was pending. The render event is reset either way so a
    // stale signal cannot release the next sample early.
    if (m_dwAdvise) {
        if (m_pClock)
            m_pClock->Unadvise(m_dwAdvise);
        SignalTimerFired();
    }
    m_RenderEvent.Reset();
    return advise ? S_OK : S_FALSE;
}

void CBaseRenderer::WaitForReceiveToComplete()
{
    // The source thread leaves Receive promptly once m_ThreadSignal is set; this only waits for
    // it to get out, answering sent messages meanwhile (a window renderer's thread may need them).
    while (m_bInReceive) {
        MSG msg;
        PeekMessage(&msg, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);
        Sleep(1);
    }
}

HRESULT CBaseRenderer::EndOfStream()
{
    // An end of stream after Stop is ignored.
    if (m_State == State_Stopped)
        return NOERROR;
    m_bEOS = TRUE;
    // A sample still waiting sends the completion after it has been rendered.
    if (m_pMediaSample)
        return NOERROR;
    Ready();
    // While paused the completion waits for Run (a seek pauses; completing then would mislead).
    if (m_bStreaming)
        SendEndOfStream();
    return NOERROR;
}

HRESULT CBaseRenderer::BeginFlush()
{
    // A pause becomes incomplete again until new data arrives after the flush.
    if (m_State == State_Paused)
        NotReady();
    // Releases a Receive blocked on render time, drops the held sample, then waits for the source
    // thread to leave Receive.
    SourceThreadCanWait(FALSE);
    CancelNotification();
    ClearPendingSample();
    WaitForReceiveToComplete();
    return NOERROR;
}

HRESULT CBaseRenderer::EndFlush()
{
    if (m_pPosition)
        m_pPosition->ResetMediaTime();
    // New samples may wait for their render time again.
    SourceThreadCanWait(TRUE);
    return NOERROR;
}

HRESULT CBaseRenderer::SendEndOfStream()
{
    // EC_COMPLETE goes out at most once until ResetEndOfStream clears both flags.
    if (!m_bEOS || m_bEOSDelivered)
        return NOERROR;
    return NotifyEndOfStream();
}

HRESULT CBaseRenderer::NotifyEndOfStream()
{
    CAutoLock cRendererLock(&m_RendererLock);
    // Outside streaming nothing is sent; StartStreaming tries again on Run.
    if (!m_bStreaming || m_bEOSDelivered)
        return NOERROR;
    if (m_pPosition)
        m_pPosition->EOS();
    m_bEOSDelivered = TRUE;
    return NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

HRESULT CBaseRenderer::ResetEndOfStream()
{
    CAutoLock cRendererLock(&m_RendererLock);
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    m_SignalTime = 0;
    return NOERROR;
}

HRESULT CBaseRenderer::StartStreaming()
{
    CAutoLock cRendererLock(&m_RendererLock);
    if (m_bStreaming)
        return NOERROR;
    m_bStreaming = TRUE;
    // Requests 1 ms timer resolution for the waits. StopStreaming undoes it only when m_bStreaming
    // flips back, so the calls stay paired.
    timeBeginPeriod(1);
    OnStartStreaming();
    // End of stream received while paused, and no data: complete now.
    if (!m_pMediaSample)
        return SendEndOfStream();
    // A held sample that cannot be scheduled is released to render at once by setting the render
    // event.
    if (!ScheduleSample(m_pMediaSample))
        m_RenderEvent.Set();
    return NOERROR;
}

HRESULT CBaseRenderer::StopStreaming()
{
    CAutoLock cRendererLock(&m_RendererLock);
    if (m_bStreaming) {
        m_bStreaming = FALSE;
        OnStopStreaming();
        timeEndPeriod(1);
    }
    return NOERROR;
}

HRESULT CBaseRenderer::BreakConnect()
{
    // Returns S_FALSE if there is no connection to break, and VFW_E_NOT_STOPPED if the filter is
    // active and the pin cannot reconnect while active.
    if (!m_pInputPin || !m_pInputPin->IsConnected())
        return S_FALSE;
    if (m_State != State_Stopped && !m_pInputPin->CanReconnectWhenActive())
        return VFW_E_NOT_STOPPED;
    SetRepaintStatus(FALSE);
    ResetEndOfStream();
    ClearPendingSample();
    m_bAbort = FALSE;
    if (m_State == State_Running)
        StopStreaming();
    return NOERROR;
}

HRESULT CBaseRenderer::CompleteConnect(IPin*)
{
    m_bAbort = FALSE;
    // When connected while running, streaming starts at once.
    if (m_State == State_Running) {
        const HRESULT hr = StartStreaming();
        if (FAILED(hr))
            return hr;
        SetRepaintStatus(FALSE);
    } else {
        SetRepaintStatus(TRUE);
    }
    return NOERROR;
}

HRESULT CBaseRenderer::Inactive()
{
    if (m_pPosition)
        m_pPosition->ResetMediaTime();
    // Derived renderers may keep the sample to repaint with; the base lets it go.
    ClearPendingSample();
    return NOERROR;
}

// ---- CRendererInputPin

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR pPinName)
    : CBaseInputPin(NAME("Renderer pin"), pRenderer, &pRenderer->m_InterfaceLock, phr, pPinName),
      m_pRenderer(pRenderer)
{
}

STDMETHODIMP CRendererInputPin::EndOfStream()
{
    // Takes the locks in the same order as Stop and Receive: interface lock first, then renderer
    // lock. Any CheckStreaming result other than NOERROR stops the notification.
    CAutoLock cRendererLock(&m_pRenderer->m_InterfaceLock);
    CAutoLock cSampleLock(&m_pRenderer->m_RendererLock);
    HRESULT hr = CheckStreaming();
    if (hr != NOERROR)
        return hr;
    hr = m_pRenderer->EndOfStream();
    if (SUCCEEDED(hr))
        hr = CBaseInputPin::EndOfStream();
    return hr;
}

STDMETHODIMP CRendererInputPin::BeginFlush()
{
    CAutoLock cRendererLock(&m_pRenderer->m_InterfaceLock);
    {
        CAutoLock cSampleLock(&m_pRenderer->m_RendererLock);
        CBaseInputPin::BeginFlush();
        m_pRenderer->BeginFlush();
    }
    // Clears end of stream so the data after the flush can complete again; ResetEndOfStream takes
    // m_RendererLock itself.
    return m_pRenderer->ResetEndOfStream();
}

STDMETHODIMP CRendererInputPin::EndFlush()
{
    CAutoLock cRendererLock(&m_pRenderer->m_InterfaceLock);
    CAutoLock cSampleLock(&m_pRenderer->m_RendererLock);
    HRESULT hr = m_pRenderer->EndFlush();
    if (SUCCEEDED(hr))
        hr = CBaseInputPin::EndFlush();
    return hr;
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pSample)
{
    // Takes no lock here: the renderer locks only around its own steps, so the source thread can
    // block in WaitForRenderTime without holding either lock.
    return m_pRenderer->Receive(pSample);
}

HRESULT CRendererInputPin::BreakConnect()
{
    const HRESULT hr = m_pRenderer->BreakConnect();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin)
{
    const HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt)
{
    // The renderer sees the type only after the base pin has accepted it.
    const HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt)
{
    return m_pRenderer->CheckMediaType(pmt);
}

HRESULT CRendererInputPin::Active()
{
    return m_pRenderer->Active();
}

HRESULT CRendererInputPin::Inactive()
{
    // The allocator stays committed here: Stop decommits it itself, after the state changed.
    m_bRunTimeError = false;
    return m_pRenderer->Inactive();
}
