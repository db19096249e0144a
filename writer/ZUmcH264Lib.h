// The binding of the outside H.264 encoder library umc_h264.dll (loaded at run time): its encoder,
// parameter, picture and buffer objects, and the decoder configuration record built from the
// parameter sets its output carries.
#pragma once

#include <windows.h>

#include <ZUmcH264Api.h>

#include <vector>

#include "PixelConversion.h"
#include "ZCodecSettings.h"

class ZUmcH264Lib {
public:
    enum { MAX_SPS = 32, MAX_PPS = 256, RECORD_SIZE = 10240 };

    ZUmcH264Lib() = default;
    ~ZUmcH264Lib() { Close(); }
    ZUmcH264Lib(const ZUmcH264Lib&) = delete;
    ZUmcH264Lib& operator=(const ZUmcH264Lib&) = delete;

    // Loads the library and makes the encoder and its parameters; FALSE when a library is already
    // loaded (nothing changes) or when it or an entry point is missing.
    BOOL Load();
    BOOL IsLoaded() const { return m_module != nullptr; }
    // Init has run: the encoder is coding.
    BOOL IsStarted() const { return m_videoData != nullptr; }
    // The parameter object's values, for the writers to fill after Load; null before.
    ZUmcH264Settings* Params() { return m_params ? m_params->Settings() : nullptr; }
    // level: H.264 level × 10 for the decoder configuration record; 0 takes the stream's own.
    HRESULT Init(int width, int height, int level);
    // Codes one picture (planes null: drains one held back) into output, never past size.
    HRESULT Encode(const ZYuvPicture* planes, BYTE* output, LONG size, ZVideoEncodeResult* result);
    // The AVC decoder configuration record, once a sequence and a picture parameter set were
    // seen; null (length 0) before.
    const BYTE* GetExtraData(LONG* length);
    void Close();

    // Collects the sequence (7, and extensions 13) and picture (8) parameter sets of an Annex B
    // buffer. Each unit ends before the zero bytes that lead into the next start code; a set
    // already held is not taken again, nor any once its list is full.
    void CollectParameterSets(const BYTE* data, LONG size);
    // Builds the record from the sets held (count fields limit them to 31 and 255, and the record
    // to RECORD_SIZE bytes); empty without a sequence or a picture parameter set.
    std::vector<BYTE> BuildAvcDecoderConfig() const;

    size_t SpsCount() const { return m_sps.size(); }
    size_t PpsCount() const { return m_pps.size(); }

private:
    void Unload();

    HMODULE m_module = nullptr;
    PFN_CreateUmcH264Encoder m_createEncoder = nullptr;
    PFN_DeleteUmcH264Encoder m_deleteEncoder = nullptr;
    PFN_CreateUmcH264EncoderParams m_createParams = nullptr;
    PFN_DeleteUmcH264EncoderParams m_deleteParams = nullptr;
    PFN_CreateUmcVideoData m_createVideoData = nullptr;
    PFN_DeleteUmcVideoData m_deleteVideoData = nullptr;
    PFN_CreateUmcMediaData m_createMediaData = nullptr;
    PFN_DeleteUmcMediaData m_deleteMediaData = nullptr;

    IUmcH264Encoder* m_encoder = nullptr;
    IUmcH264EncoderParams* m_params = nullptr;
    IUmcVideoData* m_videoData = nullptr;
    IUmcMediaData* m_mediaData = nullptr;
    int m_height = 0;
    int m_level = 0;
    std::vector<std::vector<BYTE>> m_sps;
    std::vector<std::vector<BYTE>> m_pps;
    std::vector<BYTE> m_record;
};
