/*
 * Passes already-encoded Vorbis audio through, supplying header packets rebuilt from the stream's
 * format. Open runs a temporary ZVorbisEncoder with settings derived from that format and keeps
 * the header block it produces. Encode never writes output: it only tells the caller to drop each
 * header packet or to write each audio packet as it is.
 */
#include "ZVorbisPassStream.h"

#include "ZVorbisEncoder.h"

int ZVorbisPassStream::Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void*)
{
    // The format must reach at least up to its reserved field, so every field read below is
    // present.
    if (!input || !output || input->majortype != MEDIATYPE_Audio ||
        input->formattype != FORMAT_ZOggVorbis || !input->pbFormat ||
        input->cbFormat < offsetof(ZOggVorbisFormat, reserved))
        return 0;
    Close();
    m_inputType = *input;
    m_outputType = *output;
    const ZOggVorbisFormat* vf = (const ZOggVorbisFormat*)input->pbFormat;

    // Setup needs an accepted PCM format but reads only its channels and rate. For stereo 44100 Hz
    // this gives 176400 bytes per second and a block align of 4.
    WAVEFORMATEX pcm = {};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = (WORD)vf->channels;
    pcm.nSamplesPerSec = vf->samplesPerSec;
    pcm.nAvgBytesPerSec = vf->samplesPerSec * 2 * vf->channels;
    pcm.nBlockAlign = (WORD)(2 * vf->channels);
    pcm.wBitsPerSample = 16;
    ZVorbisEncoder encoder;
    encoder.SetInputFormat(&pcm, FALSE);
    bool found = false;
    // Both limits at -1 are read as a managed stream at the average rate.
    if (vf->minBitsPerSec == -1 && vf->maxBitsPerSec == -1) {
        const ZVorbisSettings settings = {0, vf->avgBitsPerSec, 0, 0};
        encoder.SetSettings(&settings);
        if (FAILED(encoder.Setup()))
            return 0;
        found = true;
    } else {
        // Quality levels 0.00 to 0.08: the first whose nominal rate is the stream's.
        for (LONG quality = 0; quality <= 8 && !found; ++quality) {
            const ZVorbisSettings settings = {quality, 0, 0, 0};
            encoder.SetSettings(&settings);
            if (FAILED(encoder.Setup()))
                return 0;
            // A quality whose nominal rate differs is cleared before the next one is tried.
            if (encoder.GetInfo().bitrate_nominal == vf->avgBitsPerSec)
                found = true;
            else
                encoder.Clear();
        }
    }
    // If no quality matches, the header stays empty and Open still succeeds; GetExtraData then
    // reports null and 0.
    if (found) {
        LONG length = 0;
        const BYTE* header = encoder.GetHeader(&length);
        m_header.assign(header, header + length);
    }
    return 1;
}

void ZVorbisPassStream::Close()
{
    FreeMediaType(m_inputType);
    m_inputType.InitMediaType();
    FreeMediaType(m_outputType);
    m_outputType.InitMediaType();
    m_header.clear();
}

LONG ZVorbisPassStream::Encode(const BYTE* input, LONG* length, BYTE*, BOOL, BOOL*)
{
    const LONG n = length ? *length : 0;
    if (length)
        *length = 0;
    // Vorbis header packets have an odd type byte and audio packets an even one, so an odd first
    // byte marks a header.
    if (n <= 0 || !input || (input[0] & 1))
        return 0;
    return -1;
}

LONG ZVorbisPassStream::GetOutputBuffer(LONG, BYTE** buffer)
{
    // Encode writes nothing, so no buffer is offered.
    if (buffer)
        *buffer = nullptr;
    return 0;
}

int ZVorbisPassStream::GetExtraData(BYTE** bytes, LONG* length)
{
    if (!bytes || !length)
        return 0;
    *bytes = m_header.empty() ? nullptr : m_header.data();
    *length = (LONG)m_header.size();
    return 1;
}
