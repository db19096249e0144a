#include "ZDib.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr int kMaxSide = 0x7FFFFFFE;
constexpr int kMaxPalette = 256;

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

}  // namespace

ZDib::ZDib()
    : m_width(0),
      m_height(0),
      m_bitCount(0),
      m_stride(0),
      m_bitmap(nullptr),
      m_bits(nullptr),
      m_dc(nullptr),
      m_previousBitmap(nullptr),
      m_colorKey(0xFF00FF)
{
}

ZDib::~ZDib()
{
    Destroy();
}

void ZDib::Destroy()
{
    ReleaseDC();
    if (m_bitmap)
        ::DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_bits = nullptr;
    m_width = m_height = m_bitCount = m_stride = 0;
}

bool ZDib::Create(int width, int height, int bitCount, int paletteCount, const RGBQUAD* palette)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !IsKnownDepth(bitCount))
        return false;
    // The header is followed by room for a whole palette: for 8 bits and less the system reads
    // 2^depth entries when the count is 0.
    if (paletteCount < 0 || paletteCount > kMaxPalette || (paletteCount > 0 && !palette))
        return false;
    Destroy();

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
    // In 64 bits: a wide image times 32 bits overflows an int long before the system refuses it.
    m_stride = static_cast<int>(((static_cast<LONGLONG>(width) * bitCount + 31) / 8) & ~3LL);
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

bool ZDib::DrawToWindow(HWND window, int x, int y, int sourceX, int sourceY, int width, int height, DWORD rop)
{
    if (width == -1)
        width = m_width;
    if (height == -1)
        height = m_height;
    if (width == 0 || height == 0 || !m_bitmap)
        return false;
    HDC target = ::GetDC(window);
    if (!target)
        return false;
    BOOL done;
    if (m_dc) {
        // A bitmap is selected into one context at a time: while our own holds it, copy from there.
        done = ::BitBlt(target, x, y, width, height, m_dc, sourceX, sourceY, rop);
    } else {
        HDC source = ::CreateCompatibleDC(target);
        HGDIOBJ previous = source ? ::SelectObject(source, m_bitmap) : nullptr;
        done = source && ::BitBlt(target, x, y, width, height, source, sourceX, sourceY, rop);
        if (source) {
            ::SelectObject(source, previous);
            ::DeleteDC(source);
        }
    }
    ::ReleaseDC(window, target);
    return done != FALSE;
}
