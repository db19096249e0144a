// Pixels of skin images and windows, read back for checks.
#pragma once

#include "ZDib.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace zctest {

// The colour of pixel (x, y) of a 24-bit image, counted from the top.
inline COLORREF PixelAt(const ZDib& image, int x, int y)
{
    GdiFlush();
    const BYTE* p = image.GetPixelAddress(x, y);
    return p ? RGB(p[2], p[1], p[0]) : CLR_INVALID;
}

// The smallest rectangle holding every pixel that is not the background; empty when there is none.
inline RECT InkBounds(const ZDib& image, COLORREF background = RGB(255, 255, 255))
{
    RECT ink = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (PixelAt(image, x, y) != background) {
                ink.left = std::min<LONG>(ink.left, x);
                ink.top = std::min<LONG>(ink.top, y);
                ink.right = std::max<LONG>(ink.right, x + 1);
                ink.bottom = std::max<LONG>(ink.bottom, y + 1);
            }
    if (ink.left == INT_MAX)
        return RECT();
    return ink;
}

// A white 24-bit image.
inline ZDib* WhiteImage(int width, int height)
{
    ZDib* image = new ZDib;
    image->CreateFilled(width, height, 24, RGB(255, 255, 255));
    return image;
}

// The colour of a client pixel of a window as the screen shows it.
inline COLORREF WindowPixel(HWND window, int x, int y)
{
    GdiFlush();
    HDC dc = GetDC(window);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return colour;
}

}  // namespace zctest
