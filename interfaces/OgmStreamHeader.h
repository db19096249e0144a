// The OGM stream header: what follows the type byte 0x01 of an OGM stream's first packet in an Ogg
// stream, little-endian like both targets, then the extra format bytes (size counts them). The
// writer writes it, the stream buffer and outside players read it: the layout is fixed.
#pragma once

#include <windows.h>
#include <stddef.h>

#pragma pack(push, 1)
struct ZOgmStreamHeader {
    char streamType[8];       // "video", "audio" or "text", NUL-padded
    char subType[4];          // video: FOURCC; audio: the format tag as four hex digits
    LONG size;                // 56 plus the audio extra bytes
    LONGLONG timeUnit;        // 100-ns units
    LONGLONG samplesPerUnit;
    LONG defaultLength;       // packet duration in units when a packet gives none
    LONG bufferSize;
    WORD bitsPerSample;
    WORD padding1;
    union {
        struct {
            LONG width;
            LONG height;
        } video;
        struct {
            WORD channels;
            WORD blockAlign;
            LONG avgBytesPerSec;
        } audio;
    };
    LONG padding2;
};
#pragma pack(pop)
static_assert(sizeof(ZOgmStreamHeader) == 56, "OGM stream header layout");
static_assert(offsetof(ZOgmStreamHeader, subType) == 8 && offsetof(ZOgmStreamHeader, size) == 12 &&
              offsetof(ZOgmStreamHeader, timeUnit) == 16 &&
              offsetof(ZOgmStreamHeader, samplesPerUnit) == 24 &&
              offsetof(ZOgmStreamHeader, defaultLength) == 32 &&
              offsetof(ZOgmStreamHeader, bufferSize) == 36 &&
              offsetof(ZOgmStreamHeader, bitsPerSample) == 40 &&
              offsetof(ZOgmStreamHeader, video) == 44 && offsetof(ZOgmStreamHeader, audio) == 44 &&
              offsetof(ZOgmStreamHeader, padding2) == 52, "OGM stream header layout");
