// The codec entries of our stand-in for the media player's codec library: the old one-call
// encoding interface the writer binds, carried out by FFmpeg's libavcodec (send and receive).
// The context record is the caller's view; the FFmpeg context behind it is made at open from the
// record's values and lives in the record's internal pointer until close.
#include <ZvcCodecApi.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <string.h>


#ifndef ZVC_VERSION
// Without a value from the build, zvc_version and zvc_build both report ZVC_REQUIRED_VERSION from
// the API header.
#define ZVC_VERSION ZVC_REQUIRED_VERSION
#endif

// The handle callers get for a codec. It holds the library's own id, the FFmpeg id it maps to, and
// the FFmpeg codec that zvc_open later opens.
struct ZvcCodec {
    int id;
    AVCodecID ffId;
    const AVCodec* codec;
};

namespace {

// Everything zvc_open creates for one open context. It is reached through the record's internal
// pointer and released as a whole by FreeInternal. frame and packet are reused by every encode or
// decode call. coded is the frame the record's coded_frame points at. nextPts numbers pictures
// that arrive without a time. draining is set once the encoder has been told the input has ended.
struct Internal {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ZvcFrame coded = {};
    char* statsIn = nullptr;  // our copy: FFmpeg reads it only while opening
    int64_t nextPts = 0;
    bool encoder = false;
    bool draining = false;
};

// Maps the library's codec ids onto FFmpeg's. Find refuses any id that comes back as
// AV_CODEC_ID_NONE.
AVCodecID FfmpegId(int id)
{
    switch (id) {
    case ZVC_CODEC_ID_H263: return AV_CODEC_ID_H263;
    case ZVC_CODEC_ID_MJPEG: return AV_CODEC_ID_MJPEG;
    case ZVC_CODEC_ID_MPEG4: return AV_CODEC_ID_MPEG4;
    case ZVC_CODEC_ID_MSMPEG4V1: return AV_CODEC_ID_MSMPEG4V1;
    case ZVC_CODEC_ID_MSMPEG4V2: return AV_CODEC_ID_MSMPEG4V2;
    case ZVC_CODEC_ID_MSMPEG4V3: return AV_CODEC_ID_MSMPEG4V3;
    case ZVC_CODEC_ID_FLV1: return AV_CODEC_ID_FLV1;
    case ZVC_CODEC_ID_H264: return AV_CODEC_ID_H264;
    default: return AV_CODEC_ID_NONE;  // 95 and anything else: this build has no such codec
    }
}

// One record per codec id and direction, made on first request; they live as long as the module.
ZvcCodec* Find(int id, bool encoder)
{
    // One fixed table per direction, indexed by id, with the range check below keeping the index
    // within 1..127. Each successful call rewrites the slot with the same values, so repeated
    // finds for an id return the same pointer.
    static ZvcCodec encoders[128], decoders[128];
    if (id <= 0 || id >= 128)
        return nullptr;
    const AVCodecID ffId = FfmpegId(id);
    if (ffId == AV_CODEC_ID_NONE)
        return nullptr;
    // A codec with a known id can still be missing from this FFmpeg build in one direction; the
    // caller then gets null.
    const AVCodec* codec = encoder ? avcodec_find_encoder(ffId) : avcodec_find_decoder(ffId);
    if (!codec)
        return nullptr;
    ZvcCodec* record = encoder ? &encoders[id] : &decoders[id];
    *record = ZvcCodec{id, ffId, codec};
    return record;
}

// Sets a private option of the codec. It returns false when the codec has no private options or
// does not know the name. Apply ignores the result, so an option the codec lacks is simply not
// applied.
bool SetPrivate(AVCodecContext* c, const char* name, double value)
{
    return c->priv_data && av_opt_set_double(c->priv_data, name, value, 0) >= 0;
}
bool SetPrivateInt(AVCodecContext* c, const char* name, int value)
{
    return c->priv_data && av_opt_set_int(c->priv_data, name, value, 0) >= 0;
}

// The record's values onto a fresh FFmpeg context. Values this FFmpeg keeps among the codec's
// private options go there when the codec has them; the rest are FFmpeg's own business now.
void Apply(const ZvcCodecContext* z, AVCodecContext* c, const ZvcCodec* codec)
{
    // Runs only for encoders. The context is fresh from avcodec_alloc_context3 and not yet opened,
    // so these values take effect at avcodec_open2.
    c->bit_rate = z->bit_rate;
    c->bit_rate_tolerance = z->bit_rate_tolerance;
    // Only these flag bits reach FFmpeg; any other bit set in the record's flags is dropped.
    c->flags = z->flags & (ZVC_FLAG_QSCALE | ZVC_FLAG_PASS1 | ZVC_FLAG_PASS2 | ZVC_FLAG_INTERLACED_DCT |
                           ZVC_FLAG_GLOBAL_HEADER | ZVC_FLAG_INTERLACED_ME);
    // Copied field by field because ZvcRational and AVRational are distinct types.
    c->time_base = AVRational{z->time_base.num, z->time_base.den};
    c->width = z->width;
    c->height = z->height;
    c->gop_size = z->gop_size;
    // 4:2:0 planes; the JPEG encoder names the same planes by their full-range format.
    c->pix_fmt = codec->ffId == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    c->qcompress = z->qcompress;
    c->qblur = z->qblur;
    c->qmin = z->qmin;
    c->qmax = z->qmax;
    c->max_qdiff = z->max_qdiff;
    c->max_b_frames = z->max_b_frames;
    c->b_quant_factor = z->b_quant_factor;
    c->codec_tag = z->codec_tag;
    c->rc_max_rate = z->rc_max_rate;
    c->rc_min_rate = z->rc_min_rate;
    c->rc_buffer_size = z->rc_buffer_size;
    c->rc_initial_buffer_occupancy = z->rc_initial_buffer_occupancy;
    c->i_quant_factor = z->i_quant_factor;
    c->i_quant_offset = z->i_quant_offset;
    c->me_cmp = z->me_cmp;
    c->me_sub_cmp = z->me_sub_cmp;
    c->mb_cmp = z->mb_cmp;
    c->me_pre_cmp = z->me_pre_cmp;
    c->mb_decision = z->mb_decision;
    c->global_quality = z->global_quality;
    c->mb_lmin = z->mb_lmin;
    c->mb_lmax = z->mb_lmax;
    SetPrivate(c, "qsquish", z->rc_qsquish);
    SetPrivate(c, "rc_buf_aggressivity", z->rc_buffer_aggressivity);
    SetPrivateInt(c, "lmin", z->lmin);
    SetPrivateInt(c, "lmax", z->lmax);
}

// Accepts null. The FFmpeg free functions take the member's address and null it, so a member that
// was never allocated is skipped. zvc_open clears the context's stats_in before calling this, so
// statsIn is released only by the av_free here.
void FreeInternal(Internal* in)
{
    if (!in)
        return;
    avcodec_free_context(&in->context);
    av_frame_free(&in->frame);
    av_packet_free(&in->packet);
    av_free(in->statsIn);
    delete in;
}

// The coded frame's quality and picture type, which the encoder reports as packet side data.
void ReadQuality(const AVPacket* packet, ZvcFrame* coded)
{
    size_t size = 0;
    // FFmpeg lays this side data out as a 32-bit little-endian quality followed by a picture-type
    // byte. For example, bytes 76 00 00 00 01 give quality 118 and picture type 1. Anything
    // shorter than 5 bytes is not read.
    const uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
    if (stats && size >= 5) {
        coded->quality = (int)(stats[0] | stats[1] << 8 | stats[2] << 16 | (uint32_t)stats[3] << 24);
        coded->pict_type = stats[4];
    } else {
        coded->quality = 0;
        // With no stats, a key packet reports picture type 1, which is the intra type in FFmpeg's
        // numbering, and every other packet reports 0.
        coded->pict_type = (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
    }
}

}  // namespace

extern "C" {

ZvcCodec* zvc_find_decoder(int id) { return Find(id, false); }
ZvcCodec* zvc_find_encoder(int id) { return Find(id, true); }

// The record starts from the defaults FFmpeg gives a codec-less context. The temporary context is
// freed before returning. Fields not set here stay zero from av_mallocz, and the caller must set
// time_base itself. bit_rate is narrowed to int.
ZvcCodecContext* zvc_alloc_context(void)
{
    ZvcCodecContext* z = (ZvcCodecContext*)av_mallocz(sizeof(ZvcCodecContext));
    AVCodecContext* d = avcodec_alloc_context3(nullptr);  // FFmpeg's defaults
    // If either allocation fails, both are released; av_free and avcodec_free_context both accept
    // null.
    if (!z || !d) {
        av_free(z);
        avcodec_free_context(&d);
        return nullptr;
    }
    z->bit_rate = (int)d->bit_rate;
    z->bit_rate_tolerance = d->bit_rate_tolerance;
    z->time_base = ZvcRational{0, 1};
    z->gop_size = d->gop_size;
    z->pix_fmt = ZVC_PIX_FMT_YUV420P;
    z->qcompress = d->qcompress;
    z->qblur = d->qblur;
    z->qmin = d->qmin;
    z->qmax = d->qmax;
    z->max_qdiff = d->max_qdiff;
    z->b_quant_factor = d->b_quant_factor;
    z->i_quant_factor = d->i_quant_factor;
    z->i_quant_offset = d->i_quant_offset;
    z->rc_buffer_aggressivity = 1.0f;
    z->intra_quant_bias = ZVC_DEFAULT_QUANT_BIAS;
    z->inter_quant_bias = ZVC_DEFAULT_QUANT_BIAS;
    // In lambda units: quantiser 2 and 31 times ZVC_FF_QP2LAMBDA.
    z->lmin = 2 * ZVC_FF_QP2LAMBDA;
    z->lmax = 31 * ZVC_FF_QP2LAMBDA;
    z->mb_lmin = d->mb_lmin;
    z->mb_lmax = d->mb_lmax;
    avcodec_free_context(&d);
    return z;
}

ZvcFrame* zvc_alloc_frame(void)
{
    // pts starts as ZVC_NOPTS_VALUE, so zvc_encode_video numbers the frame from nextPts unless the
    // caller sets a time.
    ZvcFrame* f = (ZvcFrame*)av_mallocz(sizeof(ZvcFrame));
    if (f)
        f->pts = ZVC_NOPTS_VALUE;
    return f;
}

// Refuses a record that is already open (internal is set). The direction comes from the codec
// itself. An encoder gets every value through Apply plus a copy of stats_in. A decoder gets only
// the size, the tag and a padded copy of extradata. On success the record gains internal and
// coded_frame and its counters are zeroed.
int zvc_open(ZvcCodecContext* z, ZvcCodec* codec)
{
    if (!z || !codec || z->internal)
        return -1;
    Internal* in = new Internal;
    in->encoder = av_codec_is_encoder(codec->codec);
    in->context = avcodec_alloc_context3(codec->codec);
    in->frame = av_frame_alloc();
    in->packet = av_packet_alloc();
    if (!in->context || !in->frame || !in->packet) {
        FreeInternal(in);
        return -1;
    }
    AVCodecContext* c = in->context;
    if (in->encoder) {
        Apply(z, c, codec);
        if (z->stats_in) {
            in->statsIn = av_strdup(z->stats_in);
            c->stats_in = in->statsIn;
        }
    } else {
        c->width = z->width;
        c->height = z->height;
        c->codec_tag = z->codec_tag;
        if (z->extradata && z->extradata_size > 0) {
            // FFmpeg wants extradata padded with zeroed bytes, which av_mallocz provides. If this
            // allocation fails, the decoder opens without extradata.
            c->extradata = (uint8_t*)av_mallocz(z->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE);
            if (c->extradata) {
                memcpy(c->extradata, z->extradata, z->extradata_size);
                c->extradata_size = z->extradata_size;
            }
        }
    }
    if (avcodec_open2(c, codec->codec, nullptr) < 0) {
        // Cleared before FreeInternal, so the context no longer points at the copy when both are
        // freed.
        c->stats_in = nullptr;
        FreeInternal(in);
        return -1;
    }
    c->stats_in = nullptr;  // read at open; our copy goes with the context
    z->internal = in;
    z->coded_frame = &in->coded;
    z->frame_number = 0;
    z->frame_bits = 0;
    z->key_frame_count = 0;
    if (in->encoder) {
        // The encoder's extradata stays owned by the FFmpeg context. It is valid until zvc_close,
        // which nulls these fields.
        z->extradata = c->extradata;
        z->extradata_size = c->extradata ? c->extradata_size : 0;
    }
    return 0;
}

// Each call sends at most one input and receives at most one packet. A picture sends that picture.
// The first null call tells the encoder the input has ended, and later null calls only collect
// what is left. It returns the packet size, 0 when no packet is ready (or the stream is drained),
// or -1. Because of this, a caller empties the encoder by calling with null until it gets 0.
int zvc_encode_video(ZvcCodecContext* z, uint8_t* buf, int buf_size, const ZvcFrame* picture)
{
    Internal* in = z ? (Internal*)z->internal : nullptr;
    if (!in || !in->encoder || !buf || buf_size <= 0)
        return -1;
    AVCodecContext* c = in->context;
    int ret;
    if (picture) {
        // Once draining has begun, FFmpeg accepts no new frames, so the picture is refused here.
        if (in->draining)
            return -1;
        AVFrame* f = in->frame;
        av_frame_unref(f);
        f->format = c->pix_fmt;
        f->width = c->width;
        f->height = c->height;
        // The frame only borrows the caller's plane pointers and strides.
        for (int i = 0; i < 4; i++) {
            f->data[i] = picture->data[i];
            f->linesize[i] = picture->linesize[i];
        }
        // Only types 1 to 3 (intra, predicted, bidirectional in FFmpeg's numbering) pass through;
        // anything else becomes 0 and the encoder chooses.
        f->pict_type = (AVPictureType)(picture->pict_type >= 1 && picture->pict_type <= 3 ? picture->pict_type : 0);
        f->quality = picture->quality;
        // Example: three pictures without a time get pts 0, 1 and 2. A picture then given pts 10
        // keeps 10, and the next untimed one gets 11.
        f->pts = picture->pts != ZVC_NOPTS_VALUE ? picture->pts : in->nextPts;
        in->nextPts = f->pts + 1;
        ret = avcodec_send_frame(c, f);  // copies the caller's planes: they are not reference counted
        // Clears the borrowed pointers so the reused frame starts empty on the next call.
        av_frame_unref(f);
    } else if (!in->draining) {
        in->draining = true;
        ret = avcodec_send_frame(c, nullptr);
    } else {
        // Calls after draining has started send nothing and only try to receive.
        ret = 0;
    }
    if (ret < 0)
        return -1;
    ret = avcodec_receive_packet(c, in->packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
        return 0;
    if (ret < 0)
        return -1;
    AVPacket* p = in->packet;
    // A packet that does not fit is lost rather than written past the caller's buffer.
    if (p->size > buf_size) {
        av_packet_unref(p);
        return -1;
    }
    memcpy(buf, p->data, p->size);
    const int size = p->size;
    ZvcFrame* coded = &in->coded;
    coded->key_frame = (p->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
    coded->pts = p->pts;
    // Takes the count before it is incremented below, so the first packet is number 0.
    coded->coded_picture_number = z->frame_number;
    coded->qscale_table = nullptr;
    coded->qstride = 0;
    ReadQuality(p, coded);
    av_packet_unref(p);
    z->frame_number++;
    // Example: a 1500-byte packet gives frame_bits 12000.
    z->frame_bits = size * 8;
    z->key_frame_count += coded->key_frame;
    // Points at the FFmpeg context's first-pass statistics, not at a copy; zvc_close nulls it.
    z->stats_out = c->stats_out;
    return size;
}

// Each call sends one packet and returns at most one picture. A null or empty buffer sends a null
// packet, which starts the decoder draining. The picture's planes point into the internal frame,
// which is unreferenced on the next call. It returns buf_size when positive and 0 otherwise, even
// if no picture came out.
int zvc_decode_video(ZvcCodecContext* z, ZvcFrame* picture, int* got_picture, const uint8_t* buf, int buf_size)
{
    Internal* in = z ? (Internal*)z->internal : nullptr;
    if (!in || in->encoder || !picture || !got_picture)
        return -1;
    *got_picture = 0;
    AVPacket* p = in->packet;
    av_packet_unref(p);
    if (buf && buf_size > 0) {
        // FFmpeg reads a little past the end of a packet: hand it a padded copy.
        if (av_new_packet(p, buf_size) < 0)
            return -1;
        memcpy(p->data, buf, buf_size);
    }
    int ret = avcodec_send_packet(in->context, buf_size > 0 ? p : nullptr);
    av_packet_unref(p);
    // EAGAIN (the decoder is full) and EOF (the decoder is drained) are not errors here, because
    // the receive below may still produce a picture.
    if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
        return -1;
    av_frame_unref(in->frame);  // the frame handed out last time is no longer the caller's
    ret = avcodec_receive_frame(in->context, in->frame);
    if (ret == 0) {
        const AVFrame* f = in->frame;
        for (int i = 0; i < 4; i++) {
            picture->data[i] = f->data[i];
            picture->linesize[i] = f->linesize[i];
        }
        picture->key_frame = f->key_frame;
        picture->pict_type = f->pict_type;
        picture->pts = f->pts;
        // The record's size follows each decoded picture, so a size change mid-stream becomes
        // visible to the caller.
        z->width = f->width;
        z->height = f->height;
        z->frame_number++;
        *got_picture = 1;
    } else if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
        return -1;
    }
    return buf_size > 0 ? buf_size : 0;
}

void zvc_flush_buffers(ZvcCodecContext* z)
{
    Internal* in = z ? (Internal*)z->internal : nullptr;
    // Only decoders are flushed; a call on an encoder context does nothing.
    if (in && !in->encoder)
        avcodec_flush_buffers(in->context);
}

// Frees only what zvc_open made. The record stays the caller's, and with internal null it can be
// opened again.
int zvc_close(ZvcCodecContext* z)
{
    if (!z)
        return -1;
    FreeInternal((Internal*)z->internal);
    z->internal = nullptr;
    z->coded_frame = nullptr;
    z->stats_out = nullptr;
    z->extradata = nullptr;
    z->extradata_size = 0;
    return 0;
}

unsigned zvc_version(void) { return ZVC_VERSION; }
unsigned zvc_build(void) { return ZVC_VERSION; }

// Releases blocks from av_mallocz, such as the records and frames allocated above.
void zvc_free(void* block) { av_free(block); }

// Kept so zvc_log_get_callback returns what was last installed. A null callback restores FFmpeg's
// default.
static ZvcLogCallback g_logCallback = av_log_default_callback;

void zvc_log_set_callback(ZvcLogCallback callback)
{
    g_logCallback = callback ? callback : av_log_default_callback;
    av_log_set_callback(g_logCallback);
}

ZvcLogCallback zvc_log_get_callback(void) { return g_logCallback; }

}  // extern "C"

// The exports must have the types the binding calls them through (a mismatch does not compile).
[[maybe_unused]] constexpr PFN_avcodec_find_decoder k_zvc_find_decoder = &zvc_find_decoder;
[[maybe_unused]] constexpr PFN_avcodec_find_encoder k_zvc_find_encoder = &zvc_find_encoder;
[[maybe_unused]] constexpr PFN_avcodec_open k_zvc_open = &zvc_open;
[[maybe_unused]] constexpr PFN_avcodec_alloc_context k_zvc_alloc_context = &zvc_alloc_context;
[[maybe_unused]] constexpr PFN_avcodec_alloc_frame k_zvc_alloc_frame = &zvc_alloc_frame;
[[maybe_unused]] constexpr PFN_avcodec_decode_video k_zvc_decode_video = &zvc_decode_video;
[[maybe_unused]] constexpr PFN_avcodec_encode_video k_zvc_encode_video = &zvc_encode_video;
[[maybe_unused]] constexpr PFN_avcodec_flush_buffers k_zvc_flush_buffers = &zvc_flush_buffers;
[[maybe_unused]] constexpr PFN_avcodec_close k_zvc_close = &zvc_close;
[[maybe_unused]] constexpr PFN_avcodec_version k_zvc_version = &zvc_version;
[[maybe_unused]] constexpr PFN_avcodec_build k_zvc_build = &zvc_build;
[[maybe_unused]] constexpr PFN_av_free k_zvc_free = &zvc_free;
[[maybe_unused]] constexpr PFN_av_log_set_callback k_zvc_log_set_callback = &zvc_log_set_callback;
[[maybe_unused]] constexpr PFN_av_log_get_callback k_zvc_log_get_callback = &zvc_log_get_callback;
