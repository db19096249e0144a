/*
 * Saves one video picture as a JPEG file. ZWriteSnapshot scales the frame to packed RGB at the
 * requested width with libswscale, keeping the aspect ratio. It then builds the file name from the
 * prefix, the local time, the process id and the serial, and Compress writes the rows with libjpeg
 * into the opened file. libjpeg errors come back through the setjmp in Compress as false, and the
 * caller then deletes the partial file.
 */
#include "ZSnapshot.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// Returns to the caller instead of ending the process: a snapshot that cannot be written must not
// end the player.
#include "ZJpegError.h"

namespace {

// Nothing with a destructor lives in this frame: longjmp skips destructors.
bool Compress(FILE* file, const BYTE* rgb, int width, int height)
{
    // rgb holds width × height rows of 3 bytes each, top row first with no padding; the file is
    // written at quality 85.
    jpeg_compress_struct cinfo;
    ZJpegError error;
    cinfo.err = error.Install();
    // setjmp returns nonzero when libjpeg reports an error through ZJpegError.
    // jpeg_destroy_compress then releases what libjpeg had allocated.
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Row r starts r × width × 3 bytes in; at width 320, row 2 starts at byte 1920.
        JSAMPROW row = const_cast<BYTE*>(rgb) + size_t(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

HRESULT ZWriteSnapshot(const AVFrame* picture, const wchar_t* prefix, int width, int serial)
{
    if (!picture || picture->width <= 0 || width <= 0 || width > 8192)
        return E_INVALIDARG;
    // The height follows the picture's proportions, rounded down to even, with a minimum of 2.
    // Example: a 1280×720 picture at width 300 gives 720 × 300 / 1280 = 168.75, which becomes 168.
    const int height = std::max(2, int(int64_t(picture->height) * width / picture->width) & ~1);
    std::vector<BYTE> rgb(size_t(width) * height * 3);
    SwsContext* sws = sws_getContext(picture->width, picture->height, AVPixelFormat(picture->format), width, height,
                                     AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws)
        return E_FAIL;
    uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int stride[4] = {width * 3, 0, 0, 0};
    sws_scale(sws, picture->data, picture->linesize, 0, picture->height, dst, stride);
    sws_freeContext(sws);

    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t stamp[64];
    swprintf(stamp, 64, L"%04u%02u%02u%02u%02u%02u%03u_%lu_%d.jpg", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond, now.wMilliseconds, GetCurrentProcessId(), serial);
    const std::wstring path = std::wstring(prefix) + stamp;
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    bool ok = Compress(file, rgb.data(), width, height);
    // Each step runs even if an earlier one failed, so the file is always closed before any
    // removal.
    ok = fflush(file) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    // No half-written picture is left behind.
    if (!ok)
        _wremove(path.c_str());
    return ok ? S_OK : E_FAIL;
}
