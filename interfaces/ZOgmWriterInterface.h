// The Ogg writer filter's contract with the studio: its 40-byte configuration record (the first
// member of the pipeline's encoding settings) and its configuration interface. The studio calls
// these across modules, so the record's layout and the slot order are fixed.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <stddef.h>

#include "ZOggStream.h"

// Ten 32-bit values; the defaults are the writer's own.
struct ZOgmWriterConfig {
    LONG videoFourcc;       // codec of the video stream; 0 passes the video through unencoded
    LONG videoRateMode;     // 0 average bit rate, 1 constant quality, 2 two passes
    LONG videoBitRate;      // kbps
    LONG videoQuality;      // 0..100
    LONG keyFrameInterval;  // seconds
    LONG audioEncoding;     // not 0 (the studio stores 0x674F): PCM is encoded to Vorbis; 0: audio as it comes
    LONG reserved;
    LONG audioBitRate;      // kbps; 0 selects Vorbis quality mode
    LONG vorbisQuality;     // hundredths, when the audio bit rate is 0
    LONG h264Engine;        // not 0: H.264 FourCCs use the UMC encoder instead of x264
};
static_assert(sizeof(ZOgmWriterConfig) == 40, "ZOgmWriterConfig is ten 32-bit values");
static_assert(offsetof(ZOgmWriterConfig, videoRateMode) == 4 && offsetof(ZOgmWriterConfig, videoBitRate) == 8 &&
              offsetof(ZOgmWriterConfig, videoQuality) == 12 && offsetof(ZOgmWriterConfig, keyFrameInterval) == 16 &&
              offsetof(ZOgmWriterConfig, audioEncoding) == 20 && offsetof(ZOgmWriterConfig, reserved) == 24 &&
              offsetof(ZOgmWriterConfig, audioBitRate) == 28 && offsetof(ZOgmWriterConfig, vorbisQuality) == 32 &&
              offsetof(ZOgmWriterConfig, h264Engine) == 36, "ZOgmWriterConfig layout");

inline constexpr ZOgmWriterConfig ZOGM_DEFAULT_CONFIG = {
    'X' | 'V' << 8 | 'I' << 16 | 'D' << 24, 0, 1024, 90, 10, 0x674F, 0, 128, 2, 0,
};

// Defined here (select-any) so that no module needs a separate GUID object file.
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZOgmWriter =
    {0x8f4f7cd5, 0xf805, 0x4915, {0x8e, 0x9a, 0x4a, 0xa5, 0x86, 0xaa, 0x71, 0x17}};

// The configuration setters refuse (E_FAIL) while the filter's mux thread exists, from the first
// Pause until Stop has returned.
MIDL_INTERFACE("8F4F7CD5-F805-4915-8E9A-4AA586AA7117")
IZOgmWriter : public IUnknown {
public:
    // Null zeroes the record (FourCC 0: the video is passed through).
    virtual HRESULT STDMETHODCALLTYPE SetConfig(const ZOgmWriterConfig* config) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConfig(ZOgmWriterConfig* config) = 0;
    // The pages' sink (the studio's stream buffer), held with a reference; null: none.
    virtual HRESULT STDMETHODCALLTYPE SetOutput(IZOggStream* sink) = 0;
    // The stored sink, lent: no reference is added.
    virtual HRESULT STDMETHODCALLTYPE GetOutput(IZOggStream** sink) = 0;
    // Not 0: the filter answers IReferenceClock. Any state.
    virtual HRESULT STDMETHODCALLTYPE EnableClock(LONG enable) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IZOgmWriter, 0x8f4f7cd5, 0xf805, 0x4915, 0x8e, 0x9a, 0x4a, 0xa5, 0x86, 0xaa, 0x71, 0x17)
#endif
