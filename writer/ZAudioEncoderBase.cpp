/*
 * Base PCM audio encoder. Open accepts only input that IsAcceptedPcm approves, together with a
 * non-null output type, and keeps both types and the sample format for subclasses. Close resets
 * them. Encode, GetOutputBuffer and GetExtraData produce no data.
 */
#include "ZAudioEncoderBase.h"

bool ZAudioEncoderBase::IsAcceptedPcm(const AM_MEDIA_TYPE* type)
{
    // The size check ensures the block holds nChannels, nSamplesPerSec and wBitsPerSample. These
    // are the only fields read through the WAVEFORMATEX cast, here and in Open.
    if (!type || type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
        type->formattype != FORMAT_WaveFormatEx || !type->pbFormat ||
        type->cbFormat < sizeof(PCMWAVEFORMAT))
        return false;
    const WAVEFORMATEX* wf = (const WAVEFORMATEX*)type->pbFormat;
    return wf->nChannels >= 1 && wf->nChannels <= 2 &&
           (wf->wBitsPerSample == 8 || wf->wBitsPerSample == 16 || wf->wBitsPerSample == 24);
}

int ZAudioEncoderBase::Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void*)
{
    if (!IsAcceptedPcm(input) || !output)
        return 0;
    // The call is qualified so that a reopen clears the previous types and values with this
    // class's Close, not with a subclass override.
    ZAudioEncoderBase::Close();
    m_inputType = *input;
    m_outputType = *output;
    const WAVEFORMATEX* wf = (const WAVEFORMATEX*)input->pbFormat;
    m_bitsPerSample = wf->wBitsPerSample;
    m_samplesPerSec = wf->nSamplesPerSec;
    m_channels = wf->nChannels;
    return 1;
}

void ZAudioEncoderBase::Close()
{
    FreeMediaType(m_inputType);
    m_inputType.InitMediaType();
    FreeMediaType(m_outputType);
    m_outputType.InitMediaType();
    m_bitsPerSample = 0;
    m_samplesPerSec = 0;
    m_channels = 0;
}

LONG ZAudioEncoderBase::Encode(const BYTE*, LONG* length, BYTE*, BOOL, BOOL* key)
{
    if (length)
        *length = 0;
    if (key)
        *key = TRUE;
    return -1;
}

LONG ZAudioEncoderBase::GetOutputBuffer(LONG, BYTE** buffer)
{
    if (buffer)
        *buffer = nullptr;
    return 0;
}

int ZAudioEncoderBase::GetExtraData(BYTE** bytes, LONG* length)
{
    if (!bytes || !length)
        return 0;
    *bytes = nullptr;
    *length = 0;
    return 1;
}
