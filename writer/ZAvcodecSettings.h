// The video parameter record of the codec-library encoder; the format writers start from these
// defaults and overwrite what they set.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <string>

// Rate modes.
enum : LONG {
    ZAVC_RATE_NONE = -1,      // no rate settings at all
    ZAVC_RATE_AVERAGE = 0,    // average bit rate
    ZAVC_RATE_QUALITY = 1,    // constant quality
    ZAVC_RATE_QUANTIZER = 2,  // fixed quantizer
    ZAVC_RATE_PASS1 = 3,      // first of two passes: statistics written
    ZAVC_RATE_PASS2 = 4,      // second of two passes: statistics read
};

struct ZAvcodecSettings {
    DWORD fourcc = MAKEFOURCC('X', 'V', 'I', 'D');
    LONG rateMode = ZAVC_RATE_AVERAGE;
    LONG globalHeader = 0;
    LONG frameRateNumerator = 2997;
    LONG frameRateDenominator = 100;
    LONG keyFrameInterval = 250;  // frames
    LONG interlace = 0;
    LONG bitRate = 1024;          // kbps
    LONG maxBitRate = 0;          // kbps
    LONG unused = 0;
    LONG bufferSize = 0;          // KiB
    LONG maxBFrames = 0;
    LONG quality = 80;            // 0..100
    LONG fixedQuantizer = 2;
    std::wstring statsFile;  // two passes only; the writer names one
};
