// "Tavrex Mp4 Writer"'s configuration: its 44-byte record and the interface that exchanges it.
// Applications call these across modules, so the record's layout and the slot order are fixed.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <stddef.h>

// Eleven 32-bit values; the defaults are the writer's own.
struct ZMp4WriterConfig {
    LONG pspMode;           // 1: the handheld player's profile (two tracks, H.264 level by frame size)
    LONG videoFourcc;       // chooses the video encoder
    LONG videoRateMode;     // 0 bit rate, 1 constant quality, 2 two passes
    LONG videoBitRate;      // kbps
    LONG videoQuality;      // 0..100
    LONG keyFrameInterval;  // seconds
    LONG baseline;          // 1 (without PSP): H.264 baseline profile at level 1.3
    LONG audioFormatTag;    // not read: the audio is always AAC
    LONG audioBitRate;      // kbps, all channels together
    LONG aacQuality;        // the AAC encoder's quantiser quality
    LONG umc;               // 1: H.264 FourCCs use the outside H.264 library instead of x264
};
static_assert(sizeof(ZMp4WriterConfig) == 44, "ZMp4WriterConfig is eleven 32-bit values");
static_assert(offsetof(ZMp4WriterConfig, videoFourcc) == 4 && offsetof(ZMp4WriterConfig, videoRateMode) == 8 &&
              offsetof(ZMp4WriterConfig, videoBitRate) == 12 && offsetof(ZMp4WriterConfig, videoQuality) == 16 &&
              offsetof(ZMp4WriterConfig, keyFrameInterval) == 20 && offsetof(ZMp4WriterConfig, baseline) == 24 &&
              offsetof(ZMp4WriterConfig, audioFormatTag) == 28 && offsetof(ZMp4WriterConfig, audioBitRate) == 32 &&
              offsetof(ZMp4WriterConfig, aacQuality) == 36 && offsetof(ZMp4WriterConfig, umc) == 40,
              "ZMp4WriterConfig layout");

inline constexpr ZMp4WriterConfig ZMP4_DEFAULT_CONFIG = {
    0, 'm' | 'p' << 8 | '4' << 16 | 'v' << 24, 0, 1024, 90, 10, 0, 255, 128, 30, 0,
};

EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZMp4Writer =
    {0x86a96742, 0x2419, 0x4eac, {0x9f, 0x1b, 0xfa, 0x99, 0x63, 0x42, 0xf3, 0xf2}};

MIDL_INTERFACE("86A96742-2419-4EAC-9F1B-FA996342F3F2")
IZMp4Writer : public IUnknown {
public:
    // E_FAIL while the filter's mux thread exists (from the first Pause until Stop has returned);
    // otherwise the record is zeroed and, when given, copied in.
    virtual HRESULT STDMETHODCALLTYPE SetConfig(const ZMp4WriterConfig* config) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConfig(ZMp4WriterConfig* config) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IZMp4Writer, 0x86a96742, 0x2419, 0x4eac, 0x9f, 0x1b, 0xfa, 0x99, 0x63, 0x42, 0xf3, 0xf2)
#endif
