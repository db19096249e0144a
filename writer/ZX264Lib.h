// The binding of the H.264 encoder library x264.dll (loaded at run time).
#pragma once

#include <windows.h>

#include <ZX264Api.h>

#include <string>
#include <vector>

#include "PixelConversion.h"
#include "ZCodecSettings.h"

class ZX264Lib {
public:
    ZX264Lib() = default;
    ~ZX264Lib() { Close(); }
    ZX264Lib(const ZX264Lib&) = delete;
    ZX264Lib& operator=(const ZX264Lib&) = delete;

    BOOL Load();
    // E_FAIL when the library or an entry point is missing, the encoder refuses the settings or a
    // parameter set cannot be written.
    HRESULT Open(const ZX264Settings* settings, int width, int height);
    // Codes one picture (planes null: one the encoder held back) into output, never past size.
    HRESULT Encode(const ZYuvPicture* planes, BYTE* output, LONG size, ZVideoEncodeResult* result);
    HRESULT Close();

    // The parameter sets in Annex B form, when the settings asked for global headers.
    const std::vector<BYTE>& ExtraData() const { return m_extraData; }
    BOOL IsOpen() const { return m_encoder != nullptr; }

private:
    void Unload();
    // Appends every unit in Annex B form; false when one does not fit.
    bool AppendUnits(ZX264Nal* nals, int count, BYTE* output, LONG size, LONG* used);

    HMODULE m_module = nullptr;
    PFN_x264_encoder_open m_encoderOpen = nullptr;
    PFN_x264_encoder_headers m_encoderHeaders = nullptr;
    PFN_x264_encoder_encode m_encoderEncode = nullptr;
    PFN_x264_encoder_close m_encoderClose = nullptr;
    PFN_x264_param_default m_paramDefault = nullptr;
    PFN_x264_picture_alloc m_pictureAlloc = nullptr;
    PFN_x264_picture_clean m_pictureClean = nullptr;
    PFN_x264_nal_encode m_nalEncode = nullptr;

    ZX264Handle* m_encoder = nullptr;
    ZX264Settings m_settings;
    int m_width = 0;
    int m_height = 0;
    std::vector<BYTE> m_extraData;
    char m_statsPath[MAX_PATH] = {};  // the ANSI code page's form of the statistics path
};
