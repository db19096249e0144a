/*
 * Binds x264.dll at run time and drives one encoder. Open reloads the library, builds the encoder
 * parameters from the settings and, when global headers are asked for, writes the parameter sets
 * into the extra data. Encode then turns one I420 picture (or, with null planes, one the encoder
 * held back) into Annex B units in the caller's buffer and reports its frame type. Close releases
 * the encoder and unloads the library, and Load and Unload keep the entry points either all set or
 * all null.
 */
#include "ZX264Lib.h"

#include <string.h>

#include "ZCodecLoader.h"

void ZX264Lib::Unload()
{
    if (m_module)
        FreeLibrary(m_module);
    m_module = nullptr;
    m_encoderOpen = nullptr;
    m_encoderHeaders = nullptr;
    m_encoderEncode = nullptr;
    m_encoderClose = nullptr;
    m_paramDefault = nullptr;
    m_pictureAlloc = nullptr;
    m_pictureClean = nullptr;
    m_nalEncode = nullptr;
}

// Unloads first, so a second Load does not keep the earlier module loaded.
BOOL ZX264Lib::Load()
{
    Unload();
    m_module = LoadCodecLibrary("x264.dll", nullptr);
    if (!m_module)
        return FALSE;
    // The && chain stops at the first missing entry point, and the Unload below then clears any
    // pointers already resolved.
    const bool all = ResolveCodecFunction(m_module, "x264_encoder_open", &m_encoderOpen) &&
                     ResolveCodecFunction(m_module, "x264_encoder_headers", &m_encoderHeaders) &&
                     ResolveCodecFunction(m_module, "x264_encoder_encode", &m_encoderEncode) &&
                     ResolveCodecFunction(m_module, "x264_encoder_close", &m_encoderClose) &&
                     ResolveCodecFunction(m_module, "x264_param_default", &m_paramDefault) &&
                     ResolveCodecFunction(m_module, "x264_picture_alloc", &m_pictureAlloc) &&
                     ResolveCodecFunction(m_module, "x264_picture_clean", &m_pictureClean) &&
                     ResolveCodecFunction(m_module, "x264_nal_encode", &m_nalEncode);
    if (!all)
        Unload();
    return all ? TRUE : FALSE;
}

// For each unit, room goes in as the space left and comes back as the bytes written. The 1 asks
// for Annex B form, and any unit that does not fit, or fails, ends the whole append with false.
bool ZX264Lib::AppendUnits(ZX264Nal* nals, int count, BYTE* output, LONG size, LONG* used)
{
    for (int i = 0; i < count; i++) {
        int room = (int)(size - *used);
        if (room <= 0 || m_nalEncode(output + *used, &room, 1, &nals[i]) < 0)
            return false;
        *used += room;
    }
    return true;
}

HRESULT ZX264Lib::Open(const ZX264Settings* settings, int width, int height)
{
    // Close runs under the previous settings, and it also unloads, so Open always works on a fresh
    // Load.
    Close();
    if (!settings || width <= 0 || height <= 0 || !Load())
        return E_FAIL;
    m_settings = *settings;
    m_width = width;
    m_height = height;
    const LONG mode = m_settings.rateMode;
    m_statsPath[0] = '\0';
    if (mode == ZX264_RATE_PASS1 || mode == ZX264_RATE_PASS2) {
        // Converts the wide path into the ANSI code page, counting its NUL (-1). If the conversion
        // fails, or the path does not fit MAX_PATH, the path stays empty.
        const int n = WideCharToMultiByte(CP_ACP, 0, m_settings.statsFile.c_str(), -1, m_statsPath, MAX_PATH,
                                          nullptr, nullptr);
        if (n <= 0)
            m_statsPath[0] = '\0';
    }

    ZX264Param p;
    m_paramDefault(&p);
    p.cpu = m_settings.cpuFlags;
    p.i_threads = m_settings.threads;
    p.i_width = width;
    p.i_height = height;
    if (m_settings.level >= 0)
        p.i_level_idc = m_settings.level;
    p.i_fps_num = m_settings.frameRateNumerator;
    p.i_fps_den = m_settings.frameRateDenominator;
    p.i_keyint_max = m_settings.keyFrameInterval;
    p.i_keyint_min = 1;
    p.b_deblocking_filter = 1;
    p.i_deblocking_filter_alphac0 = 0;
    p.i_deblocking_filter_beta = 0;
    p.b_cabac = m_settings.baseline ? 0 : 1;
    // With global headers the parameter sets go into the extra data once instead of being repeated
    // in the stream.
    p.b_repeat_headers = m_settings.globalHeader ? 0 : 1;
    ZX264RateControl& rc = p.rc;
    if (mode == ZX264_RATE_QUANTIZER) {
        rc.i_rc_method = ZX264_RC_CQP;
        rc.i_qp_constant = m_settings.quantizer;
        // Equal factors give I, P and B frames the same constant quantizer.
        rc.f_ip_factor = rc.f_pb_factor = 1.0f;
    } else {
        rc.i_rc_method = ZX264_RC_ABR;
        rc.i_bitrate = m_settings.bitRate;
        rc.i_qp_min = 10;
        rc.i_qp_max = 51;
        rc.i_qp_constant = 0;
        rc.f_qcompress = 0.5f;
        rc.f_qblur = 0.5f;
        if (mode == ZX264_RATE_QUALITY) {
            rc.i_rc_method = ZX264_RC_CRF;
            // Integer arithmetic runs before the cast: quality 100 gives 5, quality 50 gives 2250
            // / 100 = 22, plus 5, which is 27, and quality 0 gives 50.
            rc.f_rf_constant = (float)((100 - m_settings.quality) * 45 / 100 + 5);
        } else if (mode == ZX264_RATE_PASS1) {
            rc.b_stat_write = 1;
            rc.psz_stat_out = m_statsPath;
        } else if (mode == ZX264_RATE_PASS2) {
            rc.b_stat_read = 1;
            rc.psz_stat_in = m_statsPath;
        }
    }
    // For level 13 an average-rate bit rate is capped at 700, and the VBV maximum follows the
    // final bit rate in every rate mode.
    if (m_settings.level == 13) {
        if (rc.i_rc_method == ZX264_RC_ABR && rc.i_bitrate > 700)
            rc.i_bitrate = 700;
        rc.i_vbv_max_bitrate = rc.i_bitrate;
        rc.i_vbv_buffer_size = 244;
    }
    m_encoder = m_encoderOpen(&p);
    // The second pass has read its statistics: they are the run's own, not the user's.
    if (mode == ZX264_RATE_PASS2 && m_statsPath[0])
        DeleteFileA(m_statsPath);
    if (!m_encoder) {
        Close();
        return E_FAIL;
    }

    if (m_settings.globalHeader) {
        ZX264Nal* nals = nullptr;
        int count = 0;
        if (m_encoderHeaders(m_encoder, &nals, &count) < 0) {
            Close();
            return E_FAIL;
        }
        size_t size = 0;
        // Leaves room for each unit's start code and escape bytes, for example a 30-byte payload
        // reserves 30 * 4 / 3 + 5 = 45. The vector is then trimmed to what was written.
        for (int i = 0; i < count; i++)
            size += (size_t)nals[i].i_payload * 4 / 3 + 5;
        m_extraData.resize(size);
        LONG used = 0;
        if (!AppendUnits(nals, count, m_extraData.data(), (LONG)size, &used)) {
            Close();
            return E_FAIL;
        }
        m_extraData.resize(used);
    }
    return S_OK;
}

HRESULT ZX264Lib::Encode(const ZYuvPicture* planes, BYTE* output, LONG size, ZVideoEncodeResult* result)
{
    if (!m_encoder || !output || size <= 0 || !result)
        return E_FAIL;
    *result = ZVideoEncodeResult();
    // Both pictures are zeroed, so the encoder picks its own type for the input and every unset
    // field of the output reads as zero.
    ZX264Picture in, out;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    if (planes) {
        in.img.i_csp = ZX264_CSP_I420;
        in.img.i_plane = 3;
        in.img.plane[0] = planes->y;
        in.img.plane[1] = planes->u;
        in.img.plane[2] = planes->v;
        in.img.i_stride[0] = planes->yPitch;
        in.img.i_stride[1] = planes->uPitch;
        in.img.i_stride[2] = planes->vPitch;
    }
    ZX264Nal* nals = nullptr;
    int count = 0;
    if (m_encoderEncode(m_encoder, &nals, &count, planes ? &in : nullptr, &out) < 0)
        return E_FAIL;
    LONG used = 0;
    if (!AppendUnits(nals, count, output, size, &used))
        return E_FAIL;
    result->size = used;
    // Zero bytes means the encoder held the picture back. The result then keeps its defaults, with
    // no frame type and no sync point.
    if (used == 0)
        return S_OK;
    switch (out.i_type) {
    case ZX264_TYPE_IDR:
    case ZX264_TYPE_I:
        result->frameType = ZFRAME_I;
        result->syncPoint = 1;
        break;
    case ZX264_TYPE_P:
        result->frameType = ZFRAME_P;
        break;
    case ZX264_TYPE_B:
    case ZX264_TYPE_BREF:
        result->frameType = ZFRAME_B;
        break;
    default:
        break;
    }
    // The quantizer is only reported in the average and quality modes, and stays at its default
    // otherwise.
    if (m_settings.rateMode == ZX264_RATE_AVERAGE || m_settings.rateMode == ZX264_RATE_QUALITY)
        result->quantizerPlus1 = out.i_qpplus1;
    return S_OK;
}

HRESULT ZX264Lib::Close()
{
    // Every step either checks or resets its state, so Close can run again, as it does from Open
    // and the destructor.
    if (m_encoder && m_encoderClose)
        m_encoderClose(m_encoder);
    m_encoder = nullptr;
    m_extraData.clear();
    if (m_settings.rateMode == ZX264_RATE_PASS2 && m_statsPath[0])
        DeleteFileA(m_statsPath);
    m_statsPath[0] = '\0';
    Unload();
    return S_OK;
}
