// Video encoded by the media player's codec library (MPEG-4 under the FourCC XVID by default).
#pragma once

#include "ZAvcodecLib.h"
#include "ZVideoEncoderBase.h"

class ZAvcodecEncoder : public ZVideoEncoderBase {
public:
    explicit ZAvcodecEncoder(ZPreviewPainter* previewWindow = nullptr) : ZVideoEncoderBase(previewWindow) {}
    ~ZAvcodecEncoder() override;
    // settings: a ZAvcodecSettings record.
    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) override;
    void Close() override;
    // output must be the area GetOutputBuffer handed out: the codec is told its capacity. A codec
    // failure gives ZENCODE_FAILED; in the first of two passes the codec only gathers statistics.
    LONG Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key) override;
    LONG GetOutputBuffer(LONG size, BYTE** buffer) override;
    int GetExtraData(BYTE** bytes, LONG* length) override;

    const ZAvcodecLib& Codec() const { return m_codec; }

private:
    ZAvcodecLib m_codec;
    ZAvcodecFrameInfo m_info;
    BYTE* m_buffer = nullptr;
    LONG m_capacity = 0;
};
