#include "CFakeInPlaceFilter.h"

#include <new>

CFakeInPlaceFilter::CFakeInPlaceFilter(HRESULT* phr)
    : CTransInPlaceFilter(NAME("Fake in-place filter"), nullptr, CLSID_FakeInPlaceFilter, phr)
{
}

CFakeInPlaceFilter* CFakeInPlaceFilter::Create()
{
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) CFakeInPlaceFilter(&hr);
    if (!filter)
        return nullptr;
    filter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        filter->NonDelegatingRelease();
        return nullptr;
    }
    return filter;
}

HRESULT CFakeInPlaceFilter::CheckInputType(const CMediaType* mtIn)
{
    int w = 0;
    int h = 0;
    if (mtIn->majortype == MEDIATYPE_Video && mtIn->subtype == MEDIASUBTYPE_RGB32 && FakeVideoSize(mtIn, &w, &h))
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFakeInPlaceFilter::Transform(IMediaSample* pSample)
{
    BYTE* data = nullptr;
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
    long n = 0;
    m_signal.Read([&] { n = m_transformed; });
    return n;
}

long CFakeInPlaceFilter::Flushes()
{
    long n = 0;
    m_signal.Read([&] { n = m_flushes; });
    return n;
}
