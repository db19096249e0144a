/*
 * A transform filter whose output has exactly the input's media type. Its Transform flips the low
 * 24 bits of every 32-bit word of each sample and counts each sample through m_signal, so a test
 * can read how many passed.
 */
#include "CFakeCopyFilter.h"

#include <new>

CFakeCopyFilter::CFakeCopyFilter() : CTransformFilter(NAME("Fake copy filter"), nullptr, CLSID_FakeCopyFilter) {}

CFakeCopyFilter* CFakeCopyFilter::Create()
{
    return FakeCreated(new (std::nothrow) CFakeCopyFilter(), S_OK);
}

HRESULT CFakeCopyFilter::CheckInputType(const CMediaType* mtIn)
{
    return CheckFakeRgb32Video(mtIn);
}

HRESULT CFakeCopyFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    // Same format out as in: only the pixels change.
    return *mtIn == *mtOut ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers only the type the input pin connected with, which CheckTransform then matches exactly.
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
    ALLOCATOR_PROPERTIES actual;
    return SetFakeBuffers(pAlloc, *pRequest, kFakeCopyBuffers,
                          static_cast<long>(m_pInput->CurrentMediaType().GetSampleSize()), &actual);
}

HRESULT CFakeCopyFilter::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    pIn->GetPointer(&src);
    pOut->GetPointer(&dst);
    const long bytes = pIn->GetActualDataLength();
    // Refuses a sample whose data would not fit the output buffer.
    if (bytes > pOut->GetSize())
        return E_UNEXPECTED;
    const auto* in = reinterpret_cast<const DWORD*>(src);
    auto* out = reinterpret_cast<DWORD*>(dst);
    // XOR with 0x00FFFFFF inverts the three low bytes and keeps the top one: 0x11223344 becomes
    // 0x11DDCCBB.
    for (long i = 0; i < bytes / 4; i++)
        out[i] = in[i] ^ 0x00FFFFFF;
    pOut->SetActualDataLength(bytes);
    // The count changes only inside m_signal.Update.
    m_signal.Update([&] { m_transformed++; });
    return S_OK;
}

long CFakeCopyFilter::Transformed()
{
    // Read through m_signal.Get, which pairs with the Update in Transform.
    return m_signal.Get(m_transformed);
}
