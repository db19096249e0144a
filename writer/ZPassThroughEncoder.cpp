/*
 * Accepts video or audio types without transforming them. Every Encode answers
 * ZENCODE_PASS_THROUGH, so the packet loop writes the packet itself.
 */
#include "ZPassThroughEncoder.h"

#include <OggVorbisFormat.h>

int ZPassThroughEncoder::Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void*)
{
    if (!input || !output)
        return 0;
    const bool video = input->majortype == MEDIATYPE_Video && input->formattype == FORMAT_VideoInfo;
    const bool audio = input->majortype == MEDIATYPE_Audio &&
                       (input->formattype == FORMAT_WaveFormatEx || input->formattype == FORMAT_ZOggVorbis);
    if (!video && !audio)
        return 0;
    // Opening an encoder that is already open frees the types it held before copying in the new
    // ones.
    Close();
    m_inputType = *input;
    m_outputType = *output;
    return 1;
}

void ZPassThroughEncoder::Close()
{
    FreeMediaType(m_inputType);
    m_inputType.InitMediaType();
    FreeMediaType(m_outputType);
    m_outputType.InitMediaType();
}

// The key flag is left alone: the writer takes the packet's own sync point.
LONG ZPassThroughEncoder::Encode(const BYTE*, LONG* length, BYTE*, BOOL, BOOL*)
{
    // Setting the remaining length to zero marks the whole input as taken.
    if (length)
        *length = 0;
    return ZENCODE_PASS_THROUGH;
}

LONG ZPassThroughEncoder::GetOutputBuffer(LONG, BYTE** buffer)
{
    if (buffer)
        *buffer = nullptr;
    return 0;
}
