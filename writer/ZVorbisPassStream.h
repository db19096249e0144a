// Audio that arrives already Vorbis-encoded: its packets are written as they come, behind header
// packets rebuilt to match the stream (upstream filters do not hand their headers over).
#pragma once

#include "ZStreamEncoder.h"

#include <vector>

class ZVorbisPassStream : public ZStreamEncoder {
public:
    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) override;
    void Close() override;
    // Drops the stream's own header packets (0); every audio packet is written unchanged (-1).
    LONG Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key) override;
    LONG GetOutputBuffer(LONG, BYTE** buffer) override;
    REFERENCE_TIME GetOutputTime() override { return -1; }
    int GetExtraData(BYTE** bytes, LONG* length) override;

private:
    std::vector<BYTE> m_header;
};
