/*
 * Implements a transform that changes samples in their own buffers and passes media types through
 * unchanged. Each pin answers type and allocator questions with the peer of the other pin, so
 * upstream and downstream agree on one type. The input pin tries to share a single allocator
 * across both connections. Receive copies into an output buffer only when the two allocators
 * differ, then calls the in-place Transform and delivers.
 */
#include "DsTransInPlace.h"

#include <cstddef>
#include <cstring>
#include <new>

// ---- CTransInPlaceFilter

CTransInPlaceFilter::CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT*, bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData)
{
}

#ifdef UNICODE
// The narrow name is ignored, and the object is built with a null name.
CTransInPlaceFilter::CTransInPlaceFilter(LPCSTR, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData)
    : CTransInPlaceFilter(static_cast<LPCTSTR>(nullptr), pUnk, clsid, phr, bModifiesData)
{
}
#endif

// With new(std::nothrow), a failed allocation yields a null pin instead of throwing; both
// factories share the local hr.
CBasePin* CTransInPlaceFilter::GetPin(int n)
{
    HRESULT hr = S_OK;
    return PinsOnDemand(
        n,
        [&] { return new (std::nothrow) CTransInPlaceInputPin(NAME("TransInPlace input pin"), this, &hr, L"Input"); },
        [&] {
            return new (std::nothrow) CTransInPlaceOutputPin(NAME("TransInPlace output pin"), this, &hr, L"Output");
        });
}

// Types are never generated here; the pins enumerate their peers' types.
HRESULT CTransInPlaceFilter::GetMediaType(int, CMediaType*)
{
    // The pins enumerate their peers' types instead.
    return E_UNEXPECTED;
}

// Any pair is accepted, because each pin has already checked the type against the other side
// through CheckPassThroughType.
HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType*, const CMediaType*)
{
    return S_OK;
}

// With upstream connected, this starts from the input allocator's properties and raises each field
// to downstream's value. For example, input 4 buffers of 8192 bytes and downstream 2 of 16384 with
// align 16 give 4 buffers of 16384 bytes at align 16.
HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties)
{
    ALLOCATOR_PROPERTIES request;
    ALLOCATOR_PROPERTIES actual;
    // The input pin is tested for null before use, because DecideBufferSize can run before the
    // pins exist.
    IMemAllocator* pInputAlloc = m_pInput && m_pInput->IsConnected() ? InputPin()->PeekAllocator() : nullptr;
    if (pInputAlloc) {
        HRESULT hr = pInputAlloc->GetProperties(&request);
        if (FAILED(hr))
            return hr;
        // Downstream's alignment and prefix wishes still count.
        if (pProperties->cbAlign > request.cbAlign)
            request.cbAlign = pProperties->cbAlign;
        if (pProperties->cbPrefix > request.cbPrefix)
            request.cbPrefix = pProperties->cbPrefix;
        if (pProperties->cBuffers > request.cBuffers)
            request.cBuffers = pProperties->cBuffers;
        if (pProperties->cbBuffer > request.cbBuffer)
            request.cbBuffer = pProperties->cbBuffer;
    } else {
        // Not connected upstream yet: the smallest valid request, revised at reconnection.
        request = *pProperties;
        if (request.cBuffers < 1)
            request.cBuffers = 1;
        if (request.cbBuffer < 1)
            request.cbBuffer = 1;
    }
    // An alignment below 1 is not a valid allocator request, so it is raised to 1.
    if (request.cbAlign < 1)
        request.cbAlign = 1;
    const HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr))
        return hr;
    // The copy path needs output buffers as large and as many as requested, so a smaller grant
    // fails the connection.
    if (actual.cBuffers < request.cBuffers || actual.cbBuffer < request.cbBuffer)
        return E_FAIL;
    return S_OK;
}

// Whichever pin completes its connection second reconnects the other pin with its own type when
// the two pins' types differ, so both sides keep one type.
HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin*)
{
    if (dir == PINDIR_INPUT) {
        if (m_pOutput && m_pOutput->IsConnected() && !TypesMatch())
            return ReconnectPin(m_pOutput, &m_pInput->CurrentMediaType());
        return S_OK;
    }
    if (m_pInput->IsConnected() && !TypesMatch())
        return ReconnectPin(m_pInput, &m_pOutput->CurrentMediaType());
    return S_OK;
}

// *ppEnum is cleared first, so the caller sees null on every failure.
HRESULT CTransInPlaceFilter::EnumPassThroughTypes(CBasePin* pOther, IEnumMediaTypes** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    if (!pOther || !pOther->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return pOther->GetConnected()->EnumMediaTypes(ppEnum);
}

// Any result other than S_OK from CheckInputType, S_FALSE included, rejects the type before the
// far peer is asked.
HRESULT CTransInPlaceFilter::CheckPassThroughType(CBasePin* pOther, const CMediaType* pmt)
{
    const HRESULT hr = CheckInputType(pmt);
    if (hr != S_OK)
        return hr;
    if (pOther && pOther->IsConnected())
        return pOther->GetConnected()->QueryAccept(pmt);
    return S_OK;
}

// Missing pins count as sharing one allocator. Otherwise this compares the raw allocator pointers
// of the two pins.
BOOL CTransInPlaceFilter::UsingDifferentAllocators() const
{
    if (!m_pInput || !m_pOutput)
        return FALSE;
    return InputPin()->PeekAllocator() != OutputPin()->PeekAllocator();
}

// The output buffer comes from GetDeliveryBufferFor, so it already carries the input's times and
// skip hints.
IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* pSource)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    IMediaSample* pDest = nullptr;
    HRESULT hr = GetDeliveryBufferFor(&pDest);
    if (FAILED(hr) || !pDest)
        return nullptr;

    IMediaSample2* pDest2 = nullptr;
    if (SUCCEEDED(pDest->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pDest2)))) {
        // Up to and including the type: buffer and its size stay the destination's own.
        AM_SAMPLE2_PROPERTIES props = *pProps;
        // cbData tells SetProperties how many leading bytes to read: everything before pbBuffer.
        // lActual is copied here too, but it is replaced by the fitted length at the end.
        props.cbData = offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer);
        hr = pDest2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer), reinterpret_cast<const BYTE*>(&props));
        pDest2->Release();
        if (FAILED(hr)) {
            pDest->Release();
            return nullptr;
        }
    } else {
        // Without IMediaSample2 the properties are set one by one, and the media type is passed on
        // only when the input flagged a type change.
        SetPropertiesOneByOne(pDest);
        if (pProps->dwSampleFlags & AM_SAMPLE_TYPECHANGED)
            pDest->SetMediaType(pProps->pMediaType);
    }
    // Media times are carried over, and a discontinuity clears the skipped-frame state.
    CompleteOutputSample(pSource, pDest);

    BYTE* pSrcBuffer = nullptr;
    BYTE* pDestBuffer = nullptr;
    pSource->GetPointer(&pSrcBuffer);
    pDest->GetPointer(&pDestBuffer);
    const long length = pSource->GetActualDataLength();
    // A smaller output buffer gets what fits: the allocators were sized alike on purpose.
    const long fits = length <= pDest->GetSize() ? length : pDest->GetSize();
    // A zero or negative length, or a missing pointer, copies nothing, and the length set is
    // whatever fits.
    if (fits > 0 && pSrcBuffer && pDestBuffer)
        memcpy(pDestBuffer, pSrcBuffer, static_cast<size_t>(fits));
    pDest->SetActualDataLength(fits);
    return pDest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // Samples that are not media data, such as stream control samples, bypass Transform and go
    // downstream unchanged.
    if (pProps->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(pSample);

    const BOOL copying = UsingDifferentAllocators();
    if (copying) {
        // Copy returns a sample this method owns, so every path below releases it once while
        // copying.
        pSample = Copy(pSample);
        if (!pSample)
            return E_UNEXPECTED;
    }
    HRESULT hr = Transform(pSample);
    if (FAILED(hr)) {
        if (copying)
            pSample->Release();
        return hr;
    }
    // NOERROR delivers. Any other success code, such as S_FALSE, drops the sample and reports
    // success upstream.
    if (hr == NOERROR) {
        hr = m_pOutput->Deliver(pSample);
    } else {
        hr = NOERROR;
        m_bSampleSkipped = TRUE;
        // EC_QUALITY_CHANGE is raised once, until Pause clears m_bQualityChanged.
        if (!m_bQualityChanged) {
            m_bQualityChanged = TRUE;
            NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
        }
    }
    if (copying)
        pSample->Release();
    return hr;
}

// ---- CTransInPlaceInputPin

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                             LPCWSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter), m_bReadOnly(FALSE)
{
}

#ifdef UNICODE
// The narrow object name is ignored.
CTransInPlaceInputPin::CTransInPlaceInputPin(LPCSTR, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName)
    : CTransInPlaceInputPin(static_cast<LPCTSTR>(nullptr), pFilter, phr, pName)
{
}
#endif

STDMETHODIMP CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    // The input pin offers the types that the output pin's downstream peer enumerates.
    return m_pTIPFilter->EnumPassThroughTypes(m_pTIPFilter->OutputPin(), ppEnum);
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt)
{
    return m_pTIPFilter->CheckPassThroughType(m_pTIPFilter->OutputPin(), pmt);
}

// Runs under the pin lock. Handing upstream the downstream pin's allocator lets samples flow
// through both connections without a copy.
STDMETHODIMP CTransInPlaceInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    CheckPointer(ppAllocator, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    CTransInPlaceOutputPin* pOut = m_pTIPFilter->OutputPin();
    // Offering downstream's allocator lets the sample pass through without a copy.
    if (pOut && pOut->IsConnected() && pOut->ConnectedIMemInputPin()) {
        const HRESULT hr = pOut->ConnectedIMemInputPin()->GetAllocator(ppAllocator);
        if (SUCCEEDED(hr))
            return hr;
    }
    // When downstream is not connected or refuses, the pin falls back to its own allocator.
    return CBaseInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    // The read-only flag is recorded before any early return.
    m_bReadOnly = bReadOnly;
    CTransInPlaceOutputPin* pOut = m_pTIPFilter->OutputPin();
    if (!pOut || !pOut->IsConnected())
        return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);

    // Read-only buffers cannot be changed in place: the output keeps its own allocator and the
    // filter copies.
    if (bReadOnly && m_pTIPFilter->m_bModifiesData) {
        // Sharing one allocator would leave no copy step, so read-only buffers would be changed in
        // place; that combination is refused.
        if (IsEqualObject(pOut->PeekAllocator(), pAllocator))
            return E_FAIL;
        return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
    }
    HRESULT hr = S_OK;
    // When both connections already use this allocator, there is nothing to share.
    if (!IsEqualObject(pOut->PeekAllocator(), pAllocator)) {
        // Share it downstream; when downstream refuses, we copy between the two.
        hr = pOut->ConnectedIMemInputPin()->NotifyAllocator(pAllocator, bReadOnly);
        if (SUCCEEDED(hr))
            pOut->SetAllocator(pAllocator);
    }
    return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    CTransInPlaceOutputPin* pOut = m_pTIPFilter->OutputPin();
    // Downstream's requirements are passed up when downstream is connected; otherwise E_NOTIMPL
    // lets upstream choose.
    if (pOut && pOut->IsConnected() && pOut->ConnectedIMemInputPin())
        return pOut->ConnectedIMemInputPin()->GetAllocatorRequirements(pProps);
    return E_NOTIMPL;
}

// ---- CTransInPlaceOutputPin

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                               LPCWSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter)
{
}

#ifdef UNICODE
// The narrow object name is ignored.
CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCSTR, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName)
    : CTransInPlaceOutputPin(static_cast<LPCTSTR>(nullptr), pFilter, phr, pName)
{
}
#endif

STDMETHODIMP CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    // The output pin offers the types of the input pin's upstream peer.
    return m_pTIPFilter->EnumPassThroughTypes(m_pTIPFilter->InputPin(), ppEnum);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt)
{
    // Once copying while streaming, the input allocator is sized already: no new type.
    if (m_pTIPFilter->UsingDifferentAllocators() && !m_pFilter->IsStopped())
        return *pmt == m_mt ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return m_pTIPFilter->CheckPassThroughType(m_pTIPFilter->InputPin(), pmt);
}

void CTransInPlaceOutputPin::SetAllocator(IMemAllocator* pAllocator)
{
    // AddRef comes before Release, so passing the allocator already held cannot free it.
    pAllocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = pAllocator;
}
