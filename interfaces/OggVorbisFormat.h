// Vorbis audio as a DirectShow media type: the format block that the Ogg stream buffer builds
// from a stream's identification header, and that the writer reads when it continues a stream or
// rebuilds headers for Vorbis that arrives encoded. Both modules use this one definition.
#pragma once

#include <windows.h>
#include <stddef.h>

// Format block of FORMAT_ZOggVorbis.
struct ZOggVorbisFormat {
    WORD channels;
    WORD padding;
    DWORD samplesPerSec;
    LONG minBitsPerSec;  // -1: no limit
    LONG avgBitsPerSec;  // the nominal rate
    LONG maxBitsPerSec;  // -1: no limit
    DWORD reserved;
};
static_assert(sizeof(ZOggVorbisFormat) == 24 && offsetof(ZOggVorbisFormat, samplesPerSec) == 4 &&
              offsetof(ZOggVorbisFormat, minBitsPerSec) == 8 &&
              offsetof(ZOggVorbisFormat, avgBitsPerSec) == 12 &&
              offsetof(ZOggVorbisFormat, maxBitsPerSec) == 16, "Vorbis format block layout");

// {CDDCA2D5-6D75-4F98-840E-737BEDD5C63B}
inline constexpr GUID MEDIASUBTYPE_ZOggVorbis = {0xcddca2d5, 0x6d75, 0x4f98, {0x84, 0x0e, 0x73, 0x7b, 0xed, 0xd5, 0xc6, 0x3b}};
// {6BDDFA7E-9F22-46A9-AB5E-884EFF294D9F}
inline constexpr GUID FORMAT_ZOggVorbis = {0x6bddfa7e, 0x9f22, 0x46a9, {0xab, 0x5e, 0x88, 0x4e, 0xff, 0x29, 0x4d, 0x9f}};
// The wave format tag of Vorbis in a WAVEFORMATEX (the writer's encoded audio and its muxer).
inline constexpr WORD WAVE_FORMAT_ZOGGVORBIS = 0x674F;
