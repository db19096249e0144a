/*
 * Adapts the MP3 and AAC codec libraries to the stream-encoder interface: Open sets the codec up
 * from a settings record and resets the frame counters, Encode hands out at most one frame per
 * call, and Close releases the codec and the output area. Encode writes only into the area's own
 * buffer, so callers must take their output pointer from GetOutputBuffer. After EndOfStream,
 * Encode calls with no input bring out what the codec still holds. The output time follows the end
 * of the last frame handed out.
 */
#include "ZCodecAudioEncoders.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

LONG ZAudioOutputArea::Grow(LONG size, LONG least, BYTE** buffer)
{
    // Grows when there is no buffer yet or the capacity is below the request or the codec's
    // minimum. For example, size 1000, capacity 0 and least 1500 give max(2000, 0, 1500) = 2000. A
    // failed realloc keeps the old buffer and capacity, so callers compare the returned capacity
    // with their request.
    if (!m_buffer || m_capacity < size || m_capacity < least) {
        const LONG capacity = std::max(std::max(2 * size, m_capacity), least);
        BYTE* grown = (BYTE*)realloc(m_buffer, capacity);
        if (grown) {
            m_buffer = grown;
            m_capacity = capacity;
        }
    }
    // The pointer is reported even when growth failed, and may then be null.
    if (buffer)
        *buffer = m_buffer;
    return m_capacity;
}

void ZAudioOutputArea::Free()
{
    free(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
}

// ---- MP3

ZMp3Encoder::~ZMp3Encoder()
{
    ZMp3Encoder::Close();
}

int ZMp3Encoder::Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings)
{
    // Closing first lets Open run again on a used encoder without leaking the codec or the area.
    ZMp3Encoder::Close();
    if (!settings || !ZAudioEncoderBase::Open(input, output, settings))
        return 0;
    const ZLameSettings* record = (const ZLameSettings*)settings;
    m_codec.SetParams(record);
    if (FAILED(m_codec.SetInputFormat((const WAVEFORMATEX*)input->pbFormat, FALSE)) || FAILED(m_codec.Open())) {
        Close();
        return 0;
    }
    // The priming silence leaves the encoder at once; its frame never reaches the caller.
    m_codec.Flush(TRUE);
    const LONG outRate = record->outSampleRate;
    // A non-positive output rate in the record falls back to the input rate for frame timing.
    m_outputRate = outRate > 0 ? (DWORD)outRate : m_samplesPerSec;
    m_frames = 0;
    m_outputTime = 0;
    return 1;
}

void ZMp3Encoder::Close()
{
    if (m_codec.IsOpen())
        m_codec.Flush(FALSE);
    m_codec.Close();
    m_area.Free();
    m_frames = 0;
    m_outputTime = 0;
    ZAudioEncoderBase::Close();
}

LONG ZMp3Encoder::Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key)
{
    const LONG remaining = length ? *length : 0;
    // A first pass produces nothing and clears length, so the caller sees all its input taken. A
    // closed codec reports failure instead.
    if (firstPass || !m_codec.IsOpen()) {
        if (length)
            *length = 0;
        return m_codec.IsOpen() ? 0 : (LONG)ZENCODE_FAILED;
    }
    if (key)
        *key = TRUE;
    LONG consumed = 0;
    // With no input, the call only reads a pending frame; this is how the frames flushed by
    // EndOfStream come out.
    if (input && remaining > 0) {
        consumed = m_codec.Encode(input, remaining);
        if (consumed < 0)
            return ZENCODE_FAILED;
        *length = remaining - consumed;
    }
    const BYTE* frame = nullptr;
    const LONG n = m_codec.ReadFrame(&frame);
    if (n < 0)
        return ZENCODE_FAILED;
    if (n == 0) {
        // Less than one sample left: nothing more can come of it.
        if (length && consumed == 0)
            *length = 0;
        return 0;
    }
    // The frame is copied only into the area's own buffer, and only when it fits its capacity.
    if (!m_area.Holds(output) || n > m_area.Capacity())
        return ZENCODE_FAILED;
    memcpy(output, frame, n);
    m_frames++;
    // Rates of 32000 Hz and up carry 1152 samples per frame, lower rates 576. Time is in 100-ns
    // units, e.g. 10 frames at 44100 Hz: 11520 × 10^7 / 44100 = 2612244.
    const LONGLONG perFrame = m_outputRate >= 32000 ? 1152 : 576;
    m_outputTime = (REFERENCE_TIME)(m_frames * perFrame * 10000000 / m_outputRate);
    return n;
}

LONG ZMp3Encoder::GetOutputBuffer(LONG size, BYTE** buffer)
{
    // Never below the library's largest frame, so a whole frame fits unless reallocation failed.
    return m_area.Grow(size, ZLameLib::MAX_FRAME, buffer);
}

int ZMp3Encoder::EndOfStream()
{
    return m_codec.IsOpen() && SUCCEEDED(m_codec.Flush(FALSE)) ? 1 : 0;
}

// ---- AAC

ZAacEncoder::~ZAacEncoder()
{
    ZAacEncoder::Close();
}

int ZAacEncoder::Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings)
{
    ZAacEncoder::Close();
    if (!settings || !ZAudioEncoderBase::Open(input, output, settings))
        return 0;
    m_codec.SetParams((const ZFaacSettings*)settings);
    if (FAILED(m_codec.SetInputFormat((const WAVEFORMATEX*)input->pbFormat, FALSE)) || FAILED(m_codec.Open())) {
        Close();
        return 0;
    }
    m_frames = 0;
    m_draining = FALSE;
    m_outputTime = 0;
    return 1;
}

void ZAacEncoder::Close()
{
    ZAudioEncoderBase::Close();
    m_codec.Close();
    m_area.Free();
    m_frames = 0;
    m_draining = FALSE;
    m_outputTime = 0;
}

LONG ZAacEncoder::Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key)
{
    if (firstPass) {
        if (length)
            *length = 0;
        return 0;
    }
    if (key)
        *key = TRUE;
    const LONG remaining = length ? *length : 0;
    LONG n;
    // Without input, the call returns 0 until EndOfStream sets draining; after that, each call
    // drains into the area.
    if (!input || remaining <= 0) {
        if (!m_draining)
            return 0;
        n = m_area.Holds(output) ? m_codec.Drain(output, m_area.Capacity()) : -1;
    } else {
        n = m_area.Holds(output) ? m_codec.Encode(input, length, output, m_area.Capacity()) : -1;
    }
    if (n < 0)
        return ZENCODE_FAILED;
    if (n > 0) {
        m_frames++;
        // Samples per frame are the codec's input samples over the channels. For example, 2048
        // over 2 channels at 48000 Hz gives 1024, so frame 3 ends at 3 × 1024 × 10^7 / 48000 =
        // 640000.
        const LONGLONG perFrame = m_codec.InputSamples() / m_channels;
        m_outputTime = (REFERENCE_TIME)(m_frames * perFrame * 10000000 / m_samplesPerSec);
    }
    return n;
}

LONG ZAacEncoder::GetOutputBuffer(LONG size, BYTE** buffer)
{
    return m_area.Grow(size, (LONG)m_codec.MaxOutputBytes(), buffer);
}

int ZAacEncoder::GetExtraData(BYTE** bytes, LONG* length)
{
    if (!bytes || !length)
        return 0;
    // The pointer aims into the codec's own vector; empty info gives null and length 0.
    const std::vector<BYTE>& info = m_codec.DecoderInfo();
    *bytes = info.empty() ? nullptr : (BYTE*)info.data();
    *length = (LONG)info.size();
    return 1;
}

int ZAacEncoder::EndOfStream()
{
    if (!m_codec.IsOpen())
        return 0;
    // Only the flag is set here; later Encode calls with no input do the draining.
    m_draining = TRUE;
    return 1;
}
