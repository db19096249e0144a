// The binding of the MP3 encoder library, lame_enc.dll (loaded at run time). Encoded bytes gather
// in one fixed buffer and are handed out a frame at a time.
#pragma once

#include <dsbase.h>
#include <mmreg.h>

#include <ZLameApi.h>

#include <vector>

#include "ZCodecSettings.h"

class ZLameLib {
public:
    enum { OUTPUT_SIZE = 16384, MAX_FRAME = 1441 };

    ZLameLib();
    ~ZLameLib();
    ZLameLib(const ZLameLib&) = delete;
    ZLameLib& operator=(const ZLameLib&) = delete;

    BOOL Load();
    // PCM (tag 1 or extensible), 1 or 2 channels, 8000 .. 48000 Hz of the MP3 rates, 8, 16 or 24
    // bits; anything else E_INVALIDARG. Unless testOnly, the format is kept (or cleared).
    HRESULT SetInputFormat(const WAVEFORMATEX* format, BOOL testOnly);
    HRESULT SetParams(const ZLameSettings* settings);
    // S_OK, E_FAIL (the library made no encoder) or E_UNEXPECTED (library missing, a record not
    // set, settings refused). S_OK without change when an encoder exists.
    HRESULT Open();
    // Takes PCM until the buffer holds more than 8191 bytes: the input bytes consumed, or -1.
    LONG Encode(const BYTE* pcm, LONG bytes);
    // What the encoder holds, written out as whole frames. What the flush right after Open
    // (starting) gives is the priming, which is dropped; the final flush's frames are all read.
    HRESULT Flush(BOOL starting);
    // The next whole frame: its length with *frame pointing into the buffer, 0 when none is
    // complete, -1 when not open.
    LONG ReadFrame(const BYTE** frame);
    HRESULT Close();

    BOOL IsOpen() const { return m_flags != nullptr; }
    // The encoder's flags as last set (for tests); null when not open.
    const ZLameFlags* Flags() const { return m_flags; }

    // Length of the Layer III frame whose header is h[0..3] (padding included); -1 when it is not one.
    static LONG Mp3FrameLength(const BYTE* h);
    // The next whole frame in data[*pos, size): bytes that start none are skipped. Its length with
    // *pos at its start; 0 when none is complete.
    static LONG FindFrame(const BYTE* data, LONG size, LONG* pos);

private:
    void Unload();
    void Compact();

    CCritSec m_lock;
    HMODULE m_module = nullptr;
    PFN_lame_init m_init = nullptr;
    PFN_lame_close m_close = nullptr;
    PFN_lame_init_params m_initParams = nullptr;
    PFN_lame_encode_buffer m_encode = nullptr;
    PFN_lame_encode_buffer_interleaved m_encodeInterleaved = nullptr;
    PFN_lame_encode_flush m_flush = nullptr;
    PFN_lame_mp3_tags_fid m_tagsFid = nullptr;

    WAVEFORMATEX m_format = {};
    ZLameSettings m_settings;
    ZLameFlags* m_flags = nullptr;
    BOOL m_hasFormat = FALSE;
    BOOL m_hasParams = FALSE;
    LONG m_frames = 0;
    std::vector<short> m_converted;
    BYTE* m_output;  // OUTPUT_SIZE bytes, for the binding's life
    LONG m_held = 0;
    LONG m_read = 0;
};
