/*
 * Drives a dynamically loaded codec library to encode YUV 4:2:0 frames. A FourCC is mapped to a
 * codec id through the table below. Open loads the library, requires an exact version, fills the
 * codec context (time base, key-frame interval, flags, rate control, two-pass statistics) and
 * opens the encoder. Encode sets the per-frame quantizer and picture type, then reports size, key
 * flag and average quantizer. Every failure in Open ends with Close, which releases the statistics
 * file, context and frame and unloads the library, so Encode works only after a successful Open.
 */
#include "ZAvcodecLib.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct FourccCodec {
    char fourcc[5];
    int codecId;
};

// Each FourCC in capitals; CodecIdOf takes its lower-case form as well.
const FourccCodec kFourccCodecs[] = {
    {"XVID", ZVC_CODEC_ID_MPEG4}, {"DIVX", ZVC_CODEC_ID_MPEG4}, {"DX50", ZVC_CODEC_ID_MPEG4},
    {"MP4V", ZVC_CODEC_ID_MPEG4}, {"MP4S", ZVC_CODEC_ID_MPEG4}, {"M4S2", ZVC_CODEC_ID_MPEG4},
    {"FMP4", ZVC_CODEC_ID_MPEG4}, {"RMP4", ZVC_CODEC_ID_MPEG4}, {"SMP4", ZVC_CODEC_ID_MPEG4},
    {"DM4V", ZVC_CODEC_ID_MPEG4}, {"DXGM", ZVC_CODEC_ID_MPEG4}, {"FFDS", ZVC_CODEC_ID_MPEG4},
    {"FVFW", ZVC_CODEC_ID_MPEG4}, {"DIVA", ZVC_CODEC_ID_MPEG4}, {"BLZ0", ZVC_CODEC_ID_MPEG4},
    {"SEDG", ZVC_CODEC_ID_MPEG4}, {"GLV4", ZVC_CODEC_ID_MPEG4},
    {"AVC1", ZVC_CODEC_ID_H264}, {"H264", ZVC_CODEC_ID_H264}, {"X264", ZVC_CODEC_ID_H264},
    {"DAVC", ZVC_CODEC_ID_H264},
    {"DIV1", ZVC_CODEC_ID_MSMPEG4V1}, {"MPG4", ZVC_CODEC_ID_MSMPEG4V1}, {"MP41", ZVC_CODEC_ID_MSMPEG4V1},
    {"DIV2", ZVC_CODEC_ID_MSMPEG4V2}, {"MP42", ZVC_CODEC_ID_MSMPEG4V2},
    {"DIV3", ZVC_CODEC_ID_MSMPEG4V3}, {"DIV4", ZVC_CODEC_ID_MSMPEG4V3}, {"DIV5", ZVC_CODEC_ID_MSMPEG4V3},
    {"DIV6", ZVC_CODEC_ID_MSMPEG4V3}, {"MP43", ZVC_CODEC_ID_MSMPEG4V3}, {"AP41", ZVC_CODEC_ID_MSMPEG4V3},
    {"COL1", ZVC_CODEC_ID_MSMPEG4V3},
    {"FLV1", ZVC_CODEC_ID_FLV1},
    {"H263", ZVC_CODEC_ID_H263},
    {"MJPG", ZVC_CODEC_ID_MJPEG}, {"JPEG", ZVC_CODEC_ID_MJPEG},
    {"FLV4", ZVC_CODEC_ID_95},
};

// MAKEFOURCC puts the first character in the low byte, so "XVID" has 'X' in bits 0–7.
DWORD Fourcc(const char* text)
{
    return MAKEFOURCC(text[0], text[1], text[2], text[3]);
}

// The FourCC with its letters in lower case (digits unchanged).
DWORD LowerFourcc(DWORD fourcc)
{
    // Each of the four bytes is lowered on its own: "DX50" becomes "dx50".
    DWORD lower = 0;
    for (int i = 0; i < 4; i++) {
        BYTE c = (BYTE)(fourcc >> (8 * i));
        if (c >= 'A' && c <= 'Z')
            c = (BYTE)(c - 'A' + 'a');
        lower |= (DWORD)c << (8 * i);
    }
    return lower;
}

bool HasRateControl(LONG mode)
{
    return mode == ZAVC_RATE_AVERAGE || mode == ZAVC_RATE_PASS1 || mode == ZAVC_RATE_PASS2;
}

}  // namespace

// The first table entry wins. Only the all-capital or all-lower form matches, so a mixed form such
// as "XviD" gives -1, and Open then fails.
int ZAvcodecLib::CodecIdOf(DWORD fourcc)
{
    for (const FourccCodec& entry : kFourccCodecs) {
        const DWORD upper = Fourcc(entry.fourcc);
        if (fourcc == upper || fourcc == LowerFourcc(upper))
            return entry.codecId;
    }
    return -1;
}

int ZAvcodecLib::ConstantQuality(LONG quality)
{
    // log10 of 0 has no value: the quality scale starts at 1.
    if (quality < 1)
        quality = 1;
    if (quality > 100)
        quality = 100;
    // Worked values: quality 10 gives log10(1) = 0, so 32 × 100 + 1 = 3201. Quality 100 gives 1.
    // Quality 1 gives 32 × 200 + 1 = 6401. A higher quality yields a smaller value.
    return 32 * (int)(100.0 - 100.0 * log10(quality / 10.0)) + 1;
}

HRESULT ZAvcodecLib::Open(const ZAvcodecSettings* settings, int width, int height, ZAvcodecFrameInfo* info)
{
    Close();
    // Any rate mode outside ZAVC_RATE_NONE..ZAVC_RATE_PASS2 is rejected before the library is
    // loaded.
    if (!settings || width <= 0 || height <= 0 || settings->rateMode < ZAVC_RATE_NONE ||
        settings->rateMode > ZAVC_RATE_PASS2)
        return E_FAIL;
    m_codecId = CodecIdOf(settings->fourcc);
    if (m_codecId < 0 || !m_lib.LoadZvcLibrary(nullptr)) {
        Close();
        return E_FAIL;
    }
    // The version must match exactly; any other library version fails Open.
    if (m_lib.avcodec_version() != ZVC_REQUIRED_VERSION) {
        Close();
        return E_FAIL;
    }
    m_context = m_lib.avcodec_alloc_context();
    m_frame = m_lib.avcodec_alloc_frame();
    ZvcCodec* encoder = m_lib.avcodec_find_encoder(m_codecId);
    if (!m_context || !m_frame || !encoder) {
        Close();
        return E_FAIL;
    }

    m_settings = *settings;
    m_fourcc = settings->fourcc;
    m_rateMode = settings->rateMode;
    m_width = width;
    m_height = height;
    // A statistics file name is kept only for modes from ZAVC_RATE_PASS1 up.
    if (m_rateMode >= ZAVC_RATE_PASS1) {
        const std::wstring& wide = m_settings.statsFile;
        const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        // The length from the first call counts the terminating null, so bytes > 1 means a
        // non-empty name. For example, "a.log" gives 6 bytes, and the second resize leaves 5
        // characters.
        if (bytes > 1) {
            m_statsFileName.resize(bytes);
            WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, m_statsFileName.data(), bytes, nullptr, nullptr);
            m_statsFileName.resize(bytes - 1);
        }
    }

    ZvcCodecContext* c = m_context;
    c->width = width;
    c->height = height;
    // The time base is the inverse of the frame rate: 30000/1001 frames a second gives a time base
    // of 1001/30000.
    c->time_base.num = m_settings.frameRateDenominator;
    c->time_base.den = m_settings.frameRateNumerator;
    c->gop_size = m_settings.keyFrameInterval;
    c->codec_tag = m_fourcc;
    c->pix_fmt = ZVC_PIX_FMT_YUV420P;
    if (m_settings.interlace && (m_codecId == ZVC_CODEC_ID_MPEG4 || m_codecId == 2))
        c->flags |= ZVC_FLAG_INTERLACED_DCT | ZVC_FLAG_INTERLACED_ME;
    if (m_settings.globalHeader && m_codecId == ZVC_CODEC_ID_MPEG4)
        c->flags |= ZVC_FLAG_GLOBAL_HEADER;
    // Both helpers read m_rateMode, m_settings and m_statsFileName, so they must run after those
    // fields are set above.
    SetRateControl();
    SetStatsFile();
    if ((m_codecId == 1 || m_codecId == 2 || m_codecId == ZVC_CODEC_ID_MPEG4) && m_settings.maxBFrames > 0) {
        c->max_b_frames = m_settings.maxBFrames;
        c->b_quant_factor = 2.0f;
    }
    // These lambda limits cover quantizers 2 to 31, the same range as qmin and qmax in
    // SetRateControl.
    c->lmin = 2 * ZVC_FF_QP2LAMBDA;
    c->lmax = 31 * ZVC_FF_QP2LAMBDA;
    c->mb_lmin = 2 * ZVC_FF_QP2LAMBDA;
    c->mb_lmax = 31 * ZVC_FF_QP2LAMBDA;

    if (m_lib.avcodec_open(c, encoder) < 0) {
        Close();
        return E_FAIL;
    }

    if (info) {
        *info = ZAvcodecFrameInfo();
        // A quantizer of -1 tells Encode to leave the scale to the codec's rate control.
        info->quantizer = m_rateMode == ZAVC_RATE_QUANTIZER ? m_settings.fixedQuantizer : -1;
    }
    m_constantQuality = ConstantQuality(m_settings.quality);
    // The header bytes are copied only after avcodec_open, so GetExtraData can hand them out until
    // Close.
    if (c->extradata && c->extradata_size > 0)
        m_extraData.assign(c->extradata, c->extradata + c->extradata_size);
    // The statistics text from SetStatsFile belongs to this object. It is freed and cleared here
    // so that Close does not free it again.
    free(c->stats_in);
    c->stats_in = nullptr;
    if (m_rateMode == ZAVC_RATE_PASS2 && !m_statsFileName.empty())
        DeleteFileA(m_statsFileName.c_str());
    return S_OK;
}

void ZAvcodecLib::SetRateControl()
{
    ZvcCodecContext* c = m_context;
    // ZAVC_RATE_NONE leaves every rate and quantizer field at the context's defaults.
    if (m_rateMode == ZAVC_RATE_NONE)
        return;
    // Average and both pass modes get a target bit rate in kbit/s × 1000, so 1500 gives 1500000.
    // The other modes use a fixed scale with a nominal 400000.
    if (HasRateControl(m_rateMode)) {
        c->bit_rate = m_settings.bitRate * 1000;
        c->bit_rate_tolerance = 8192000;
        c->qcompress = 0.5f;
        c->qblur = 0.5f;
        c->max_qdiff = 3;
        c->rc_qsquish = 0.0f;
        c->rc_max_rate = m_settings.maxBitRate * 1000;
        c->rc_min_rate = m_settings.maxBitRate * 1000;
        // The buffer is bufferSize × 8192 bits and starts three quarters full: 224 gives 1835008
        // bits with 1376256 initially occupied.
        c->rc_buffer_size = m_settings.bufferSize * 8192;
        c->rc_buffer_aggressivity = 1.0f;
        c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    } else {
        c->flags |= ZVC_FLAG_QSCALE;
        c->bit_rate = 400000;
    }
    c->qmin = 2;
    c->qmax = 31;
    c->i_quant_factor = m_codecId == ZVC_CODEC_ID_MJPEG ? 1.0f : -0.8f;
    c->i_quant_offset = 0.0f;
    c->me_cmp = 0;
    c->me_sub_cmp = 0;
    c->mb_cmp = 0;
    c->pre_me = 0;
    c->me_pre_cmp = 0;
    c->intra_quant_bias = ZVC_DEFAULT_QUANT_BIAS;
    c->inter_quant_bias = ZVC_DEFAULT_QUANT_BIAS;
    if (m_codecId != 4)
        c->mb_decision = 0;
    c->quant_limits[0] = 2;
    c->quant_limits[1] = 31;
    c->quant_limits[2] = 2;
    c->quant_limits[3] = 31;
    c->me_setting = 8;
}

// A statistics file that cannot be created or read only drops the pass flag: the encoding goes on
// with the average bit rate.
void ZAvcodecLib::SetStatsFile()
{
    // Without a file name neither pass flag is set, so both pass modes encode with the average bit
    // rate alone.
    if (m_statsFileName.empty())
        return;
    ZvcCodecContext* c = m_context;
    if (m_rateMode == ZAVC_RATE_PASS1) {
        m_statsFile = fopen(m_statsFileName.c_str(), "wt");
        if (m_statsFile)
            c->flags |= ZVC_FLAG_PASS1;
    } else if (m_rateMode == ZAVC_RATE_PASS2) {
        FILE* file = fopen(m_statsFileName.c_str(), "rb");
        if (!file)
            return;
        char* text = nullptr;
        if (fseek(file, 0, SEEK_END) == 0) {
            const long size = ftell(file);
            // One extra byte holds the terminator. Writing it at text[read] keeps the string ended
            // even after a short read.
            if (size >= 0 && fseek(file, 0, SEEK_SET) == 0 && (text = (char*)malloc((size_t)size + 1))) {
                const size_t read = fread(text, 1, (size_t)size, file);
                text[read] = '\0';
            }
        }
        fclose(file);
        if (text) {
            // If the file could not be sized or read, text stays null and the pass-two flag is not
            // set.
            c->stats_in = text;
            c->flags |= ZVC_FLAG_PASS2;
        }
    }
}

HRESULT ZAvcodecLib::Encode(BYTE* const planes[3], const int strides[3], BYTE* output, int outputSize,
                            ZAvcodecFrameInfo* info)
{
    if (!m_context || !planes || !strides || !output || outputSize <= 0 || !info)
        return E_FAIL;
    ZvcCodecContext* c = m_context;
    ZvcFrame* f = m_frame;
    // Quality mode applies the same constant quality to every frame and ignores info->quantizer.
    if (m_rateMode == ZAVC_RATE_QUALITY) {
        f->quality = m_constantQuality;
        c->global_quality = m_constantQuality;
        c->flags |= ZVC_FLAG_QSCALE;
    } else if (info->quantizer == -1) {
        c->flags &= ~ZVC_FLAG_QSCALE;
    } else {
        c->flags |= ZVC_FLAG_QSCALE;
        int q = info->quantizer;
        // The quantizer is clamped to 1..31, so 0 becomes 1 and 40 becomes 31. Zeroing
        // quant_limits below drops the limits SetRateControl set.
        q = q < 1 ? 1 : (q > 31 ? 31 : q);
        f->quality = q * ZVC_FF_QP2LAMBDA;
        for (int& limit : c->quant_limits)
            limit = 0;
    }
    // Only a forcedType of 1 to 3 is passed on; anything else becomes 0.
    f->pict_type = info->forcedType >= 1 && info->forcedType <= 3 ? info->forcedType : 0;
    for (int i = 0; i < 3; i++) {
        f->data[i] = planes[i];
        f->linesize[i] = strides[i];
    }
    f->data[3] = nullptr;
    f->linesize[3] = 0;
    f->pts = ZVC_NOPTS_VALUE;

    const int size = m_lib.avcodec_encode_video(c, output, outputSize, f);
    if (size < 0)
        return E_FAIL;
    // In pass one the statistics line of each frame is appended to the file as it is produced.
    if (m_statsFile && c->stats_out)
        fprintf(m_statsFile, "%s", c->stats_out);

    const ZvcFrame* coded = c->coded_frame;
    info->size = size;
    info->keyFrame = coded ? coded->key_frame : 0;
    const int type = coded ? coded->pict_type : 0;
    // The picture types 0, 5 and 6 are reported as 7, 8 and 9; every other type is reported
    // unchanged.
    info->pictureType = type == 0 ? 7 : type == 5 ? 8 : type == 6 ? 9 : type;
    if (coded && coded->qscale_table) {
        // The macroblock grid rounds up: 720×576 gives 45×36 = 1620 blocks. The mean is rounded by
        // adding count/2, so a sum of 8910 gives (8910 + 810) / 1620 = 6.
        const int mbWidth = (m_width + 15) / 16, mbHeight = (m_height + 15) / 16;
        long long sum = 0;
        for (int y = 0; y < mbHeight; y++)
            for (int x = 0; x < mbWidth; x++)
                sum += coded->qscale_table[y * coded->qstride + x];
        const long long count = (long long)mbWidth * mbHeight;
        info->averageQuantizer = (int)((sum + count / 2) / count);
    } else {
        // Without a per-block table, the frame's lambda is rounded to the nearest quantizer
        // instead.
        info->averageQuantizer = coded ? (coded->quality + ZVC_FF_QP2LAMBDA / 2) / ZVC_FF_QP2LAMBDA : 0;
    }
    info->frameNumber = c->frame_number;
    info->frameBits = c->frame_bits;
    info->keyFrameCount = c->key_frame_count;
    return S_OK;
}

// The library's functions are still used by the steps below, so Unload comes last.
void ZAvcodecLib::Close()
{
    if (m_statsFile) {
        fflush(m_statsFile);
        fclose(m_statsFile);
        m_statsFile = nullptr;
    }
    if (m_context) {
        free(m_context->stats_in);  // ours, when an open failed after reading it
        m_context->stats_in = nullptr;
        m_lib.avcodec_close(m_context);
        m_lib.av_free(m_context);
        m_context = nullptr;
    }
    if (m_frame) {
        m_lib.av_free(m_frame);
        m_frame = nullptr;
    }
    m_extraData.clear();
    // m_rateMode still holds the last session's mode at this point, so the pass-two statistics
    // file is deleted again here, after it was already deleted in Open.
    if (m_rateMode == ZAVC_RATE_PASS2 && !m_statsFileName.empty())
        DeleteFileA(m_statsFileName.c_str());
    m_statsFileName.clear();
    // The mode and codec id are reset so that a later Close, or the Close at the start of the next
    // Open, does not repeat the pass-two deletion.
    m_rateMode = ZAVC_RATE_AVERAGE;
    m_codecId = -1;
    m_lib.Unload();
}
