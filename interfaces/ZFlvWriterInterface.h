// "Tavrex Flv Writer"'s configuration: its 52-byte record and the interface that exchanges it.
// Applications call these across modules, so the record's layout and the slot order are fixed.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <stddef.h>

// Thirteen 32-bit values; the defaults are the writer's own.
struct ZFlv4WriterConfig {
    LONG swfMode;           // nonzero: an uncompressed Flash movie instead of FLV
    LONG expectedSeconds;   // sizes the key-frame index reserved at the start of the file
    LONG videoFourcc;       // 'FLV1' (or 'flv1'): the only video both containers can name
    LONG videoRateMode;     // 0 bit rate, 1 constant quality, 2 two passes
    LONG videoBitRate;      // kbps
    LONG videoQuality;      // 0..100
    LONG keyFrameInterval;  // seconds
    LONG audioFormatTag;    // not read: the audio is always MP3
    LONG audioVbr;          // 1: average-bit-rate MP3 (and a Xing frame in the side file); cleared below 16000 Hz
    LONG audioBitRate;      // kbps
    LONG mp3Quality;        // 1..100
    LONG sideMp3File;       // 1: the audio also goes to an MP3 file beside the output
    LONG reserved;          // not read
};
static_assert(sizeof(ZFlv4WriterConfig) == 52, "ZFlv4WriterConfig is thirteen 32-bit values");
static_assert(offsetof(ZFlv4WriterConfig, expectedSeconds) == 4 && offsetof(ZFlv4WriterConfig, videoFourcc) == 8 &&
              offsetof(ZFlv4WriterConfig, videoRateMode) == 12 && offsetof(ZFlv4WriterConfig, videoBitRate) == 16 &&
              offsetof(ZFlv4WriterConfig, videoQuality) == 20 && offsetof(ZFlv4WriterConfig, keyFrameInterval) == 24 &&
              offsetof(ZFlv4WriterConfig, audioFormatTag) == 28 && offsetof(ZFlv4WriterConfig, audioVbr) == 32 &&
              offsetof(ZFlv4WriterConfig, audioBitRate) == 36 && offsetof(ZFlv4WriterConfig, mp3Quality) == 40 &&
              offsetof(ZFlv4WriterConfig, sideMp3File) == 44 && offsetof(ZFlv4WriterConfig, reserved) == 48,
              "ZFlv4WriterConfig layout");

inline constexpr ZFlv4WriterConfig ZFLV_DEFAULT_CONFIG = {
    0, 0, 'F' | 'L' << 8 | 'V' << 16 | '1' << 24, 0, 1024, 90, 10, 0x55, 0, 128, 30, 0, 0,
};

EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZFlv4Writer =
    {0x599a3a28, 0x11a6, 0x488d, {0x97, 0x2b, 0x6e, 0x08, 0xe0, 0x94, 0x71, 0xc1}};

MIDL_INTERFACE("599A3A28-11A6-488D-972B-6E08E09471C1")
IZFlv4Writer : public IUnknown {
public:
    // E_FAIL while the filter's mux thread exists (from the first Pause until Stop has returned);
    // otherwise the record is zeroed and, when given, copied in.
    virtual HRESULT STDMETHODCALLTYPE SetConfig(const ZFlv4WriterConfig* config) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConfig(ZFlv4WriterConfig* config) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IZFlv4Writer, 0x599a3a28, 0x11a6, 0x488d, 0x97, 0x2b, 0x6e, 0x08, 0xe0, 0x94, 0x71, 0xc1)
#endif
