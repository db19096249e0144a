// The skin framework's image: a DIB section of 1, 4, 8, 16, 24 or 32 bits per pixel with an
// optional memory device context, for drawing off screen and copying to a window.
#pragma once

#include <windows.h>

class ZDib {
public:
    ZDib();
    ~ZDib();
    ZDib(const ZDib&) = delete;
    ZDib& operator=(const ZDib&) = delete;

    // Replaces the image. Refuses a width or height of 0 or above 0x7FFFFFFE and any other depth
    // than 1, 4, 8, 16, 24 or 32; paletteCount entries of palette (at most 256) follow the header.
    bool Create(int width, int height, int bitCount, int paletteCount = 0, const RGBQUAD* palette = nullptr);
    // A memory device context with the bitmap selected into it, made on the first call.
    HDC GetDC();
    // Puts the context's previous bitmap back and deletes the context.
    void ReleaseDC();
    // Every pixel of a 24- or 32-bit image; false for other depths and without an image.
    bool Fill(COLORREF colour);
    // Copies part of the image to (x, y) in the window; a width or height of -1 means the image's.
    // False when the window gives no device context or the size is 0.
    bool DrawToWindow(HWND window, int x, int y, int sourceX, int sourceY, int width, int height,
                      DWORD rop);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBitCount() const { return m_bitCount; }
    // Bytes per row, a multiple of 4.
    int GetStride() const { return m_stride; }
    HBITMAP GetBitmap() const { return m_bitmap; }
    // The rows bottom-up, as a DIB section with a positive height keeps them.
    BYTE* GetBits() const { return m_bits; }
    COLORREF GetColorKey() const { return m_colorKey; }
    void SetColorKey(COLORREF key) { m_colorKey = key; }

private:
    void Destroy();

    int m_width;
    int m_height;
    int m_bitCount;
    int m_stride;
    HBITMAP m_bitmap;
    BYTE* m_bits;
    HDC m_dc;
    HGDIOBJ m_previousBitmap;
    COLORREF m_colorKey;
};
