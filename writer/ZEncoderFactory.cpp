/*
 * Builds and opens stream encoders for the file writers. Each function allocates with nothrow,
 * opens the encoder with a record derived from the video set-up or the audio parameters, and keeps
 * it only when opening succeeded. CBindings is the module's factory for H.264 and MP3, while the
 * AAC and codec-library encoders come from free functions. The converters turn one ZVideoSetup
 * into the x264 record or the UMC parameter block.
 */
#include "ZEncoderFactory.h"

#include <new>

#include "ZAvcodecEncoder.h"
#include "ZCodecAudioEncoders.h"
#include "ZH264Encoders.h"

namespace {

// Takes ownership either way: a failed open deletes the encoder, and a null allocation passes
// through as null.
template <class Encoder>
ZStreamEncoder* Opened(Encoder* encoder, bool opened)
{
    if (opened)
        return encoder;
    delete encoder;
    return nullptr;
}

class CBindings : public ZEncoderFactory {
public:
    ZStreamEncoder* OpenH264Encoder(ZVideoEngine engine, const ZVideoSetup& setup, const CMediaType& input,
                                    const CMediaType& output, ZPreviewPainter* painter) override
    {
        // The UMC library is loaded first, its parameters are filled next, and then the encoder is
        // opened.
        if (engine == ZENGINE_UMC_H264) {
            ZUmcH264Encoder* umc = new (std::nothrow) ZUmcH264Encoder(painter);
            if (!umc || !umc->Library().Load())
                return Opened(umc, false);
            FillUmcH264Params(setup, umc->Library().Params());
            ZUmcH264OpenSettings level;
            // A non-positive level becomes 0 in the open settings.
            level.level = setup.h264Level > 0 ? setup.h264Level : 0;
            return Opened(umc, umc->Open(&input, &output, &level) != 0);
        }
        const ZX264Settings settings = MakeX264Settings(setup);
        ZX264Encoder* x264 = new (std::nothrow) ZX264Encoder(painter);
        return Opened(x264, x264 && x264->Open(&input, &output, &settings));
    }
    ZStreamEncoder* OpenMp3Encoder(const ZLameSettings& settings, const CMediaType& input,
                                   const CMediaType& output) override
    {
        ZMp3Encoder* mp3 = new (std::nothrow) ZMp3Encoder;
        return Opened(mp3, mp3 && mp3->Open(&input, &output, &settings));
    }
};

}  // namespace

ZEncoderFactory& ModuleEncoderFactory()
{
    // A function-local static gives one factory per module, built on first use.
    static CBindings factory;
    return factory;
}

ZX264Settings MakeX264Settings(const ZVideoSetup& setup)
{
    // The fields shared with the codec library come from its record, so both engines agree on
    // frame rate, key interval and statistics file. The H.264-only fields come straight from the
    // set-up.
    const ZAvcodecSettings common = MakeAvcodecSettings(setup);
    ZX264Settings s;
    s.fourcc = common.fourcc;
    s.rateMode = common.rateMode;
    s.frameRateNumerator = common.frameRateNumerator;
    s.frameRateDenominator = common.frameRateDenominator;
    s.keyFrameInterval = common.keyFrameInterval;
    s.bitRate = common.bitRate;
    s.quality = common.quality;
    s.statsFile = common.statsFile;
    s.globalHeader = setup.globalHeader;
    s.baseline = setup.h264Baseline;
    s.level = setup.h264Level;
    s.threads = setup.h264Threads;
    return s;
}

void FillUmcH264Params(const ZVideoSetup& setup, ZUmcH264Settings* params)
{
    params->frameRate = setup.framesPerSecond;
    // The set-up's kbps become bits per second.
    params->bitRate = setup.bitRate * 1000;
    params->sliceThreads = 1;
    // Key interval in frames, truncated, e.g. 29.97 × 10 s = 299.
    params->keyFrameInterval = (int)(setup.framesPerSecond * setup.keyFrameSeconds);
    params->rateControl = setup.rateMode == ZAVC_RATE_QUALITY ? ZUMC_RC_CONSTANT_QUANTISER : ZUMC_RC_AVERAGE_BITRATE;
    // Maps quality 0..100 onto a quantiser from 50 down to 5: quality 0 gives 45 + 5 = 50, quality
    // 50 gives 2250 / 100 + 5 = 27, quality 100 gives 5.
    const int quantiser = (4500 - 45 * setup.quality) / 100 + 5;
    params->quantI = params->quantP = params->quantB = quantiser;
    // The profile is changed only for baseline; otherwise the library's choice stays.
    if (setup.h264Baseline) {
        params->profile = ZUMC_PROFILE_BASELINE;
        params->bFrames = 0;
    }
    // The stream is coded at the level its decoder configuration record names.
    if (setup.h264Level > 0)
        params->level = setup.h264Level;
}

ZStreamEncoder* OpenMp3StreamEncoder(ZEncoderFactory& factory, const CMediaType& input, LONG* vbr, LONG kbps,
                                     LONG mp3Quality)
{
    const WAVEFORMATEX* wf = (const WAVEFORMATEX*)input.pbFormat;
    // Low sample rates force constant rate and write that back into the caller's configuration.
    if (!Mp3VbrAllowed(wf->nSamplesPerSec))
        *vbr = 0;
    const BOOL variable = *vbr == 1;
    const CMediaType output = MakeMp3OutputType(*wf, kbps, variable);
    // A GUID_NULL major type means the format block could not be allocated.
    if (output.majortype == GUID_NULL)
        return nullptr;
    return factory.OpenMp3Encoder(MakeLameSettings(wf->nSamplesPerSec, kbps, variable, mp3Quality), input, output);
}

ZStreamEncoder* OpenAvcodecEncoder(const ZVideoSetup& setup, const CMediaType& input, const CMediaType& output,
                                   ZPreviewPainter* painter)
{
    const ZAvcodecSettings settings = MakeAvcodecSettings(setup);
    ZAvcodecEncoder* encoder = new (std::nothrow) ZAvcodecEncoder(painter);
    // The encoder is deleted when Open fails; a null allocation is returned as null.
    if (encoder && !encoder->Open(&input, &output, &settings)) {
        delete encoder;
        encoder = nullptr;
    }
    return encoder;
}

ZStreamEncoder* OpenAacEncoder(const ZFaacSettings& settings, const CMediaType& input, const CMediaType& output)
{
    ZAacEncoder* aac = new (std::nothrow) ZAacEncoder;
    return Opened(aac, aac && aac->Open(&input, &output, &settings));
}
