// How the writer filters that encode into files (AVI, MP4, FLV) and the Ogg writer set up their
// stream encoders: the encoded video's type, the frame arithmetic, the rate mode, the statistics
// file of two passes, the codec records, and the MP3 stream with its format.
#pragma once

#include <dsbase.h>

#include <string>

#include "ZAvcodecSettings.h"
#include "ZLameSettings.h"

// What a writer's configuration says of its video.
struct ZVideoConfig {
    DWORD fourcc;
    LONG rateMode;         // 0 bit rate, 1 constant quality, 2 two passes
    LONG bitRate;          // kbps
    LONG quality;          // 0..100
    LONG keyFrameSeconds;
};

// The values every video encoder's record is filled from.
struct ZVideoSetup {
    DWORD fourcc;
    LONG rateMode;          // ZAVC_RATE_*
    double framesPerSecond; // F
    LONG rateNumerator;     // N: frames in 1000 seconds, over the denominator 1000
    LONG keyFrameInterval;  // K: frames
    LONG keyFrameSeconds;
    LONG bitRate;           // kbps
    LONG quality;
    std::wstring statsFile; // empty: the record keeps its own default
    // What the MP4 writer asks beyond that: the parameter sets out of band only, and the limits
    // of the handheld and baseline profiles.
    LONG globalHeader = 0;
    LONG h264Baseline = 0;  // x264: no CABAC; the outside library: baseline profile, no B pictures
    LONG h264Level = -1;    // x 10; -1 leaves it to the library
    LONG h264Threads = 0;   // 0 lets x264 choose
};

enum ZVideoEngine { ZENGINE_AVCODEC, ZENGINE_X264, ZENGINE_UMC_H264 };
// H.264 FourCCs go to x264, or to the UMC library when asked; everything else to the codec library.
ZVideoEngine SelectVideoEngine(DWORD fourcc, LONG umc);

// F: frames a second of a frame time, 23.98 when there is none.
double FramesPerSecond(REFERENCE_TIME frameTime);
// N = trunc(F × 1000), with 120 frames a second taken as 23.98.
LONG RateNumerator(double framesPerSecond);
// The codec's rate mode for the configuration's mode and the filter's pass mode.
LONG VideoRateMode(LONG configMode, LONG passMode);
ZVideoSetup MakeVideoSetup(const ZVideoConfig& config, double framesPerSecond, LONG passMode, LPCWSTR outputFile);
ZAvcodecSettings MakeAvcodecSettings(const ZVideoSetup& setup);

// A type whose subtype is made from a FourCC (or a wave format tag); the format block is the caller's.
CMediaType FourccType(const GUID& major, DWORD fourcc, const GUID& formatType);

// The encoded video's type: the input's VIDEOINFOHEADER on the encoder's frame grid (when there is
// one), naming the codec: a plain 40-byte header with the FourCC as its compression, so that a
// container's stream header says what its chunks hold. Empty (GUID_NULL) when out of memory.
CMediaType MakeVideoOutputType(const VIDEOINFOHEADER& input, DWORD fourcc, REFERENCE_TIME frameDuration);

// The legal MP3 bit rate nearest to kbps at this sample rate (ties to the lower).
LONG SnapMp3BitRate(LONG kbps, DWORD sampleRate);
// The 30-byte MPEGLAYER3WAVEFORMAT of the encoded audio.
CMediaType MakeMp3OutputType(const WAVEFORMATEX& input, LONG kbps, BOOL vbr);
ZLameSettings MakeLameSettings(DWORD sampleRate, LONG kbps, BOOL vbr, LONG mp3Quality);
// Below 16000 Hz the MP3 stream stays constant-rate.
inline bool Mp3VbrAllowed(DWORD sampleRate)
{
    return sampleRate >= 16000;
}
