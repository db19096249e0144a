// The binding of the AAC encoder library, libfaac.dll (loaded at run time).
#pragma once

#include <dsbase.h>
#include <mmreg.h>

#include <ZFaacApi.h>

#include <vector>

#include "ZCodecSettings.h"

class ZFaacLib {
public:
    ZFaacLib();
    ~ZFaacLib();
    ZFaacLib(const ZFaacLib&) = delete;
    ZFaacLib& operator=(const ZFaacLib&) = delete;

    // Frees a library loaded before, loads "libfaac.dll"; TRUE only when every entry point resolved.
    BOOL Load();
    // PCM (tag 1 or extensible) is accepted; unless testOnly, the format is kept.
    HRESULT SetInputFormat(const WAVEFORMATEX* format, BOOL testOnly);
    HRESULT SetParams(const ZFaacSettings* settings);
    // S_OK, E_OUTOFMEMORY or E_FAIL (library missing, a record not set, a configuration version
    // other than FAAC_CFG_VERSION, settings refused).
    HRESULT Open();
    // Gathers input into whole frames and codes each: the bytes written to output (0 while a frame
    // is still being gathered) or -1. *remaining is left holding the input bytes not used. Never
    // writes more than capacity bytes.
    LONG Encode(const BYTE* input, LONG* remaining, BYTE* output, LONG capacity);
    // After the input ended: the partial frame padded with silence, then what the encoder still
    // holds, one frame a call; 0 once all is out, -1 on failure.
    LONG Drain(BYTE* output, LONG capacity);
    HRESULT Close();

    const std::vector<BYTE>& DecoderInfo() const { return m_decoderInfo; }
    ULONG InputSamples() const { return m_inputSamples; }
    ULONG MaxOutputBytes() const { return m_maxOutputBytes; }
    // The encoder's bit rate per channel as configured; 0 when not open.
    ULONG ConfiguredBitRate() const;
    BOOL IsOpen() const { return m_encoder != nullptr; }

private:
    void Unload();
    LONG EncodeFrame(BYTE* output, LONG capacity);

    CCritSec m_lock;
    HMODULE m_module = nullptr;
    PFN_faacEncGetVersion m_getVersion = nullptr;
    PFN_faacEncGetCurrentConfiguration m_getConfiguration = nullptr;
    PFN_faacEncSetConfiguration m_setConfiguration = nullptr;
    PFN_faacEncOpen m_open = nullptr;
    PFN_faacEncGetDecoderSpecificInfo m_getDecoderInfo = nullptr;
    PFN_faacEncEncode m_encode = nullptr;
    PFN_faacEncClose m_close = nullptr;

    faacEncHandle m_encoder = nullptr;
    faacEncConfiguration* m_config = nullptr;
    WAVEFORMATEX m_format = {};
    ZFaacSettings m_settings;
    BOOL m_hasFormat = FALSE;
    BOOL m_hasParams = FALSE;
    ULONG m_inputSamples = 0;   // per frame, all channels
    ULONG m_maxOutputBytes = 0;
    ULONG m_frameBytes = 0;     // input bytes of one frame
    std::vector<BYTE> m_staging;
    ULONG m_staged = 0;
    std::vector<int32_t> m_samples;
    std::vector<BYTE> m_output;  // the largest frame; kept as the encoder's own area
    std::vector<BYTE> m_decoderInfo;
    BOOL m_drained = FALSE;
};
