/*
 * Shares the output area and the encode step between two H.264 encoders; each subclass supplies
 * the codec through EncodePlanes. Open on either subclass first closes what was open, then opens
 * the base encoder and starts the codec, and only after that sizes the output area with
 * OpenBuffer; any failure closes everything and returns 0. Encode turns a frame into YUV planes,
 * insists that output is the area GetOutputBuffer handed out, and returns the codec's coded size.
 * After EndOfStream, calls without input keep going to the codec with no picture. Close frees the
 * area and clears the draining flag and the last result.
 */
#include "ZH264Encoders.h"

#include <stdlib.h>

void ZH264EncoderBase::Close()
{
    free(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_draining = FALSE;
    m_result = ZVideoEncodeResult();
    ZVideoEncoderBase::Close();
}

bool ZH264EncoderBase::OpenBuffer()
{
    // A whole frame at the subclass's bytes per pixel: for example 1280 × 720 × 3 = 2,764,800
    // bytes for x264. The product is computed in LONG.
    const LONG capacity = (LONG)m_width * m_height * m_bytesPerPixel;
    m_buffer = (BYTE*)malloc(capacity);
    m_capacity = m_buffer ? capacity : 0;
    m_draining = FALSE;
    return m_buffer != nullptr;
}

LONG ZH264EncoderBase::Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key)
{
    // *length is read as the input size and then cleared; nothing here sets it to a consumed
    // count.
    const LONG n = length ? *length : 0;
    if (length)
        *length = 0;
    ZYuvPlanes planes;
    ZYuvPicture converted;
    const ZYuvPicture* picture = nullptr;
    // With input the frame is converted into planes. Without input and before EndOfStream there is
    // nothing to do, so 0 is returned. While draining, picture stays null.
    if (n > 0 && input) {
        if (!ConvertFrame(input, n, &planes))
            return ZENCODE_FAILED;
        converted = {planes.y, planes.u, planes.v, nullptr, m_stride, m_chromaStride, m_chromaStride};
        picture = &converted;
    } else if (!m_draining) {
        return 0;
    }
    // Only this object's own area is accepted, and the codec is told its current capacity as the
    // limit.
    if (!m_buffer || output != m_buffer)
        return ZENCODE_FAILED;
    if (FAILED(EncodePlanes(picture, output, m_capacity, &m_result)))
        return ZENCODE_FAILED;
    // The codec has already run and filled m_result, but a first pass reports 0 bytes.
    if (firstPass)
        return 0;
    // *key is touched only when a picture came out, so an empty drain step leaves the caller's
    // flag as it was.
    if (key && m_result.size > 0)
        *key = m_result.syncPoint ? TRUE : FALSE;
    return m_result.size;
}

LONG ZH264EncoderBase::GetOutputBuffer(LONG size, BYTE** buffer)
{
    // The area only grows, and only once it exists. A failed realloc keeps the old area and
    // capacity, so the returned capacity can be smaller than size.
    if (size > m_capacity && m_buffer) {
        BYTE* grown = (BYTE*)realloc(m_buffer, size);
        if (grown) {
            m_buffer = grown;
            m_capacity = size;
        }
    }
    if (buffer)
        *buffer = m_buffer;
    return m_capacity;
}

int ZH264EncoderBase::EndOfStream()
{
    // Before Open there is no area, so 0 is returned and draining is not started.
    if (!m_buffer)
        return 0;
    m_draining = TRUE;
    return 1;
}

// ---- x264

ZX264Encoder::~ZX264Encoder()
{
    ZX264Encoder::Close();
}

int ZX264Encoder::Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings)
{
    ZX264Encoder::Close();
    if (!settings || !ZVideoEncoderBase::Open(input, output, settings))
        return 0;
    // The CPU features go into a local copy; the caller's record stays as given.
    ZX264Settings record = *(const ZX264Settings*)settings;
    record.cpuFlags = DetectCpuFeatures();
    if (FAILED(m_codec.Open(&record, m_width, m_height)) || !OpenBuffer()) {
        Close();
        return 0;
    }
    return 1;
}

void ZX264Encoder::Close()
{
    m_codec.Close();
    ZH264EncoderBase::Close();
}

int ZX264Encoder::GetExtraData(BYTE** bytes, LONG* length)
{
    if (!bytes || !length)
        return 0;
    const std::vector<BYTE>& extra = m_codec.ExtraData();
    *bytes = extra.empty() ? nullptr : (BYTE*)extra.data();
    *length = (LONG)extra.size();
    return 1;
}

HRESULT ZX264Encoder::EncodePlanes(const ZYuvPicture* planes, BYTE* output, LONG size, ZVideoEncodeResult* result)
{
    return m_codec.Encode(planes, output, size, result);
}

// ---- the outside library

ZUmcH264Encoder::~ZUmcH264Encoder()
{
    ZUmcH264Encoder::Close();
}

int ZUmcH264Encoder::Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings)
{
    // The parameters the writer put into a library loaded for this encoder stay; one that is
    // already coding starts afresh.
    if (m_codec.IsStarted())
        m_codec.Close();
    // Only the base is reset here; a loaded library and the parameters put into it are kept.
    ZH264EncoderBase::Close();
    if (!ZVideoEncoderBase::Open(input, output, settings))
        return 0;
    const int level = settings ? ((const ZUmcH264OpenSettings*)settings)->level : 0;
    // The library is loaded only when the writer has not already done so. The level comes from the
    // settings, or is 0 without them.
    if ((!m_codec.IsLoaded() && !m_codec.Load()) || FAILED(m_codec.Init(m_width, m_height, level)) ||
        !OpenBuffer()) {
        Close();
        return 0;
    }
    return 1;
}

void ZUmcH264Encoder::Close()
{
    m_codec.Close();
    ZH264EncoderBase::Close();
}

int ZUmcH264Encoder::GetExtraData(BYTE** bytes, LONG* length)
{
    if (!bytes || !length)
        return 0;
    *bytes = (BYTE*)m_codec.GetExtraData(length);
    return 1;
}

HRESULT ZUmcH264Encoder::EncodePlanes(const ZYuvPicture* planes, BYTE* output, LONG size,
                                      ZVideoEncodeResult* result)
{
    return m_codec.Encode(planes, output, size, result);
}
