// The encoder of a stream that is written as it arrives (video or audio the writer does not
// encode): every packet goes out unchanged with its own sync-point flag.
#pragma once

#include "ZStreamEncoder.h"

class ZPassThroughEncoder : public ZStreamEncoder {
public:
    ZPassThroughEncoder() { m_passThrough = TRUE; }
    ~ZPassThroughEncoder() override { ZPassThroughEncoder::Close(); }
    // Video with a VIDEOINFOHEADER, audio with a WAVEFORMATEX or the Vorbis format block.
    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) override;
    void Close() override;
    LONG Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key) override;
    LONG GetOutputBuffer(LONG, BYTE** buffer) override;
    REFERENCE_TIME GetOutputTime() override { return -1; }
    int GetExtraData(BYTE**, LONG*) override { return 0; }
};
