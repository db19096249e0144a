// The MP3 encoder's parameter record: 23 32-bit fields that the AVI and FLV writers fill alike and
// the LAME binding turns into LAME's settings.
#pragma once

#include <windows.h>
#include <stddef.h>

struct ZLameSettings {
    LONG outSampleRate;    // the input rate
    LONG bitRate;          // kbps, snapped to a legal MP3 rate
    LONG vbrMode;          // 3 average bit rate, 0 constant
    LONG minBitRate;       // kbps (carried)
    LONG maxBitRate;       // kbps (carried)
    LONG quality;          // LAME's 0 (best) .. 9
    LONG vbrQuality;
    LONG reserved7;        // 3
    LONG channelMode;      // when stereo: 1 joint stereo
    LONG forceMidSide;
    LONG extension;
    LONG forceMono;
    LONG reserved12;       // 1
    LONG copyright;
    LONG original;
    LONG reserved15;
    LONG strictVbrMinimum;
    LONG lowPass;          // not 0: low-pass 12000 Hz, VBR at most 160 kbps
    LONG noFilters;
    LONG errorProtection;
    LONG reserved20;
    LONG vbrInfoTag;
    LONG reserved22;
};
static_assert(sizeof(ZLameSettings) == 23 * 4, "ZLameSettings is 23 32-bit fields");
static_assert(offsetof(ZLameSettings, channelMode) == 8 * 4 && offsetof(ZLameSettings, vbrInfoTag) == 21 * 4,
              "ZLameSettings layout");
