// x264.dll: the older x264 interface the writer binds, over a current libx264.
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include <ZX264Api.h>

#include "X264Common.h"

// One encoder: the real library's encoder, the next presentation time to stamp, and the converted
// units of the last headers or encode call.
struct ZX264Handle {
    x264_t* real = nullptr;
    int64_t nextPts = 0;
    std::vector<ZX264Nal> nals;  // the last call's units, pointing into the real library's
};

namespace {

// Rebuilds the handle's unit list with each start code removed, so a ZX264Nal holds only the unit
// body; the pointers stay inside the library's buffers. Example: a 20-byte unit beginning 00 00 00
// 01 becomes 16 bytes starting at offset 4.
void CopyUnits(ZX264Handle* encoder, const x264_nal_t* nals, int count)
{
    encoder->nals.clear();
    for (int i = 0; i < count; i++) {
        const int skip = zx264::StartCodeLength(nals[i].p_payload, nals[i].i_payload);
        ZX264Nal unit;
        unit.i_ref_idc = nals[i].i_ref_idc;
        unit.i_type = nals[i].i_type;
        unit.i_payload = nals[i].i_payload - skip;
        unit.p_payload = nals[i].p_payload + skip;
        encoder->nals.push_back(unit);
    }
}

}  // namespace

extern "C" {

void zx264_param_default(ZX264Param* param)
{
    // Fills the older structure from the same zero-latency defaults the encoder later starts from,
    // then sets constant QP 26 within 10 to 51, 25 frames per second and repeated headers; every
    // field not named stays zero after the memset.
    if (!param)
        return;
    x264_param_t real;
    zx264::ZeroLatencyDefaults(&real);
    memset(param, 0, sizeof *param);
    param->cpu = zx264::DetectedCallerFlags();
    param->i_threads = 0;
    param->i_csp = ZX264_CSP_I420;
    param->i_level_idc = real.i_level_idc;
    param->i_fps_num = 25;
    param->i_fps_den = 1;
    param->i_keyint_max = real.i_keyint_max;
    param->i_keyint_min = 0;
    param->b_cabac = real.b_cabac;
    param->b_deblocking_filter = real.b_deblocking_filter;
    param->b_repeat_headers = 1;
    param->i_log_level = X264_LOG_WARNING;
    param->rc.i_rc_method = ZX264_RC_CQP;
    param->rc.i_qp_constant = 26;
    param->rc.i_qp_min = 10;
    param->rc.i_qp_max = 51;
    param->rc.i_qp_step = real.rc.i_qp_step;
    param->rc.f_rf_constant = real.rc.f_rf_constant;
    param->rc.f_ip_factor = real.rc.f_ip_factor;
    param->rc.f_pb_factor = real.rc.f_pb_factor;
    param->rc.f_qcompress = real.rc.f_qcompress;
    param->rc.f_qblur = real.rc.f_qblur;
}

ZX264Handle* zx264_encoder_open(ZX264Param* param)
{
    // Only I420 with a positive size and frame rate is accepted; anything else yields a null
    // handle before the library is touched.
    if (!param || param->i_csp != ZX264_CSP_I420 || param->i_width <= 0 || param->i_height <= 0 ||
        param->i_fps_num <= 0 || param->i_fps_den <= 0)
        return nullptr;
    x264_param_t real;
    zx264::ZeroLatencyDefaults(&real);
    real.cpu = zx264::AllowedCpu(param->cpu);
    real.i_threads = param->i_threads;
    real.i_width = param->i_width;
    real.i_height = param->i_height;
    real.i_level_idc = param->i_level_idc;
    real.i_fps_num = param->i_fps_num;
    real.i_fps_den = param->i_fps_den;
    // Pictures are numbered here, one per frame at the constant rate.
    real.i_timebase_num = param->i_fps_den;
    // Example: 25/1 fps gives a time base of 1/25 s, so pts 0, 1, 2 are consecutive frames.
    real.i_timebase_den = param->i_fps_num;
    real.i_keyint_max = param->i_keyint_max;
    real.i_keyint_min = param->i_keyint_min;
    real.b_cabac = param->b_cabac;
    // The older library this interface is of had neither the 8x8 transform nor weighted P
    // prediction on by default, so that its streams without CABAC (and without B pictures, which
    // this one never makes) were baseline: the real library's defaults are taken back to that.
    if (!real.b_cabac)
        x264_param_apply_profile(&real, "baseline");
    // These copies come after the profile call, so the profile cannot override them.
    real.b_deblocking_filter = param->b_deblocking_filter;
    real.i_deblocking_filter_alphac0 = param->i_deblocking_filter_alphac0;
    real.i_deblocking_filter_beta = param->i_deblocking_filter_beta;
    real.b_repeat_headers = param->b_repeat_headers;
    real.i_log_level = param->i_log_level;
    // Without a caller log function the debugger sink from the defaults stays in place.
    if (param->pf_log) {
        real.pf_log = param->pf_log;
        real.p_log_private = param->p_log_private;
    }
    const ZX264RateControl& rc = param->rc;
    // Any method other than CQP or CRF becomes ABR.
    real.rc.i_rc_method = rc.i_rc_method == ZX264_RC_CQP   ? X264_RC_CQP
                          : rc.i_rc_method == ZX264_RC_CRF ? X264_RC_CRF
                                                           : X264_RC_ABR;
    real.rc.i_qp_constant = rc.i_qp_constant;
    real.rc.i_qp_min = rc.i_qp_min;
    real.rc.i_qp_max = rc.i_qp_max;
    real.rc.i_qp_step = rc.i_qp_step;
    real.rc.i_bitrate = rc.i_bitrate;
    real.rc.f_rf_constant = rc.f_rf_constant;
    real.rc.i_vbv_max_bitrate = rc.i_vbv_max_bitrate;
    real.rc.i_vbv_buffer_size = rc.i_vbv_buffer_size;
    real.rc.f_ip_factor = rc.f_ip_factor;
    real.rc.f_pb_factor = rc.f_pb_factor;
    real.rc.f_qcompress = rc.f_qcompress;
    real.rc.f_qblur = rc.f_qblur;
    // The real library reads its paths as UTF-8; they live until open returns, which copies them.
    const std::string statOut = zx264::AnsiToUtf8(rc.psz_stat_out);
    const std::string statIn = zx264::AnsiToUtf8(rc.psz_stat_in);
    // An empty converted path, which a null or failed conversion also gives, turns the matching
    // stats switch off.
    real.rc.b_stat_write = rc.b_stat_write && !statOut.empty();
    real.rc.b_stat_read = rc.b_stat_read && !statIn.empty();
    real.rc.psz_stat_out = (char*)statOut.c_str();
    real.rc.psz_stat_in = (char*)statIn.c_str();

    // The handle is made before the real encoder and deleted again when the library refuses the
    // parameters, so failure leaves nothing allocated.
    ZX264Handle* encoder = new (std::nothrow) ZX264Handle;
    if (!encoder)
        return nullptr;
    encoder->real = x264_encoder_open(&real);
    if (!encoder->real) {
        delete encoder;
        return nullptr;
    }
    return encoder;
}

// The returned units stay valid only until the next headers or encode call on this handle, which
// replaces the list.
int zx264_encoder_headers(ZX264Handle* encoder, ZX264Nal** nal, int* count)
{
    if (!encoder || !nal || !count)
        return -1;
    x264_nal_t* nals = nullptr;
    int n = 0;
    if (x264_encoder_headers(encoder->real, &nals, &n) < 0)
        return -1;
    CopyUnits(encoder, nals, n);
    *nal = encoder->nals.data();
    *count = n;
    return 0;
}

int zx264_encoder_encode(ZX264Handle* encoder, ZX264Nal** nal, int* count, ZX264Picture* in, ZX264Picture* out)
{
    if (!encoder || !nal || !count || !out)
        return -1;
    x264_picture_t picture, coded;
    x264_picture_init(&picture);
    x264_picture_init(&coded);
    if (in) {
        if (in->img.i_csp != ZX264_CSP_I420 || in->img.i_plane != 3)
            return -1;
        picture.img.i_csp = X264_CSP_I420;
        picture.img.i_plane = 3;
        for (int i = 0; i < 3; i++) {
            picture.img.i_stride[i] = in->img.i_stride[i];
            picture.img.plane[i] = in->img.plane[i];
        }
        picture.i_type = in->i_type;  // the same numbering
        picture.i_qpplus1 = in->i_qpplus1;
        // Each submitted picture gets the next consecutive pts, matching the one-frame time base
        // set at open.
        picture.i_pts = encoder->nextPts++;
    }
    x264_nal_t* nals = nullptr;
    int n = 0;
    // A null input picture is passed on as null, which asks the library for any delayed output.
    if (x264_encoder_encode(encoder->real, &nals, &n, in ? &picture : nullptr, &coded) < 0)
        return -1;
    CopyUnits(encoder, nals, n);
    *nal = encoder->nals.data();
    *count = n;
    // When nothing was coded the output picture gets neutral values instead of the library's
    // untouched ones.
    out->i_type = n > 0 ? coded.i_type : ZX264_TYPE_AUTO;
    out->i_qpplus1 = n > 0 ? coded.i_qpplus1 : 0;
    out->b_keyframe = n > 0 ? coded.b_keyframe : 0;
    out->i_pts = n > 0 ? coded.i_pts : 0;
    return 0;
}

void zx264_encoder_close(ZX264Handle* encoder)
{
    if (!encoder)
        return;
    // A handle from open always has a real encoder, since open deletes the handle when the library
    // fails.
    x264_encoder_close(encoder->real);
    delete encoder;
}

void zx264_picture_alloc(ZX264Picture* picture, int csp, int width, int height)
{
    if (!picture)
        return;
    memset(picture, 0, sizeof *picture);
    if (csp != ZX264_CSP_I420 || width <= 0 || height <= 0)
        return;
    // All planes share one block, luma then two quarter-size chroma planes: 320x240 takes 76800 +
    // 19200 + 19200 = 115200 bytes.
    const size_t luma = (size_t)width * height;
    uint8_t* block = new (std::nothrow) uint8_t[luma + 2 * (luma / 4)];
    if (!block)
        return;
    picture->img.i_csp = csp;
    picture->img.i_plane = 3;
    picture->img.plane[0] = block;
    picture->img.plane[1] = block + luma;
    picture->img.plane[2] = block + luma + luma / 4;
    picture->img.i_stride[0] = width;
    picture->img.i_stride[1] = picture->img.i_stride[2] = width / 2;
}

void zx264_picture_clean(ZX264Picture* picture)
{
    if (!picture)
        return;
    // plane[0] is the block start; a failed alloc or an earlier clean leaves it null, and deleting
    // null does nothing.
    delete[] picture->img.plane[0];
    memset(picture, 0, sizeof *picture);
}

int zx264_nal_encode(void* destination, int* size, int annexB, ZX264Nal* nal)
{
    if (!destination || !size || !nal || nal->i_payload < 0 || (nal->i_payload && !nal->p_payload))
        return -1;
    // Every unit gets a 4-byte prefix: the 00 00 00 01 start code in Annex B mode, otherwise the
    // payload length big-endian, where 300 bytes gives 00 00 01 2C.
    const int needed = 4 + nal->i_payload;
    if (*size < needed)
        return -1;
    uint8_t* out = (uint8_t*)destination;
    if (annexB) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
    } else {
        out[0] = (uint8_t)(nal->i_payload >> 24);
        out[1] = (uint8_t)(nal->i_payload >> 16);
        out[2] = (uint8_t)(nal->i_payload >> 8);
        out[3] = (uint8_t)nal->i_payload;
    }
    memcpy(out + 4, nal->p_payload, nal->i_payload);
    *size = needed;
    // The written size is both stored in *size and returned.
    return needed;
}

}  // extern "C"
