/*
 * A DirectShow transform filter for raw or compressed video. Compressed input is decoded with
 * libavcodec. Each picture is scaled onto a 4:2:0 canvas of the output size, overlays are drawn on
 * it, and it is delivered in the negotiated output format. Receive leads to Decode (which wraps a
 * raw picture or sends a packet and drains the decoder), then TakeFrame (timing: direct, or a
 * fixed grid when an output rate is set), then Compose, then Emit. Settings from the control
 * interface live under m_settingsLock and are read again for every picture; the copy kept for
 * snapshots lives under m_snapshotLock. Streaming must start before samples arrive, because
 * m_canvas exists only between StartStreaming and StopStreaming.
 */
#include "ZVideoFilter.h"

#include "ZAvFormat.h"
#include "ZSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// The output types in the order offered: the writer takes the first, renderers RGB32.
struct OutputFormat {
    const GUID* subtype;
    AVPixelFormat format;
    WORD bits;
    DWORD compression;
};
// GetMediaType offers these entries by position, so their order is the order of preference.
const OutputFormat kOutputs[] = {
    {&MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12, MAKEFOURCC('Y', 'V', '1', '2')},
    {&MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGRA, 32, BI_RGB},
    {&MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24, 24, BI_RGB},
};

// Returns null for a subtype not in kOutputs; CheckTransform rejects those types.
const OutputFormat* FindOutput(const GUID& subtype)
{
    for (const OutputFormat& f : kOutputs)
        if (*f.subtype == subtype)
            return &f;
    return nullptr;
}

// Bytes per row of a packed format, or of the luma plane of YV12, as a DIB lays them out.
int DibStride(const OutputFormat& f, int width)
{
    // YV12 rows are exactly the width, with no rounding.
    if (f.format == AV_PIX_FMT_YUV420P)
        return width;
    // Packed rows are rounded up to 4 bytes. Example: RGB24 at width 101 gives (2424 + 31) & ~31 =
    // 2432 bits, which is 304 bytes.
    return ((width * f.bits + 31) & ~31) / 8;
}

// Returns null for other format types or a format block too short for its header; callers treat
// null as an unusable type.
const BITMAPINFOHEADER* VideoHeader(const AM_MEDIA_TYPE* mt)
{
    if (mt->formattype == FORMAT_VideoInfo && mt->cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
    if (mt->formattype == FORMAT_VideoInfo2 && mt->cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt->pbFormat)->bmiHeader;
    return nullptr;
}

// Video-range black: luma 16 and neutral chroma 128, with the chroma planes at half width and half
// height.
void FillBlack(AVFrame* f)
{
    for (int y = 0; y < f->height; ++y)
        memset(f->data[0] + y * f->linesize[0], 16, size_t(f->width));
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < f->height / 2; ++y)
            memset(f->data[p] + y * f->linesize[p], 128, size_t(f->width / 2));
}

} // namespace

CUnknown* WINAPI CZVideoFilter::CreateInstance(LPUNKNOWN unk, HRESULT* phr)
{
    auto* filter = new CZVideoFilter(unk, phr);
    return filter;
}

CZVideoFilter::CZVideoFilter(LPUNKNOWN unk, HRESULT* phr)
    : CTransformFilter(L"Tavrex Video", unk, CLSID_ZVideoFilter)
{
    (void)phr;
}

CZVideoFilter::~CZVideoFilter()
{
    CloseDecoder();
    av_frame_free(&m_snapshot);
}

STDMETHODIMP CZVideoFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IVideoFilterControl)
        return GetInterface(static_cast<IVideoFilterControl*>(this), ppv);
    if (riid == IID_IZStandInDiag)
        return GetInterface(static_cast<IZStandInDiag*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// ---- types

HRESULT CZVideoFilter::CheckInputType(const CMediaType* mtIn)
{
    // Raw formats are accepted by subtype alone. Anything else needs both a codec mapping for the
    // media type and a decoder for it in FFmpeg.
    if (*mtIn->Type() != MEDIATYPE_Video)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bih = VideoHeader(mtIn);
    if (!bih || bih->biWidth <= 0 || bih->biHeight == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (ZAvRawPixelFormat(*mtIn->Subtype()) != AV_PIX_FMT_NONE)
        return S_OK;
    ZAvCodecInput input;
    if (!ZAvCodecFromMediaType(mtIn, &input) || !avcodec_find_decoder(input.id))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

void CZVideoFilter::OutputSize(int* width, int* height) const
{
    // const_cast because the method is const and CAutoLock takes a non-const lock.
    CAutoLock lock(const_cast<CCritSec*>(&m_settingsLock));
    // The size from SetOutputSize applies only when both values are positive; otherwise the input
    // size is used. abs is needed because bottom-up DIBs have a positive height and top-down ones
    // a negative height.
    if (m_outWidth > 0 && m_outHeight > 0) {
        *width = m_outWidth;
        *height = m_outHeight;
        return;
    }
    const BITMAPINFOHEADER* bih = VideoHeader(&m_inType);
    *width = bih ? bih->biWidth : 0;
    *height = bih ? std::abs(bih->biHeight) : 0;
}

REFERENCE_TIME CZVideoFilter::OutputFrameTime() const
{
    CAutoLock lock(const_cast<CCritSec*>(&m_settingsLock));
    // In 100 ns units: 25 fps gives 400000, and 29.97 fps gives 333667.
    if (m_fps > 0)
        return REFERENCE_TIME(10000000.0 / m_fps + 0.5);
    // Only a VIDEOINFOHEADER input supplies a frame time; a VideoInfo2 input gives 0.
    if (m_inType.formattype == FORMAT_VideoInfo && m_inType.cbFormat >= sizeof(VIDEOINFOHEADER))
        return reinterpret_cast<const VIDEOINFOHEADER*>(m_inType.pbFormat)->AvgTimePerFrame;
    return 0;
}

HRESULT CZVideoFilter::GetMediaType(int position, CMediaType* mt)
{
    // The offered sizes come from the input type, so nothing is offered until the input pin is
    // connected.
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    if (position >= int(std::size(kOutputs)))
        return VFW_S_NO_MORE_ITEMS;
    const OutputFormat& f = kOutputs[position];
    int width = 0, height = 0;
    OutputSize(&width, &height);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih)
        return E_OUTOFMEMORY;
    memset(vih, 0, sizeof *vih);
    vih->AvgTimePerFrame = OutputFrameTime();
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = f.bits;
    vih->bmiHeader.biCompression = f.compression;
    // Example at 640×480: YV12 needs 460800 bytes and RGB32 needs 2560 × 480 = 1228800 bytes.
    vih->bmiHeader.biSizeImage = DWORD(f.format == AV_PIX_FMT_YUV420P ? width * height * 3 / 2
                                                                       : DibStride(f, width) * height);
    SetRect(&vih->rcSource, 0, 0, width, height);
    vih->rcTarget = vih->rcSource;
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(f.subtype);
    mt->SetFormatType(&FORMAT_VideoInfo);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(vih->bmiHeader.biSizeImage);
    return S_OK;
}

HRESULT CZVideoFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    if (FAILED(CheckInputType(mtIn)) || *mtOut->Type() != MEDIATYPE_Video)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const OutputFormat* f = FindOutput(*mtOut->Subtype());
    const BITMAPINFOHEADER* bih = VideoHeader(mtOut);
    if (!f || !bih)
        return VFW_E_TYPE_NOT_ACCEPTED;
    int width = 0, height = 0;
    OutputSize(&width, &height);
    // Before any input type is stored, OutputSize gives 0, so the size of the proposed input type
    // is used instead.
    if (!width) {
        const BITMAPINFOHEADER* in = VideoHeader(mtIn);
        width = in->biWidth;
        height = std::abs(in->biHeight);
    }
    // A renderer may ask for wider rows than the picture (its surface pitch).
    if (bih->biWidth < width || std::abs(bih->biHeight) != height || bih->biBitCount != f->bits)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CZVideoFilter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* prop)
{
    // Sizes buffers from the negotiated header, which may carry a renderer's wider rows, and asks
    // for at least two buffers. It fails if the allocator grants less than one picture.
    const CMediaType& mt = m_pOutput->CurrentMediaType();
    const BITMAPINFOHEADER* bih = VideoHeader(&mt);
    if (!bih)
        return E_UNEXPECTED;
    const OutputFormat* f = FindOutput(mt.subtype);
    const long size = long(f && f->format == AV_PIX_FMT_YUV420P ? bih->biWidth * std::abs(bih->biHeight) * 3 / 2
                                                                 : DibStride(*f, bih->biWidth) * std::abs(bih->biHeight));
    prop->cBuffers = std::max<long>(prop->cBuffers, 2);
    prop->cbBuffer = std::max<long>(prop->cbBuffer, size);
    prop->cbAlign = std::max<long>(prop->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = alloc->SetProperties(prop, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < size ? E_FAIL : S_OK;
}

HRESULT CZVideoFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt)
{
    // Only the input type is kept here; the output pin holds its own current type.
    if (direction == PINDIR_INPUT)
        m_inType = *mt;
    return S_OK;
}

// ---- streaming

HRESULT CZVideoFilter::OpenDecoder()
{
    // Closes first, so reopening after a type change also drops the old decoder, the scalers and
    // the canvas. Raw input needs no decoder: m_rawFormat records its layout. m_rawFlipped marks
    // bottom-up RGB-style layouts, while the listed YUV layouts are read top-down whatever the
    // sign of the height.
    CloseDecoder();
    m_packet = av_packet_alloc();
    m_decoded = av_frame_alloc();
    m_canvas = av_frame_alloc();
    if (!m_packet || !m_decoded || !m_canvas)
        return E_OUTOFMEMORY;
    const BITMAPINFOHEADER* bih = VideoHeader(&m_inType);
    const AVPixelFormat raw = ZAvRawPixelFormat(m_inType.subtype);
    if (raw != AV_PIX_FMT_NONE) {
        m_rawFormat = raw;
        m_rawFlipped = bih->biHeight > 0 && raw != AV_PIX_FMT_YUV420P && raw != AV_PIX_FMT_YUYV422 &&
                       raw != AV_PIX_FMT_UYVY422 && raw != AV_PIX_FMT_NV12;
        return S_OK;
    }
    // -1 tells Decode that input is compressed and must go through m_decoder.
    m_rawFormat = -1;
    ZAvCodecInput input;
    if (!ZAvCodecFromMediaType(&m_inType, &input))
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_decoder = ZAvDecoderFor(input);
    if (!m_decoder)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_decoder->width = input.width;
    m_decoder->height = input.height;
    m_decoder->thread_count = 1;
    const int err = avcodec_open2(m_decoder, m_decoder->codec, nullptr);
    m_log.Add(L"decoder %hs: %d", m_decoder->codec->name, err);
    return err < 0 ? E_FAIL : S_OK;
}

void CZVideoFilter::CloseDecoder()
{
    // The FFmpeg free functions null what they free, so this can run again on members that are
    // already released.
    avcodec_free_context(&m_decoder);
    av_packet_free(&m_packet);
    av_frame_free(&m_decoded);
    av_frame_free(&m_canvas);
    sws_freeContext(m_scaler);
    sws_freeContext(m_writer);
    m_scaler = m_writer = nullptr;
    // With no canvas, Emit sends nothing until a new picture has been composed.
    m_haveCanvas = false;
}

void CZVideoFilter::ResetPacing()
{
    // The output grid restarts at slot 0 (time 0), and the next delivered sample is marked as a
    // discontinuity.
    m_slot = 0;
    m_lastStop = 0;
    m_haveCanvas = false;
    m_discontinuity = true;
}

HRESULT CZVideoFilter::StartStreaming()
{
    ResetPacing();
    return OpenDecoder();
}

HRESULT CZVideoFilter::StopStreaming()
{
    CloseDecoder();
    return S_OK;
}

HRESULT CZVideoFilter::Receive(IMediaSample* sample)
{
    // m_canvas is null outside streaming, which makes samples arriving then an error.
    if (!m_canvas)
        return VFW_E_WRONG_STATE;
    AM_MEDIA_TYPE* changed = nullptr;
    // A sample can carry a new input type. The decoder is reopened for it, which also drops the
    // current canvas.
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        m_inType = *changed;
        DeleteMediaType(changed);
        const HRESULT hr = OpenDecoder();
        if (FAILED(hr))
            return hr;
    }
    return Decode(sample);
}

HRESULT CZVideoFilter::Decode(IMediaSample* sample)
{
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timeHr = sample->GetTime(&start, &stop);
    const bool hasTime = SUCCEEDED(timeHr);
    // A start time alone becomes a duration of one 100 ns unit.
    if (timeHr == VFW_S_NO_STOP_TIME)
        stop = start + 1;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long length = sample->GetActualDataLength();
    if (m_rawFormat >= 0) {
        const BITMAPINFOHEADER* bih = VideoHeader(&m_inType);
        const int width = bih->biWidth, height = std::abs(bih->biHeight);
        AVFrame* f = m_decoded;
        av_frame_unref(f);
        f->width = width;
        f->height = height;
        f->format = m_rawFormat;
        // av_image_fill_arrays points the planes into the sample's buffer and returns the bytes
        // the picture needs. For example, 640×480 4:2:0 with 4-byte rows needs 460800 bytes.
        if (av_image_fill_arrays(f->data, f->linesize, data, AVPixelFormat(m_rawFormat), width, height, 4) > length)
            return S_OK; // a short picture is no picture
        // YV12 stores V before U, while AV_PIX_FMT_YUV420P expects U before V.
        if (MEDIASUBTYPE_YV12 == m_inType.subtype)
            std::swap(f->data[1], f->data[2]);
        if (m_rawFlipped) {
            // Starts at the last row and steps backwards, so a bottom-up picture reads top-down.
            f->data[0] += f->linesize[0] * (height - 1);
            f->linesize[0] = -f->linesize[0];
        }
        if (!hasTime) {
            // An untimed raw picture follows the previous one, lasting one frame time and at least
            // one unit.
            start = m_lastStop;
            stop = start + std::max<REFERENCE_TIME>(1, OutputFrameTime());
        }
        const HRESULT hr = TakeFrame(f, start, stop);
        // The picture was borrowed from the sample.
        memset(f->data, 0, sizeof f->data);
        return hr;
    }
    av_packet_unref(m_packet);
    if (av_new_packet(m_packet, int(length)) < 0)
        return E_OUTOFMEMORY;
    memcpy(m_packet->data, data, size_t(length));
    m_packet->pts = hasTime ? start : AV_NOPTS_VALUE;
    // Our sources hand the decode time on as the media time: with it the decoder times pictures
    // that came without a presentation time.
    REFERENCE_TIME decode = 0, decodeEnd = 0;
    // GetMediaTime returning S_OK means the sample carries a media time.
    m_packet->dts = sample->GetMediaTime(&decode, &decodeEnd) == S_OK ? decode : AV_NOPTS_VALUE;
    if (sample->IsSyncPoint() == S_OK)
        m_packet->flags |= AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(m_decoder, m_packet) < 0)
        return S_OK; // a broken packet: the decoder resynchronises on a later one
    return Drain(false);
}

HRESULT CZVideoFilter::Drain(bool endOfStream)
{
    if (!m_decoder)
        return S_OK;
    if (endOfStream)
        avcodec_send_packet(m_decoder, nullptr);
    // Decoded pictures last the input's AvgTimePerFrame, or 400000 units (40 ms) when the input
    // gives none.
    const REFERENCE_TIME frameTime = [&] {
        const BITMAPINFOHEADER* bih = VideoHeader(&m_inType);
        (void)bih;
        REFERENCE_TIME t = 0;
        if (m_inType.formattype == FORMAT_VideoInfo && m_inType.cbFormat >= sizeof(VIDEOINFOHEADER))
            t = reinterpret_cast<const VIDEOINFOHEADER*>(m_inType.pbFormat)->AvgTimePerFrame;
        return t > 0 ? t : REFERENCE_TIME(400000);
    }();
    HRESULT hr = S_OK;
    while (avcodec_receive_frame(m_decoder, m_decoded) == 0) {
        // Packet times were set in REFERENCE_TIME and FFmpeg does not rescale them here, so
        // picture times come back in 100 ns units.
        REFERENCE_TIME start = m_decoded->best_effort_timestamp;
        if (start == AV_NOPTS_VALUE)
            start = m_lastStop;
        const REFERENCE_TIME stop = start + frameTime;
        hr = TakeFrame(m_decoded, start, stop);
        av_frame_unref(m_decoded);
        if (FAILED(hr))
            break;
    }
    if (endOfStream)
        avcodec_flush_buffers(m_decoder);
    return hr;
}

HRESULT CZVideoFilter::TakeFrame(AVFrame* frame, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    // m_lastStop is recorded even for dropped pictures, so an untimed picture that follows still
    // gets a time after this one.
    m_lastStop = stop;
    // Pictures before the segment start were only decoded as references: after a seek the first
    // picture shown is the first at or after the requested time.
    if (start < 0)
        return S_OK;
    // Without an output rate, pictures keep their own times; with one, they are placed on a grid
    // of OutputFrameTime.
    const REFERENCE_TIME grid = m_fps > 0 ? OutputFrameTime() : 0;
    if (grid <= 0) {
        m_canvasStart = start;
        m_canvasStop = stop;
        HRESULT hr = Compose(frame);
        if (SUCCEEDED(hr))
            hr = Emit(start, stop);
        return hr;
    }
    // A fixed grid: slot k shows the newest picture that started at or before k * grid.
    HRESULT hr = S_OK;
    // Example with grid 400000 at slot 0, a canvas held, and a new picture starting at 1000000:
    // slots 0, 1 and 2 are sent with the old canvas. Slot 3 (1200000) waits for this picture. The
    // first picture of a segment sends nothing, because no canvas exists yet.
    while (m_haveCanvas && m_slot * grid < start && SUCCEEDED(hr)) {
        hr = Emit(m_slot * grid, (m_slot + 1) * grid);
        ++m_slot;
    }
    if (FAILED(hr))
        return hr;
    m_canvasStart = start;
    m_canvasStop = stop;
    return Compose(frame);
}

HRESULT CZVideoFilter::Compose(AVFrame* frame)
{
    int width = 0, height = 0;
    OutputSize(&width, &height);
    // 4:2:0 needs even sizes, so odd sizes lose their last row or column.
    width &= ~1;
    height &= ~1;
    if (width <= 0 || height <= 0)
        return E_UNEXPECTED;
    // The canvas is reallocated only when its size changes or it has no buffer yet.
    if (m_canvas->width != width || m_canvas->height != height || !m_canvas->data[0]) {
        av_frame_unref(m_canvas);
        m_canvas->width = width;
        m_canvas->height = height;
        m_canvas->format = AV_PIX_FMT_YUV420P;
        if (av_frame_get_buffer(m_canvas, 32) < 0)
            return E_OUTOFMEMORY;
    }
    int x = 0, y = 0, w = width, h = height;
    int aspectMode;
    {
        CAutoLock lock(&m_settingsLock);
        aspectMode = m_aspectMode;
    }
    // Mode 4 letterboxes; every other mode stretches to the full canvas. Example: a 1280×720
    // picture on 640×480 uses scale 0.5, giving 640×360 placed at y = 60 on black.
    if (aspectMode == 4) {
        // Fit inside, centred, on even sizes and offsets for 4:2:0.
        const double scale = std::min(double(width) / frame->width, double(height) / frame->height);
        w = std::min(width, int(std::lround(frame->width * scale)) & ~1);
        h = std::min(height, int(std::lround(frame->height * scale)) & ~1);
        x = ((width - w) / 2) & ~1;
        y = ((height - h) / 2) & ~1;
        FillBlack(m_canvas);
    }
    // Reuses m_scaler while source and target sizes and formats stay the same.
    m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, AVPixelFormat(frame->format), w, h,
                                    AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return E_FAIL;
    // The chroma planes are half size, so the offsets into them are halved.
    uint8_t* dst[4] = {m_canvas->data[0] + y * m_canvas->linesize[0] + x,
                       m_canvas->data[1] + (y / 2) * m_canvas->linesize[1] + x / 2,
                       m_canvas->data[2] + (y / 2) * m_canvas->linesize[2] + x / 2, nullptr};
    sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, dst, m_canvas->linesize);
    m_haveCanvas = true;
    {
        CAutoLock lock(&m_settingsLock);
        // Only when the overlay is active at this picture's start: the canvas goes to BGRA, is
        // drawn on, and goes back to 4:2:0. If either converter cannot be made, the canvas is left
        // undrawn.
        if (m_overlay.Active(m_canvasStart)) {
            // Drawn in 32-bit: GDI's text and the logo's alpha both work there.
            std::vector<BYTE> bgra(size_t(width) * height * 4);
            uint8_t* rgb[4] = {bgra.data(), nullptr, nullptr, nullptr};
            int rgbStride[4] = {width * 4, 0, 0, 0};
            SwsContext* toRgb = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA,
                                               SWS_POINT, nullptr, nullptr, nullptr);
            SwsContext* toYuv = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                               SWS_POINT, nullptr, nullptr, nullptr);
            if (toRgb && toYuv) {
                sws_scale(toRgb, m_canvas->data, m_canvas->linesize, 0, height, rgb, rgbStride);
                m_overlay.Draw(bgra.data(), width, height, width * 4, m_canvasStart);
                sws_scale(toYuv, rgb, rgbStride, 0, height, m_canvas->data, m_canvas->linesize);
            }
            sws_freeContext(toRgb);
            sws_freeContext(toYuv);
        }
    }
    // The snapshot copy is taken after the overlay, so saved snapshots show it. Any failure here
    // leaves streaming unaffected.
    CAutoLock lock(&m_snapshotLock);
    if (!m_snapshot || m_snapshot->width != width || m_snapshot->height != height) {
        av_frame_free(&m_snapshot);
        m_snapshot = av_frame_alloc();
        if (!m_snapshot)
            return S_OK;
        m_snapshot->width = width;
        m_snapshot->height = height;
        m_snapshot->format = AV_PIX_FMT_YUV420P;
        if (av_frame_get_buffer(m_snapshot, 32) < 0) {
            av_frame_free(&m_snapshot);
            return S_OK;
        }
    }
    av_frame_copy(m_snapshot, m_canvas);
    return S_OK;
}

HRESULT CZVideoFilter::Emit(REFERENCE_TIME start, REFERENCE_TIME stop)
{
    if (!m_haveCanvas)
        return S_OK;
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    AM_MEDIA_TYPE* changed = nullptr;
    // A renderer can attach a new type to the buffer it hands out; that type becomes the output
    // pin's current type.
    if (out->GetMediaType(&changed) == S_OK && changed) {
        // The renderer moved us onto its own surface layout.
        m_pOutput->SetMediaType(static_cast<CMediaType*>(changed));
        DeleteMediaType(changed);
    }
    const CMediaType& mt = m_pOutput->CurrentMediaType();
    const BITMAPINFOHEADER* bih = VideoHeader(&mt);
    const OutputFormat* f = FindOutput(mt.subtype);
    BYTE* data = nullptr;
    out->GetPointer(&data);
    const int width = m_canvas->width, height = m_canvas->height;
    // The stride comes from the negotiated width, which may be wider than the canvas.
    const int stride = DibStride(*f, bih->biWidth);
    if (f->format == AV_PIX_FMT_YUV420P) {
        // YV12: Y, then V, then U, each of the DIB's row width.
        const int cstride = stride / 2;
        // Example at stride 640 and height 480: V starts at byte 307200 and U at 307200 + 320 ×
        // 240 = 384000.
        BYTE* planes[3] = {data, data + stride * height, data + stride * height + cstride * (height / 2)};
        // The canvas keeps U in plane 1 and V in plane 2; YV12 wants Y, then V, then U.
        const int plane[3] = {0, 2, 1};
        for (int p = 0; p < 3; ++p) {
            const int rows = p ? height / 2 : height, cols = p ? width / 2 : width, dstStride = p ? cstride : stride;
            for (int y = 0; y < rows; ++y)
                memcpy(planes[p] + y * dstStride, m_canvas->data[plane[p]] + y * m_canvas->linesize[plane[p]],
                       size_t(cols));
        }
        out->SetActualDataLength(stride * height * 3 / 2);
    } else {
        m_writer = sws_getCachedContext(m_writer, width, height, AV_PIX_FMT_YUV420P, width, height, f->format,
                                        SWS_POINT, nullptr, nullptr, nullptr);
        if (!m_writer) {
            out->Release();
            return E_FAIL;
        }
        // Bottom-up RGB rows: the top row of the picture goes last.
        const bool bottomUp = f->compression == BI_RGB && bih->biHeight > 0;
        uint8_t* dst[4] = {bottomUp ? data + stride * (height - 1) : data, nullptr, nullptr, nullptr};
        int dstStride[4] = {bottomUp ? -stride : stride, 0, 0, 0};
        sws_scale(m_writer, m_canvas->data, m_canvas->linesize, 0, height, dst, dstStride);
        out->SetActualDataLength(stride * height);
    }
    out->SetTime(&start, &stop);
    out->SetSyncPoint(TRUE);
    out->SetPreroll(FALSE);
    // Only the first sample after ResetPacing is marked as a discontinuity.
    out->SetDiscontinuity(m_discontinuity);
    m_discontinuity = false;
    hr = m_pOutput->Deliver(out);
    out->Release();
    return hr;
}

HRESULT CZVideoFilter::EndOfStream()
{
    // Drains the decoder's remaining pictures. On a grid, it then keeps sending the last canvas
    // until the grid passes that picture's stop time.
    if (m_canvas) {
        Drain(true);
        const REFERENCE_TIME grid = m_fps > 0 ? OutputFrameTime() : 0;
        // The last picture stays up until its own end.
        while (grid > 0 && m_haveCanvas && m_slot * grid < m_canvasStop) {
            if (FAILED(Emit(m_slot * grid, (m_slot + 1) * grid)))
                break;
            ++m_slot;
        }
    }
    return CTransformFilter::EndOfStream();
}

HRESULT CZVideoFilter::BeginFlush()
{
    return CTransformFilter::BeginFlush();
}

HRESULT CZVideoFilter::EndFlush()
{
    // Drops the pictures the decoder still buffers, so nothing from before the flush is delivered
    // after it.
    if (m_decoder)
        avcodec_flush_buffers(m_decoder);
    ResetPacing();
    return CTransformFilter::EndFlush();
}

HRESULT CZVideoFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // Each segment's times start from its own start, so the grid restarts at slot 0.
    ResetPacing();
    return CTransformFilter::NewSegment(start, stop, rate);
}

// ---- the control interface: every call is logged with its slot and values

STDMETHODIMP CZVideoFilter::SaveSnapshot(LPCWSTR prefix, int width, int value2, int value3)
{
    // The call is logged before it is checked. value2 and value3 are only logged. The serial
    // advances even when the write fails, so every file name differs. m_snapshotLock is held
    // through the whole encode, so Compose waits for it.
    m_log.Add(L"5 SaveSnapshot %ls %d %d %d", prefix ? prefix : L"(null)", width, value2, value3);
    if (!prefix || width <= 0)
        return E_INVALIDARG;
    CAutoLock lock(&m_snapshotLock);
    if (!m_snapshot)
        return E_FAIL;
    return ZWriteSnapshot(m_snapshot, prefix, width, ++m_snapshotSerial);
}

STDMETHODIMP CZVideoFilter::SetAspectMode(int mode)
{
    CAutoLock lock(&m_settingsLock);
    m_aspectMode = mode;
    return m_log.Keep(7, L"SetAspectMode", mode);
}

STDMETHODIMP CZVideoFilter::SetAspectRatio(double ratio)
{
    // Only logged; the ratio changes nothing.
    m_log.Add(L"9 SetAspectRatio %.6f", ratio);
    return S_OK;
}

STDMETHODIMP CZVideoFilter::SetLogo(int index, SLogoParam* logo)
{
    if (!logo) {
        m_log.Add(L"20 SetLogo %d null", index);
        return E_POINTER;
    }
    m_log.Add(L"20 SetLogo %d %ls %ls %d %d %d %d %d %d %d %u", index, logo->logoPath, logo->alphaPath, logo->x,
              logo->y, logo->marginX, logo->marginY, logo->start, logo->stop, logo->fade, unsigned(logo->alpha));
    CAutoLock lock(&m_settingsLock);
    // Returns S_FALSE when the overlay does not take the logo.
    return m_overlay.SetLogo(*logo) ? S_OK : S_FALSE;
}

STDMETHODIMP CZVideoFilter::SetSubtitleProvider(ISubPicProvider* provider)
{
    m_log.Add(L"23 SetSubtitleProvider %ls", provider ? L"provider" : L"null");
    CAutoLock lock(&m_settingsLock);
    m_overlay.SetSubtitleProvider(provider);
    return S_OK;
}

STDMETHODIMP CZVideoFilter::SetSubtitleFlag(int flag)
{
    CAutoLock lock(&m_settingsLock);
    m_overlay.SetSubtitleFlag(flag);
    return m_log.Keep(25, L"SetSubtitleFlag", flag);
}

STDMETHODIMP CZVideoFilter::SetSubtitleValue1(int value) { return m_log.Keep(27, L"SetSubtitleValue1", value); }
STDMETHODIMP CZVideoFilter::SetSubtitleValue2(int value) { return m_log.Keep(29, L"SetSubtitleValue2", value); }
STDMETHODIMP CZVideoFilter::SetSubtitleValue3(int value) { return m_log.Keep(31, L"SetSubtitleValue3", value); }
STDMETHODIMP CZVideoFilter::SetSubtitleValue4(int value) { return m_log.Keep(33, L"SetSubtitleValue4", value); }
STDMETHODIMP CZVideoFilter::SetSubtitleValue5(int value) { return m_log.Keep(35, L"SetSubtitleValue5", value); }
STDMETHODIMP CZVideoFilter::SetSubtitleValue6(int value) { return m_log.Keep(37, L"SetSubtitleValue6", value); }

STDMETHODIMP CZVideoFilter::SetSubtitleStyle(const SFontStyle* style)
{
    if (!style)
        return E_POINTER;
    m_log.Add(L"41 SetSubtitleStyle %ls %d %d", style->faceName, style->size, style->weight);
    CAutoLock lock(&m_settingsLock);
    m_overlay.SetSubtitleStyle(*style);
    return S_OK;
}

STDMETHODIMP CZVideoFilter::SetOverlayText(LPCWSTR text)
{
    m_log.Add(L"43 SetOverlayText %ls", text ? text : L"(null)");
    CAutoLock lock(&m_settingsLock);
    m_overlay.SetMessage(text);
    return S_OK;
}

// Defines the five text-placement setters, each storing its value under the settings lock and
// logging it under its slot.
#define ZVF_PLACE(slot, name, which)                                                                                   \
    STDMETHODIMP CZVideoFilter::name(int value)                                                                        \
    {                                                                                                                  \
        CAutoLock lock(&m_settingsLock);                                                                               \
        m_overlay.SetMessagePlace(ZVideoOverlay::which, value);                                                        \
        return m_log.Keep(slot, L## #name, value);                                                                           \
    }
ZVF_PLACE(47, SetOverlayPosX, PosX)
ZVF_PLACE(49, SetOverlayPosY, PosY)
ZVF_PLACE(51, SetOverlayMarginX, MarginX)
ZVF_PLACE(53, SetOverlayMarginY, MarginY)
ZVF_PLACE(55, SetOverlaySpaceChar, SpaceChar)
#undef ZVF_PLACE

STDMETHODIMP CZVideoFilter::SetOverlayStyle(const SFontStyle* style)
{
    if (!style)
        return E_POINTER;
    m_log.Add(L"59 SetOverlayStyle %ls %d %d", style->faceName, style->size, style->weight);
    CAutoLock lock(&m_settingsLock);
    m_overlay.SetMessageStyle(*style);
    return S_OK;
}

STDMETHODIMP CZVideoFilter::SetVideoOption4(int value) { return m_log.Keep(61, L"SetVideoOption4", value); }
STDMETHODIMP CZVideoFilter::SetVideoOption1(int value1, int value2)
{
    m_log.Add(L"65 SetVideoOption1 %d %d", value1, value2);
    return S_OK;
}
STDMETHODIMP CZVideoFilter::SetVideoOption1Strength(int value) { return m_log.Keep(67, L"SetVideoOption1Strength", value); }
STDMETHODIMP CZVideoFilter::SetVideoOption2(int value) { return m_log.Keep(69, L"SetVideoOption2", value); }
STDMETHODIMP CZVideoFilter::SetVideoOption2Strength(int value) { return m_log.Keep(71, L"SetVideoOption2Strength", value); }
STDMETHODIMP CZVideoFilter::SetVideoOption3(int value) { return m_log.Keep(73, L"SetVideoOption3", value); }
STDMETHODIMP CZVideoFilter::SetVideoOption3Strength(int value) { return m_log.Keep(75, L"SetVideoOption3Strength", value); }
STDMETHODIMP CZVideoFilter::SetVideoOption5(int value) { return m_log.Keep(83, L"SetVideoOption5", value); }
STDMETHODIMP CZVideoFilter::SetVideoValue1(int value) { return m_log.Keep(85, L"SetVideoValue1", value); }
STDMETHODIMP CZVideoFilter::SetVideoValue2(int value) { return m_log.Keep(87, L"SetVideoValue2", value); }
STDMETHODIMP CZVideoFilter::SetVideoValue3(int value) { return m_log.Keep(89, L"SetVideoValue3", value); }
STDMETHODIMP CZVideoFilter::SetVideoValue4(int value) { return m_log.Keep(91, L"SetVideoValue4", value); }
STDMETHODIMP CZVideoFilter::SetScaleParam1(int value) { return m_log.Keep(93, L"SetScaleParam1", value); }
STDMETHODIMP CZVideoFilter::SetScaleParam2(int value) { return m_log.Keep(95, L"SetScaleParam2", value); }
STDMETHODIMP CZVideoFilter::SetScaleParam3(int value) { return m_log.Keep(99, L"SetScaleParam3", value); }

STDMETHODIMP CZVideoFilter::SetOutputSize(int width, int height)
{
    m_log.Add(L"101 SetOutputSize %d %d", width, height);
    // Zero is accepted and means "use the input size", because OutputSize needs both values
    // positive.
    if (width < 0 || height < 0 || width > 8192 || height > 8192)
        return E_INVALIDARG;
    CAutoLock lock(&m_settingsLock);
    m_outWidth = width;
    m_outHeight = height;
    return S_OK;
}

STDMETHODIMP CZVideoFilter::SetInitParam1(int value) { return m_log.Keep(125, L"SetInitParam1", value); }
STDMETHODIMP CZVideoFilter::SetInitParam2(int value) { return m_log.Keep(127, L"SetInitParam2", value); }
STDMETHODIMP CZVideoFilter::SetInitParam3(int value) { return m_log.Keep(131, L"SetInitParam3", value); }

STDMETHODIMP CZVideoFilter::SetOutputFrameRate(double fps)
{
    m_log.Add(L"140 SetOutputFrameRate %.6f", fps);
    // !(fps >= 0) also rejects NaN. A rate of 0 turns the grid off.
    if (!(fps >= 0) || fps > 1000)
        return E_INVALIDARG;
    CAutoLock lock(&m_settingsLock);
    m_fps = fps;
    return S_OK;
}
