// The skin framework's image: a DIB section of 1, 4, 8, 16, 24 or 32 bits per pixel with an
// optional memory device context, loaders for BMP, PNG and the system's picture formats, and the
// raster operations the skin controls paint their window's back buffer with.
#pragma once

#include <windows.h>

class ZDib {
public:
    ZDib();
    ~ZDib();
    // Copies are images of their own: an empty image, then Assign.
    ZDib(const ZDib& other);
    ZDib& operator=(const ZDib& other);

    // Releases the context and the bitmap; clip off, key magenta.
    void Clear();
    // Replaces the image. Refuses a width or height of 0 or above 0x7FFFFFFE (leaving the image as
    // it was), any other depth than 1, 4, 8, 16, 24 or 32 and pixel memory over 2 GiB;
    // paletteCount entries of palette (at most 256) follow the header.
    bool Create(int width, int height, int bitCount, int paletteCount = 0, const RGBQUAD* palette = nullptr);
    bool CreateFilled(int width, int height, int bitCount, COLORREF colour);
    bool Assign(const ZDib& source);
    // A memory device context with the bitmap selected into it, made on the first call.
    HDC GetDC();
    // Puts the context's previous bitmap back and deletes the context.
    void ReleaseDC();

    // Pixel (x, y) counted from the top: for 1- and 4-bit images the byte holding it; null outside.
    BYTE* GetPixelAddress(int x, int y) const;
    void GetBounds(RECT* bounds) const;
    // Reads the colour count's entries; returns how many.
    int GetColorTable(RGBQUAD* entries) const;
    int GetColorCount() const { return m_colorCount; }
    // The destination clip for copies into this image; null clears it.
    void SetClipRect(const RECT* clip);
    // Whether a clip is set; its rectangle goes to clip.
    bool GetClipRect(RECT* clip) const
    {
        if (m_clip && clip)
            *clip = m_clipRect;
        return m_clip;
    }

    // Every pixel of a 24- or 32-bit image; false for other depths and without an image.
    bool Fill(COLORREF colour);
    // Only the clip rectangle when one is set.
    bool FillClipped(COLORREF colour);
    // Adds the offsets to every channel of a 24-bit image, clamped to 0..255.
    bool AdjustColor(int red, int green, int blue, bool skipKey);
    // To 24 bits from every other depth; 24 to 32 bits into destination or in place. The new
    // pixels are written once, where they stay.
    bool ConvertDepth(int bitCount, ZDib* destination = nullptr);
    // For each colour the nearest palette entry (least sum of squared channel differences).
    static void MapPaletteColors(BYTE* indices, const RGBQUAD* colours, int count, const RGBQUAD* palette,
                                 int paletteCount);

    // What a loader makes at most: a picture this many pixels a side that takes at most this
    // many bytes once it is 24 bits deep (at its own depth, when that is deeper). A caller may
    // allow less (maxBytes): what is left of a budget of several pictures.
    static constexpr int kMaxPictureSide = 16384;
    static constexpr size_t kMaxPictureBytes = 256 * 1024 * 1024;
    // The pixel bytes of a picture of that size at bitCount bits, or at 24 when that is more.
    static ULONGLONG PictureBytes(LONGLONG width, LONGLONG height, int bitCount);

    // A picture's declared size must also fit what its file can hold: uncompressed pixels the
    // bytes present (a file may end up to 64 KB early: the rows it lacks stay black), run-length
    // and deflated pixels what their data could expand to. What a load holds at once (the file's
    // bytes in memory, the picture, and a BMP's 24-bit copy when its own depth is another) is at
    // most maxBytes and kMaxPictureBytes.
    bool LoadBmpFile(const wchar_t* path, size_t maxBytes = kMaxPictureBytes);
    bool LoadBmpFromHandle(HANDLE file, size_t maxBytes = kMaxPictureBytes);
    bool LoadBmpFromMemory(const BYTE* data, size_t size, size_t maxBytes = kMaxPictureBytes);
    bool LoadPngFile(const wchar_t* path, size_t maxBytes = kMaxPictureBytes);
    bool LoadPngFromHandle(HANDLE file, size_t maxBytes = kMaxPictureBytes);
    bool LoadPngFromMemory(const BYTE* data, size_t size, size_t maxBytes = kMaxPictureBytes);
    bool LoadPictureFile(const wchar_t* path, size_t maxBytes = kMaxPictureBytes);
    bool LoadPictureFromMemory(const BYTE* data, size_t size, size_t maxBytes = kMaxPictureBytes);
    bool LoadPictureFromHGlobal(HGLOBAL block, size_t size, size_t maxBytes = kMaxPictureBytes);
    // Whether a loader may make a picture of that declared size within maxBytes.
    static bool FitsPictureLimits(LONGLONG width, LONGLONG height, int bitCount, size_t maxBytes);
    // Whether a load that holds that many bytes at once stays within maxBytes and kMaxPictureBytes.
    static bool FitsLoadCost(ULONGLONG bytes, size_t maxBytes)
    {
        return bytes <= (maxBytes < kMaxPictureBytes ? maxBytes : kMaxPictureBytes);
    }
    // Whether the system's decoder may be given these bytes: a BMP, GIF, JPEG, PNG, icon or cursor
    // must have headers that can be read (walked as a tolerant decoder walks them) and hold what they
    // declare; every size they declare (each frame of a GIF, each entry of an icon) must fit the
    // limits and what the bytes can draw, and what decoding holds at once (the file's bytes, the
    // decoder's own pixels and coefficients, the loader's picture and our 24-bit copy of it) at most
    // maxBytes and kMaxPictureBytes. Anything else is refused: metafiles, and a picture behind a
    // header the loader would skip.
    static bool PictureFitsBounds(const BYTE* data, size_t size, size_t maxBytes = kMaxPictureBytes);
    // Whether the system's cursor loader may be given these bytes: an icon or cursor file, or an
    // animated cursor made of them, every entry of every frame bounded as a picture's.
    static bool CursorFitsBounds(const BYTE* data, size_t size);
    // Slack for a file that ends before what it declares: writers leave out a last row's padding.
    static constexpr ULONGLONG kShortPixelSlack = 64 * 1024;
    // Deflate cannot expand a byte into more than 1032.
    static constexpr ULONGLONG kDeflateMaxRatio = 1032;

    bool Draw(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height, DWORD rop);
    // Copies part of the image to (x, y) in the window; a width or height of -1 means the image's.
    // False when the window gives no device context or the size is 0.
    bool DrawToWindow(HWND window, int x, int y, int sourceX, int sourceY, int width, int height,
                      DWORD rop);
    bool DrawCellToDC(HDC dc, int x, int y, int columns, int column, int rows, int row);

    // This image is the source; a width or height of -1 means the source's whole extent.
    bool Copy(ZDib& destination, int x, int y, int sourceX = 0, int sourceY = 0, int width = -1,
              int height = -1) const;
    bool TransparentCopy(ZDib& destination, int x, int y, int sourceX = 0, int sourceY = 0, int width = -1,
                         int height = -1) const;
    bool AlphaCopy(ZDib& destination, int alpha, int x, int y, int sourceX = 0, int sourceY = 0,
                   int width = -1, int height = -1) const;
    bool AlphaCopyKeyed(ZDib& destination, int alpha, int x, int y, int sourceX = 0, int sourceY = 0,
                        int width = -1, int height = -1) const;
    bool StretchCopy(ZDib& destination, int x, int y, int width, int height, int sourceX, int sourceY,
                     int sourceWidth, int sourceHeight) const;
    bool DrawFrame(ZDib& destination, int x, int y, int frameCount, int frameIndex, bool horizontal,
                   bool transparent, int alpha) const;
    bool DrawCell(ZDib& destination, int x, int y, int columns, int column, int rows, int row, bool transparent,
                  int alpha) const;
    bool Tile(ZDib& destination, const RECT& area, int offsetX = 0, int offsetY = 0, bool transparent = false,
              int sourceX = 0, int sourceY = 0, int width = -1, int height = -1) const;

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBitCount() const { return m_bitCount; }
    // Bytes per row, a multiple of 4.
    int GetStride() const { return m_stride; }
    int GetBytesPerPixel() const { return m_bytesPerPixel; }
    HBITMAP GetBitmap() const { return m_bitmap; }
    // The rows bottom-up, as a DIB section with a positive height keeps them.
    BYTE* GetBits() const { return m_bits; }
    COLORREF GetColorKey() const { return m_colorKey; }
    bool IsEmpty() const { return m_bitmap == nullptr; }

private:
    enum class CopyKind { Plain, Keyed, Alpha, AlphaKeyed };
    bool CopyRect(ZDib& destination, CopyKind kind, int alpha, int x, int y, int sourceX, int sourceY, int width,
                  int height) const;
    bool LoadBmpRle(const BYTE* data, size_t size, int compression);
    // Clears this image and gives it the other's bitmap and state; the other is left empty.
    void TakeBitmap(ZDib& other);

    HBITMAP m_bitmap;
    int m_width;
    int m_height;
    int m_bitCount;
    int m_colorCount;
    BYTE* m_bits;
    HDC m_dc;
    HGDIOBJ m_previousBitmap;
    bool m_clip;
    RECT m_clipRect;
    COLORREF m_colorKey;
    int m_stride;
    int m_bytesPerPixel;
};

// Frame drawing of a source rectangle into a destination rectangle.
bool DrawThreePartH(const ZDib& source, ZDib& destination, const RECT& sourceRect, const RECT& destinationRect,
                    bool transparent);
bool DrawThreePartV(const ZDib& source, ZDib& destination, const RECT& sourceRect, const RECT& destinationRect,
                    bool transparent);
bool DrawNinePart(const ZDib& source, ZDib& destination, const RECT& sourceRect, const RECT& destinationRect,
                  bool transparent, bool fillCentre);
