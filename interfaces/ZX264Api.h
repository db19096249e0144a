// The H.264 encoder library, x264.dll, in the older interface the writer drives: the parameter,
// picture and unit records and the eight entry points bound at run time (the open call carries no
// build number in its name). Read by the writer's binding and by our stand-in library alike. C
// calling convention on both targets; exports under their plain names.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>

enum : int {
    ZX264_CSP_I420 = 1,

    // Picture types, in and out.
    ZX264_TYPE_AUTO = 0,
    ZX264_TYPE_IDR = 1,
    ZX264_TYPE_I = 2,
    ZX264_TYPE_P = 3,
    ZX264_TYPE_BREF = 4,
    ZX264_TYPE_B = 5,

    // Rate-control methods.
    ZX264_RC_CQP = 0,
    ZX264_RC_CRF = 1,
    ZX264_RC_ABR = 2,
};

// The processor feature bits of `cpu`: the writer's own detection, passed as it finds them.
enum : unsigned {
    ZX264_CPU_MMX = 0x01,
    ZX264_CPU_MMXEXT = 0x02,
    ZX264_CPU_SSE = 0x04,
    ZX264_CPU_SSE2 = 0x08,
    ZX264_CPU_3DNOW = 0x10,
    ZX264_CPU_3DNOWEXT = 0x20,
};

struct ZX264RateControl {
    int i_rc_method;
    int i_qp_constant;
    int i_qp_min;
    int i_qp_max;
    int i_qp_step;
    int i_bitrate;        // kbps
    float f_rf_constant;
    int i_vbv_max_bitrate;
    int i_vbv_buffer_size;
    float f_ip_factor;
    float f_pb_factor;
    float f_qcompress;
    float f_qblur;
    int b_stat_write;
    char* psz_stat_out;   // the ANSI code page's text
    int b_stat_read;
    char* psz_stat_in;
};

struct ZX264Param {
    unsigned int cpu;
    int i_threads;        // 0: as many as the library sees fit
    int i_width;
    int i_height;
    int i_csp;
    int i_level_idc;
    int i_fps_num;
    int i_fps_den;
    int i_keyint_max;
    int i_keyint_min;
    int i_bframe;
    int b_cabac;
    int b_deblocking_filter;
    int i_deblocking_filter_alphac0;
    int i_deblocking_filter_beta;
    int b_repeat_headers; // parameter sets before every key frame
    void (*pf_log)(void* priv, int level, const char* format, va_list args);
    void* p_log_private;
    int i_log_level;
    ZX264RateControl rc;
    int reserved[32];     // the library's
};

static_assert(offsetof(ZX264Param, b_repeat_headers) == 60, "x264 record layout");
static_assert(offsetof(ZX264Param, pf_log) == 64, "x264 record layout");
static_assert(offsetof(ZX264RateControl, f_rf_constant) == 24, "x264 record layout");
static_assert(offsetof(ZX264RateControl, psz_stat_out) == 56, "x264 record layout");
#if defined(_WIN64)
static_assert(offsetof(ZX264Param, rc) == 88, "x264 record layout");
static_assert(sizeof(ZX264Param) == 88 + 80 + 128, "x264 record layout");
#else
static_assert(offsetof(ZX264Param, rc) == 76, "x264 record layout");
static_assert(sizeof(ZX264Param) == 76 + 68 + 128, "x264 record layout");
#endif

struct ZX264Image {
    int i_csp;
    int i_plane;
    int i_stride[4];
    uint8_t* plane[4];
};

struct ZX264Picture {
    int i_type;     // in: ZX264_TYPE_AUTO or a forced type; out: the coded type
    int i_qpplus1;  // in: 0 or a forced quantiser + 1; out: the quantiser used + 1
    int b_keyframe; // out
    int64_t i_pts;
    ZX264Image img;
};

static_assert(offsetof(ZX264Picture, i_pts) == 16, "x264 record layout");
static_assert(offsetof(ZX264Picture, img) == 24, "x264 record layout");

// One coded unit as the encoder hands it out: the payload starts with the unit header byte and is
// already escaped; x264_nal_encode frames it.
struct ZX264Nal {
    int i_ref_idc;
    int i_type;
    int i_payload;
    uint8_t* p_payload;
};

struct ZX264Handle;  // the library's

extern "C" {
typedef void (*PFN_x264_param_default)(ZX264Param* param);
// Null when the parameters are refused.
typedef ZX264Handle* (*PFN_x264_encoder_open)(ZX264Param* param);
// The parameter sets; the units stay the library's until the next call. 0 or negative.
typedef int (*PFN_x264_encoder_headers)(ZX264Handle* encoder, ZX264Nal** nal, int* count);
// Codes one picture (null: drains a picture held back). 0 or negative; *count units out.
typedef int (*PFN_x264_encoder_encode)(ZX264Handle* encoder, ZX264Nal** nal, int* count, ZX264Picture* in,
                                       ZX264Picture* out);
typedef void (*PFN_x264_encoder_close)(ZX264Handle* encoder);
typedef void (*PFN_x264_picture_alloc)(ZX264Picture* picture, int csp, int width, int height);
typedef void (*PFN_x264_picture_clean)(ZX264Picture* picture);
// Writes one unit to destination: with annexB a four-byte start code, else a four-byte big-endian
// length, then the payload. *size holds the room in and the bytes written out; the result is the
// bytes written, or -1 when the room is short (nothing written then).
typedef int (*PFN_x264_nal_encode)(void* destination, int* size, int annexB, ZX264Nal* nal);
}
