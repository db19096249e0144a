/*
 * Translates between FFmpeg's codec identities and DirectShow media types. Small tables pair codec
 * ids with video FourCCs, audio format tags and raw pixel subtypes; the lookups scan them in
 * order, so the first entry for a codec is the one written out, and any matching entry is accepted
 * on the way back. ZAvStreamMediaType builds the type a source pin offers. ZAvCodecFromMediaType
 * reads such a type back into a ZAvCodecInput, and ZAvDecoderFor turns that into a decoder context
 * that is not yet opened. The last two helpers convert between 100-ns reference time and FFmpeg
 * time bases.
 */
#include "ZAvFormat.h"

#include <dsbase.h>
#include <dvdmedia.h>

#include <OggVorbisFormat.h>

#include <cstring>

namespace {

// Packs four characters little-endian, with the first character in the lowest byte. For example,
// Fcc('X','V','I','D') puts 'X' in bits 0–7 and 'D' in bits 24–31, which is how the code stores
// biCompression and subtype Data1.
constexpr DWORD Fcc(char a, char b, char c, char d)
{
    return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

// The first FourCC of a codec is the one we announce; the others are what other sources use.
struct VideoTag {
    AVCodecID id;
    DWORD fourcc;
};
// Every FourCC in this table is upper case, because ZAvVideoCodecFromFourCC upper-cases its input
// before comparing.
const VideoTag kVideoTags[] = {
    {AV_CODEC_ID_MPEG4, Fcc('X', 'V', 'I', 'D')},      {AV_CODEC_ID_MPEG4, Fcc('D', 'I', 'V', 'X')},
    {AV_CODEC_ID_MPEG4, Fcc('D', 'X', '5', '0')},      {AV_CODEC_ID_MPEG4, Fcc('F', 'M', 'P', '4')},
    {AV_CODEC_ID_MPEG4, Fcc('M', 'P', '4', 'V')},      {AV_CODEC_ID_MSMPEG4V3, Fcc('D', 'I', 'V', '3')},
    {AV_CODEC_ID_MSMPEG4V3, Fcc('M', 'P', '4', '3')},  {AV_CODEC_ID_MSMPEG4V2, Fcc('M', 'P', '4', '2')},
    {AV_CODEC_ID_H264, Fcc('H', '2', '6', '4')},       {AV_CODEC_ID_H264, Fcc('A', 'V', 'C', '1')},
    {AV_CODEC_ID_H264, Fcc('X', '2', '6', '4')},       {AV_CODEC_ID_MPEG1VIDEO, Fcc('M', 'P', 'G', '1')},
    {AV_CODEC_ID_MPEG2VIDEO, Fcc('M', 'P', 'G', '2')}, {AV_CODEC_ID_WMV2, Fcc('W', 'M', 'V', '2')},
    {AV_CODEC_ID_MJPEG, Fcc('M', 'J', 'P', 'G')},      {AV_CODEC_ID_THEORA, Fcc('T', 'H', 'E', 'O')},
    {AV_CODEC_ID_VP8, Fcc('V', 'P', '8', '0')},        {AV_CODEC_ID_RV10, Fcc('R', 'V', '1', '0')},
    {AV_CODEC_ID_RV20, Fcc('R', 'V', '2', '0')},
};

// RealAudio 1.0 has no wave format tag; it travels under its FourCC.
constexpr DWORD kRa144Tag = Fcc('l', 'p', 'c', 'J');
struct AudioTag {
    AVCodecID id;
    DWORD tag;
};
// AAC appears twice: 0x00FF is announced and both tags are accepted. The RA 1.4 entry does not fit
// in 16 bits, so only ZAvAudioCodecFromTag can find it. The PCM ids and the PCM tag are handled
// before either lookup reaches this table.
const AudioTag kAudioTags[] = {
    {AV_CODEC_ID_PCM_S16LE, WAVE_FORMAT_PCM}, {AV_CODEC_ID_PCM_U8, WAVE_FORMAT_PCM}, {AV_CODEC_ID_MP3, 0x0055},
    {AV_CODEC_ID_MP2, 0x0050},  {AV_CODEC_ID_AAC, 0x00FF},   {AV_CODEC_ID_AAC, 0x1610},  {AV_CODEC_ID_AC3, 0x2000},
    {AV_CODEC_ID_WMAV1, 0x0160}, {AV_CODEC_ID_WMAV2, 0x0161}, {AV_CODEC_ID_FLAC, 0xF1AC}, {AV_CODEC_ID_RA_144, kRa144Tag},
};

// Upper-cases a FourCC byte by byte and leaves digits and other bytes alone. For example, 'avc1'
// becomes 'AVC1', which matches the H.264 entry.
DWORD UpperFourCC(DWORD fourcc)
{
    DWORD out = 0;
    for (int i = 0; i < 4; ++i) {
        BYTE c = BYTE(fourcc >> (8 * i));
        if (c >= 'a' && c <= 'z')
            c = BYTE(c - 'a' + 'A');
        out |= DWORD(c) << (8 * i);
    }
    return out;
}

// Builds a subtype for both video FourCCs and audio tags. For example, tag 0x0161 gives a GUID
// whose Data1 is 0x00000161 and whose other fields are those of MEDIASUBTYPE_PCM.
GUID FourCCGuid(DWORD fourcc)
{
    GUID g = MEDIASUBTYPE_PCM; // {xxxxxxxx-0000-0010-8000-00AA00389B71}
    g.Data1 = fourcc;
    return g;
}

// Returns true when every field except Data1 matches the PCM pattern. That covers each subtype
// built by FourCCGuid, and MEDIASUBTYPE_PCM itself.
bool IsFourCCGuid(const GUID& g)
{
    GUID base = g;
    base.Data1 = MEDIASUBTYPE_PCM.Data1;
    return base == MEDIASUBTYPE_PCM;
}

// bits is the biBitCount a picture of this format carries per pixel.
struct RawFormat {
    const GUID* subtype;
    AVPixelFormat format;
    int bits;
};
// YV12 and IYUV both map to YUV420P. The reverse lookups stop at the first match, so YUV420P gives
// back YV12 with 12 bits.
const RawFormat kRawFormats[] = {
    {&MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12}, {&MEDIASUBTYPE_IYUV, AV_PIX_FMT_YUV420P, 12},
    {&MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGRA, 32},   {&MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16},
    {&MEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24, 24},  {&MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, 16},
    {&MEDIASUBTYPE_RGB565, AV_PIX_FMT_RGB565LE, 16}, {&MEDIASUBTYPE_RGB555, AV_PIX_FMT_RGB555LE, 16},
    {&MEDIASUBTYPE_NV12, AV_PIX_FMT_NV12, 12},
};

} // namespace

// Returns the first, announced FourCC for the codec, or 0 when the table has none. For example,
// MPEG4 gives 'XVID'.
DWORD ZAvVideoFourCC(AVCodecID id)
{
    for (const VideoTag& t : kVideoTags)
        if (t.id == id)
            return t.fourcc;
    return 0;
}

// Any alias is accepted in any case. For example, 'divx' is upper-cased to 'DIVX' and yields
// MPEG4; an unknown FourCC yields AV_CODEC_ID_NONE.
AVCodecID ZAvVideoCodecFromFourCC(DWORD fourcc)
{
    const DWORD upper = UpperFourCC(fourcc);
    for (const VideoTag& t : kVideoTags)
        if (t.fourcc == upper)
            return t.id;
    return AV_CODEC_ID_NONE;
}

// The PCM ids return the PCM tag without a table search. The search skips tags above 0xFFFF, so RA
// 1.4 gets 0 here, and ZAvStreamMediaType supplies its FourCC instead.
WORD ZAvAudioTag(AVCodecID id, int bitsPerSample)
{
    if (id == AV_CODEC_ID_PCM_U8 || id == AV_CODEC_ID_PCM_S16LE)
        return WAVE_FORMAT_PCM;
    (void)bitsPerSample;
    for (const AudioTag& t : kAudioTags)
        if (t.id == id && t.tag <= 0xFFFF)
            return WORD(t.tag);
    return 0;
}

// The tag is a DWORD so that a FourCC taken from a subtype's Data1, such as the RA 1.4 one, can
// match. Plain PCM is told apart only by sample width: 8 gives U8, 16 gives S16LE, and any other
// width (24, for instance) gives NONE.
AVCodecID ZAvAudioCodecFromTag(DWORD tag, int bitsPerSample)
{
    if (tag == WAVE_FORMAT_PCM)
        return bitsPerSample == 8 ? AV_CODEC_ID_PCM_U8 : bitsPerSample == 16 ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_NONE;
    if (tag == WAVE_FORMAT_ZOGGVORBIS)
        return AV_CODEC_ID_VORBIS;
    for (const AudioTag& t : kAudioTags)
        if (t.tag == tag)
            return t.id;
    return AV_CODEC_ID_NONE;
}

// Fails before touching mt when extraSize is negative, or when it is positive and extra is null.
// The format buffer is the header followed by extraSize bytes of codec data.
bool ZAvStreamMediaType(const AVCodecParameters* par, AVRational frameRate, const uint8_t* extra, int extraSize,
                        CMediaType* mt)
{
    if (extraSize < 0 || (extraSize > 0 && !extra))
        return false;
    mt->InitMediaType();
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        const DWORD fourcc = ZAvVideoFourCC(par->codec_id);
        if (!fourcc || par->width <= 0 || par->height <= 0)
            return false;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + extraSize));
        if (!vih)
            return false;
        memset(vih, 0, sizeof(VIDEOINFOHEADER));
        // Frame duration in 100 ns, rounded. For example, 25/1 gives 400000, and 30000/1001 gives
        // 333666.67 + 0.5, which is 333667. A missing or non-positive rate leaves it at 0.
        if (frameRate.num > 0 && frameRate.den > 0)
            vih->AvgTimePerFrame = REFERENCE_TIME(10000000.0 * frameRate.den / frameRate.num + 0.5);
        // Bit rates that are zero, negative, or too large for a DWORD are written as 0.
        vih->dwBitRate = DWORD(par->bit_rate > 0 && par->bit_rate < 0xFFFFFFFF ? par->bit_rate : 0);
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = par->width;
        vih->bmiHeader.biHeight = par->height;
        vih->bmiHeader.biPlanes = 1;
        // The bit count and image size are nominal for a compressed stream: width × height × 3, so
        // 640×480 gives 921600.
        vih->bmiHeader.biBitCount = 24;
        vih->bmiHeader.biCompression = fourcc;
        vih->bmiHeader.biSizeImage = DWORD(par->width) * DWORD(par->height) * 3;
        if (extraSize)
            memcpy(reinterpret_cast<BYTE*>(vih) + sizeof(VIDEOINFOHEADER), extra, size_t(extraSize));
        mt->SetType(&MEDIATYPE_Video);
        const GUID sub = FourCCGuid(fourcc);
        mt->SetSubtype(&sub);
        mt->SetFormatType(&FORMAT_VideoInfo);
        mt->SetTemporalCompression(TRUE);
        // The sample size is left unset because compressed packets vary in length.
        mt->SetVariableSize();
        return true;
    }
    if (par->codec_type != AVMEDIA_TYPE_AUDIO)
        return false;
    const int channels = par->ch_layout.nb_channels;
    if (channels <= 0 || par->sample_rate <= 0)
        return false;
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetVariableSize();
    // Vorbis uses the Ogg stream buffer's format block rather than WAVEFORMATEX. Minimum and
    // maximum bit rates are written as -1, and the codec data follows the structure.
    if (par->codec_id == AV_CODEC_ID_VORBIS) {
        auto* vf = reinterpret_cast<ZOggVorbisFormat*>(mt->AllocFormatBuffer(sizeof(ZOggVorbisFormat) + extraSize));
        if (!vf)
            return false;
        memset(vf, 0, sizeof *vf);
        vf->channels = WORD(channels);
        vf->samplesPerSec = DWORD(par->sample_rate);
        vf->minBitsPerSec = -1;
        vf->maxBitsPerSec = -1;
        vf->avgBitsPerSec = LONG(par->bit_rate > 0 && par->bit_rate < 0x7FFFFFFF ? par->bit_rate : 0);
        if (extraSize)
            memcpy(reinterpret_cast<BYTE*>(vf) + sizeof *vf, extra, size_t(extraSize));
        mt->SetSubtype(&MEDIASUBTYPE_ZOggVorbis);
        mt->SetFormatType(&FORMAT_ZOggVorbis);
        return true;
    }
    DWORD tag = ZAvAudioTag(par->codec_id, par->bits_per_coded_sample);
    // RA 1.4 has no 16-bit tag, so it travels under its FourCC. wFormatTag then becomes 0 below,
    // and only the subtype names the codec.
    if (!tag && par->codec_id == AV_CODEC_ID_RA_144)
        tag = kRa144Tag;
    if (!tag)
        return false;
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEX) + extraSize));
    if (!wfx)
        return false;
    memset(wfx, 0, sizeof *wfx);
    wfx->wFormatTag = WORD(tag <= 0xFFFF ? tag : 0);
    wfx->nChannels = WORD(channels);
    wfx->nSamplesPerSec = DWORD(par->sample_rate);
    wfx->nBlockAlign = WORD(par->block_align);
    wfx->wBitsPerSample = WORD(par->bits_per_coded_sample);
    // PCM block alignment comes from channels and width, not from the stream. For example, 2
    // channels at 16 bits give 4 bytes. The fixed sample size is set to that value.
    if (par->codec_id == AV_CODEC_ID_PCM_S16LE || par->codec_id == AV_CODEC_ID_PCM_U8) {
        wfx->wBitsPerSample = par->codec_id == AV_CODEC_ID_PCM_U8 ? 8 : 16;
        wfx->nBlockAlign = WORD(channels * wfx->wBitsPerSample / 8);
        mt->SetSampleSize(wfx->nBlockAlign);
    }
    // Taken from the bit rate when there is one: 128000 bit/s gives 16000. Otherwise it is block ×
    // rate, so 4 × 44100 gives 176400.
    wfx->nAvgBytesPerSec = par->bit_rate > 0 ? DWORD(par->bit_rate / 8) : DWORD(wfx->nBlockAlign) * wfx->nSamplesPerSec;
    wfx->cbSize = WORD(extraSize);
    if (extraSize)
        memcpy(wfx + 1, extra, size_t(extraSize));
    const GUID sub = FourCCGuid(tag);
    mt->SetSubtype(&sub);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    return true;
}

// out is reset first, so on any false return its fields are zeros or whatever was read so far. The
// function succeeds only for a known codec with positive dimensions (video) or a positive channel
// count and sample rate (audio).
bool ZAvCodecFromMediaType(const AM_MEDIA_TYPE* mt, ZAvCodecInput* out)
{
    *out = ZAvCodecInput();
    const BYTE* format = mt->pbFormat;
    const ULONG length = mt->cbFormat;
    if (mt->majortype == MEDIATYPE_Video) {
        const BITMAPINFOHEADER* bih = nullptr;
        ULONG headerEnd = 0;
        // A format block shorter than its header is rejected before any field is read.
        if (mt->formattype == FORMAT_VideoInfo && length >= sizeof(VIDEOINFOHEADER)) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(format);
            bih = &vih->bmiHeader;
            out->frameTime = vih->AvgTimePerFrame;
            headerEnd = sizeof(VIDEOINFOHEADER);
        } else if (mt->formattype == FORMAT_VideoInfo2 && length >= sizeof(VIDEOINFOHEADER2)) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(format);
            bih = &vih->bmiHeader;
            out->frameTime = vih->AvgTimePerFrame;
            headerEnd = sizeof(VIDEOINFOHEADER2);
        } else {
            return false;
        }
        out->width = bih->biWidth;
        // A negative height marks a top-down bitmap; the decoder gets its magnitude.
        out->height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
        // A FourCC-pattern subtype takes precedence over biCompression, and lower-case FourCCs are
        // accepted.
        const DWORD fourcc = IsFourCCGuid(mt->subtype) ? mt->subtype.Data1 : bih->biCompression;
        out->id = ZAvVideoCodecFromFourCC(fourcc);
        if (out->id == AV_CODEC_ID_NONE)
            return false;
        // Everything after the header, up to the end of the format block, is treated as codec
        // data.
        if (length > headerEnd)
            out->extradata.assign(format + headerEnd, format + length);
        return out->width > 0 && out->height > 0;
    }
    if (mt->majortype != MEDIATYPE_Audio)
        return false;
    if (mt->subtype == MEDIASUBTYPE_ZOggVorbis && mt->formattype == FORMAT_ZOggVorbis &&
        length >= sizeof(ZOggVorbisFormat)) {
        const auto* vf = reinterpret_cast<const ZOggVorbisFormat*>(format);
        out->id = AV_CODEC_ID_VORBIS;
        out->channels = vf->channels;
        out->sampleRate = int(vf->samplesPerSec);
        out->bitRate = vf->avgBitsPerSec > 0 ? vf->avgBitsPerSec : 0;
        if (length > sizeof *vf)
            out->extradata.assign(format + sizeof *vf, format + length);
        return out->channels > 0 && out->sampleRate > 0;
    }
    // At least a WAVEFORMAT is needed. wBitsPerSample is read only when the block also covers a
    // PCMWAVEFORMAT, and cbSize only when it covers a full WAVEFORMATEX.
    if (mt->formattype != FORMAT_WaveFormatEx || length < sizeof(WAVEFORMAT))
        return false;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(format);
    out->channels = wfx->nChannels;
    out->sampleRate = int(wfx->nSamplesPerSec);
    out->blockAlign = wfx->nBlockAlign;
    out->bitRate = int(wfx->nAvgBytesPerSec * 8);
    out->bitsPerSample = length >= sizeof(PCMWAVEFORMAT) ? wfx->wBitsPerSample : 0;
    // An RA 1.4 type built by ZAvStreamMediaType has wFormatTag 0, so its codec is found through
    // the subtype's Data1.
    const DWORD tag = IsFourCCGuid(mt->subtype) ? mt->subtype.Data1 : wfx->wFormatTag;
    out->id = ZAvAudioCodecFromTag(tag, out->bitsPerSample);
    if (out->id == AV_CODEC_ID_NONE)
        return false;
    // The codec data is copied only when all cbSize bytes lie inside the format block; otherwise
    // none is taken.
    if (length >= sizeof(WAVEFORMATEX) && wfx->cbSize > 0 && length >= sizeof(WAVEFORMATEX) + wfx->cbSize)
        out->extradata.assign(format + sizeof(WAVEFORMATEX), format + sizeof(WAVEFORMATEX) + wfx->cbSize);
    return out->channels > 0 && out->sampleRate > 0;
}

// Returns null when FFmpeg has no decoder for the id or an allocation fails. The caller opens the
// context and frees it.
AVCodecContext* ZAvDecoderFor(const ZAvCodecInput& input)
{
    const AVCodec* codec = avcodec_find_decoder(input.id);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx)
        return nullptr;
    // Packets are fed with 100-ns timestamps, the unit of DirectShow sample times.
    ctx->pkt_timebase = AVRational{1, 10000000};
    if (!input.extradata.empty()) {
        // av_mallocz zeroes the padding that FFmpeg requires after the extra data; only the real
        // bytes are counted in extradata_size.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(input.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) {
            avcodec_free_context(&ctx);
            return nullptr;
        }
        memcpy(ctx->extradata, input.extradata.data(), input.extradata.size());
        ctx->extradata_size = int(input.extradata.size());
    }
    return ctx;
}

AVPixelFormat ZAvRawPixelFormat(const GUID& subtype)
{
    for (const RawFormat& f : kRawFormats)
        if (*f.subtype == subtype)
            return f.format;
    return AV_PIX_FMT_NONE;
}

const GUID* ZAvRawSubtype(AVPixelFormat format)
{
    for (const RawFormat& f : kRawFormats)
        if (f.format == format)
            return f.subtype;
    return nullptr;
}

int ZAvRawBitCount(AVPixelFormat format)
{
    for (const RawFormat& f : kRawFormats)
        if (f.format == format)
            return f.bits;
    return 0;
}

// Rescales with rounding. For example, 90000 in a 1/90000 time base is 10000000 (one second).
REFERENCE_TIME ZAvToRefTime(int64_t value, AVRational timeBase)
{
    return av_rescale_q(value, timeBase, AVRational{1, 10000000});
}

int64_t ZAvFromRefTime(REFERENCE_TIME value, AVRational timeBase)
{
    return av_rescale_q(value, AVRational{1, 10000000}, timeBase);
}
