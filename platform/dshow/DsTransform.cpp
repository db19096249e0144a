/*
 * Implements a filter with one input and one output pin that builds each output sample from an
 * input sample. The pins forward connection, type and streaming calls to the filter. m_csFilter
 * guards state and serves as the pins' lock. m_csReceive serializes Receive and EndOfStream
 * against the streaming changes in Stop and Pause. Receive gets an output buffer, copies times and
 * flags into it, calls Transform(in, out) and delivers. End of stream, flushes and new segments
 * are forwarded downstream.
 */
#include "DsTransform.h"
#include "DsSeeking.h"

#include <cstddef>
#include <cwchar>
#include <new>

// ---- CTransformFilter

CTransformFilter::CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid), m_bEOSDelivered(FALSE), m_bSampleSkipped(FALSE),
      m_bQualityChanged(FALSE), m_pInput(nullptr), m_pOutput(nullptr)
{
}

#ifdef UNICODE
// The narrow name is ignored, and the object is built with a null name.
CTransformFilter::CTransformFilter(LPCSTR, LPUNKNOWN pUnk, REFCLSID clsid)
    : CTransformFilter(static_cast<LPCTSTR>(nullptr), pUnk, clsid)
{
}
#endif

CTransformFilter::~CTransformFilter()
{
    // Both pins are owned by the filter and deleted with it; a pin never created is null and
    // deleting it does nothing.
    delete m_pInput;
    delete m_pOutput;
}

// The count is fixed at two, whether or not the pins have been created yet.
int CTransformFilter::GetPinCount()
{
    return 2;
}

CBasePin* CTransformFilter::GetPin(int n)
{
    HRESULT hr = S_OK;
    // A failed allocation gives a null pin instead of an exception.
    return PinsOnDemand(
        n, [&] { return new (std::nothrow) CTransformInputPin(NAME("Transform input pin"), this, &hr, L"XForm In"); },
        [&] { return new (std::nothrow) CTransformOutputPin(NAME("Transform output pin"), this, &hr, L"XForm Out"); });
}

STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    CBasePin* pPin = nullptr;
    // Only "In" and "Out" are recognised. Any other id, or a pin that could not be created, leaves
    // *ppPin null and returns VFW_E_NOT_FOUND.
    if (wcscmp(Id, L"In") == 0)
        pPin = GetPin(0);
    else if (wcscmp(Id, L"Out") == 0)
        pPin = GetPin(1);
    *ppPin = pPin;
    if (!pPin)
        return VFW_E_NOT_FOUND;
    // The caller receives its own reference.
    pPin->AddRef();
    return S_OK;
}

STDMETHODIMP CTransformFilter::Stop()
{
    CAutoLock lck1(&m_csFilter);
    if (m_State == State_Stopped)
        return NOERROR;
    // Without both connections no streaming was started, so the state alone changes.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return NOERROR;
    }
    // Input first: new samples are refused from here on, and a blocked GetBuffer is released.
    m_pInput->Inactive();
    // Taking the receive lock waits for any Receive in progress to finish before the output and
    // the streaming are shut down.
    CAutoLock lck2(&m_csReceive);
    m_pOutput->Inactive();
    const HRESULT hr = StopStreaming();
    // The filter stays in its old state when StopStreaming fails. Clearing m_bEOSDelivered lets a
    // later unconnected Pause send end of stream again.
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
    }
    return hr;
}

STDMETHODIMP CTransformFilter::Pause()
{
    CAutoLock lck(&m_csFilter);
    HRESULT hr = NOERROR;
    if (m_State == State_Paused) {
        // nothing to do
    } else if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput || !m_pOutput->IsConnected()) {
        // Without both connections no sample can ever come: tell downstream so it does not wait.
        if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            // End of stream is sent at most once until the next Stop.
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
    } else if (m_State == State_Stopped) {
        // StartStreaming runs under the receive lock only on the move from Stopped, not from
        // Running.
        CAutoLock lck2(&m_csReceive);
        hr = StartStreaming();
    }
    // The unconnected branch has already set Paused, so only a connected transition reaches the
    // base Pause; for example, Running to Paused skips StartStreaming but calls it.
    if (SUCCEEDED(hr) && m_State != State_Paused)
        hr = CBaseFilter::Pause();
    // Every Pause clears both flags, so a new run can report one quality change again.
    m_bSampleSkipped = FALSE;
    m_bQualityChanged = FALSE;
    return hr;
}

// Filters that use the copy path must override this.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*)
{
    return E_UNEXPECTED;
}

HRESULT CTransformFilter::GetDeliveryBufferFor(IMediaSample** ppOutSample)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // The hint for the next buffer says whether the previous frame was dropped and whether this
    // sample is not a sync point.
    DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT))
        dwFlags |= AM_GBF_NOTASYNCPOINT;
    // Start and stop times are passed only when the input sample marked them valid.
    return m_pOutput->GetDeliveryBuffer(ppOutSample,
                                        (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &pProps->tStart : nullptr,
                                        (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : nullptr,
                                        dwFlags);
}

void CTransformFilter::SetPropertiesOneByOne(IMediaSample* pOutSample)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID)
        pOutSample->SetTime(&pProps->tStart, (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : nullptr);
    if (pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)
        pOutSample->SetSyncPoint(TRUE);
    if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY)
        pOutSample->SetDiscontinuity(TRUE);
    if (pProps->dwSampleFlags & AM_SAMPLE_PREROLL)
        pOutSample->SetPreroll(TRUE);
}

void CTransformFilter::CompleteOutputSample(IMediaSample* pSample, IMediaSample* pOutSample)
{
    // A discontinuity ends the skipped run, so the next buffer request no longer reports a
    // previous skip.
    if (m_pInput->SampleProps()->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY)
        m_bSampleSkipped = FALSE;
    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    // Media times are copied only when GetMediaTime returns NOERROR, that is, when the input has
    // them set.
    if (pSample->GetMediaTime(&mediaStart, &mediaEnd) == NOERROR)
        pOutSample->SetMediaTime(&mediaStart, &mediaEnd);
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    IMediaSample* pOutSample = nullptr;
    HRESULT hr = GetDeliveryBufferFor(&pOutSample);
    *ppOutSample = pOutSample;
    if (FAILED(hr))
        return hr;

    IMediaSample2* pOutSample2 = nullptr;
    if (SUCCEEDED(pOutSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pOutSample2)))) {
        // Times and flags travel; the output keeps its own type change, buffer and stream id.
        AM_SAMPLE2_PROPERTIES outProps;
        // Reads only the leading fields before tStart: cbData, the type-specific flags, the sample
        // flags and the actual length, which the output keeps.
        hr = pOutSample2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart), reinterpret_cast<BYTE*>(&outProps));
        if (SUCCEEDED(hr)) {
            outProps.dwTypeSpecificFlags = pProps->dwTypeSpecificFlags;
            // For example, an output flagged TYPECHANGED and an input with
            // SPLICEPOINT|TIMEVALID|TYPECHANGED give TYPECHANGED|SPLICEPOINT|TIMEVALID. Without an
            // output type change, the input's TYPECHANGED is dropped.
            outProps.dwSampleFlags = (outProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) |
                                     (pProps->dwSampleFlags & ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED));
            outProps.tStart = pProps->tStart;
            outProps.tStop = pProps->tStop;
            // Writes everything up to dwStreamId, so the stream id, type and buffer fields of the
            // output are left alone.
            outProps.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
            hr = pOutSample2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId),
                                            reinterpret_cast<const BYTE*>(&outProps));
        }
        // The IMediaSample2 reference is dropped on both paths. A failure also releases the sample
        // and clears the caller's pointer.
        pOutSample2->Release();
        if (FAILED(hr)) {
            pOutSample->Release();
            *ppOutSample = nullptr;
            return hr;
        }
    } else {
        SetPropertiesOneByOne(pOutSample);
    }
    CompleteOutputSample(pSample, pOutSample);
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // Non-media samples bypass the transform and go downstream unchanged.
    if (pProps->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(pSample);

    IMediaSample* pOutSample = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &pOutSample);
    if (FAILED(hr))
        return hr;
    hr = Transform(pSample, pOutSample);
    if (FAILED(hr)) {
        pOutSample->Release();
        return hr;
    }
    if (hr == NOERROR) {
        hr = m_pOutput->Deliver(pOutSample);
        // A delivered sample clears the skip state, so the next buffer request drops the
        // previous-frame-skipped hint.
        m_bSampleSkipped = FALSE;
    } else {
        // S_FALSE: the transform chose to drop this one.
        m_bSampleSkipped = TRUE;
        if (!m_bQualityChanged) {
            NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
            m_bQualityChanged = TRUE;
        }
        hr = NOERROR;
    }
    // The output sample is released on every path after Deliver or a drop; the input sample
    // remains the caller's.
    pOutSample->Release();
    return hr;
}

HRESULT CTransformFilter::EndOfStream()
{
    HRESULT hr = NOERROR;
    // Without an output pin there is nowhere to forward, and success is returned.
    if (m_pOutput)
        hr = m_pOutput->DeliverEndOfStream();
    return hr;
}

HRESULT CTransformFilter::BeginFlush()
{
    HRESULT hr = NOERROR;
    if (m_pOutput)
        hr = m_pOutput->DeliverBeginFlush();
    return hr;
}

HRESULT CTransformFilter::EndFlush()
{
    // No worker of our own: the upstream thread has already left Receive.
    return m_pOutput ? m_pOutput->DeliverEndFlush() : NOERROR;
}

// The segment is passed downstream when the output pin exists; otherwise S_OK.
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (m_pOutput)
        return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

// ---- CTransformInputPin

CTransformInputPin::CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter)
{
}

#ifdef UNICODE
// The narrow object name is ignored.
CTransformInputPin::CTransformInputPin(LPCSTR, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName)
    : CTransformInputPin(static_cast<LPCTSTR>(nullptr), pTransformFilter, phr, pName)
{
}
#endif

HRESULT CTransformInputPin::CheckConnect(IPin* pPin)
{
    // The filter may veto a connection before the base checks run.
    const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect()
{
    // The filter's result is ignored; the base result is returned.
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin)
{
    const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mtIn)
{
    // Any result other than S_OK from CheckInputType, S_FALSE included, rejects the type.
    const HRESULT hr = m_pTransformFilter->CheckInputType(mtIn);
    if (hr != S_OK)
        return hr;
    // Once the output is connected, the input type must also transform to the output's current
    // type.
    if (m_pTransformFilter->m_pOutput && m_pTransformFilter->m_pOutput->IsConnected())
        return m_pTransformFilter->CheckTransform(mtIn, &m_pTransformFilter->m_pOutput->CurrentMediaType());
    return hr;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt)
{
    // The filter hears of the type only after the pin has stored it successfully.
    const HRESULT hr = CBasePin::SetMediaType(mt);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

STDMETHODIMP CTransformInputPin::EndOfStream()
{
    // Under the receive lock, end of stream cannot overtake a sample still in Receive.
    // CheckStreaming's refusal, such as while flushing or stopped, is returned as is.
    CAutoLock lck(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr == S_OK)
        hr = m_pTransformFilter->EndOfStream();
    return hr;
}

STDMETHODIMP CTransformInputPin::BeginFlush()
{
    // Takes the filter lock, not the receive lock, so a Receive blocked downstream cannot hold up
    // the flush that releases it.
    CAutoLock lck(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The base enters flushing first, so new samples are refused before downstream starts
    // flushing.
    const HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush()
{
    CAutoLock lck(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The reverse of BeginFlush: downstream ends its flush before this pin accepts samples again.
    const HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample)
{
    // Only an S_OK from the base check passes the sample to the filter; any other result is
    // returned to upstream.
    CAutoLock lck(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr == S_OK)
        hr = m_pTransformFilter->Receive(pSample);
    return hr;
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // The base records the segment, and the filter then forwards it downstream.
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// ---- CTransformOutputPin

CTransformOutputPin::CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter), m_pPosition(nullptr)
{
}

#ifdef UNICODE
CTransformOutputPin::CTransformOutputPin(LPCSTR, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName)
    : CTransformOutputPin(static_cast<LPCTSTR>(nullptr), pTransformFilter, phr, pName)
{
}
#endif

CTransformOutputPin::~CTransformOutputPin()
{
    // The seeking object made on the first IMediaSeeking query is kept until the pin is destroyed.
    if (m_pPosition)
        m_pPosition->Release();
}

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) {
        // The pass-through seeking object is created lazily around the input pin and owned by this
        // pin. A creation failure is returned to the caller.
        if (!m_pPosition) {
            const HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, static_cast<IPin*>(m_pTransformFilter->m_pInput),
                                                 &m_pPosition);
            if (FAILED(hr))
                return hr;
        }
        return m_pPosition->QueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin)
{
    // The output can connect only after the input, because its types come from the input's type.
    if (!m_pTransformFilter->m_pInput->IsConnected())
        return E_UNEXPECTED;
    HRESULT hr = CBaseOutputPin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin)
{
    // The filter completes first; a failure stops the base from completing.
    const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmtOut)
{
    const HRESULT hr = CBasePin::SetMediaType(pmtOut);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmtOut);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mtOut)
{
    // Without an input type there is nothing to transform from.
    if (!m_pTransformFilter->m_pInput->IsConnected())
        return E_INVALIDARG;
    return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), mtOut);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (m_pTransformFilter->m_pInput->IsConnected())
        return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
    // VFW_S_NO_MORE_ITEMS makes the enumeration empty until the input connects.
    return VFW_S_NO_MORE_ITEMS;
}

STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter*, Quality q)
{
    const HRESULT hr = m_pTransformFilter->AlterQuality(q);
    // S_FALSE means the filter did not handle the quality message, so it is passed upstream
    // through the input pin.
    if (hr != S_FALSE)
        return hr;
    return m_pTransformFilter->m_pInput->PassNotify(q);
}
