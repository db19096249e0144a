#include "ZThumbnail.h"

#include <setjmp.h>
#include <stdio.h>

#include <vector>

#include "ZZvcLib.h"

// libjpeg's Windows build names unsigned char boolean, as the RPC headers do, and leaves its own
// declaration out once those headers are read: declare it under our own name in either case (the
// structures' sizes must match the library's).
typedef unsigned char jpeg_boolean;
#define boolean jpeg_boolean
#include <jpeglib.h>
#undef boolean

#include "ZJpegError.h"

namespace {

const int kWidth = 160;
const int kHeight = 120;
const int kLumaStride = 192;

// Nothing with a destructor lives in this frame: longjmp skips destructors.
bool Compress(FILE* file, const BYTE* rgb, int rowBytes)
{
    jpeg_compress_struct cinfo;
    ZJpegError error;
    cinfo.err = error.Install();
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    // The converted rows are in the bitmap's byte order: blue, green, red.
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 128, TRUE);  // libjpeg takes anything over 100 as 100
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < kHeight; y++) {
        JSAMPROW row = (JSAMPROW)(rgb + (size_t)y * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

BOOL WriteThumbnail(LPCWSTR path, const ZYuvPlanes& planes, int width, int height, int yStride)
{
    if (!path || !*path || width <= 0 || height <= 0)
        return FALSE;
    ZZvcLib lib;
    if (!lib.LoadZvcLibrary(nullptr))
        return FALSE;
    ZvcResampleContext* resampler = lib.img_resample_init(kWidth, kHeight, width, height);
    if (!resampler)
        return FALSE;

    std::vector<BYTE> y((size_t)kLumaStride * kHeight), u((size_t)kLumaStride / 2 * kHeight / 2),
        v((size_t)kLumaStride / 2 * kHeight / 2);
    ZvcPicture in = {{planes.y, planes.u, planes.v, nullptr}, {yStride, yStride / 2, yStride / 2, 0}};
    ZvcPicture out = {{y.data(), u.data(), v.data(), nullptr}, {kLumaStride, kLumaStride / 2, kLumaStride / 2, 0}};
    lib.img_resample(resampler, &out, &in);

    // Top-down rows for the JPEG: the RGB output turned.
    std::vector<BYTE> rgb((size_t)kWidth * 3 * kHeight);
    const ZYuvPlanes scaled = {y.data(), u.data(), v.data()};
    ConvertImageOut(scaled, kWidth, kHeight, kLumaStride, rgb.data(), kWidth, ZPIX_RGB24 | ZPIX_FLIP);
    EndPixelConversion();

    BOOL written = FALSE;
    FILE* file = _wfopen(path, L"wb");
    if (file) {
        written = Compress(file, rgb.data(), kWidth * 3);
        if (fclose(file) != 0)
            written = FALSE;
        // Thumbnail errors are silent, and leave no half-written picture behind.
        if (!written)
            _wremove(path);
    }
    lib.img_resample_close(resampler);
    return written;
}
