// Audio encoded to MP3 by lame_enc.dll and to AAC by libfaac.dll.
#pragma once

#include "ZAudioEncoderBase.h"
#include "ZFaacLib.h"
#include "ZLameLib.h"

// The output area of the codec-library audio encoders: grown to twice a request it cannot hold,
// and never smaller than the codec's largest frame.
class ZAudioOutputArea {
public:
    ~ZAudioOutputArea() { Free(); }
    LONG Grow(LONG size, LONG least, BYTE** buffer);
    void Free();
    // The codec may write up to Capacity() bytes only into the area itself.
    bool Holds(const BYTE* output) const { return output && output == m_buffer; }
    LONG Capacity() const { return m_capacity; }

private:
    BYTE* m_buffer = nullptr;
    LONG m_capacity = 0;
};

// MP3: one frame per Encode call, so that output times, AVI chunks and sound blocks count frames.
class ZMp3Encoder : public ZAudioEncoderBase {
public:
    ~ZMp3Encoder() override;
    // settings: a ZLameSettings record.
    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) override;
    void Close() override;
    LONG Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key) override;
    LONG GetOutputBuffer(LONG size, BYTE** buffer) override;
    REFERENCE_TIME GetOutputTime() override { return m_outputTime; }
    // The encoder's last samples come out as frames through the following Encode calls.
    int EndOfStream() override;

    const ZLameLib& Codec() const { return m_codec; }

private:
    ZLameLib m_codec;
    ZAudioOutputArea m_area;
    LONGLONG m_frames = 0;
    DWORD m_outputRate = 0;
    REFERENCE_TIME m_outputTime = 0;
};

// AAC: raw frames, each a sync point; the decoder-specific information is the extra data.
class ZAacEncoder : public ZAudioEncoderBase {
public:
    ~ZAacEncoder() override;
    // settings: a ZFaacSettings record.
    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) override;
    void Close() override;
    LONG Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key) override;
    LONG GetOutputBuffer(LONG size, BYTE** buffer) override;
    REFERENCE_TIME GetOutputTime() override { return m_outputTime; }
    int GetExtraData(BYTE** bytes, LONG* length) override;
    // The partial last frame, padded, and what the encoder holds come out through the following
    // Encode calls.
    int EndOfStream() override;

    const ZFaacLib& Codec() const { return m_codec; }

private:
    ZFaacLib m_codec;
    ZAudioOutputArea m_area;
    LONGLONG m_frames = 0;
    BOOL m_draining = FALSE;
    REFERENCE_TIME m_outputTime = 0;
};
