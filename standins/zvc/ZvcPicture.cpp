// Picture services of the codec library stand-in: the 4:2:0 resampler (bilinear, per plane) and
// the line-blending deinterlacer. Our own code: this FFmpeg build carries no scaler.
#include <ZvcCodecApi.h>

#include <stdlib.h>
#include <string.h>


struct ZvcResampleContext {
    int outWidth, outHeight, inWidth, inHeight;
};

namespace {

// Where output sample i falls in a source of n samples, sampled at centres with a 16.16 step: the
// two neighbours (the edges repeat the last sample) and the weight of the second.
struct Tap {
    int i0, i1, f;
};

Tap TapAt(int i, int64_t step, int n)
{
    int64_t s = (i * step) + (step >> 1) - 0x8000;
    if (s < 0)
        s = 0;
    Tap t;
    t.i0 = (int)(s >> 16);
    t.f = (int)(s & 0xffff);
    if (t.i0 > n - 1)
        t.i0 = n - 1;
    t.i1 = t.i0 + 1 < n ? t.i0 + 1 : t.i0;
    return t;
}

// Bilinear, with 16.16 fixed-point steps; the edges repeat the last sample.
void ScalePlane(uint8_t* dst, int dstStride, int dstW, int dstH, const uint8_t* src, int srcStride, int srcW,
                int srcH)
{
    const int64_t stepX = ((int64_t)srcW << 16) / dstW;
    const int64_t stepY = ((int64_t)srcH << 16) / dstH;
    for (int y = 0; y < dstH; y++) {
        const Tap ty = TapAt(y, stepY, srcH);
        const int fy = ty.f;
        const uint8_t* r0 = src + (size_t)ty.i0 * srcStride;
        const uint8_t* r1 = src + (size_t)ty.i1 * srcStride;
        uint8_t* out = dst + (size_t)y * dstStride;
        for (int x = 0; x < dstW; x++) {
            const Tap tx = TapAt(x, stepX, srcW);
            const int x0 = tx.i0, x1 = tx.i1, fx = tx.f;
            const int64_t top = r0[x0] * (int64_t)(0x10000 - fx) + r0[x1] * (int64_t)fx;
            const int64_t bottom = r1[x0] * (int64_t)(0x10000 - fx) + r1[x1] * (int64_t)fx;
            out[x] = (uint8_t)((top * (0x10000 - fy) + bottom * fy + ((int64_t)1 << 31)) >> 32);
        }
    }
}

// Each output line is (above + 2 × line + below) ÷ 4 of the source; the edges repeat their line.
void BlendPlane(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width, int height)
{
    uint8_t* previous = (uint8_t*)malloc(width);  // the source may be the destination
    if (!previous)
        return;
    memcpy(previous, src, width);
    for (int y = 0; y < height; y++) {
        const uint8_t* line = src + (size_t)y * srcStride;
        const uint8_t* below = y + 1 < height ? line + srcStride : line;
        uint8_t* out = dst + (size_t)y * dstStride;
        for (int x = 0; x < width; x++) {
            const uint8_t current = line[x];
            out[x] = (uint8_t)((previous[x] + 2 * current + below[x] + 2) >> 2);
            previous[x] = current;
        }
    }
    free(previous);
}

}  // namespace

extern "C" {

ZvcResampleContext* zvc_resample_init(int output_width, int output_height, int input_width, int input_height)
{
    if (output_width <= 0 || output_height <= 0 || input_width <= 0 || input_height <= 0)
        return nullptr;
    ZvcResampleContext* c = (ZvcResampleContext*)malloc(sizeof(ZvcResampleContext));
    if (c)
        *c = ZvcResampleContext{output_width, output_height, input_width, input_height};
    return c;
}

void zvc_resample_close(ZvcResampleContext* context) { free(context); }

void zvc_resample(ZvcResampleContext* c, ZvcPicture* output, const ZvcPicture* input)
{
    if (!c || !output || !input)
        return;
    for (int plane = 0; plane < 3; plane++) {
        const int shift = plane ? 1 : 0;
        ScalePlane(output->data[plane], output->linesize[plane], c->outWidth >> shift, c->outHeight >> shift,
                   input->data[plane], input->linesize[plane], c->inWidth >> shift, c->inHeight >> shift);
    }
}

int zvc_picture_deinterlace(ZvcPicture* destination, const ZvcPicture* source, int pix_fmt, int width, int height)
{
    if (!destination || !source || pix_fmt != ZVC_PIX_FMT_YUV420P || width < 2 || height < 2)
        return -1;
    for (int plane = 0; plane < 3; plane++) {
        const int shift = plane ? 1 : 0;
        BlendPlane(destination->data[plane], destination->linesize[plane], source->data[plane],
                   source->linesize[plane], width >> shift, height >> shift);
    }
    return 0;
}

}  // extern "C"

[[maybe_unused]] constexpr PFN_img_resample_init k_zvc_resample_init = &zvc_resample_init;
[[maybe_unused]] constexpr PFN_img_resample_close k_zvc_resample_close = &zvc_resample_close;
[[maybe_unused]] constexpr PFN_img_resample k_zvc_resample = &zvc_resample;
[[maybe_unused]] constexpr PFN_avpicture_deinterlace k_zvc_picture_deinterlace = &zvc_picture_deinterlace;
