// The parameter records the format writers fill for the AAC, MP3 and H.264 bindings, and what an
// H.264 binding reports of each coded picture.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <string>

#include "ZLameSettings.h"

// Rate modes of ZX264Settings (the same numbering as the codec library's video record).
enum : LONG {
    ZX264_RATE_AVERAGE = 0,    // average bit rate
    ZX264_RATE_QUALITY = 1,    // constant quality (rate factor)
    ZX264_RATE_QUANTIZER = 2,  // constant quantiser
    ZX264_RATE_PASS1 = 3,      // first of two passes: statistics written
    ZX264_RATE_PASS2 = 4,      // second of two passes: statistics read, then deleted
};

struct ZX264Settings {
    DWORD cpuFlags = 0;  // the processor features; ZX264Encoder fills them before opening
    DWORD fourcc = MAKEFOURCC('H', '2', '6', '4');
    LONG rateMode = ZX264_RATE_AVERAGE;
    LONG globalHeader = 0;  // 1: parameter sets in the extra data only; 0: repeated in the stream
    LONG frameRateNumerator = 2997;
    LONG frameRateDenominator = 100;
    LONG keyFrameInterval = 250;  // frames
    LONG field7 = 0;
    LONG bitRate = 1024;  // kbps
    LONG field9 = 0;
    LONG field10 = 0;
    LONG field11 = 0;
    LONG quality = 80;     // 0..100, constant-quality mode
    LONG quantizer = 2;    // constant-quantiser mode
    LONG baseline = 0;     // 1: no CABAC
    LONG level = -1;       // H.264 level × 10; -1 leaves the library's choice
    LONG threads = 0;      // the library's thread count; 0 lets it choose
    std::wstring statsFile;  // two passes only; the writer names one
};

struct ZFaacSettings {
    LONG objectType = 2;     // LC
    LONG mpegVersion = 0;    // MPEG-4
    LONG useLfe = 0;
    LONG useTns = 0;
    LONG allowMidSide = 1;
    LONG bitRate = 64000;    // per channel, bits per second
    LONG bandWidth = 0;
    LONG quantQuality = 30;
    LONG outputFormat = 0;   // raw frames
};


enum : BYTE {
    ZFRAME_OTHER = 0,
    ZFRAME_I = 1,
    ZFRAME_P = 2,
    ZFRAME_B = 3,
};

// The input picture of the H.264 bindings: the three planes, a spare word and their pitches.
struct ZYuvPicture {
    BYTE* y;
    BYTE* u;
    BYTE* v;
    BYTE* spare;
    LONG yPitch;
    LONG uPitch;
    LONG vPitch;
};

struct ZVideoEncodeResult {
    LONG size = 0;          // bytes written
    BYTE syncPoint = 0;
    BYTE frameType = ZFRAME_OTHER;
    LONG quantizerPlus1 = 0;  // x264 in the average-rate and quality modes; 0 otherwise
};

