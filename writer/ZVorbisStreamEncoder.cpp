/*
 * Encodes PCM input to Vorbis for the Ogg writer. Open checks the input through the audio base,
 * then sets up a ZVorbisEncoder from the given settings and wave format. Encode feeds the input
 * and copies at most one queued packet into the caller's output. A packet too big for the
 * encoder's own buffer waits in m_held until GetOutputBuffer enlarges it. EndOfStream drains
 * libvorbis so that later calls hand out the final packets.
 */
#include "ZVorbisStreamEncoder.h"

#include <stdlib.h>
#include <string.h>

ZVorbisStreamEncoder::~ZVorbisStreamEncoder()
{
    ZVorbisStreamEncoder::Close();
}

int ZVorbisStreamEncoder::Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output,
                               const void* settings)
{
    // Closing first lets a reopen release the old buffer, held packet and encoder state.
    ZVorbisStreamEncoder::Close();
    if (!ZAudioEncoderBase::Open(input, output, settings))
        return 0;
    // Null settings become a zeroed record, which means quality mode at 0.00.
    m_encoder.SetSettings((const ZVorbisSettings*)settings);
    m_encoder.SetInputFormat((const WAVEFORMATEX*)input->pbFormat, FALSE);
    if (FAILED(m_encoder.Setup())) {
        Close();
        return 0;
    }
    m_outputTime = 0;
    return 1;
}

void ZVorbisStreamEncoder::Close()
{
    ZAudioEncoderBase::Close();
    m_encoder.Clear();
    free(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_outputTime = 0;
    if (m_holding)
        free(m_held.packet);
    m_holding = false;
}

LONG ZVorbisStreamEncoder::Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass,
                                  BOOL* key)
{
    // The first pass takes the input and produces nothing.
    if (firstPass) {
        if (length)
            *length = 0;
        return 0;
    }
    if (key)
        *key = TRUE;
    if (length && *length > 0 && input) {
        m_encoder.Feed(input, *length);
        *length = 0;
    }
    ogg_packet op;
    // The held packet goes out before any newer one, so packet order is kept.
    if (m_holding) {
        op = m_held;
        m_holding = false;
    } else if (!m_encoder.GetPacket(&op)) {
        return 0;
    }
    // The output area is our own buffer, sized from the input packet: a Vorbis packet of a small
    // PCM packet can be larger. It waits until GetOutputBuffer has grown the buffer for it.
    if (!output || (output == m_buffer && op.bytes > m_capacity)) {
        m_held = op;
        m_holding = true;
        return 0;
    }
    memcpy(output, op.packet, op.bytes);
    // The granule position counts samples; 44100 at 44100 Hz gives 10000000, which is one second
    // in 100-ns units.
    m_outputTime = op.granulepos * 10000000LL / (LONGLONG)m_samplesPerSec;
    free(op.packet);
    return (LONG)op.bytes;
}

LONG ZVorbisStreamEncoder::GetOutputBuffer(LONG size, BYTE** buffer)
{
    // The request is raised to a held packet's size, and growth doubles it. A need of 5000 against
    // a capacity of 4096 grows the buffer to 10000.
    LONG need = size;
    if (m_holding && m_held.bytes > need)
        need = (LONG)m_held.bytes;
    if (!m_buffer || m_capacity < need) {
        const LONG capacity = need * 2 > m_capacity ? need * 2 : m_capacity;
        BYTE* grown = (BYTE*)realloc(m_buffer, capacity > 0 ? capacity : 1);
        // If the allocation fails, the old buffer and capacity are returned unchanged.
        if (!grown) {
            if (buffer)
                *buffer = m_buffer;
            return m_capacity;
        }
        m_buffer = grown;
        m_capacity = capacity;
    }
    if (buffer)
        *buffer = m_buffer;
    return m_capacity;
}

int ZVorbisStreamEncoder::GetExtraData(BYTE** bytes, LONG* length)
{
    if (!bytes || !length)
        return 0;
    *bytes = (BYTE*)m_encoder.GetHeader(length);
    return 1;
}

int ZVorbisStreamEncoder::EndOfStream()
{
    // Feeding after this drops input; repeated Encode calls with no input collect the last
    // packets.
    m_encoder.Drain();
    return 1;
}
