/*
 * An in-place transform that takes only RGB32 video with a VIDEOINFOHEADER, ORs kFakeInPlaceMark
 * into the first DWORD of each sample, and counts transforms and flushes under m_signal so test
 * threads can read them while streaming threads change them.
 */
#include "CFakeInPlaceFilter.h"

#include <new>

CFakeInPlaceFilter::CFakeInPlaceFilter(HRESULT* phr)
    : CTransInPlaceFilter(NAME("Fake in-place filter"), nullptr, CLSID_FakeInPlaceFilter, phr)
{
}

CFakeInPlaceFilter* CFakeInPlaceFilter::Create()
{
    HRESULT hr = S_OK;
    return FakeCreated(new (std::nothrow) CFakeInPlaceFilter(&hr), hr);
}

HRESULT CFakeInPlaceFilter::CheckInputType(const CMediaType* mtIn)
{
    return CheckFakeRgb32Video(mtIn);
}

HRESULT CFakeInPlaceFilter::Transform(IMediaSample* pSample)
{
    BYTE* data = nullptr;
    // With fewer than 4 bytes there is no whole first pixel to mark, so the sample is refused.
    if (FAILED(pSample->GetPointer(&data)) || pSample->GetActualDataLength() < 4)
        return E_UNEXPECTED;
    *reinterpret_cast<DWORD*>(data) |= kFakeInPlaceMark;
    m_signal.Update([&] { m_transformed++; });
    return S_OK;
}

HRESULT CFakeInPlaceFilter::BeginFlush()
{
    m_signal.Update([&] { m_flushes++; });
    return CTransInPlaceFilter::BeginFlush();
}

long CFakeInPlaceFilter::Transformed()
{
    return m_signal.Get(m_transformed);
}

long CFakeInPlaceFilter::Flushes()
{
    return m_signal.Get(m_flushes);
}
