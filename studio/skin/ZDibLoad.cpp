// The image loaders. Skin images come from users and skin authors: every size and offset in a file
// is checked against the data before it is used.
#include "ZDib.h"
#include "ZDibBytes.h"

#include <ole2.h>
#include <olectl.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <png.h>

#include <algorithm>
#include <vector>

namespace {

using namespace zdib;

// A file read whole holds one picture within the limits and its headers; past that it is refused
// unread.
constexpr LONGLONG kMaxFileSize = ZDib::kMaxPictureBytes + 1024 * 1024;
// Run-length data writes at most 255 pixels a pair of bytes; escapes to the end of a row or the
// picture leave pixels unwritten. A picture larger than this many pixels a byte of its data (and
// the slack) is no picture this data could draw.
constexpr ULONGLONG kRunPixelsPerByte = 256;

HANDLE OpenForReading(const wchar_t* path, DWORD share)
{
    return ::CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ReadWhole(HANDLE file, std::vector<BYTE>& data)
{
    LARGE_INTEGER size;
    if (file == INVALID_HANDLE_VALUE || !::GetFileSizeEx(file, &size) || size.QuadPart > kMaxFileSize)
        return false;
    data.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    return data.empty() || (::ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) &&
                            got == data.size());
}

// Bit fields that say nothing but the plain layout of their depth.
bool HasStandardMasks(int bitCount, const BYTE* masks)
{
    const DWORD r = Le32(masks), g = Le32(masks + 4), b = Le32(masks + 8);
    if (bitCount == 16)
        return r == 0x7C00 && g == 0x03E0 && b == 0x001F;
    return bitCount == 32 && r == 0xFF0000 && g == 0x00FF00 && b == 0x0000FF;
}

}  // namespace

bool ZDib::LoadBmpFile(const wchar_t* path, size_t maxBytes)
{
    Clear();
    HANDLE file = OpenForReading(path, FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool loaded = LoadBmpFromHandle(file, maxBytes);
    ::CloseHandle(file);
    return loaded;
}

bool ZDib::LoadBmpFromHandle(HANDLE file, size_t maxBytes)
{
    Clear();
    std::vector<BYTE> data;
    return ReadWhole(file, data) && LoadBmpFromMemory(data.data(), data.size(), maxBytes);
}

bool ZDib::LoadBmpFromMemory(const BYTE* data, size_t size, size_t maxBytes)
{
    Clear();
    if (!data || size <= kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M')
        return false;
    const BYTE* info = data + kFileHeaderSize;
    const DWORD pixelOffset = Le32(data + 10);
    const DWORD infoSize = Le32(info);
    if (infoSize < kInfoHeaderSize || infoSize > size - kFileHeaderSize)
        return false;
    const LONG width = static_cast<LONG>(Le32(info + 4));
    const LONG rawHeight = static_cast<LONG>(Le32(info + 8));
    const int bitCount = info[14] | (info[15] << 8);
    int compression = static_cast<int>(Le32(info + 16));
    const DWORD imageSize = Le32(info + 20);
    DWORD colorsUsed = Le32(info + 32);
    // The colour table lies behind the info header of its own size; a 40-byte header with bit
    // fields has the three masks in between.
    size_t tableStart = kFileHeaderSize + infoSize;
    if (compression == BI_BITFIELDS) {
        const BYTE* masks = info + kInfoHeaderSize;
        // The masks follow a 40-byte header or lie inside a longer one; a header of 41 to 51 bytes
        // would have them straddle its end.
        if (infoSize > kInfoHeaderSize && infoSize < kInfoHeaderSize + 12)
            return false;
        if (infoSize == kInfoHeaderSize) {
            if (size - tableStart < 12)
                return false;
            tableStart += 12;
        }
        if (!HasStandardMasks(bitCount, masks))
            return false;
        compression = BI_RGB;
    }
    if (pixelOffset < tableStart || pixelOffset > size || width <= 0 || rawHeight == 0 ||
        rawHeight == LONG_MIN)
        return false;
    if (!((compression == BI_RGB) || (compression == BI_RLE8 && bitCount == 8) ||
          (compression == BI_RLE4 && bitCount == 4)))
        return false;
    const bool topDown = rawHeight < 0;
    const LONG height = topDown ? -rawHeight : rawHeight;
    if (colorsUsed == 0 && bitCount <= 8)
        colorsUsed = 1u << bitCount;
    if (bitCount > 8 && colorsUsed > 0)
        colorsUsed = 0;  // a table for optimisation only: true colour pixels do not index it
    if (colorsUsed > 256)
        colorsUsed = 256;
    if (colorsUsed > (pixelOffset - tableStart) / 4)
        colorsUsed = static_cast<DWORD>((pixelOffset - tableStart) / 4);
    const BYTE* pixels = data + pixelOffset;
    const size_t available = size - pixelOffset;
    const size_t runLength = imageSize && imageSize < available ? imageSize : available;
    // Sizes are checked before anything is made: a few bytes may declare gigabytes. What the load
    // holds at once: the file's bytes, the picture at its own depth and, made while that still
    // exists, its 24-bit form.
    if (!FitsPictureLimits(width, height, bitCount, maxBytes))
        return false;
    const ULONGLONG ownBytes = (static_cast<ULONGLONG>(width) * bitCount + 31) / 32 * 4 * static_cast<ULONGLONG>(height);
    if (!FitsLoadCost(size + ownBytes + (bitCount != 24 ? PictureBytes(width, height, 24) : 0), maxBytes))
        return false;
    if (compression == BI_RGB) {
        const ULONGLONG stride = (static_cast<ULONGLONG>(width) * bitCount + 31) / 32 * 4;
        if (stride * static_cast<ULONGLONG>(height) > available + ZDib::kShortPixelSlack)
            return false;
    } else if (static_cast<ULONGLONG>(width) * static_cast<ULONGLONG>(height) >
               runLength * kRunPixelsPerByte + ZDib::kShortPixelSlack) {
        return false;
    }
    RGBQUAD table[256] = {};
    memcpy(table, data + tableStart, colorsUsed * sizeof(RGBQUAD));
    for (DWORD i = 0; i < colorsUsed; ++i)
        table[i].rgbReserved = 0;
    if (!Create(width, height, bitCount, static_cast<int>(colorsUsed), table))
        return false;

    if (compression == BI_RGB) {
        // A file that ends early (writers often leave out the last row's padding) gives the rows it
        // holds; the rest stay as created.
        const size_t needed = static_cast<size_t>(m_stride) * m_height;
        const size_t copied = available < needed ? available : needed;
        if (!topDown) {
            memcpy(m_bits, pixels, copied);
        } else {
            const size_t stride = static_cast<size_t>(m_stride);
            for (int y = 0; y < m_height && static_cast<size_t>(y) * stride < copied; ++y) {
                const size_t start = static_cast<size_t>(y) * stride;
                const size_t row = copied - start < stride ? copied - start : stride;
                memcpy(m_bits + static_cast<size_t>(m_height - 1 - y) * m_stride, pixels + start, row);
            }
        }
        return true;
    }
    if (topDown) {  // run-length data is bottom-up by definition
        Clear();
        return false;
    }
    return LoadBmpRle(pixels, runLength, compression);
}

bool ZDib::LoadBmpRle(const BYTE* data, size_t size, int compression)
{
    const bool four = compression == BI_RLE4;
    int x = 0;
    int y = 0;  // counted from the bottom row, as the file stores them
    auto put = [&](int value) {
        if (x >= 0 && x < m_width && y >= 0 && y < m_height) {
            BYTE* row = m_bits + static_cast<size_t>(y) * m_stride;
            if (four) {
                BYTE& b = row[x / 2];
                b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (value & 0x0F))
                            : static_cast<BYTE>((b & 0x0F) | (value << 4));
            } else {
                row[x] = static_cast<BYTE>(value);
            }
        }
        ++x;
    };
    size_t at = 0;
    while (at + 2 <= size && y < m_height) {
        const int count = data[at];
        const int value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count && x < m_width; ++i)
                put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 2 > size)
                break;
            // Past the row's end every pixel is dropped: the position stops there, however many
            // deltas move it on.
            x = std::min(x + data[at], m_width);
            y += data[at + 1];
            at += 2;
        } else {
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (size - at < bytes)
                break;
            for (int i = 0; i < value && x < m_width; ++i)
                put(four ? ((i & 1) ? data[at + i / 2] & 0x0F : data[at + i / 2] >> 4) : data[at + i]);
            at += bytes + (bytes & 1);
        }
    }
    return true;
}

namespace {

// libpng reports through these: nothing reaches stderr, and an error returns to the recovery point.
void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep buffer, png_size_t size)
{
    HANDLE file = static_cast<HANDLE>(png_get_io_ptr(png));
    DWORD got = 0;
    if (size > 0xFFFFFFFFu || !::ReadFile(file, buffer, static_cast<DWORD>(size), &got, nullptr) || got != size)
        png_error(png, "short read");
}

}  // namespace

bool ZDib::LoadPngFile(const wchar_t* path, size_t maxBytes)
{
    Clear();
    HANDLE file = OpenForReading(path, FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool loaded = LoadPngFromHandle(file, maxBytes);
    ::CloseHandle(file);
    return loaded;
}

namespace {

struct SMemoryCursor {
    const BYTE* data;
    size_t size;
    size_t offset;
};

void PngReadMemory(png_structp png, png_bytep buffer, png_size_t size)
{
    auto* cursor = static_cast<SMemoryCursor*>(png_get_io_ptr(png));
    if (size > cursor->size - cursor->offset)
        png_error(png, "short read");
    memcpy(buffer, cursor->data + cursor->offset, size);
    cursor->offset += size;
}

// The signature has been read and checked; dataBytes is what the source holds after it, heldBytes
// what of it is in memory while it decodes. No object with a destructor lives across the recovery
// point: everything it owns is a plain pointer freed on both paths.
bool DecodePng(ZDib& image, png_rw_ptr read, void* io, ULONGLONG dataBytes, ULONGLONG heldBytes, size_t maxBytes)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    png_infop endInfo = png_create_info_struct(png);
    png_bytep* volatile rows = nullptr;
    if (!info || !endInfo || setjmp(png_jmpbuf(png))) {
        free(rows);
        png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
        image.Clear();
        return false;
    }
    png_set_read_fn(png, io, read);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    // The rows as the file stores them, one filter byte each, must be what the data could inflate
    // to; the picture must fit the limits, and with the data held beside it the load's bound. All
    // before anything of the picture's size is made: the rows are decoded straight into it.
    const ULONGLONG storedRows = (static_cast<ULONGLONG>(png_get_rowbytes(png, info)) + 1) * height;
    if (!ZDib::FitsPictureLimits(width, height, 24, maxBytes) ||
        !ZDib::FitsLoadCost(ZDib::PictureBytes(width, height, 24) + heldBytes, maxBytes) ||
        storedRows / ZDib::kDeflateMaxRatio > dataBytes)
        png_error(png, "too large");
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8 || transparency)
        png_set_expand(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    png_color_16p background = nullptr;
    const bool composited = png_get_bKGD(png, info, &background) != 0;
    if (composited)
        png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma))
        png_set_gamma(png, 2.2, gamma);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    // libpng 1.6 takes one update: the alpha that would be left after it is stripped now.
    if (!composited && ((colorType & PNG_COLOR_MASK_ALPHA) || transparency))
        png_set_strip_alpha(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8 ||
        !image.Create(static_cast<int>(width), static_cast<int>(height), 24))
        png_error(png, "unsupported");
    rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
    if (!rows)
        png_error(png, "no memory");
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.GetPixelAddress(0, static_cast<int>(y));
    png_read_image(png, rows);
    png_read_end(png, endInfo);
    free(rows);
    png_destroy_read_struct(&png, &info, &endInfo);
    return true;
}

}  // namespace

bool ZDib::LoadPngFromHandle(HANDLE file, size_t maxBytes)
{
    Clear();
    BYTE signature[8];
    DWORD got = 0;
    if (file == INVALID_HANDLE_VALUE || !::ReadFile(file, signature, 8, &got, nullptr) || got != 8 ||
        png_sig_cmp(signature, 0, 8) != 0)
        return false;
    // What is left of the file; a handle without a size (a pipe) is bounded by the limits alone.
    ULONGLONG left = ~0ULL;
    LARGE_INTEGER size, zero = {}, position;
    if (::GetFileSizeEx(file, &size) && ::SetFilePointerEx(file, zero, &position, FILE_CURRENT))
        left = size.QuadPart > position.QuadPart ? static_cast<ULONGLONG>(size.QuadPart - position.QuadPart) : 0;
    return DecodePng(*this, PngRead, file, left, 0, maxBytes);
}

bool ZDib::LoadPngFromMemory(const BYTE* data, size_t size, size_t maxBytes)
{
    Clear();
    if (!data || size < 8 || png_sig_cmp(const_cast<BYTE*>(data), 0, 8) != 0)
        return false;
    SMemoryCursor cursor = {data, size, 8};
    return DecodePng(*this, PngReadMemory, &cursor, size - 8, size, maxBytes);
}

bool ZDib::LoadPictureFile(const wchar_t* path, size_t maxBytes)
{
    Clear();
    HANDLE file = OpenForReading(path, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    HGLOBAL block = nullptr;
    bool read = false;
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxFileSize &&
        (block = ::GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(size.QuadPart)))) {
        DWORD got = 0;
        read = ::ReadFile(file, block, static_cast<DWORD>(size.QuadPart), &got, nullptr) && got == size.QuadPart;
    }
    ::CloseHandle(file);
    if (!read) {
        if (block)
            ::GlobalFree(block);
        return false;
    }
    return LoadPictureFromHGlobal(block, static_cast<size_t>(size.QuadPart), maxBytes);
}

bool ZDib::LoadPictureFromMemory(const BYTE* data, size_t size, size_t maxBytes)
{
    Clear();
    // Checked before the copy too: a refused picture costs no second copy of its bytes.
    if (!data || size == 0 || size > static_cast<ULONGLONG>(kMaxFileSize) || !PictureFitsBounds(data, size, maxBytes))
        return false;
    HGLOBAL block = ::GlobalAlloc(GMEM_FIXED, size);
    if (!block)
        return false;
    memcpy(block, data, size);
    return LoadPictureFromHGlobal(block, size, maxBytes);
}

bool ZDib::LoadPictureFromHGlobal(HGLOBAL block, size_t size, size_t maxBytes)
{
    Clear();
    bool fits = false;
    if (const BYTE* bytes = block ? static_cast<const BYTE*>(::GlobalLock(block)) : nullptr) {
        fits = PictureFitsBounds(bytes, size, maxBytes);
        ::GlobalUnlock(block);
    }
    IStream* stream = nullptr;
    if (!fits || FAILED(::CreateStreamOnHGlobal(block, TRUE, &stream))) {
        if (block)
            ::GlobalFree(block);
        return false;
    }
    IPicture* picture = nullptr;
    HRESULT hr = ::OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                  reinterpret_cast<void**>(&picture));
    stream->Release();
    if (FAILED(hr) || !picture)
        return false;
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    picture->get_Width(&hmWidth);
    picture->get_Height(&hmHeight);
    const int width = ::MulDiv(hmWidth, 96, 2540);
    const int height = ::MulDiv(hmHeight, 96, 2540);
    bool done = FitsPictureLimits(width, height, 24, maxBytes) && Create(width, height, 24);
    if (done) {
        HDC dc = GetDC();
        done = dc && SUCCEEDED(picture->Render(dc, 0, 0, width, height, 0, hmHeight, hmWidth, -hmHeight, nullptr));
        ReleaseDC();
        ::GdiFlush();
    }
    picture->Release();
    if (!done)
        Clear();
    return done;
}
