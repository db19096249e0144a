// Draws one overlay line with outline, shadow and colour markup, as the subtitle overlay would, and
// writes it over a grey backdrop as a 24-bit BMP for people to look at.
//   text_sample.exe OUT.bmp
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ZVWordList.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        fwprintf(stderr, L"usage: text_sample OUT.bmp\n");
        return 2;
    }
    const int width = 640, height = 80;
    std::vector<DWORD> pixels(size_t(width) * height, 0xFF000000);
    BITMAP bitmap = {};
    bitmap.bmWidth = width;
    bitmap.bmHeight = height;
    bitmap.bmWidthBytes = width * 4;
    bitmap.bmPlanes = 1;
    bitmap.bmBitsPixel = 32;
    bitmap.bmBits = pixels.data();

    SFontStyle style;
    wcscpy(style.faceName, L"DejaVu Sans");
    style.size = 40;
    style.outlineWidth = 2;
    style.shadowDepth = 3;
    style.outlineColor = RGB(0, 0, 96);

    HDC dc = GetDC(nullptr);
    SetBkMode(dc, TRANSPARENT);
    ZVWordList list;
    list.Layout(L"Hamburg @@^ffd000ZevCast@@^ffffff @@/live@@\\ @@_now", style, 0, dc, width);
    int index = 0;
    RECT drawn;
    list.DrawLine(bitmap, 8, 12, index, drawn);
    list.Clear();
    ReleaseDC(nullptr, dc);

    // Premultiplied colour with alpha as transparency: over a backdrop, out = colour + backdrop x alpha.
    FILE* f = _wfopen(argv[1], L"wb");
    if (!f)
        return 1;
    const int rowBytes = width * 3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + rowBytes * height;
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height; // bottom-up: memory row 0 of the overlay is the picture's last row
    info.biPlanes = 1;
    info.biBitCount = 24;
    fwrite(&file, sizeof(file), 1, f);
    fwrite(&info, sizeof(info), 1, f);
    std::vector<BYTE> row(rowBytes);
    for (int m = 0; m < height; ++m) {
        for (int x = 0; x < width; ++x) {
            const DWORD p = pixels[size_t(m) * width + x];
            const unsigned keep = p >> 24;
            const unsigned backdrop = ((x / 16 + m / 16) & 1) ? 0x90 : 0x70;
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = BYTE(std::min<unsigned>(255, unsigned((p >> (8 * c)) & 0xFF) + backdrop * keep / 255));
        }
        fwrite(row.data(), 1, row.size(), f);
    }
    fclose(f);
    wprintf(L"drawn %ld,%ld,%ld,%ld\n", drawn.left, drawn.top, drawn.right, drawn.bottom);
    return 0;
}
