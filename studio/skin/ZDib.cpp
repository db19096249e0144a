#include "ZDib.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr int kMaxSide = 0x7FFFFFFE;
constexpr int kMaxPalette = 256;
constexpr LONGLONG kMaxPixelBytes = 0x80000000LL;
constexpr COLORREF kDefaultKey = RGB(255, 0, 255);

bool IsKnownDepth(int bitCount)
{
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

BYTE Clamp(int value)
{
    return static_cast<BYTE>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

ZDib::ZDib()
    : m_bitmap(nullptr),
      m_width(0),
      m_height(0),
      m_bitCount(0),
      m_colorCount(0),
      m_bits(nullptr),
      m_dc(nullptr),
      m_previousBitmap(nullptr),
      m_clip(false),
      m_clipRect(),
      m_colorKey(kDefaultKey),
      m_stride(0),
      m_bytesPerPixel(0)
{
}

ZDib::ZDib(const ZDib& other) : ZDib()
{
    Assign(other);
}

ZDib& ZDib::operator=(const ZDib& other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

ZDib::~ZDib()
{
    Clear();
}

void ZDib::Clear()
{
    ReleaseDC();
    if (m_bitmap)
        ::DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_bits = nullptr;
    m_width = m_height = m_bitCount = m_stride = m_colorCount = m_bytesPerPixel = 0;
    m_clip = false;
    m_clipRect = RECT();
    m_colorKey = kDefaultKey;
}

bool ZDib::Create(int width, int height, int bitCount, int paletteCount, const RGBQUAD* palette)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    Clear();
    if (!IsKnownDepth(bitCount) || paletteCount < 0 || paletteCount > kMaxPalette || (paletteCount > 0 && !palette))
        return false;
    // In 64 bits: a wide image times 32 bits overflows 32 bits long before the system refuses it.
    const LONGLONG stride = ((static_cast<LONGLONG>(width) * bitCount + 31) / 32) * 4;
    if (stride * height > kMaxPixelBytes)
        return false;

    // The header is followed by room for a whole palette: for 8 bits and less the system reads
    // 2^depth entries when the count is 0.
    const size_t size = sizeof(BITMAPINFOHEADER) + kMaxPalette * sizeof(RGBQUAD);
    auto* info = static_cast<BITMAPINFO*>(calloc(1, size));
    if (!info)
        return false;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(bitCount);
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biClrUsed = static_cast<DWORD>(paletteCount);
    info->bmiHeader.biClrImportant = static_cast<DWORD>(paletteCount);
    if (paletteCount > 0)
        memcpy(info->bmiColors, palette, paletteCount * sizeof(RGBQUAD));

    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    free(info);
    if (!bitmap)
        return false;
    m_bitmap = bitmap;
    m_bits = static_cast<BYTE*>(bits);
    m_width = width;
    m_height = height;
    m_bitCount = bitCount;
    m_colorCount = paletteCount;
    m_stride = static_cast<int>(stride);
    m_bytesPerPixel = bitCount <= 8 ? 1 : bitCount / 8;
    return true;
}

bool ZDib::CreateFilled(int width, int height, int bitCount, COLORREF colour)
{
    if (!Create(width, height, bitCount))
        return false;
    if (colour != static_cast<COLORREF>(-1))
        Fill(colour);
    return true;
}

bool ZDib::Assign(const ZDib& source)
{
    if (&source == this)
        return true;
    if (source.IsEmpty()) {
        Clear();
        return true;
    }
    ::GdiFlush();
    if (m_bitmap && m_width == source.m_width && m_height == source.m_height && m_bitCount == source.m_bitCount &&
        m_bitCount > 8) {
        memcpy(m_bits, source.m_bits, static_cast<size_t>(m_stride) * m_height);
        return true;
    }
    RGBQUAD table[kMaxPalette];
    const int count = source.GetColorTable(table);
    if (!Create(source.m_width, source.m_height, source.m_bitCount, count, table))
        return false;
    memcpy(m_bits, source.m_bits, static_cast<size_t>(m_stride) * m_height);
    m_colorKey = source.m_colorKey;
    return true;
}

HDC ZDib::GetDC()
{
    if (m_dc || !m_bitmap)
        return m_dc;
    HDC screen = ::GetDC(nullptr);
    m_dc = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    if (m_dc)
        m_previousBitmap = ::SelectObject(m_dc, m_bitmap);
    return m_dc;
}

void ZDib::ReleaseDC()
{
    if (!m_dc)
        return;
    ::SelectObject(m_dc, m_previousBitmap);
    ::DeleteDC(m_dc);
    m_dc = nullptr;
    m_previousBitmap = nullptr;
}

BYTE* ZDib::GetPixelAddress(int x, int y) const
{
    if (!m_bits || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return nullptr;
    BYTE* row = m_bits + static_cast<size_t>(m_height - 1 - y) * m_stride;
    switch (m_bitCount) {
    case 1:
        return row + x / 8;
    case 4:
        return row + x / 2;
    default:
        return row + static_cast<size_t>(x) * m_bytesPerPixel;
    }
}

void ZDib::GetBounds(RECT* bounds) const
{
    if (bounds)
        ::SetRect(bounds, 0, 0, m_width, m_height);
}

int ZDib::GetColorTable(RGBQUAD* entries) const
{
    if (!m_bitmap || m_colorCount <= 0 || !entries)
        return 0;
    HDC dc = m_dc;
    HDC temporary = nullptr;
    HGDIOBJ previous = nullptr;
    if (!dc) {
        temporary = dc = ::CreateCompatibleDC(nullptr);
        if (!dc)
            return 0;
        previous = ::SelectObject(dc, m_bitmap);
    }
    const int count = static_cast<int>(::GetDIBColorTable(dc, 0, m_colorCount, entries));
    if (temporary) {
        ::SelectObject(temporary, previous);
        ::DeleteDC(temporary);
    }
    return count;
}

void ZDib::SetClipRect(const RECT* clip)
{
    m_clip = clip != nullptr;
    m_clipRect = clip ? *clip : RECT();
}

bool ZDib::Fill(COLORREF colour)
{
    if (!m_bits || (m_bitCount != 24 && m_bitCount != 32))
        return false;
    // Drawing through the memory context may still be queued.
    ::GdiFlush();
    const BYTE b = GetBValue(colour), g = GetGValue(colour), r = GetRValue(colour);
    for (int y = 0; y < m_height; ++y) {
        BYTE* row = m_bits + static_cast<size_t>(y) * m_stride;
        if (m_bitCount == 24) {
            for (int x = 0; x < m_width; ++x, row += 3) {
                row[0] = b;
                row[1] = g;
                row[2] = r;
            }
        } else {
            const DWORD pixel = (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | b;
            auto* p = reinterpret_cast<DWORD*>(row);
            for (int x = 0; x < m_width; ++x)
                p[x] = pixel;
        }
    }
    return true;
}

bool ZDib::FillClipped(COLORREF colour)
{
    if (!m_clip)
        return Fill(colour);
    HDC dc = GetDC();
    if (!dc)
        return false;
    const COLORREF previous = ::SetBkColor(dc, colour);
    const BOOL done = ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &m_clipRect, L"", 0, nullptr);
    ::SetBkColor(dc, previous);
    ::GdiFlush();
    return done != FALSE;
}

bool ZDib::AdjustColor(int red, int green, int blue, bool skipKey)
{
    if (!m_bits || m_bitCount != 24)
        return false;
    ::GdiFlush();
    const BYTE kb = GetBValue(m_colorKey), kg = GetGValue(m_colorKey), kr = GetRValue(m_colorKey);
    for (int y = 0; y < m_height; ++y) {
        BYTE* p = m_bits + static_cast<size_t>(y) * m_stride;
        for (int x = 0; x < m_width; ++x, p += 3) {
            if (skipKey && p[0] == kb && p[1] == kg && p[2] == kr)
                continue;
            p[0] = Clamp(p[0] + blue);
            p[1] = Clamp(p[1] + green);
            p[2] = Clamp(p[2] + red);
        }
    }
    return true;
}

bool ZDib::ConvertDepth(int bitCount, ZDib* destination)
{
    if (!m_bitmap || bitCount == m_bitCount)
        return true;
    if (destination == this)
        destination = nullptr;
    const bool throughTable = bitCount == 24 && m_bitCount <= 8;
    // 16 and 32 bits go to 24 through the system, as 24 goes to 32: a 32-bit skin image must
    // reach the 24-bit back buffer.
    const bool throughSystem =
        (bitCount == 24 && (m_bitCount == 16 || m_bitCount == 32)) || (bitCount == 32 && m_bitCount == 24);
    if (!throughTable && !throughSystem)
        return true;
    ::GdiFlush();
    // Written once, where the pixels stay: straight into a destination of the right size and
    // depth, else into a new image that takes the place of the old. A copy of the new pixels
    // would double the largest image a skin holds.
    ZDib made;
    ZDib* target = &made;
    if (destination && destination->m_bitmap && destination->m_width == m_width &&
        destination->m_height == m_height && destination->m_bitCount == bitCount)
        target = destination;
    else if (!made.Create(m_width, m_height, bitCount))
        return false;
    if (throughTable) {
        RGBQUAD table[kMaxPalette] = {};
        GetColorTable(table);
        ::GdiFlush();
        for (int y = 0; y < m_height; ++y) {
            const BYTE* in = m_bits + static_cast<size_t>(y) * m_stride;
            BYTE* out = target->m_bits + static_cast<size_t>(y) * target->m_stride;
            for (int x = 0; x < m_width; ++x, out += 3) {
                int index;
                if (m_bitCount == 8)
                    index = in[x];
                else if (m_bitCount == 4)
                    index = (x & 1) ? in[x / 2] & 0x0F : in[x / 2] >> 4;
                else
                    index = (in[x / 8] >> (7 - (x & 7))) & 1;
                out[0] = table[index].rgbBlue;
                out[1] = table[index].rgbGreen;
                out[2] = table[index].rgbRed;
            }
        }
    } else {
        // A context the caller holds stays theirs.
        const bool ownFrom = m_dc == nullptr;
        const bool ownTo = target->m_dc == nullptr;
        HDC from = GetDC();
        HDC to = target->GetDC();
        const bool done = from && to && ::BitBlt(to, 0, 0, m_width, m_height, from, 0, 0, SRCCOPY);
        ::GdiFlush();
        if (ownTo)
            target->ReleaseDC();
        if (ownFrom)
            ReleaseDC();
        if (!done)
            return false;
    }
    if (target == &made) {
        made.m_colorKey = m_colorKey;
        (destination ? destination : this)->TakeBitmap(made);
    }
    return true;
}

void ZDib::TakeBitmap(ZDib& other)
{
    Clear();
    other.ReleaseDC();
    m_bitmap = other.m_bitmap;
    m_width = other.m_width;
    m_height = other.m_height;
    m_bitCount = other.m_bitCount;
    m_colorCount = other.m_colorCount;
    m_bits = other.m_bits;
    m_clip = other.m_clip;
    m_clipRect = other.m_clipRect;
    m_colorKey = other.m_colorKey;
    m_stride = other.m_stride;
    m_bytesPerPixel = other.m_bytesPerPixel;
    other.m_bitmap = nullptr;
    other.Clear();
}

ULONGLONG ZDib::PictureBytes(LONGLONG width, LONGLONG height, int bitCount)
{
    if (width <= 0 || height <= 0)
        return 0;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || bitCount > 32)
        return ~0ULL;
    const ULONGLONG depth = bitCount > 24 ? bitCount : 24;
    const ULONGLONG stride = (static_cast<ULONGLONG>(width) * depth + 31) / 32 * 4;
    return stride * static_cast<ULONGLONG>(height);
}

bool ZDib::FitsPictureLimits(LONGLONG width, LONGLONG height, int bitCount, size_t maxBytes)
{
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide)
        return false;
    const ULONGLONG limit = maxBytes < kMaxPictureBytes ? maxBytes : kMaxPictureBytes;
    return PictureBytes(width, height, bitCount) <= limit;
}

void ZDib::MapPaletteColors(BYTE* indices, const RGBQUAD* colours, int count, const RGBQUAD* palette,
                            int paletteCount)
{
    for (int i = 0; i < count; ++i) {
        int best = 0;
        int bound = 0x30000;
        for (int k = 0; k < paletteCount; ++k) {
            const int db = colours[i].rgbBlue - palette[k].rgbBlue;
            const int dg = colours[i].rgbGreen - palette[k].rgbGreen;
            const int dr = colours[i].rgbRed - palette[k].rgbRed;
            const int distance = db * db + dg * dg + dr * dr;
            if (distance < bound) {
                bound = distance;
                best = k;
            }
        }
        indices[i] = static_cast<BYTE>(best);
    }
}

bool ZDib::Draw(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height, DWORD rop)
{
    if (width == -1)
        width = m_width;
    if (height == -1)
        height = m_height;
    if (width == 0 || height == 0 || !m_bitmap || !dc)
        return false;
    if (m_dc)  // a bitmap is selected into one context at a time: while our own holds it, copy from there
        return ::BitBlt(dc, x, y, width, height, m_dc, sourceX, sourceY, rop) != FALSE;
    HDC source = ::CreateCompatibleDC(dc);
    if (!source)
        return false;
    HGDIOBJ previous = ::SelectObject(source, m_bitmap);
    const BOOL done = ::BitBlt(dc, x, y, width, height, source, sourceX, sourceY, rop);
    ::SelectObject(source, previous);
    ::DeleteDC(source);
    return done != FALSE;
}

bool ZDib::DrawToWindow(HWND window, int x, int y, int sourceX, int sourceY, int width, int height, DWORD rop)
{
    if (width == 0 || height == 0 || !m_bitmap)
        return false;
    HDC target = ::GetDC(window);
    if (!target)
        return false;
    const bool done = Draw(target, x, y, sourceX, sourceY, width, height, rop);
    ::ReleaseDC(window, target);
    return done;
}

bool ZDib::DrawCellToDC(HDC dc, int x, int y, int columns, int column, int rows, int row)
{
    if (columns <= 0 || rows <= 0)
        return false;
    const int width = m_width / columns, height = m_height / rows;
    return Draw(dc, x, y, column * width, row * height, width, height, SRCCOPY);
}
