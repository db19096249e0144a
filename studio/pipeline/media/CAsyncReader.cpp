/*
 * Exposes CAsyncIo to a downstream parser through IAsyncReader on the reader filter's single
 * output pin. A sample's start and stop times are divided by kUnits to get a byte position and
 * length, and the read goes to CAsyncIo, which fills the sample's buffer. WaitForNext then sets
 * the sample's data length from the bytes actually read. The pin offers and accepts only the
 * reader's own media type, and it refuses a connection unless the peer queried it for IAsyncReader
 * during that connect. The filter owns the CAsyncIo and the pin, and the pin holds pointers to
 * both.
 */
#include "CAsyncReader.h"

namespace {

const LONGLONG kUnits = 10000000;

}  // namespace

CAsyncOutputPin::CAsyncOutputPin(HRESULT* phr, CAsyncReader* pReader, CAsyncIo* pIo, CCritSec* pLock)
    : CBasePin(TEXT("Async output pin"), pReader, pLock, phr, L"Output", PINDIR_OUTPUT),
      m_pReader(pReader), m_pIo(pIo)
{
}

STDMETHODIMP CAsyncOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IAsyncReader)
    {
        // Recorded so CompleteConnect can refuse a peer that never asked for the pull interface.
        m_bQueriedForAsyncReader = TRUE;
        return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = *m_pReader->LoadType();
    return S_OK;
}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* pType)
{
    const CMediaType* pOwn = m_pReader->LoadType();
    // A reader that could not tell the subtype serves any subtype of its major type.
    if (*pType->Type() == *pOwn->Type() &&
        (*pOwn->Subtype() == MEDIASUBTYPE_NULL || *pType->Subtype() == *pOwn->Subtype()))
        return S_OK;
    return S_FALSE;
}

HRESULT CAsyncOutputPin::CheckConnect(IPin* pPin)
{
    // Cleared at the start of each connect, so a query left from an earlier connection does not
    // count.
    m_bQueriedForAsyncReader = FALSE;
    return CBasePin::CheckConnect(pPin);
}

HRESULT CAsyncOutputPin::CompleteConnect(IPin* pReceivePin)
{
    if (!m_bQueriedForAsyncReader)
        return VFW_E_NO_TRANSPORT;
    return CBasePin::CompleteConnect(pReceivePin);
}

HRESULT CAsyncOutputPin::BreakConnect()
{
    m_bQueriedForAsyncReader = FALSE;
    return CBasePin::BreakConnect();
}

HRESULT CAsyncOutputPin::InitAllocator(IMemAllocator** ppAlloc)
{
    return CreateMemoryAllocator(ppAlloc);
}

STDMETHODIMP CAsyncOutputPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                               IMemAllocator** ppActual)
{
    if (!pProps || !ppActual)
        return E_POINTER;
    *ppActual = nullptr;
    // Buffers must start on the stream's alignment; any multiple of it will do.
    LONG lAlign = 1;
    m_pIo->Alignment(&lAlign);
    // With a stream alignment of 4, a requested cbAlign of 6 or 0 becomes 4, while 8 is kept.
    if (pProps->cbAlign <= 0 || pProps->cbAlign % lAlign)
        pProps->cbAlign = lAlign;

    ALLOCATOR_PROPERTIES actual;
    // The preferred allocator is used only when it accepts the properties and its actual alignment
    // is still a multiple of the stream's; otherwise a fresh one is tried.
    if (pPreferred && SUCCEEDED(pPreferred->SetProperties(pProps, &actual)) &&
        actual.cbAlign > 0 && actual.cbAlign % lAlign == 0)
    {
        pPreferred->AddRef();
        *ppActual = pPreferred;
        return S_OK;
    }

    IMemAllocator* pAlloc = nullptr;
    HRESULT hr = InitAllocator(&pAlloc);
    if (FAILED(hr))
        return hr;
    hr = pAlloc->SetProperties(pProps, &actual);
    // A fresh allocator that ends up misaligned is released, and *ppActual stays null.
    if (SUCCEEDED(hr) && (actual.cbAlign <= 0 || actual.cbAlign % lAlign))
        hr = VFW_E_BADALIGN;
    if (FAILED(hr))
    {
        pAlloc->Release();
        return hr;
    }
    *ppActual = pAlloc;
    return S_OK;
}

HRESULT CAsyncOutputPin::SampleSpan(IMediaSample* pSample, LONGLONG* pllPos, LONG* plLength,
                                    BYTE** ppBuffer)
{
    if (!pSample)
        return E_POINTER;
    REFERENCE_TIME tStart, tStop;
    HRESULT hr = pSample->GetTime(&tStart, &tStop);
    if (FAILED(hr))
        return hr;
    if (tStart < 0 || tStop < tStart)
        return E_INVALIDARG;
    // With tStart 50,000,000 and tStop 150,000,000 the read covers 10 bytes from position 5.
    const LONGLONG llPos = tStart / kUnits;
    const LONGLONG llLength = (tStop - tStart) / kUnits;
    // A span longer than the sample's buffer is refused before any read.
    if (llLength > pSample->GetSize())
        return E_INVALIDARG;

    // The read itself comes back short (S_FALSE) past the end; the sample's stop time tells the
    // parser where the stream really ended.
    LONGLONG llTotal = 0, llAvailable = 0;
    m_pIo->Length(&llTotal, &llAvailable);
    // With a 12-byte stream, that 5-to-15 span gets a stop time of 120,000,000; a start at or past
    // the end, such as 20, gets a stop equal to its start.
    if (llPos + llLength > llTotal)
    {
        tStop = (llPos < llTotal ? llTotal : llPos) * kUnits;
        pSample->SetTime(&tStart, &tStop);
    }
    *pllPos = llPos;
    *plLength = (LONG)llLength;
    return pSample->GetPointer(ppBuffer);
}

STDMETHODIMP CAsyncOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser)
{
    LONGLONG llPos;
    LONG lLength;
    BYTE* pBuffer = nullptr;
    HRESULT hr = SampleSpan(pSample, &llPos, &lLength, &pBuffer);
    if (FAILED(hr))
        return hr;
    // Asynchronous requests are always checked for alignment, and the sample rides along as the
    // request's context so WaitForNext can return it.
    return m_pIo->Request(llPos, lLength, TRUE, pBuffer, pSample, dwUser);
}

STDMETHODIMP CAsyncOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser)
{
    if (!ppSample || !pdwUser)
        return E_POINTER;
    LONG cbActual = 0;
    LPVOID pContext = nullptr;
    const HRESULT hr = m_pIo->WaitForNext(dwTimeout, &pContext, pdwUser, &cbActual);
    IMediaSample* pSample = static_cast<IMediaSample*>(pContext);
    // The length is set for both S_OK and S_FALSE, so a short read reports its byte count; on
    // failure the sample is still handed back, untouched.
    if (pSample && SUCCEEDED(hr))
        pSample->SetActualDataLength(cbActual);
    *ppSample = pSample;
    return hr;
}

STDMETHODIMP CAsyncOutputPin::SyncReadAligned(IMediaSample* pSample)
{
    LONGLONG llPos;
    LONG lLength;
    BYTE* pBuffer = nullptr;
    HRESULT hr = SampleSpan(pSample, &llPos, &lLength, &pBuffer);
    if (FAILED(hr))
        return hr;
    // The same alignment rule as the asynchronous Request, checked here because CAsyncIo's
    // synchronous read does not check it.
    if (!m_pIo->IsAligned(llPos) || !m_pIo->IsAligned(lLength) ||
        !m_pIo->IsAligned((LONG)(LONG_PTR)pBuffer))
        return VFW_E_BADALIGN;
    LONG cbActual = 0;
    hr = m_pIo->SyncReadAligned(llPos, lLength, pBuffer, &cbActual);
    if (SUCCEEDED(hr))
        pSample->SetActualDataLength(cbActual);
    return hr;
}

STDMETHODIMP CAsyncOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer)
{
    return m_pIo->SyncRead(llPosition, lLength, pBuffer);
}

STDMETHODIMP CAsyncOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable)
{
    return m_pIo->Length(pTotal, pAvailable);
}

STDMETHODIMP CAsyncOutputPin::BeginFlush()
{
    return m_pIo->BeginFlush();
}

STDMETHODIMP CAsyncOutputPin::EndFlush()
{
    return m_pIo->EndFlush();
}

// m_Io is declared before m_OutputPin, so it is already constructed when the pin receives its
// address.
CAsyncReader::CAsyncReader(LPCTSTR pName, LPUNKNOWN pUnk, CAsyncStream* pStream, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_csFilter, CLSID_AsyncReader, phr),
      m_Io(pStream),
      m_OutputPin(phr, this, &m_Io, &m_csFilter)
{
}

CAsyncReader::~CAsyncReader() = default;

CBasePin* CAsyncReader::GetPin(int n)
{
    // Only index 0 names a pin.
    return n == 0 ? &m_OutputPin : nullptr;
}
