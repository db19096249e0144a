// lame_enc.dll: the flags record the writer fills, over LAME 3.100.
#include <new>

#include <ZLameApi.h>
#include <lame/lame.h>

namespace {

// The record comes first, so that the caller's pointer is the handle's.
struct Handle {
    ZLameFlags flags;
    lame_t real;
};

Handle* HandleOf(ZLameFlags* flags)
{
    Handle* handle = reinterpret_cast<Handle*>(flags);
    return handle && handle->real ? handle : nullptr;
}

vbr_mode VbrModeOf(int value)
{
    switch (value) {
    case ZLAME_VBR_OFF:
        return vbr_off;
    case ZLAME_VBR_ABR:
        return vbr_abr;
    case 1:
        return vbr_rh;
    default:
        return vbr_mtrh;
    }
}

}  // namespace

extern "C" {

ZLameFlags* zlame_init()
{
    Handle* handle = new (std::nothrow) Handle();
    if (!handle)
        return nullptr;
    handle->real = lame_init();
    if (!handle->real) {
        delete handle;
        return nullptr;
    }
    lame_t l = handle->real;
    ZLameFlags& f = handle->flags;
    f.num_channels = lame_get_num_channels(l);
    f.in_samplerate = lame_get_in_samplerate(l);
    f.out_samplerate = lame_get_out_samplerate(l);
    f.brate = lame_get_brate(l);
    f.VBR = lame_get_VBR(l) == vbr_off ? ZLAME_VBR_OFF : lame_get_VBR(l) == vbr_abr ? ZLAME_VBR_ABR : 4;
    f.VBR_mean_bitrate_kbps = lame_get_VBR_mean_bitrate_kbps(l);
    f.VBR_q = lame_get_VBR_q(l);
    f.VBR_hard_min = lame_get_VBR_hard_min(l);
    f.VBR_max_bitrate_kbps = lame_get_VBR_max_bitrate_kbps(l);
    f.quality = lame_get_quality(l);
    f.mode = lame_get_mode(l) == MONO ? ZLAME_MODE_MONO : lame_get_mode(l) == STEREO ? ZLAME_MODE_STEREO
                                                                                     : ZLAME_MODE_JOINT;
    f.force_ms = lame_get_force_ms(l);
    f.extension = lame_get_extension(l);
    f.copyright = lame_get_copyright(l);
    f.original = lame_get_original(l);
    f.error_protection = lame_get_error_protection(l);
    f.bWriteVbrTag = lame_get_bWriteVbrTag(l);
    f.lowpassfreq = lame_get_lowpassfreq(l);
    f.highpassfreq = lame_get_highpassfreq(l);
    return &handle->flags;
}

int zlame_close(ZLameFlags* flags)
{
    Handle* handle = HandleOf(flags);
    if (!handle)
        return -1;
    const int result = lame_close(handle->real);
    delete handle;
    return result;
}

int zlame_init_params(ZLameFlags* flags)
{
    Handle* handle = HandleOf(flags);
    if (!handle)
        return -1;
    lame_t l = handle->real;
    const ZLameFlags& f = *flags;
    lame_set_num_channels(l, f.num_channels);
    lame_set_in_samplerate(l, f.in_samplerate);
    lame_set_out_samplerate(l, f.out_samplerate);
    lame_set_VBR(l, VbrModeOf(f.VBR));
    lame_set_brate(l, f.brate);
    if (f.VBR_mean_bitrate_kbps > 0)
        lame_set_VBR_mean_bitrate_kbps(l, f.VBR_mean_bitrate_kbps);
    lame_set_VBR_q(l, f.VBR_q);
    lame_set_VBR_hard_min(l, f.VBR_hard_min);
    if (f.VBR_max_bitrate_kbps > 0)
        lame_set_VBR_max_bitrate_kbps(l, f.VBR_max_bitrate_kbps);
    lame_set_quality(l, f.quality);
    lame_set_mode(l, f.mode == ZLAME_MODE_MONO ? MONO : f.mode == ZLAME_MODE_STEREO ? STEREO : JOINT_STEREO);
    lame_set_force_ms(l, f.force_ms);
    lame_set_extension(l, f.extension);
    lame_set_copyright(l, f.copyright);
    lame_set_original(l, f.original);
    lame_set_error_protection(l, f.error_protection);
    lame_set_bWriteVbrTag(l, f.bWriteVbrTag);
    lame_set_lowpassfreq(l, f.lowpassfreq);
    lame_set_highpassfreq(l, f.highpassfreq);
    return lame_init_params(l);
}

int zlame_encode_buffer(ZLameFlags* flags, const short* left, const short* right, int samples, unsigned char* mp3,
                        int mp3Size)
{
    Handle* handle = HandleOf(flags);
    return handle ? lame_encode_buffer(handle->real, left, right, samples, mp3, mp3Size) : -3;
}

int zlame_encode_buffer_interleaved(ZLameFlags* flags, short* pcm, int samples, unsigned char* mp3, int mp3Size)
{
    Handle* handle = HandleOf(flags);
    return handle ? lame_encode_buffer_interleaved(handle->real, pcm, samples, mp3, mp3Size) : -3;
}

// The caller flushes right after opening and goes on encoding, and flushes again at the end of
// its stream. The samples the encoder holds are coded as whole frames (padded with silence, as a
// final flush pads), then the no-gap flush empties the bit reservoir: the encoder can take more,
// and the next frame stands alone.
int zlame_encode_flush(ZLameFlags* flags, unsigned char* mp3, int mp3Size)
{
    Handle* handle = HandleOf(flags);
    if (!handle || !mp3 || mp3Size < 0)
        return -3;
    lame_t l = handle->real;
    // As LAME's own final flush: the samples still to code (the look-ahead the count includes
    // taken off) and enough silence after them for the decoder's overlap, in whole frames.
    const int frame = lame_get_framesize(l);
    const int toCode = lame_get_mf_samples_to_encode(l) - frame;
    int written = 0;
    if (toCode > 0 && frame > 0) {
        int padding = frame - toCode % frame;
        if (padding < 576)
            padding += frame;
        int framesLeft = (toCode + padding) / frame;
        // Silence in small bunches, so that little of it is left over once the frames are out.
        static const short silence[32] = {};
        for (int guard = 0; framesLeft > 0 && guard < 4 * frame; guard++) {
            const int before = lame_get_frameNum(l);
            const int coded = lame_encode_buffer(l, silence, silence, 32, mp3 + written, mp3Size - written);
            if (coded < 0)
                return coded;
            written += coded;
            framesLeft -= lame_get_frameNum(l) - before;
        }
    }
    const int rest = lame_encode_flush_nogap(l, mp3 + written, mp3Size - written);
    return rest < 0 ? rest : written + rest;
}

void zlame_mp3_tags_fid(ZLameFlags* flags, FILE* file)
{
    Handle* handle = HandleOf(flags);
    if (handle && file)
        lame_mp3_tags_fid(handle->real, file);
}

}  // extern "C"
