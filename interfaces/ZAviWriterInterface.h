// "Tavrex Avi Writer"'s configuration: its 48-byte record and the interface that exchanges it.
// Applications call these across modules, so the record's layout and the slot order are fixed.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <stddef.h>

// Twelve 32-bit values; the defaults are the writer's own.
struct ZAviWriterConfig {
    LONG videoFourcc;       // chooses the video encoder and is its output FourCC
    LONG videoRateMode;     // 0 bit rate, 1 constant quality, 2 two passes
    LONG videoBitRate;      // kbps
    LONG videoQuality;      // 0..100
    LONG keyFrameInterval;  // seconds
    LONG audioFormatTag;    // not read: the audio is always MP3
    LONG audioVbr;          // 1: average-bit-rate MP3 with a variable stream header; cleared below 16000 Hz
    LONG audioBitRate;      // kbps
    LONG mp3Quality;        // 1..100
    LONG sideMp3File;       // 1: the audio also goes to an MP3 file beside the AVI
    LONG mp3Only;           // 1: only the MP3 file, no AVI; a video pin is refused
    LONG umc;               // 1: H.264 FourCCs use the outside H.264 library instead of x264
};
static_assert(sizeof(ZAviWriterConfig) == 48, "ZAviWriterConfig is twelve 32-bit values");
static_assert(offsetof(ZAviWriterConfig, videoRateMode) == 4 && offsetof(ZAviWriterConfig, keyFrameInterval) == 16 &&
              offsetof(ZAviWriterConfig, audioFormatTag) == 20 && offsetof(ZAviWriterConfig, audioVbr) == 24 &&
              offsetof(ZAviWriterConfig, audioBitRate) == 28 && offsetof(ZAviWriterConfig, mp3Quality) == 32 &&
              offsetof(ZAviWriterConfig, sideMp3File) == 36 && offsetof(ZAviWriterConfig, mp3Only) == 40 &&
              offsetof(ZAviWriterConfig, umc) == 44, "ZAviWriterConfig layout");

inline constexpr ZAviWriterConfig ZAVI_DEFAULT_CONFIG = {
    'X' | 'V' << 8 | 'I' << 16 | 'D' << 24, 0, 1024, 90, 10, 0x55, 0, 128, 30, 0, 0, 0,
};

EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZAviWriter =
    {0xa91a64ad, 0x7594, 0x4e1d, {0x8d, 0x6e, 0x39, 0x83, 0x7c, 0xdf, 0x3b, 0x37}};

MIDL_INTERFACE("A91A64AD-7594-4E1D-8D6E-39837CDF3B37")
IZAviWriter : public IUnknown {
public:
    // E_FAIL while the filter's mux thread exists (from the first Pause until Stop has returned);
    // otherwise the record is zeroed and, when given, copied in.
    virtual HRESULT STDMETHODCALLTYPE SetConfig(const ZAviWriterConfig* config) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConfig(ZAviWriterConfig* config) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IZAviWriter, 0xa91a64ad, 0x7594, 0x4e1d, 0x8d, 0x6e, 0x39, 0x83, 0x7c, 0xdf, 0x3b, 0x37)
#endif
