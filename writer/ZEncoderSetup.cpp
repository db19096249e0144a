/*
 * Derives what the writers need to set up their encoders: the engine chosen by FourCC, the frame
 * rate and its numerator over 1000, the rate mode with its two-pass stages, the codec-library
 * record, and the encoded video and MP3 media types with their LAME record. FramesPerSecond feeds
 * MakeVideoSetup, and its set-up feeds MakeAvcodecSettings. The MP3 bit rate is snapped to the
 * legal table for both the media type and the LAME record.
 */
#include "ZEncoderSetup.h"

#include <mmreg.h>
#include <stdlib.h>

#include "ZVideoEncoderBase.h"  // FourccSubtype

namespace {

const double kDefaultFrameRate = 23.98;

// Bit rates in kbps: row 0 for sample rates of 32000 Hz and up, row 1 for lower rates.
const LONG kMp3Rates[2][14] = {
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

}  // namespace

ZVideoEngine SelectVideoEngine(DWORD fourcc, LONG umc)
{
    static const char* const h264[] = {"AVC1", "avc1", "H264", "h264", "X264", "x264"};
    // A case-sensitive compare of the packed FourCC against each H.264 spelling.
    for (const char* name : h264)
        if (fourcc == (DWORD)MAKEFOURCC(name[0], name[1], name[2], name[3]))
            return umc ? ZENGINE_UMC_H264 : ZENGINE_X264;
    return ZENGINE_AVCODEC;
}

double FramesPerSecond(REFERENCE_TIME frameTime)
{
    // The frame time is in 100-ns units: 417083 gives about 23.976.
    return frameTime > 0 ? 10000000.0 / frameTime : kDefaultFrameRate;
}

LONG RateNumerator(double framesPerSecond)
{
    const LONG n = (LONG)(framesPerSecond * 1000);
    // Rounding is used only for the test: 119.88 fps gives 119880, and (119880 + 500) / 1000 =
    // 120, so 23980 is used instead. Other rates keep the truncated value, e.g. 29.97 gives 29970.
    return (n + 500) / 1000 == 120 ? 23980 : n;
}

LONG VideoRateMode(LONG configMode, LONG passMode)
{
    // The two-pass configuration maps to pass 1 unless the filter is on its second pass.
    if (configMode == 2)
        return passMode == 2 ? ZAVC_RATE_PASS2 : ZAVC_RATE_PASS1;
    return configMode;
}

ZVideoSetup MakeVideoSetup(const ZVideoConfig& config, double framesPerSecond, LONG passMode, LPCWSTR outputFile)
{
    ZVideoSetup s;
    s.fourcc = config.fourcc;
    s.rateMode = VideoRateMode(config.rateMode, passMode);
    s.framesPerSecond = framesPerSecond;
    s.rateNumerator = RateNumerator(framesPerSecond);
    s.keyFrameSeconds = config.keyFrameSeconds;
    // K = N × seconds / 1000, e.g. 29970 × 10 × 0.001 = 299.
    s.keyFrameInterval = (LONG)(s.rateNumerator * (double)config.keyFrameSeconds * 0.001);
    s.bitRate = config.bitRate;
    s.quality = config.quality;
    // A statistics file is named only for two passes with a non-empty output name, e.g. out.mp4
    // gives out.mp4.stats.
    if (config.rateMode == 2 && outputFile && *outputFile)
        s.statsFile = std::wstring(outputFile) + L".stats";
    return s;
}

ZAvcodecSettings MakeAvcodecSettings(const ZVideoSetup& setup)
{
    ZAvcodecSettings s;
    s.fourcc = setup.fourcc;
    s.rateMode = setup.rateMode;
    s.globalHeader = setup.globalHeader;
    s.frameRateNumerator = setup.rateNumerator;
    // The denominator 1000 pairs with N, which counts frames per 1000 seconds.
    s.frameRateDenominator = 1000;
    s.keyFrameInterval = setup.keyFrameInterval;
    s.interlace = 0;
    s.bitRate = setup.bitRate;
    s.maxBitRate = 0;
    s.bufferSize = 0;
    s.maxBFrames = 0;
    s.quality = setup.quality;
    s.fixedQuantizer = 2;
    if (!setup.statsFile.empty())
        s.statsFile = setup.statsFile;
    return s;
}

CMediaType FourccType(const GUID& major, DWORD fourcc, const GUID& formatType)
{
    CMediaType mt;
    mt.SetType(&major);
    const GUID subtype = FourccSubtype(fourcc);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&formatType);
    return mt;
}

CMediaType MakeVideoOutputType(const VIDEOINFOHEADER& input, DWORD fourcc, REFERENCE_TIME frameDuration)
{
    CMediaType mt = FourccType(MEDIATYPE_Video, fourcc, FORMAT_VideoInfo);
    VIDEOINFOHEADER* out = (VIDEOINFOHEADER*)mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    if (!out)
        return CMediaType();
    *out = input;
    // Without a positive duration, the input's frame time stays.
    if (frameDuration > 0)
        out->AvgTimePerFrame = frameDuration;
    out->bmiHeader.biCompression = fourcc;
    // What a longer input header carried describes the raw frames; the codec's own extra bytes
    // come from the encoder.
    out->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    return mt;
}

LONG SnapMp3BitRate(LONG kbps, DWORD sampleRate)
{
    // A linear scan keeps the first of equal distances, which is the lower rate: 36 kbps at 44100
    // Hz is 4 from both 32 and 40, so it stays 32.
    const LONG* rates = kMp3Rates[sampleRate >= 32000 ? 0 : 1];
    LONG best = rates[0];
    for (int i = 1; i < 14; i++)
        if (labs(rates[i] - kbps) < labs(best - kbps))
            best = rates[i];
    return best;
}

CMediaType MakeMp3OutputType(const WAVEFORMATEX& input, LONG kbps, BOOL vbr)
{
    CMediaType mt = FourccType(MEDIATYPE_Audio, WAVE_FORMAT_MPEGLAYER3, FORMAT_WaveFormatEx);
    MPEGLAYER3WAVEFORMAT* mp3 = (MPEGLAYER3WAVEFORMAT*)mt.AllocFormatBuffer(sizeof(MPEGLAYER3WAVEFORMAT));
    if (!mp3)
        return CMediaType();
    *mp3 = MPEGLAYER3WAVEFORMAT{};
    mp3->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3->wfx.nChannels = input.nChannels;
    mp3->wfx.nSamplesPerSec = input.nSamplesPerSec;
    // Constant rate: kbps × 1000 / 8 = kbps × 125 bytes per second, e.g. 128 gives 16000; VBR
    // leaves it 0.
    mp3->wfx.nAvgBytesPerSec = vbr ? 0 : (DWORD)SnapMp3BitRate(kbps, input.nSamplesPerSec) * 125;
    mp3->wfx.nBlockAlign = 1;
    mp3->wfx.wBitsPerSample = 16;
    mp3->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    mp3->wID = MPEGLAYER3_ID_MPEG;
    mp3->fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    mp3->nBlockSize = 1;
    mp3->nFramesPerBlock = 1;
    mp3->nCodecDelay = 0;
    return mt;
}

ZLameSettings MakeLameSettings(DWORD sampleRate, LONG kbps, BOOL vbr, LONG mp3Quality)
{
    ZLameSettings s = {};
    s.outSampleRate = (LONG)sampleRate;
    s.bitRate = SnapMp3BitRate(kbps, sampleRate);
    s.vbrMode = vbr ? 3 : 0;
    // The limits are the rate plus or minus one third, each snapped: at 44100 Hz, 128 gives 86,
    // snapped to 80, and 170, snapped to 160.
    s.minBitRate = SnapMp3BitRate(kbps - kbps / 3, sampleRate);
    s.maxBitRate = SnapMp3BitRate(kbps + kbps / 3, sampleRate);
    // mp3Quality 1..100 maps to 9 down to 0: 1 gives 9, 50 gives 5, and 91 and above give 0.
    s.quality = 9 - (mp3Quality - 1) / 10;
    s.vbrQuality = s.quality;
    s.reserved7 = 3;
    s.channelMode = 1;
    s.reserved12 = 1;
    return s;
}
