// Drives the codec library as a video encoder: the context settings of each rate mode, two-pass
// encoding through a statistics file, and one call per frame.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "ZAvcodecSettings.h"
#include "ZZvcLib.h"

// Per-frame record of Encode: what the caller forces in, what the codec did out.
struct ZAvcodecFrameInfo {
    int forcedType = 0;       // in: 1 I, 2 P, 3 B; anything else lets the codec decide
    int quantizer = -1;       // in: -1 lets the rate control decide, else 1..31
    int size = 0;             // out: coded bytes
    int keyFrame = 0;         // out
    int pictureType = 0;      // out: 1..4 as coded, 7 none, 8 SI, 9 SP
    int averageQuantizer = 0; // out
    int frameNumber = 0;      // out: the context's counters
    int frameBits = 0;
    int keyFrameCount = 0;
};

class ZAvcodecLib {
public:
    ZAvcodecLib() = default;
    ~ZAvcodecLib() { Close(); }
    ZAvcodecLib(const ZAvcodecLib&) = delete;
    ZAvcodecLib& operator=(const ZAvcodecLib&) = delete;

    // The codec id of a FourCC; -1 for none.
    static int CodecIdOf(DWORD fourcc);
    // The per-frame quality of constant-quality mode, for a quality of 1..100 (clamped).
    static int ConstantQuality(LONG quality);

    HRESULT Open(const ZAvcodecSettings* settings, int width, int height, ZAvcodecFrameInfo* info);
    // Planes of 4:2:0 with their strides. E_FAIL when the codec fails or the frame does not fit
    // outputSize bytes.
    HRESULT Encode(BYTE* const planes[3], const int strides[3], BYTE* output, int outputSize,
                   ZAvcodecFrameInfo* info);
    void Close();

    BOOL IsOpen() const { return m_context != nullptr; }
    // The codec's out-of-band header, copied at open.
    const std::vector<BYTE>& ExtraData() const { return m_extraData; }
    // For inspection: the context as set at open (null while closed).
    const ZvcCodecContext* Context() const { return m_context; }
    const std::string& StatsFileName() const { return m_statsFileName; }

private:
    void SetRateControl();
    void SetStatsFile();

    ZZvcLib m_lib;
    ZvcCodecContext* m_context = nullptr;
    ZvcFrame* m_frame = nullptr;
    int m_codecId = -1;
    DWORD m_fourcc = 0;
    LONG m_rateMode = ZAVC_RATE_AVERAGE;
    int m_width = 0, m_height = 0;
    ZAvcodecSettings m_settings;
    std::string m_statsFileName;  // ANSI; modes 3 and 4 only
    FILE* m_statsFile = nullptr;  // pass 1
    int m_constantQuality = 0;
    std::vector<BYTE> m_extraData;
};
