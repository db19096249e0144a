#include "ColorConverter.h"

#include <algorithm>
#include <iterator>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

struct Format {
    const GUID* subtype;
    AVPixelFormat format;
    WORD bits;
    bool rgb;
};
const Format kFormats[] = {
    {&MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12, false}, {&MEDIASUBTYPE_IYUV, AV_PIX_FMT_YUV420P, 12, false},
    {&MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16, false}, {&MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, 16, false},
    {&MEDIASUBTYPE_YVYU, AV_PIX_FMT_YVYU422, 16, false}, {&MEDIASUBTYPE_NV12, AV_PIX_FMT_NV12, 12, false},
    {&MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGR0, 32, true},    {&MEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24, 24, true},
    {&MEDIASUBTYPE_RGB565, AV_PIX_FMT_RGB565LE, 16, true}, {&MEDIASUBTYPE_RGB555, AV_PIX_FMT_RGB555LE, 16, true},
};
// What we offer, best first.
const int kOutputs[] = {6, 7, 8, 9};

const Format* Find(const GUID& subtype)
{
    for (const Format& f : kFormats)
        if (*f.subtype == subtype)
            return &f;
    return nullptr;
}

const VIDEOINFOHEADER* Vih(const CMediaType* mt)
{
    if (*mt->FormatType() != FORMAT_VideoInfo || mt->FormatLength() < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format());
}

int RgbStride(int width, int bits)
{
    return ((width * bits + 31) & ~31) / 8;
}

// The planes of a picture in a buffer as a DIB lays it out (YV12 with V first; RGB bottom-up
// when the height is positive).
void Planes(const Format& f, const BITMAPINFOHEADER& bih, BYTE* data, uint8_t* planes[4], int strides[4])
{
    const int width = bih.biWidth, height = std::abs(bih.biHeight);
    memset(planes, 0, 4 * sizeof(uint8_t*));
    memset(strides, 0, 4 * sizeof(int));
    if (f.rgb) {
        const int stride = RgbStride(width, f.bits);
        const bool bottomUp = bih.biHeight > 0;
        planes[0] = bottomUp ? data + stride * (height - 1) : data;
        strides[0] = bottomUp ? -stride : stride;
        return;
    }
    av_image_fill_arrays(planes, strides, data, f.format, width, height, 1);
    if (*f.subtype == MEDIASUBTYPE_YV12)
        std::swap(planes[1], planes[2]);
}

} // namespace

CUnknown* WINAPI CColorConverter::CreateInstance(LPUNKNOWN unk, HRESULT* phr)
{
    (void)phr;
    return new CColorConverter(unk);
}

CColorConverter::CColorConverter(LPUNKNOWN unk) : CTransformFilter(L"Color Space Converter", unk, CLSID_ZcColorConverter) {}

CColorConverter::~CColorConverter()
{
    sws_freeContext(m_sws);
}

HRESULT CColorConverter::CheckInputType(const CMediaType* mtIn)
{
    const VIDEOINFOHEADER* vih = Vih(mtIn);
    if (*mtIn->Type() != MEDIATYPE_Video || !vih || !Find(*mtIn->Subtype()) || vih->bmiHeader.biWidth <= 0 ||
        vih->bmiHeader.biHeight == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CColorConverter::GetMediaType(int position, CMediaType* mt)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    if (position >= int(std::size(kOutputs)))
        return VFW_S_NO_MORE_ITEMS;
    const Format& f = kFormats[kOutputs[position]];
    CMediaType in;
    m_pInput->ConnectionMediaType(&in);
    const VIDEOINFOHEADER* src = Vih(&in);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!src || !vih)
        return E_UNEXPECTED;
    *vih = *src;
    vih->bmiHeader.biHeight = std::abs(src->bmiHeader.biHeight);
    vih->bmiHeader.biBitCount = f.bits;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = DWORD(RgbStride(vih->bmiHeader.biWidth, f.bits) * vih->bmiHeader.biHeight);
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(f.subtype);
    mt->SetFormatType(&FORMAT_VideoInfo);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(vih->bmiHeader.biSizeImage);
    return S_OK;
}

HRESULT CColorConverter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    const VIDEOINFOHEADER* in = Vih(mtIn);
    const VIDEOINFOHEADER* out = Vih(mtOut);
    const Format* f = Find(*mtOut->Subtype());
    if (FAILED(CheckInputType(mtIn)) || !out || !f || !f->rgb || out->bmiHeader.biBitCount != f->bits)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A renderer may ask for wider rows than the picture.
    if (out->bmiHeader.biWidth < in->bmiHeader.biWidth ||
        std::abs(out->bmiHeader.biHeight) != std::abs(in->bmiHeader.biHeight))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CColorConverter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* prop)
{
    const VIDEOINFOHEADER* vih = Vih(&m_pOutput->CurrentMediaType());
    if (!vih)
        return E_UNEXPECTED;
    const long size = RgbStride(vih->bmiHeader.biWidth, vih->bmiHeader.biBitCount) * std::abs(vih->bmiHeader.biHeight);
    prop->cBuffers = std::max<long>(prop->cBuffers, 1);
    prop->cbBuffer = std::max<long>(prop->cbBuffer, size);
    prop->cbAlign = std::max<long>(prop->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = alloc->SetProperties(prop, &actual);
    return FAILED(hr) ? hr : actual.cbBuffer < size ? E_FAIL : S_OK;
}

HRESULT CColorConverter::Transform(IMediaSample* in, IMediaSample* out)
{
    CMediaType inType;
    m_pInput->ConnectionMediaType(&inType);
    AM_MEDIA_TYPE* changed = nullptr;
    if (out->GetMediaType(&changed) == S_OK && changed) {
        m_pOutput->SetMediaType(static_cast<CMediaType*>(changed));
        DeleteMediaType(changed);
    }
    const CMediaType& outType = m_pOutput->CurrentMediaType();
    const Format* fi = Find(inType.subtype);
    const Format* fo = Find(outType.subtype);
    const VIDEOINFOHEADER* vi = Vih(&inType);
    const VIDEOINFOHEADER* vo = Vih(&outType);
    if (!fi || !fo || !vi || !vo)
        return E_UNEXPECTED;
    const int width = vi->bmiHeader.biWidth, height = std::abs(vi->bmiHeader.biHeight);
    m_sws = sws_getCachedContext(m_sws, width, height, fi->format, width, height, fo->format, SWS_POINT, nullptr,
                                 nullptr, nullptr);
    if (!m_sws)
        return E_FAIL;
    // BT.601, limited range YUV, as the system's converter reads it.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(m_sws, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    uint8_t* srcPlanes[4];
    uint8_t* dstPlanes[4];
    int srcStrides[4], dstStrides[4];
    Planes(*fi, vi->bmiHeader, src, srcPlanes, srcStrides);
    BITMAPINFOHEADER outHeader = vo->bmiHeader;
    Planes(*fo, outHeader, dst, dstPlanes, dstStrides);
    sws_scale(m_sws, srcPlanes, srcStrides, 0, height, dstPlanes, dstStrides);
    out->SetActualDataLength(RgbStride(outHeader.biWidth, outHeader.biBitCount) * height);
    return S_OK;
}

HRESULT CColorConverter::StopStreaming()
{
    sws_freeContext(m_sws);
    m_sws = nullptr;
    return S_OK;
}
