// What a picture file declares, read before the system's picture loader sees it. Its decoders
// allocate a declared size before they read a pixel, keep every frame of a GIF, and trust the sizes
// a BMP or an icon says it holds; so every size in a file is read here as a tolerant decoder would
// find it, and a file of a known kind whose sizes cannot be read with certainty is refused (safe,
// not tolerant). A file of any other kind is refused too: the loader skips headers of its own in
// front of a picture, and plays metafiles whose records carry bitmaps of any declared size.
#include "ZDib.h"
#include "ZDibBytes.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace {

using namespace zdib;

// The system decoder's formats draw no real picture at more pixels a byte than this.
constexpr ULONGLONG kDecodedPixelsPerByte = 4096;

// What the system's loader holds, a pixel, while it makes a picture of a decoder's output: the
// 32-bit bitmap it keeps and the 32-bit mask it fills beside it.
constexpr ULONGLONG kLoaderPictureBytes = 4 + 4;

// Everything a file declares: each picture the decoder makes of it (a frame, an entry, the whole)
// bounded on its own, and what decoding all of it holds at once.
struct SDeclared {
    // The file's bytes are held twice: our block and the loader's own copy of it.
    SDeclared(size_t most, size_t fileSize) : maxBytes(most), bytes(2 * static_cast<ULONGLONG>(fileSize)) {}

    // A picture of that size within the limits (at bitCount bits, 24 at least), whose making holds
    // `perPixel` bytes a pixel and `held` bytes more.
    void Part(LONGLONG width, LONGLONG height, int bitCount, ULONGLONG perPixel, ULONGLONG held = 0)
    {
        fits = fits && ZDib::FitsPictureLimits(width, height, bitCount, maxBytes);
        if (!fits)
            return;
        const ULONGLONG count = static_cast<ULONGLONG>(width) * static_cast<ULONGLONG>(height);
        pixels += count;
        bytes += count * perPixel + held;
    }
    // A picture the loader hands over: its bitmap and mask, `decoderBytes` a pixel that the decoder
    // and the conversion of its pixels hold, `held` bytes more, and our 24-bit copy, made while the
    // loader's picture still exists.
    void Picture(LONGLONG width, LONGLONG height, int bitCount, ULONGLONG decoderBytes, ULONGLONG held = 0)
    {
        Part(width, height, bitCount, kLoaderPictureBytes + decoderBytes, held);
        if (fits)
            bytes += ZDib::PictureBytes(width, height, 24);
    }
    bool Within(size_t fileSize) const
    {
        return fits && ZDib::FitsLoadCost(bytes, maxBytes) &&
               pixels <= kDecodedPixelsPerByte * fileSize + ZDib::kShortPixelSlack;
    }

    size_t maxBytes;
    ULONGLONG bytes;
    ULONGLONG pixels = 0;
    bool fits = true;
};

// A BMP holds what its headers declare: the header itself, and the pixels from their offset (for
// run-length and embedded data, the image size it gives).
bool BmpDeclares(const BYTE* data, size_t size, SDeclared& declared)
{
    if (size < kFileHeaderSize + 12)
        return false;
    const BYTE* info = data + kFileHeaderSize;
    const DWORD infoSize = Le32(info);
    const ULONGLONG pixelOffset = Le32(data + 10);
    LONGLONG width = 0, height = 0;
    DWORD planes = 0, bitCount = 0, compression = BI_RGB, imageSize = 0;
    if (infoSize == 12) {
        width = Le16(info + 4);
        height = Le16(info + 6);
        planes = Le16(info + 8);
        bitCount = Le16(info + 10);
    } else if (infoSize == 16 || infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 ||
               infoSize == 108 || infoSize == 124) {
        if (size < kFileHeaderSize + infoSize)
            return false;
        width = static_cast<LONG>(Le32(info + 4));
        height = static_cast<LONG>(Le32(info + 8));
        planes = Le16(info + 12);
        bitCount = Le16(info + 14);
        if (infoSize >= 24) {
            compression = Le32(info + 16);
            imageSize = Le32(info + 20);
        }
    } else {
        return false;
    }
    if (height < 0)
        height = -height;
    if (planes != 1 || width <= 0 || height == 0 || pixelOffset < kFileHeaderSize + infoSize || pixelOffset > size)
        return false;
    // The loader makes its bitmap of the file's pixels, converted at most 32 bits a pixel deep
    // (counted where a decoder's output has its mask).
    declared.Picture(width, height, static_cast<int>(bitCount), 0);
    if (!declared.fits)
        return true;
    const ULONGLONG available = size - pixelOffset;
    switch (compression) {
    case BI_RGB:
    case BI_BITFIELDS:
    case 6:  // BI_ALPHABITFIELDS
        if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
            return false;
        // Writers often leave out the last row's padding.
        return (static_cast<ULONGLONG>(width) * bitCount + 31) / 32 * 4 * static_cast<ULONGLONG>(height - 1) +
                   (static_cast<ULONGLONG>(width) * bitCount + 7) / 8 <=
               available;
    case BI_RLE8:
    case BI_RLE4:
    case BI_JPEG:
    case BI_PNG:
        return imageSize > 0 && imageSize <= available;
    default:
        return false;
    }
}

// A PNG's header chunk, which must come first: its size, and the rows it stores must be what the
// bytes after the signature could inflate to. Its decoder holds the picture at the file's own depth,
// twice while it converts; `loaderBytes` a pixel more where an icon's bitmaps are made of it.
bool PngDeclares(const BYTE* png, size_t size, SDeclared& declared, ULONGLONG loaderBytes)
{
    if (size < 33 || memcmp(png + 12, "IHDR", 4) != 0)
        return false;
    const LONGLONG width = Be32(png + 16), height = Be32(png + 20);
    const DWORD depth = png[24], colourType = png[25];
    const DWORD channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const ULONGLONG decoded = (static_cast<ULONGLONG>(channels) * depth + 7) / 8;
    declared.Picture(width, height, 32, 2 * decoded + loaderBytes);
    if (!declared.fits)
        return true;
    const ULONGLONG rowBytes = (static_cast<ULONGLONG>(width) * channels * depth + 7) / 8;
    if ((rowBytes + 1) * static_cast<ULONGLONG>(height) / ZDib::kDeflateMaxRatio > size - 8)
        declared.fits = false;
    return true;
}

// What an icon's picture holds beyond the loader's own two bitmaps: the third, which drawing it
// goes through.
constexpr ULONGLONG kIconBitmapBytes = 4;

// An icon or cursor directory: each entry's data lies within the file, and its header declares a
// size: a PNG's, or a bitmap's (the colour rows and the mask's counted in its height), which holds
// its colours and both masks.
bool IconDeclares(const BYTE* data, size_t size, SDeclared& declared)
{
    if (size < 6)
        return false;
    const DWORD type = Le16(data + 2), count = Le16(data + 4);
    if ((type != 1 && type != 2) || count == 0 || 6 + 16ull * count > size)
        return false;
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* entry = data + 6 + 16 * i;
        const ULONGLONG length = Le32(entry + 8), offset = Le32(entry + 12);
        if (length < 8 || offset > size || length > size - offset)
            return false;
        const BYTE* image = data + offset;
        if (memcmp(image, "\x89PNG", 4) == 0) {
            if (!PngDeclares(image, static_cast<size_t>(length), declared, kIconBitmapBytes))
                return false;
            continue;
        }
        const DWORD infoSize = Le32(image);
        if (infoSize < kInfoHeaderSize || infoSize > length)
            return false;
        const LONGLONG width = static_cast<LONG>(Le32(image + 4));
        const LONGLONG height = static_cast<LONG>(Le32(image + 8)) / 2;
        const DWORD bitCount = Le16(image + 14);
        if (width <= 0 || height <= 0 || bitCount == 0 || bitCount > 32)
            return false;
        declared.Picture(width, height, static_cast<int>(bitCount), kIconBitmapBytes);
        if (!declared.fits)
            return true;
        const ULONGLONG colours = bitCount <= 8 ? (Le32(image + 32) ? Le32(image + 32) : 1u << bitCount) : 0;
        const ULONGLONG rows = static_cast<ULONGLONG>(height);
        const ULONGLONG needed = infoSize + colours * 4 + (static_cast<ULONGLONG>(width) * bitCount + 31) / 32 * 4 * rows +
                                 (static_cast<ULONGLONG>(width) + 31) / 32 * 4 * rows;
        if (needed > length)
            return false;
    }
    return true;
}

// Every block of a GIF up to its trailer: extensions and images with their sub-blocks. Each frame
// is bounded, held at a byte a pixel as decoders keep frames, and the picture they are drawn into
// reaches as far as the screen or any frame does: the frame's pixels converted from a byte a pixel,
// and for a transparent one a second 32-bit bitmap.
bool GifDeclares(const BYTE* data, size_t size, SDeclared& declared)
{
    if (size < 13)
        return false;
    LONGLONG width = Le16(data + 6), height = Le16(data + 8);
    size_t at = 13 + ((data[10] & 0x80) ? 3u << ((data[10] & 7) + 1) : 0);
    auto skipSubBlocks = [&]() {
        while (at < size && data[at])
            at += data[at] + 1;
        ++at;
    };
    while (at < size && data[at] != 0x3B) {
        if (data[at] == 0x21) {
            at += 2;
            skipSubBlocks();
        } else if (data[at] == 0x2C) {
            if (size - at < 10)
                break;  // a descriptor cut short: the decoder makes no frame of it
            const LONGLONG left = Le16(data + at + 1), top = Le16(data + at + 3);
            const LONGLONG frameWidth = Le16(data + at + 5), frameHeight = Le16(data + at + 7);
            const BYTE flags = data[at + 9];
            at += 10 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0);
            if (frameWidth && frameHeight)
                declared.Part(frameWidth, frameHeight, 24, 1);
            width = std::max(width, left + frameWidth);
            height = std::max(height, top + frameHeight);
            ++at;  // the code size
            skipSubBlocks();
        } else {
            return false;  // no block begins so: decoders differ on what they make of the rest
        }
    }
    declared.Picture(width, height, 24, 1 + 4);
    return true;
}

// A JPEG frame's decoder holds its image at a byte a pixel for grey, four for four components
// (CMYK), three otherwise.
ULONGLONG JpegDecodedBytes(size_t components)
{
    return components == 1 ? 1 : components == 4 ? 4 : 3;
}

// Every coefficient of a frame, as a decoder holds them for a progressive frame or one whose
// components come in more than one scan: 2 bytes a sample, each component at its sampling, in
// whole blocks of 8 x 8 padded to its factors. False for a factor outside 1 to 4, which no size
// can be read from.
bool JpegCoefficientBytes(LONGLONG width, LONGLONG height, const std::vector<BYTE>& sampling, ULONGLONG& bytes)
{
    ULONGLONG hMax = 1, vMax = 1;
    for (const BYTE factors : sampling) {
        const ULONGLONG h = factors >> 4, v = factors & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4)
            return false;
        hMax = std::max(hMax, h);
        vMax = std::max(vMax, v);
    }
    bytes = 0;
    for (const BYTE factors : sampling) {
        const ULONGLONG h = factors >> 4, v = factors & 15;
        const ULONGLONG across = (static_cast<ULONGLONG>(width) * h + hMax * 8 - 1) / (hMax * 8);
        const ULONGLONG down = (static_cast<ULONGLONG>(height) * v + vMax * 8 - 1) / (vMax * 8);
        bytes += (across + h - 1) / h * h * ((down + v - 1) / v * v) * 64 * 2;
    }
    return true;
}

// A JPEG walked as a tolerant decoder walks it, up to its end marker: segments by their lengths;
// between them, and through the entropy-coded data, everything up to the next marker skipped (fill
// bytes, stuffed zeros, restart markers, stray bytes). Every frame header (SOF0 to SOF15 but DHT,
// JPG and DAC) and every DNL marker counts; a frame of height 0 takes its height from a DNL. The
// largest frame is counted with the largest cost any frame header declares: its decoded image
// (held twice while it is converted) and, for a progressive frame (SOF2, SOF6, SOF10, SOF14) or
// frames whose components come in more than one scan, every coefficient.
bool JpegDeclares(const BYTE* data, size_t size, SDeclared& declared)
{
    struct SFrame {
        std::vector<BYTE> sampling;  // a byte a component: horizontal factor high, vertical low
        bool progressive;
    };
    std::vector<SFrame> frames;
    LONGLONG width = 0, height = 0;
    bool heightLater = false, lines = false;
    size_t scans = 0, firstScanComponents = 0;
    size_t at = 2;
    while (at < size) {
        const void* found = memchr(data + at, 0xFF, size - at);
        if (!found)
            break;
        at = static_cast<const BYTE*>(found) - data;
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        const BYTE marker = data[at++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;  // no length follows
        if (marker == 0xD9)
            break;
        if (size - at < 2)
            break;
        const size_t length = Be16(data + at);
        if (length < 2)
            return false;
        const BYTE* body = data + at + 2;
        const size_t bodySize = std::min(length - 2, size - at - 2);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (bodySize < 6 || bodySize < 6 + 3 * static_cast<size_t>(body[5]) || body[5] == 0)
                return false;
            const LONGLONG frameHeight = Be16(body + 1), frameWidth = Be16(body + 3);
            if (frameWidth == 0)
                return false;
            heightLater = heightLater || frameHeight == 0;
            width = std::max(width, frameWidth);
            height = std::max(height, frameHeight);
            SFrame frame{{}, (marker & 3) == 2};
            for (size_t i = 0; i < body[5]; ++i)
                frame.sampling.push_back(body[6 + 3 * i + 1]);
            frames.push_back(frame);
        } else if (marker == 0xDC) {
            if (bodySize < 2)
                return false;
            height = std::max<LONGLONG>(height, Be16(body));
            lines = true;
        } else if (marker == 0xDA) {
            if (bodySize < 1)
                return false;
            if (scans++ == 0)
                firstScanComponents = body[0];
        }
        at += length;
    }
    if (frames.empty() || (heightLater && !lines))
        return false;
    ULONGLONG decoded = 0, coefficients = 0;
    for (const SFrame& frame : frames) {
        decoded = std::max(decoded, JpegDecodedBytes(frame.sampling.size()));
        ULONGLONG bytes = 0;
        if (!JpegCoefficientBytes(width, height, frame.sampling, bytes))
            return false;
        if (frame.progressive || scans > 1 || firstScanComponents < frame.sampling.size())
            coefficients = std::max(coefficients, bytes);
    }
    declared.Picture(width, height, 24, 2 * decoded, coefficients);
    return true;
}

// An animated cursor as the system's loader reads it, trusting every count in it: RIFF "ACON"
// within the file, one header chunk of 36 bytes that says the frames are icon files, one frame
// list of exactly as many complete "icon" chunks one after another, a rate table (when present)
// of an entry for every frame and step, and a step sequence (when present; otherwise a step for
// each frame) naming frames there are. Each frame is bounded as an icon file.
bool AnimatedCursorDeclares(const BYTE* data, size_t size, SDeclared& declared)
{
    if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "ACON", 4) != 0 || Le32(data + 4) > size - 8)
        return false;
    const size_t end = 8 + static_cast<size_t>(Le32(data + 4));
    const BYTE* header = nullptr;
    const BYTE* rates = nullptr;
    const BYTE* steps = nullptr;
    const BYTE* frames = nullptr;
    size_t rateBytes = 0, stepBytes = 0, frameBytes = 0;
    for (size_t at = 12; at < end;) {
        if (end - at < 8 || Le32(data + at + 4) > end - at - 8)
            return false;
        const BYTE* chunk = data + at;
        const size_t length = Le32(chunk + 4);
        const BYTE* body = chunk + 8;
        // A second chunk of a kind is refused: loaders differ on which one counts.
        auto take = [](const BYTE*& where, size_t& bytes, const BYTE* body, size_t length) {
            if (where)
                return false;
            where = body;
            bytes = length;
            return true;
        };
        size_t headerBytes = 0;
        bool taken = true;
        if (memcmp(chunk, "anih", 4) == 0)
            taken = take(header, headerBytes, body, length) && length == 36 && Le32(body) == 36;
        else if (memcmp(chunk, "rate", 4) == 0)
            taken = take(rates, rateBytes, body, length);
        else if (memcmp(chunk, "seq ", 4) == 0)
            taken = take(steps, stepBytes, body, length);
        else if (memcmp(chunk, "LIST", 4) == 0 && length >= 4 && memcmp(body, "fram", 4) == 0)
            taken = take(frames, frameBytes, body + 4, length - 4);
        if (!taken)
            return false;
        at += 8 + length + (length & 1);
    }
    if (!header || !frames)
        return false;
    const ULONGLONG frameCount = Le32(header + 4), stepCount = Le32(header + 8);
    if (frameCount == 0 || stepCount == 0 || !(Le32(header + 32) & 1))
        return false;
    if (rates && rateBytes / 4 < std::max(frameCount, stepCount))
        return false;
    if (!steps && stepCount != frameCount)
        return false;
    if (steps && stepBytes / 4 < stepCount)
        return false;
    for (ULONGLONG i = 0; steps && i < stepCount; ++i) {
        if (Le32(steps + 4 * i) >= frameCount)
            return false;
    }
    ULONGLONG count = 0;
    for (size_t at = 0; at < frameBytes; ++count) {
        if (frameBytes - at < 8 || memcmp(frames + at, "icon", 4) != 0 || Le32(frames + at + 4) > frameBytes - at - 8)
            return false;
        const size_t length = Le32(frames + at + 4);
        if (!IconDeclares(frames + at + 8, length, declared))
            return false;
        at += 8 + length + (length & 1);
    }
    return count == frameCount;
}

bool IsIcon(const BYTE* data, size_t size)
{
    // The system reads a picture whose first word is 0 as an icon or a cursor.
    return size >= 2 && data[0] == 0 && data[1] == 0;
}

// The system's picture loader takes the first 8 bytes of a file for a header of its own, and skips
// it with the bytes it names, unless they begin a picture of a kind it knows: a stored-picture
// header ("lt\0\0" and a size), or any other 8 bytes whose second word is a length from 1 to the
// file's size, any number of them one after another. Every kind read here begins as a kind it
// knows but PNG, whose signature's second word reads 0x0A1A0A0D: a file that long, read twice,
// is past every bound.
constexpr ULONGLONG kPngSignatureLength = 0x0A1A0A0D;
static_assert(2 * kPngSignatureLength > ZDib::kMaxPictureBytes);

}  // namespace

bool ZDib::PictureFitsBounds(const BYTE* data, size_t size, size_t maxBytes)
{
    // Only a picture of a kind named by its first bytes, which the loader reads from there: behind
    // a header it skips lies what no reader here has walked. Metafiles (a placeable one's key
    // 0x9AC6CDD7, an enhanced one's record 1) are no such kind: playing one makes every bitmap its
    // records declare, whatever frame it declares.
    if (!data)
        return false;
    SDeclared declared(maxBytes, size);
    bool read;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        read = BmpDeclares(data, size, declared);
    else if (IsIcon(data, size))
        read = IconDeclares(data, size, declared);
    else if (size >= 4 && memcmp(data, "GIF8", 4) == 0)
        read = GifDeclares(data, size, declared);
    else if (size >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        read = PngDeclares(data, size, declared, 0);
    else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        read = JpegDeclares(data, size, declared);
    else
        return false;
    return read && declared.Within(size);
}

bool ZDib::CursorFitsBounds(const BYTE* data, size_t size)
{
    if (!data)
        return false;
    SDeclared declared(kMaxPictureBytes, size);
    const bool read = size >= 4 && memcmp(data, "RIFF", 4) == 0 ? AnimatedCursorDeclares(data, size, declared)
                                                                  : IsIcon(data, size) && IconDeclares(data, size, declared);
    return read && declared.Within(size);
}
