// Audio stream encoders take PCM: this base checks the input and keeps its format values.
#pragma once

#include "ZStreamEncoder.h"

class ZAudioEncoderBase : public ZStreamEncoder {
public:
    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) override;
    void Close() override;
    // Passes the input through unchanged.
    LONG Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key) override;
    LONG GetOutputBuffer(LONG, BYTE** buffer) override;
    REFERENCE_TIME GetOutputTime() override { return -1; }
    int GetExtraData(BYTE** bytes, LONG* length) override;

    // PCM, at most 2 channels, 8, 16 or 24 bits, with a format block that holds a WAVEFORMAT.
    static bool IsAcceptedPcm(const AM_MEDIA_TYPE* type);

protected:
    WORD m_bitsPerSample = 0;
    DWORD m_samplesPerSec = 0;
    WORD m_channels = 0;
};
