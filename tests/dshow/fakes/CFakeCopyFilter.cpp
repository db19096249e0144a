#include "CFakeCopyFilter.h"

#include <new>

CFakeCopyFilter::CFakeCopyFilter() : CTransformFilter(NAME("Fake copy filter"), nullptr, CLSID_FakeCopyFilter) {}

CFakeCopyFilter* CFakeCopyFilter::Create()
{
    auto* filter = new (std::nothrow) CFakeCopyFilter();
    if (filter)
        filter->NonDelegatingAddRef();
    return filter;
}

HRESULT CFakeCopyFilter::CheckInputType(const CMediaType* mtIn)
{
    int w = 0;
    int h = 0;
    if (mtIn->majortype == MEDIATYPE_Video && mtIn->subtype == MEDIASUBTYPE_RGB32 && FakeVideoSize(mtIn, &w, &h))
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFakeCopyFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    // Same format out as in: only the pixels change.
    return *mtIn == *mtOut ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFakeCopyFilter::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_pInput->CurrentMediaType();
    return S_OK;
}

HRESULT CFakeCopyFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    ALLOCATOR_PROPERTIES want = *pRequest;
    want.cBuffers = kFakeCopyBuffers > want.cBuffers ? kFakeCopyBuffers : want.cBuffers;
    const long frameBytes = static_cast<long>(m_pInput->CurrentMediaType().GetSampleSize());
    want.cbBuffer = frameBytes > want.cbBuffer ? frameBytes : want.cbBuffer;
    if (want.cbAlign < 1)
        want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cBuffers >= want.cBuffers && actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CFakeCopyFilter::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    pIn->GetPointer(&src);
    pOut->GetPointer(&dst);
    const long bytes = pIn->GetActualDataLength();
    if (bytes > pOut->GetSize())
        return E_UNEXPECTED;
    const auto* in = reinterpret_cast<const DWORD*>(src);
    auto* out = reinterpret_cast<DWORD*>(dst);
    for (long i = 0; i < bytes / 4; i++)
        out[i] = in[i] ^ 0x00FFFFFF;
    pOut->SetActualDataLength(bytes);
    m_signal.Update([&] { m_transformed++; });
    return S_OK;
}

long CFakeCopyFilter::Transformed()
{
    long n = 0;
    m_signal.Read([&] { n = m_transformed; });
    return n;
}
