// Video encoded to H.264 by x264.dll or by the outside library umc_h264.dll.
#pragma once

#include "ZUmcH264Lib.h"
#include "ZVideoEncoderBase.h"
#include "ZX264Lib.h"

// What both H.264 encoders share: the output area (a multiple of the frame size) and the step
// from a frame to its coded picture.
class ZH264EncoderBase : public ZVideoEncoderBase {
public:
    explicit ZH264EncoderBase(ZPreviewPainter* previewWindow, int bytesPerPixel)
        : ZVideoEncoderBase(previewWindow), m_bytesPerPixel(bytesPerPixel)
    {
    }
    void Close() override;
    // output must be the area GetOutputBuffer handed out. In the first of two passes the codec
    // still runs (its statistics are written); only its output is withheld. With no input after
    // EndOfStream, hands out a picture the codec held back.
    LONG Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key) override;
    LONG GetOutputBuffer(LONG size, BYTE** buffer) override;
    int EndOfStream() override;

    // What the codec reported of the last picture.
    const ZVideoEncodeResult& LastResult() const { return m_result; }

protected:
    // Opens the area after the codec has started.
    bool OpenBuffer();
    virtual HRESULT EncodePlanes(const ZYuvPicture* planes, BYTE* output, LONG size, ZVideoEncodeResult* result) = 0;

private:
    const int m_bytesPerPixel;
    BYTE* m_buffer = nullptr;
    LONG m_capacity = 0;
    BOOL m_draining = FALSE;
    ZVideoEncodeResult m_result;
};

class ZX264Encoder : public ZH264EncoderBase {
public:
    explicit ZX264Encoder(ZPreviewPainter* previewWindow = nullptr) : ZH264EncoderBase(previewWindow, 3) {}
    ~ZX264Encoder() override;
    // settings: a ZX264Settings record; the processor's features are put into it.
    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) override;
    void Close() override;
    // The parameter sets when the record asked for global headers; none otherwise.
    int GetExtraData(BYTE** bytes, LONG* length) override;

protected:
    HRESULT EncodePlanes(const ZYuvPicture* planes, BYTE* output, LONG size, ZVideoEncodeResult* result) override;

private:
    ZX264Lib m_codec;
};

// Settings: the writer loads the library (Library().Load()) and fills its parameters before Open;
// an encoder opened without that loads it and starts from the library's own values.
struct ZUmcH264OpenSettings {
    int level = 0;  // H.264 level × 10 for the decoder configuration record; 0 the stream's
};

class ZUmcH264Encoder : public ZH264EncoderBase {
public:
    explicit ZUmcH264Encoder(ZPreviewPainter* previewWindow = nullptr) : ZH264EncoderBase(previewWindow, 4) {}
    ~ZUmcH264Encoder() override;
    // settings: a ZUmcH264OpenSettings record or none.
    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) override;
    void Close() override;
    // The AVC decoder configuration record, once the output carried the parameter sets.
    int GetExtraData(BYTE** bytes, LONG* length) override;

    ZUmcH264Lib& Library() { return m_codec; }

protected:
    HRESULT EncodePlanes(const ZYuvPicture* planes, BYTE* output, LONG size, ZVideoEncodeResult* result) override;

private:
    ZUmcH264Lib m_codec;
};
