// PCM input encoded to Vorbis for the Ogg writer.
#pragma once

#include "ZAudioEncoderBase.h"
#include "ZVorbisEncoder.h"

class ZVorbisStreamEncoder : public ZAudioEncoderBase {
public:
    ~ZVorbisStreamEncoder() override;
    // settings: a ZVorbisSettings record.
    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) override;
    void Close() override;
    // Feeds the whole input and hands out at most one packet; call again with no input until
    // nothing comes, so that every packet of the input is written.
    LONG Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key) override;
    LONG GetOutputBuffer(LONG size, BYTE** buffer) override;
    REFERENCE_TIME GetOutputTime() override { return m_outputTime; }
    int GetExtraData(BYTE** bytes, LONG* length) override;
    int EndOfStream() override;

private:
    ZVorbisEncoder m_encoder;
    BYTE* m_buffer = nullptr;
    LONG m_capacity = 0;
    REFERENCE_TIME m_outputTime = 0;
    ogg_packet m_held = {};  // a packet larger than the output buffer, handed out after it grows
    bool m_holding = false;
};
