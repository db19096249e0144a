// The media player's codec library, ZVC.dll: the records and entry points the writer binds at run
// time. The library speaks libavcodec 51.40.4's programming interface; this header is the one
// declaration of that contract, read by the writer's binding and by our stand-in library alike.
//
// Layout: on 32-bit x86 every named field of the codec context sits at the byte offset the
// library defines (the static_asserts below). Pointer fields are pointer-sized, so on x86_64 the
// offsets after the first pointer move on; both sides build from this header, so they agree.
// The reserved ranges belong to the library: the writer never touches them.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>

// avcodec_version () of the one library version the writer drives: 51.40.4.
#define ZVC_REQUIRED_VERSION 0x332804u

// Codec ids the writer names (libavcodec 51's numbering).
enum : int {
    ZVC_CODEC_ID_H263 = 5,
    ZVC_CODEC_ID_MJPEG = 8,
    ZVC_CODEC_ID_MPEG4 = 13,
    ZVC_CODEC_ID_MSMPEG4V1 = 15,
    ZVC_CODEC_ID_MSMPEG4V2 = 16,
    ZVC_CODEC_ID_MSMPEG4V3 = 17,
    ZVC_CODEC_ID_FLV1 = 22,
    ZVC_CODEC_ID_H264 = 28,
    ZVC_CODEC_ID_95 = 95,  // what the library numbers 95 ("FLV4")
};

// Context flags.
enum : int {
    ZVC_FLAG_QSCALE = 0x0002,
    ZVC_FLAG_PASS1 = 0x0200,
    ZVC_FLAG_PASS2 = 0x0400,
    ZVC_FLAG_INTERLACED_DCT = 0x00040000,
    ZVC_FLAG_GLOBAL_HEADER = 0x00400000,
    ZVC_FLAG_INTERLACED_ME = 0x20000000,
};

enum : int {
    ZVC_PIX_FMT_YUV420P = 0,
    ZVC_FF_QP2LAMBDA = 118,           // quantizer to lambda (quality) units
    ZVC_DEFAULT_QUANT_BIAS = 999999,  // "use the codec's own"
};

#define ZVC_NOPTS_VALUE ((int64_t)UINT64_C(0x8000000000000000))

struct ZvcRational {
    int num;
    int den;
};

// Opaque records of the library.
struct ZvcCodec;
struct ZvcResampleContext;

// A picture: up to four planes and their line sizes.
struct ZvcPicture {
    uint8_t* data[4];
    int linesize[4];
};

// A frame handed to the encoder, or the coded frame it reports.
struct ZvcFrame {
    uint8_t* data[4];
    int linesize[4];
    uint8_t* base[4];
    int key_frame;
    int pict_type;  // 1 I, 2 P, 3 B, 4 S, 5 SI, 6 SP, 7 BI; 0 lets the codec decide
    int64_t pts;
    int coded_picture_number;
    int display_picture_number;
    int quality;  // lambda units (quantizer × ZVC_FF_QP2LAMBDA)
    int age;
    int reference;
    int8_t* qscale_table;  // one quantizer per macroblock, rows qstride apart; null when none
    int qstride;
    int reserved[16];
};

struct ZvcCodecContext {
    const void* av_class;                 // 0
    int bit_rate;                         // 4
    int bit_rate_tolerance;               // 8
    int flags;                            // 12
    int reserved16[2];                    // 16
    uint8_t* extradata;                   // 24
    int extradata_size;                   // 28
    ZvcRational time_base;                // 32
    int width;                            // 40
    int height;                           // 44
    int gop_size;                         // 48
    int pix_fmt;                          // 52
    // 56..95: fields the library keeps for itself and reports through.
    ZvcFrame* coded_frame;                // 56: the last coded frame, the library's
    char* stats_out;                      // 60: pass-1 statistics of the last frame, the library's
    int frame_number;                     // 64: frames coded so far
    int frame_bits;                       // 68: bits of the last coded frame
    int key_frame_count;                  // 72: key frames coded so far
    int reserved76[5];                    // 76
    float qcompress;                      // 96
    float qblur;                          // 100
    int qmin;                             // 104
    int qmax;                             // 108
    int max_qdiff;                        // 112
    int max_b_frames;                     // 116
    float b_quant_factor;                 // 120
    int reserved124[27];                  // 124
    unsigned int codec_tag;               // 232
    int reserved236[13];                  // 236
    char* stats_in;                       // 288
    float rc_qsquish;                     // 292
    int reserved296[5];                   // 296
    int rc_max_rate;                      // 316
    int rc_min_rate;                      // 320
    int rc_buffer_size;                   // 324
    float rc_buffer_aggressivity;         // 328
    float i_quant_factor;                 // 332
    float i_quant_offset;                 // 336
    int reserved340[31];                  // 340
    int me_cmp;                           // 464
    int me_sub_cmp;                       // 468
    int mb_cmp;                           // 472
    int reserved476[3];                   // 476
    int pre_me;                           // 488
    int me_pre_cmp;                       // 492
    int reserved496[5];                   // 496
    int intra_quant_bias;                 // 516
    int inter_quant_bias;                 // 520
    int reserved524[3];                   // 524
    int global_quality;                   // 536
    int reserved540[4];                   // 540
    int mb_decision;                      // 556
    int reserved560[8];                   // 560
    int quant_limits[4];                  // 592: two quantizer limit pairs (the library's use)
    int lmin;                             // 608
    int lmax;                             // 612
    int reserved616[3];                   // 616
    int rc_initial_buffer_occupancy;      // 628
    int reserved632[11];                  // 632
    int me_setting;                       // 676: a motion-estimation setting (the library's use)
    int reserved680[35];                  // 680
    int mb_lmin;                          // 820
    int mb_lmax;                          // 824
    int reserved828;                      // 828
    void* internal;                       // 832: the library's own state
};

#if defined(__i386__) || defined(_M_IX86)
#define ZVC_AT(field, offset) static_assert(offsetof(ZvcCodecContext, field) == offset, #field)
ZVC_AT(bit_rate, 4); ZVC_AT(bit_rate_tolerance, 8); ZVC_AT(flags, 12); ZVC_AT(extradata, 24);
ZVC_AT(extradata_size, 28); ZVC_AT(time_base, 32); ZVC_AT(width, 40); ZVC_AT(height, 44);
ZVC_AT(gop_size, 48); ZVC_AT(pix_fmt, 52); ZVC_AT(qcompress, 96); ZVC_AT(qblur, 100); ZVC_AT(qmin, 104);
ZVC_AT(qmax, 108); ZVC_AT(max_qdiff, 112); ZVC_AT(max_b_frames, 116); ZVC_AT(b_quant_factor, 120);
ZVC_AT(codec_tag, 232); ZVC_AT(stats_in, 288); ZVC_AT(rc_qsquish, 292); ZVC_AT(rc_max_rate, 316);
ZVC_AT(rc_min_rate, 320); ZVC_AT(rc_buffer_size, 324); ZVC_AT(rc_buffer_aggressivity, 328);
ZVC_AT(i_quant_factor, 332); ZVC_AT(i_quant_offset, 336); ZVC_AT(me_cmp, 464); ZVC_AT(me_sub_cmp, 468);
ZVC_AT(mb_cmp, 472); ZVC_AT(pre_me, 488); ZVC_AT(me_pre_cmp, 492); ZVC_AT(intra_quant_bias, 516);
ZVC_AT(inter_quant_bias, 520); ZVC_AT(global_quality, 536); ZVC_AT(mb_decision, 556);
ZVC_AT(quant_limits, 592); ZVC_AT(lmin, 608); ZVC_AT(lmax, 612); ZVC_AT(rc_initial_buffer_occupancy, 628);
ZVC_AT(me_setting, 676); ZVC_AT(mb_lmin, 820); ZVC_AT(mb_lmax, 824);
#undef ZVC_AT
static_assert(sizeof(ZvcCodecContext) == 836, "ZvcCodecContext size");
static_assert(sizeof(ZvcFrame) == 160, "ZvcFrame size");
#else
// x86_64: six pointers of eight bytes, with alignment padding before some of them.
static_assert(offsetof(ZvcCodecContext, extradata) == 32 && offsetof(ZvcCodecContext, width) == 52 &&
              offsetof(ZvcCodecContext, coded_frame) == 72 && offsetof(ZvcCodecContext, qcompress) == 120 &&
              offsetof(ZvcCodecContext, codec_tag) == 256 && offsetof(ZvcCodecContext, stats_in) == 312 &&
              offsetof(ZvcCodecContext, global_quality) == 564 && offsetof(ZvcCodecContext, mb_lmax) == 852 &&
              offsetof(ZvcCodecContext, internal) == 864 && sizeof(ZvcCodecContext) == 872,
              "ZvcCodecContext layout on x86_64");
static_assert(sizeof(ZvcFrame) == 200, "ZvcFrame size");
#endif
static_assert(sizeof(ZvcPicture) == 4 * sizeof(void*) + 16, "ZvcPicture layout");

typedef void (*ZvcLogCallback)(void* object, int level, const char* format, va_list args);

// The entry points, by their export names. C calling convention on both targets.
extern "C" {
typedef ZvcCodec* (*PFN_avcodec_find_decoder)(int id);
typedef ZvcCodec* (*PFN_avcodec_find_encoder)(int id);
typedef int (*PFN_avcodec_open)(ZvcCodecContext* context, ZvcCodec* codec);
typedef ZvcCodecContext* (*PFN_avcodec_alloc_context)(void);
typedef ZvcFrame* (*PFN_avcodec_alloc_frame)(void);
// Bytes of buf consumed, or negative; *got_picture set when picture holds a decoded frame.
typedef int (*PFN_avcodec_decode_video)(ZvcCodecContext* context, ZvcFrame* picture, int* got_picture,
                                        const uint8_t* buf, int buf_size);
// Bytes written to buf (0 while the codec holds the frame back), or negative on failure; a frame
// of null drains what the codec holds.
typedef int (*PFN_avcodec_encode_video)(ZvcCodecContext* context, uint8_t* buf, int buf_size,
                                        const ZvcFrame* picture);
typedef void (*PFN_avcodec_flush_buffers)(ZvcCodecContext* context);
typedef int (*PFN_avcodec_close)(ZvcCodecContext* context);
typedef unsigned (*PFN_avcodec_version)(void);
typedef unsigned (*PFN_avcodec_build)(void);
typedef void (*PFN_av_free)(void* block);
typedef void (*PFN_av_log_set_callback)(ZvcLogCallback callback);
typedef ZvcLogCallback (*PFN_av_log_get_callback)(void);
typedef int (*PFN_avpicture_deinterlace)(ZvcPicture* destination, const ZvcPicture* source, int pix_fmt,
                                         int width, int height);
typedef ZvcResampleContext* (*PFN_img_resample_init)(int output_width, int output_height, int input_width,
                                                     int input_height);
typedef void (*PFN_img_resample_close)(ZvcResampleContext* context);
typedef void (*PFN_img_resample)(ZvcResampleContext* context, ZvcPicture* output, const ZvcPicture* input);
}
