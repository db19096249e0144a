// Where the writers that encode into files get the encoders of the codec bindings (x264, the
// outside H.264 library, LAME). Each call builds and opens one; null when its library is missing
// or the encoder refused the types, which refuses the pin's connection.
#pragma once

#include <dsbase.h>

#include <ZUmcH264Api.h>

#include "ZCodecSettings.h"
#include "ZEncoderSetup.h"
#include "ZStreamEncoder.h"
#include "ZVideoEncoderBase.h"

class ZEncoderFactory {
public:
    virtual ~ZEncoderFactory() {}
    // engine: ZENGINE_X264 or ZENGINE_UMC_H264. painter: the filter's preview window for the
    // video pin's encoder, else null.
    virtual ZStreamEncoder* OpenH264Encoder(ZVideoEngine engine, const ZVideoSetup& setup, const CMediaType& input,
                                            const CMediaType& output, ZPreviewPainter* painter) = 0;
    virtual ZStreamEncoder* OpenMp3Encoder(const ZLameSettings& settings, const CMediaType& input,
                                           const CMediaType& output) = 0;
};

// The module's own factory.
ZEncoderFactory& ModuleEncoderFactory();

// The MP3 encoder of the writers that record into files, for PCM input of this type. Below
// 16000 Hz the stream stays constant-rate: *vbr (the writer's stored configuration) is cleared.
// Null when out of memory or when the factory gave none.
ZStreamEncoder* OpenMp3StreamEncoder(ZEncoderFactory& factory, const CMediaType& input, LONG* vbr, LONG kbps,
                                     LONG mp3Quality);

// The codec library's encoder (MPEG-4 and the other FourCCs of ZVC.dll), opened; null when the
// library or the codec is missing.
ZStreamEncoder* OpenAvcodecEncoder(const ZVideoSetup& setup, const CMediaType& input, const CMediaType& output,
                                   ZPreviewPainter* painter);

// The AAC encoder over libfaac.dll, opened; null when the library is missing or refused the input.
ZStreamEncoder* OpenAacEncoder(const ZFaacSettings& settings, const CMediaType& input, const CMediaType& output);

// x264's record for a video set-up: the codec library's values, the x264 defaults for the rest.
ZX264Settings MakeX264Settings(const ZVideoSetup& setup);
// The outside H.264 library's parameters for a video set-up.
void FillUmcH264Params(const ZVideoSetup& setup, ZUmcH264Settings* params);
