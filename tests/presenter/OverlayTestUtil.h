// What the text overlay tests share: a 32-bit overlay bitmap in plain memory (rows top-down in
// memory, as a locked texture) and the DC the overlay queues measure with.
#pragma once

#include <windows.h>

#include <vector>

namespace overlaytest {

// Empty overlay pixels: no colour, fully transparent.
const DWORD kEmpty = 0xFF000000;

struct COverlayBitmap {
    int width;
    int height;
    std::vector<DWORD> pixels; // memory order: row 0 first

    COverlayBitmap(int w, int h) : width(w), height(h), pixels(size_t(w) * h, kEmpty) {}

    BITMAP Describe()
    {
        BITMAP b = {};
        b.bmWidth = width;
        b.bmHeight = height;
        b.bmWidthBytes = width * 4;
        b.bmPlanes = 1;
        b.bmBitsPixel = 32;
        b.bmBits = pixels.data();
        return b;
    }
    // By the rasterizer's row numbering, which counts from the last row of memory.
    DWORD At(int x, int row) const { return pixels[size_t(height - 1 - row) * width + x]; }
    // How much of a pixel is covered, from its alpha (255 untouched, 0 opaque).
    double Ink(int x, int row) const { return (255 - (At(x, row) >> 24)) / 255.0; }
};

// The screen DC with a transparent background, as the overlay queues measure and trace with.
struct CScreenDC {
    HDC dc;
    CScreenDC() : dc(GetDC(nullptr)) { SetBkMode(dc, TRANSPARENT); }
    ~CScreenDC() { ReleaseDC(nullptr, dc); }
    CScreenDC(const CScreenDC&) = delete;
    CScreenDC& operator=(const CScreenDC&) = delete;
};

} // namespace overlaytest
