/*
 * Video encoder that turns each input frame into YUV planes with the base ConvertFrame and passes
 * them to a ZAvcodecLib, which writes into one growable output buffer owned here. Open calls Close
 * first, then opens the base, then the codec, then allocates the buffer. Each failure after the
 * base opens calls Close, which releases the buffer, the codec and the base state together.
 */
#include "ZAvcodecEncoder.h"

#include <stdlib.h>

ZAvcodecEncoder::~ZAvcodecEncoder()
{
    ZAvcodecEncoder::Close();
}

int ZAvcodecEncoder::Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings)
{
    ZAvcodecEncoder::Close();
    if (!settings || !ZVideoEncoderBase::Open(input, output, settings))
        return 0;
    if (FAILED(m_codec.Open((const ZAvcodecSettings*)settings, m_width, m_height, &m_info))) {
        Close();
        return 0;
    }
    // The buffer starts at three bytes per pixel: 640×480 gives 921600 bytes. GetOutputBuffer can
    // enlarge it later.
    const LONG capacity = (LONG)m_width * m_height * 3;
    m_buffer = (BYTE*)malloc(capacity);
    if (!m_buffer) {
        Close();
        return 0;
    }
    m_capacity = capacity;
    return 1;
}

void ZAvcodecEncoder::Close()
{
    m_codec.Close();
    free(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    ZVideoEncoderBase::Close();
}

LONG ZAvcodecEncoder::Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key)
{
    const LONG n = length ? *length : 0;
    if (length)
        *length = 0;
    if (n <= 0 || !input)
        return 0;
    ZYuvPlanes planes;
    if (!ConvertFrame(input, n, &planes) || !m_codec.IsOpen() || !output || output != m_buffer)
        return ZENCODE_FAILED;
    BYTE* const planeArray[3] = {planes.y, planes.u, planes.v};
    const int strides[3] = {m_stride, m_chromaStride, m_chromaStride};
    m_info.forcedType = 0;
    m_info.quantizer = -1;
    if (FAILED(m_codec.Encode(planeArray, strides, output, m_capacity, &m_info)))
        return ZENCODE_FAILED;
    // In the first pass the frame is still encoded, which feeds the pass statistics, but zero
    // bytes are reported.
    if (firstPass)
        return 0;
    if (key)
        *key = m_info.keyFrame;
    return m_info.size;
}

LONG ZAvcodecEncoder::GetOutputBuffer(LONG size, BYTE** buffer)
{
    // The buffer only grows. If realloc fails, the old buffer and capacity stay, so a caller can
    // compare the returned capacity with the size it asked for.
    if (size > m_capacity) {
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

int ZAvcodecEncoder::GetExtraData(BYTE** bytes, LONG* length)
{
    if (!bytes || !length)
        return 0;
    // The pointer refers to the codec's copy, which the codec's Close clears.
    const std::vector<BYTE>& extra = m_codec.ExtraData();
    *bytes = extra.empty() ? nullptr : (BYTE*)extra.data();
    *length = (LONG)extra.size();
    return 1;
}
