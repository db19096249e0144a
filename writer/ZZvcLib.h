// The binding of the media player's codec library, ZVC.dll: the loaded module and the entry
// points the writer calls (the codec encoder and the thumbnail's resampler).
#pragma once

#include <windows.h>

#include <ZvcCodecApi.h>

#include <string>

class ZZvcLib {
public:
    ZZvcLib() = default;
    ~ZZvcLib() { Unload(); }
    ZZvcLib(const ZZvcLib&) = delete;
    ZZvcLib& operator=(const ZZvcLib&) = delete;

    // Unloads what was loaded, then loads the library (explicitPath, else the media player's
    // folder from the registry, as the last place to look) with every entry point. TRUE when all
    // were found; the library's log then goes to the debugger output.
    BOOL LoadZvcLibrary(LPCSTR explicitPath = nullptr);
    void Unload();
    BOOL IsLoaded() const { return m_module != nullptr; }

    // The media player's copy: HKLM "Software\TAVREX\ZevPlayer" "ProgramFolder" + "\ZVC.dll";
    // empty when the key or the value is missing.
    static std::string PlayerLibraryPath();

    PFN_avcodec_find_decoder avcodec_find_decoder = nullptr;
    PFN_avcodec_find_encoder avcodec_find_encoder = nullptr;
    PFN_avcodec_open avcodec_open = nullptr;
    PFN_avcodec_alloc_context avcodec_alloc_context = nullptr;
    PFN_avcodec_alloc_frame avcodec_alloc_frame = nullptr;
    PFN_avcodec_decode_video avcodec_decode_video = nullptr;
    PFN_avcodec_encode_video avcodec_encode_video = nullptr;
    PFN_avcodec_flush_buffers avcodec_flush_buffers = nullptr;
    PFN_avcodec_close avcodec_close = nullptr;
    PFN_avcodec_version avcodec_version = nullptr;
    PFN_avcodec_build avcodec_build = nullptr;
    PFN_av_free av_free = nullptr;
    PFN_av_log_set_callback av_log_set_callback = nullptr;
    PFN_av_log_get_callback av_log_get_callback = nullptr;
    PFN_avpicture_deinterlace avpicture_deinterlace = nullptr;
    PFN_img_resample_init img_resample_init = nullptr;
    PFN_img_resample_close img_resample_close = nullptr;
    PFN_img_resample img_resample = nullptr;

private:
    HMODULE m_module = nullptr;
};
