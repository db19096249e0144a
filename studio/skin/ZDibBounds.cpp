// What a picture file declares, read before the system's decoders see it. They allocate a declared
// size before they read a pixel, keep every frame of a GIF, and trust the sizes a BMP or an icon
// says it holds; so every size in a file is read here as a tolerant decoder would find it, and a
// file of a known kind whose sizes cannot be read with certainty is refused (safe, not tolerant).
#include "ZDib.h"
#include "ZDibBytes.h"

#include <string.h>

#include <algorithm>

namespace {

using namespace zdib;

// The system decoder's formats draw no real picture at more pixels a byte than this.
constexpr ULONGLONG kDecodedPixelsPerByte = 4096;

// Everything a file declares: each picture the decoder makes of it (a frame, an entry, the whole)
// bounded on its own, and all of them together.
struct SDeclared {
    explicit SDeclared(size_t most) : maxBytes(most) {}

    // A picture of that size counted at bitCount bits (24 at least); `held` the bytes the decoder
    // keeps of it.
    void Part(LONGLONG width, LONGLONG height, int bitCount, ULONGLONG held)
    {
        fits = fits && ZDib::FitsPictureLimits(width, height, bitCount, maxBytes);
        if (fits) {
            pixels += static_cast<ULONGLONG>(width) * static_cast<ULONGLONG>(height);
            bytes += held;
        }
    }
    void Part(LONGLONG width, LONGLONG height, int bitCount)
    {
        Part(width, height, bitCount, ZDib::PictureBytes(width, height, bitCount));
    }
    bool Within(size_t fileSize) const
    {
        const ULONGLONG most = std::min<ULONGLONG>(maxBytes, ZDib::kMaxPictureBytes);
        return fits && bytes <= most && pixels <= kDecodedPixelsPerByte * fileSize + ZDib::kShortPixelSlack;
    }

    size_t maxBytes;
    ULONGLONG pixels = 0;
    ULONGLONG bytes = 0;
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
    declared.Part(width, height, static_cast<int>(bitCount));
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
// bytes after the signature could inflate to.
bool PngDeclares(const BYTE* png, size_t size, SDeclared& declared)
{
    if (size < 33 || memcmp(png + 12, "IHDR", 4) != 0)
        return false;
    const LONGLONG width = Be32(png + 16), height = Be32(png + 20);
    const DWORD depth = png[24], colourType = png[25];
    const DWORD channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    declared.Part(width, height, 32);
    if (!declared.fits)
        return true;
    const ULONGLONG rowBytes = (static_cast<ULONGLONG>(width) * channels * depth + 7) / 8;
    if ((rowBytes + 1) * static_cast<ULONGLONG>(height) / ZDib::kDeflateMaxRatio > size - 8)
        declared.fits = false;
    return true;
}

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
            if (!PngDeclares(image, static_cast<size_t>(length), declared))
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
        declared.Part(width, height, static_cast<int>(bitCount));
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
// reaches as far as the screen or any frame does.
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
                declared.Part(frameWidth, frameHeight, 24, static_cast<ULONGLONG>(frameWidth * frameHeight));
            width = std::max(width, left + frameWidth);
            height = std::max(height, top + frameHeight);
            ++at;  // the code size
            skipSubBlocks();
        } else {
            return false;  // no block begins so: decoders differ on what they make of the rest
        }
    }
    declared.Part(width, height, 24);
    return true;
}

// A JPEG walked as a tolerant decoder walks it, up to its end marker: segments by their lengths;
// between them, and through the entropy-coded data, everything up to the next marker skipped (fill
// bytes, stuffed zeros, restart markers, stray bytes). Every frame header (SOF0 to SOF15 but DHT,
// JPG and DAC) and every DNL marker counts; a frame of height 0 takes its height from a DNL.
bool JpegDeclares(const BYTE* data, size_t size, SDeclared& declared)
{
    LONGLONG width = 0, height = 0;
    bool frame = false, heightLater = false, lines = false;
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
            if (bodySize < 5)
                return false;
            const LONGLONG frameHeight = Be16(body + 1), frameWidth = Be16(body + 3);
            if (frameWidth == 0)
                return false;
            heightLater = heightLater || frameHeight == 0;
            width = std::max(width, frameWidth);
            height = std::max(height, frameHeight);
            frame = true;
        } else if (marker == 0xDC) {
            if (bodySize < 2)
                return false;
            height = std::max<LONGLONG>(height, Be16(body));
            lines = true;
        }
        at += length;
    }
    if (!frame || (heightLater && !lines))
        return false;
    declared.Part(width, height, 24);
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

}  // namespace

bool ZDib::PictureFitsBounds(const BYTE* data, size_t size, size_t maxBytes)
{
    if (!data)
        return false;
    SDeclared declared(maxBytes);
    bool read;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        read = BmpDeclares(data, size, declared);
    else if (IsIcon(data, size))
        read = IconDeclares(data, size, declared);
    else if (size >= 4 && memcmp(data, "GIF8", 4) == 0)
        read = GifDeclares(data, size, declared);
    else if (size >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        read = PngDeclares(data, size, declared);
    else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        read = JpegDeclares(data, size, declared);
    else
        return true;
    return read && declared.Within(size);
}

bool ZDib::CursorFitsBounds(const BYTE* data, size_t size)
{
    if (!data)
        return false;
    SDeclared declared(kMaxPictureBytes);
    const bool read = size >= 4 && memcmp(data, "RIFF", 4) == 0 ? AnimatedCursorDeclares(data, size, declared)
                                                                  : IsIcon(data, size) && IconDeclares(data, size, declared);
    return read && declared.Within(size);
}
