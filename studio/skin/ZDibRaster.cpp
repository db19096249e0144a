// Raster operations between two images: the source is this image, the destination another of the
// same depth. Pixel loops run on raw rows; rows are stored bottom-up.
#include "ZDib.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace {

// One blend table for the process, rebuilt when the alpha changes. Only the UI thread blends.
struct AlphaTable {
    // -1 matches no alpha the table is ever asked for, since CopyRect clamps alpha to 0..255
    // first, so the first call always fills the table.
    int alpha = -1;
    // value[s][d] is source byte s laid over destination byte d at the stored alpha.
    BYTE value[256][256];
};
AlphaTable g_alpha;

// Returns the table rows for the given alpha, recomputing all 65536 entries only when the alpha
// differs from the last call. For alpha 128, s 255 and d 0 give 255*128/255 = 128, with integer
// division truncating. Alpha 255 gives s and alpha 0 gives d.
const BYTE (*BlendTable(int alpha))[256]
{
    if (g_alpha.alpha != alpha) {
        for (int s = 0; s < 256; ++s)
            for (int d = 0; d < 256; ++d)
                g_alpha.value[s][d] = static_cast<BYTE>((s * alpha + d * (255 - alpha)) / 255);
        // The alpha is stored after the fill, so the cache only claims an alpha its entries
        // already hold.
        g_alpha.alpha = alpha;
    }
    return g_alpha.value;
}

// The one clipping of the four copies: the rectangle is cut to both images and to the
// destination's clip; false when nothing is left.
bool ClipCopy(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight, const RECT* clip,
              int& x, int& y, int& sourceX, int& sourceY, int& width, int& height)
{
    if (width <= 0 || height <= 0)
        return false;
    // A negative destination origin moves the source origin right by the same amount and shortens
    // the copy. x -3, sourceX 2 and width 10 become x 0, sourceX 5 and width 7.
    if (x < 0) {
        sourceX -= x;
        width += x;
        x = 0;
    }
    if (y < 0) {
        sourceY -= y;
        height += y;
        y = 0;
    }
    // The mirror of the step above: the destination origin moves right by as much as the source
    // lay left of its image.
    if (sourceX < 0) {
        x -= sourceX;
        width += sourceX;
        sourceX = 0;
    }
    if (sourceY < 0) {
        y -= sourceY;
        height += sourceY;
        sourceY = 0;
    }
    // The far edges: the copy may not run past either image, measured from the origins that are
    // now non-negative.
    width = std::min({width, sourceWidth - sourceX, destinationWidth - x});
    height = std::min({height, sourceHeight - sourceY, destinationHeight - y});
    if (width <= 0 || height <= 0)
        return false;
    // The clip is in destination coordinates. The source origin moves by as much as the
    // rectangle's left and top edges were pulled in, so each destination pixel still pairs with
    // the same source pixel.
    if (clip) {
        RECT target = {x, y, x + width, y + height};
        RECT inside;
        if (!::IntersectRect(&inside, &target, clip))
            return false;
        sourceX += inside.left - x;
        sourceY += inside.top - y;
        x = inside.left;
        y = inside.top;
        width = inside.right - inside.left;
        height = inside.bottom - inside.top;
    }
    return true;
}

}  // namespace

// Each of the four public copies only picks a kind for CopyRect; alpha is ignored by the two
// unblended kinds.
bool ZDib::Copy(ZDib& destination, int x, int y, int sourceX, int sourceY, int width, int height) const
{
    return CopyRect(destination, CopyKind::Plain, 0, x, y, sourceX, sourceY, width, height);
}

bool ZDib::TransparentCopy(ZDib& destination, int x, int y, int sourceX, int sourceY, int width, int height) const
{
    return CopyRect(destination, CopyKind::Keyed, 0, x, y, sourceX, sourceY, width, height);
}

bool ZDib::AlphaCopy(ZDib& destination, int alpha, int x, int y, int sourceX, int sourceY, int width,
                     int height) const
{
    return CopyRect(destination, CopyKind::Alpha, alpha, x, y, sourceX, sourceY, width, height);
}

bool ZDib::AlphaCopyKeyed(ZDib& destination, int alpha, int x, int y, int sourceX, int sourceY, int width,
                          int height) const
{
    return CopyRect(destination, CopyKind::AlphaKeyed, alpha, x, y, sourceX, sourceY, width, height);
}

bool ZDib::CopyRect(ZDib& destination, CopyKind kind, int alpha, int x, int y, int sourceX, int sourceY, int width,
                    int height) const
{
    // Both images must hold pixels and share a depth, since rows are copied byte for byte without
    // conversion.
    if (IsEmpty() || destination.IsEmpty() || m_bitCount != destination.m_bitCount)
        return false;
    const bool blend = kind == CopyKind::Alpha || kind == CopyKind::AlphaKeyed;
    if (blend && m_bitCount != 24)
        return true;
    // Packed pixels share bytes: neither kind of copy takes them apart.
    if (m_bitCount < 8)
        return false;
    // -1 stands for the whole source width or height; ClipCopy then cuts it down to what fits.
    if (width == -1)
        width = m_width;
    if (height == -1)
        height = m_height;
    if (!ClipCopy(m_width, m_height, destination.m_width, destination.m_height,
                  destination.m_clip ? &destination.m_clipRect : nullptr, x, y, sourceX, sourceY, width, height))
        return false;
    ::GdiFlush();

    // GDI batches drawing calls, and the flush just above makes pending GDI output land in the
    // bits before the loops read and write them directly.
    const int bytes = m_bytesPerPixel;
    const bool keyed = kind == CopyKind::Keyed || kind == CopyKind::AlphaKeyed;
    BYTE map[256];
    bool keyIndex[256] = {};
    // For 8-bit images, source indices are translated to the destination palette through map,
    // which MapPaletteColors builds from both colour tables. A destination without a colour table
    // is given a count of 1, so the map still has an entry to match against. keyIndex stays false
    // past the source's own colour count.
    if (m_bitCount == 8) {
        RGBQUAD from[256] = {}, to[256] = {};
        const int fromCount = GetColorTable(from);
        const int toCount = destination.GetColorTable(to);
        MapPaletteColors(map, from, 256, to, toCount > 0 ? toCount : 1);
        // An index is transparent when its colour is the key.
        for (int i = 0; i < fromCount; ++i)
            keyIndex[i] = RGB(from[i].rgbRed, from[i].rgbGreen, from[i].rgbBlue) == m_colorKey;
    }
    // The key is prepared in each depth's layout: key32 as the little-endian B, G, R bytes with a
    // zero fourth byte, kb/kg/kr for 24-bit, and key16 with five bits per channel. For RGB(255, 0,
    // 255), key16 is (31 << 10) | 31 = 0x7C1F.
    const DWORD key32 = (GetRValue(m_colorKey) << 16) | (GetGValue(m_colorKey) << 8) | GetBValue(m_colorKey);
    const BYTE kb = GetBValue(m_colorKey), kg = GetGValue(m_colorKey), kr = GetRValue(m_colorKey);
    // 16-bit images are 5-5-5 (other masks are refused on loading); the top bit is unused.
    const DWORD key16 = ((kr >> 3) << 10) | ((kg >> 3) << 5) | (kb >> 3);
    // The table exists only for the blended kinds; clamping makes out-of-range requests blend at 0
    // or 255.
    const BYTE(*table)[256] = blend ? BlendTable(std::clamp(alpha, 0, 255)) : nullptr;

    for (int row = 0; row < height; ++row) {
        const BYTE* in = GetPixelAddress(sourceX, sourceY + row);
        BYTE* out = destination.GetPixelAddress(x, y + row);
        // An unkeyed, unblended copy deeper than 8 bits is one memcpy per row. 8-bit rows still
        // need the palette map, so they go pixel by pixel.
        if (!keyed && !blend && m_bitCount != 8) {
            memcpy(out, in, static_cast<size_t>(width) * bytes);
            continue;
        }
        for (int i = 0; i < width; ++i, in += bytes, out += bytes) {
            if (keyed) {
                bool isKey;
                switch (m_bitCount) {
                case 8:
                    isKey = keyIndex[in[0]];
                    break;
                case 16:
                    // The two bytes are read little-endian and the unused top bit is masked off,
                    // so that bit cannot stop a match.
                    isKey = (static_cast<DWORD>(in[0] | (in[1] << 8)) & 0x7FFF) == key16;
                    break;
                case 24:
                    isKey = in[0] == kb && in[1] == kg && in[2] == kr;
                    break;
                default:
                    // All four bytes are compared, so a 32-bit pixel matches only when its fourth
                    // byte is zero.
                    isKey = (in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<DWORD>(in[3]) << 24)) == key32;
                    break;
                }
                // A key pixel leaves the destination untouched, which is what makes it
                // transparent.
                if (isKey)
                    continue;
            }
            // Exactly three bytes are blended, since blending is limited to 24-bit images. Each
            // channel is looked up as table[source][destination].
            if (blend) {
                out[0] = table[in[0]][out[0]];
                out[1] = table[in[1]][out[1]];
                out[2] = table[in[2]][out[2]];
            } else if (m_bitCount == 8) {
                out[0] = map[in[0]];
            } else {
                memcpy(out, in, bytes);
            }
        }
    }
    return true;
}

bool ZDib::StretchCopy(ZDib& destination, int x, int y, int width, int height, int sourceX, int sourceY,
                       int sourceWidth, int sourceHeight) const
{
    if (IsEmpty() || destination.IsEmpty() || m_bitCount != destination.m_bitCount || m_bitCount != 24 ||
        destination.m_clip)
        return false;
    // Negative sizes stand for the whole destination or source. Zero sizes, or a source rectangle
    // outside the image, fail.
    if (width < 0)
        width = destination.m_width;
    if (height < 0)
        height = destination.m_height;
    if (sourceWidth < 0)
        sourceWidth = m_width;
    if (sourceHeight < 0)
        sourceHeight = m_height;
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0 || sourceX < 0 || sourceY < 0 ||
        sourceWidth > m_width - sourceX || sourceHeight > m_height - sourceY)
        return false;
    // The number of source pixels per destination pixel, in 16.16. A source 10 wide drawn onto 20
    // gives 32768, so destination column j reads source column startX + j / 2. LONGLONG keeps the
    // shift from overflowing for wide images.
    const LONGLONG stepX = (static_cast<LONGLONG>(sourceWidth) << 16) / width;
    const LONGLONG stepY = (static_cast<LONGLONG>(sourceHeight) << 16) / height;
    int startX = sourceX, startY = sourceY;
    // A negative origin drops the part that is cut off: the source start moves in proportion to
    // the columns removed, and the copy narrows by as many.
    if (x < 0) {
        startX += static_cast<int>(static_cast<LONGLONG>(-x) * (sourceWidth + 1) / (width + 1));
        width += x;
        x = 0;
    }
    if (y < 0) {
        startY += static_cast<int>(static_cast<LONGLONG>(-y) * (sourceHeight + 1) / (height + 1));
        height += y;
        y = 0;
    }
    // Nothing limits the right and bottom edges except the destination's own size.
    width = std::min(width, destination.m_width - x);
    height = std::min(height, destination.m_height - y);
    if (width <= 0 || height <= 0)
        return false;
    ::GdiFlush();
    // Columns once; a cut start never reads right of the source rectangle.
    std::vector<int> columns(width);
    // The min keeps each column inside the source rectangle, which matters when the start was
    // moved by the proportional step above.
    for (int j = 0; j < width; ++j)
        columns[j] = std::min(startX + static_cast<int>((j * stepX) >> 16), sourceX + sourceWidth - 1);
    for (int i = 0; i < height; ++i) {
        // Rows are clamped the same way, so the last destination row never reads below the source
        // rectangle.
        const int row = std::min(startY + static_cast<int>((i * stepY) >> 16), sourceY + sourceHeight - 1);
        // The row is addressed from column 0, because columns holds absolute source columns, each
        // 3 bytes wide.
        const BYTE* in = GetPixelAddress(0, row);
        BYTE* out = destination.GetPixelAddress(x, y + i);
        for (int j = 0; j < width; ++j, out += 3)
            memcpy(out, in + columns[j] * 3, 3);
    }
    return true;
}

namespace {

// alpha -1 selects the unblended copies; any other value goes to the blended ones, which clamp it
// to 0..255.
bool CopyPart(const ZDib& source, ZDib& destination, bool transparent, int alpha, int x, int y, int sourceX,
              int sourceY, int width, int height)
{
    if (alpha == -1)
        return transparent ? source.TransparentCopy(destination, x, y, sourceX, sourceY, width, height)
                           : source.Copy(destination, x, y, sourceX, sourceY, width, height);
    return transparent ? source.AlphaCopyKeyed(destination, alpha, x, y, sourceX, sourceY, width, height)
                       : source.AlphaCopy(destination, alpha, x, y, sourceX, sourceY, width, height);
}

}  // namespace

// Frames lie side by side when horizontal, otherwise stacked. Each frame is the image size divided
// by frameCount, and any remainder is left unused. A 100-wide strip of 3 frames gives frames 33
// wide, and frame 2 starts at column 66.
bool ZDib::DrawFrame(ZDib& destination, int x, int y, int frameCount, int frameIndex, bool horizontal,
                     bool transparent, int alpha) const
{
    if (frameCount <= 0)
        return false;
    if (horizontal) {
        const int frame = m_width / frameCount;
        return CopyPart(*this, destination, transparent, alpha, x, y, frameIndex * frame, 0, frame, m_height);
    }
    const int frame = m_height / frameCount;
    return CopyPart(*this, destination, transparent, alpha, x, y, 0, frameIndex * frame, m_width, frame);
}

// The image is a grid of equal cells. Cell (column, row) starts at column * width, row * height,
// where width and height are the image size divided by the counts.
bool ZDib::DrawCell(ZDib& destination, int x, int y, int columns, int column, int rows, int row, bool transparent,
                    int alpha) const
{
    if (columns <= 0 || rows <= 0)
        return false;
    const int width = m_width / columns, height = m_height / rows;
    return CopyPart(*this, destination, transparent, alpha, x, y, column * width, row * height, width, height);
}

// Covers area with repeated copies of the source rectangle (the whole image when -1), on a grid
// that starts at area's top-left plus the offset. Each tile is cut on its top and left to the
// area, and without an offset on its right and bottom too. The source origin moves in by the same
// cut. Returns true when at least one copy succeeded.
bool ZDib::Tile(ZDib& destination, const RECT& area, int offsetX, int offsetY, bool transparent, int sourceX,
                int sourceY, int width, int height) const
{
    if (width == -1)
        width = m_width;
    if (height == -1)
        height = m_height;
    if (width <= 0 || height <= 0 || IsEmpty())
        return false;
    // With an offset the grid starts up and left of the area; its far ends are cut by the copies.
    const bool shifted = offsetX != 0 || offsetY != 0;
    bool drawn = false;
    // With a negative offset the first row starts above the area. offsetY -5 and height 20 give
    // gridY = top - 5, cutTop 5, and 15 rows read from sourceY + 5.
    for (int gridY = area.top + offsetY; gridY < area.bottom; gridY += height) {
        const int top = std::max(gridY, static_cast<int>(area.top));
        const int cutTop = top - gridY;
        int rows = height - cutTop;
        if (!shifted)
            rows = std::min(rows, static_cast<int>(area.bottom) - top);
        for (int gridX = area.left + offsetX; gridX < area.right; gridX += width) {
            const int left = std::max(gridX, static_cast<int>(area.left));
            const int cutLeft = left - gridX;
            int columns = width - cutLeft;
            if (!shifted)
                columns = std::min(columns, static_cast<int>(area.right) - left);
            // An offset more than a tile back leaves whole tiles outside the area. Their counts
            // come out zero or negative, and they are skipped.
            if (rows > 0 && columns > 0)
                drawn |= CopyPart(*this, destination, transparent, -1, left, top, sourceX + cutLeft, sourceY + cutTop,
                                  columns, rows);
        }
    }
    return drawn;
}

namespace {

// Tiles a source rectangle over one destination rectangle given by its edges, with no offset, so
// every tile is cut to that rectangle.
bool TilePiece(const ZDib& source, ZDib& destination, bool transparent, int left, int top, int right, int bottom,
               int sourceX, int sourceY, int width, int height)
{
    const RECT area = {left, top, right, bottom};
    return source.Tile(destination, area, 0, 0, transparent, sourceX, sourceY, width, height);
}

bool CopyPiece(const ZDib& source, ZDib& destination, bool transparent, int x, int y, int sourceX, int sourceY,
               int width, int height)
{
    return CopyPart(source, destination, transparent, -1, x, y, sourceX, sourceY, width, height);
}

}  // namespace

// Draws a horizontal three-part skin across d: a left cap, a tiled middle and a right cap, each
// tiled down d's full height. With sw 30 the thirds are 10, so on d 0..100 source 0..10 lands on
// 0..10, source 10..20 is tiled over 10..90, and source 20..30 lands on 90..100.
bool DrawThreePartH(const ZDib& source, ZDib& destination, const RECT& s, const RECT& d, bool transparent)
{
    const int sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left;
    if (sw <= 0 || sh <= 0 || dw <= 0)
        return false;
    if (dw > sw / 2) {
        const int third = sw / 3;
        if (third <= 0)
            return false;
        TilePiece(source, destination, transparent, d.left, d.top, d.left + third, d.bottom, s.left, s.top, third, sh);
        TilePiece(source, destination, transparent, d.left + third, d.top, d.right - third, d.bottom, s.left + third,
                  s.top, third, sh);
        TilePiece(source, destination, transparent, d.right - third, d.top, d.right, d.bottom, s.right - third, s.top,
                  third, sh);
        return true;
    }
    // When d is at most half the source width, the middle is dropped and two caps dw/2+1 wide
    // meet. dw 10 draws columns 0..6 from the source's left end and 4..10 from its right end,
    // overlapping by two.
    const int half = dw / 2 + 1;
    CopyPiece(source, destination, transparent, d.left, d.top, s.left, s.top, half, sh);
    CopyPiece(source, destination, transparent, d.right - half, d.top, s.right - half, s.top, half, sh);
    return true;
}

// The vertical counterpart: a top cap, a tiled middle and a bottom cap, split on the source
// height.
bool DrawThreePartV(const ZDib& source, ZDib& destination, const RECT& s, const RECT& d, bool transparent)
{
    const int sw = s.right - s.left, sh = s.bottom - s.top, dh = d.bottom - d.top;
    if (sw <= 0 || sh <= 0 || dh <= 0)
        return false;
    if (dh > sh / 2) {
        const int third = sh / 3;
        if (third <= 0)
            return false;
        TilePiece(source, destination, transparent, d.left, d.top, d.right, d.top + third, s.left, s.top, sw, third);
        TilePiece(source, destination, transparent, d.left, d.top + third, d.right, d.bottom - third, s.left,
                  s.top + third, sw, third);
        TilePiece(source, destination, transparent, d.left, d.bottom - third, d.right, d.bottom, s.left,
                  s.bottom - third, sw, third);
        return true;
    }
    const int half = dh / 2 + 1;
    CopyPiece(source, destination, transparent, d.left, d.top, s.left, s.top, sw, half);
    CopyPiece(source, destination, transparent, d.left, d.bottom - half, s.left, s.bottom - half, sw, half);
    return true;
}

// Nine-slice drawing: corners, edges tiled along one direction, and a centre tiled both ways,
// drawn only when fillCentre. Each slice is a third of the smaller of the source and destination
// sizes, so sw 30 onto dw 90 gives pw 10, and the corners read source columns 0..10 and 20..30.
// Since dw is at least 3*pw, the destination middle is at least pw wide and the pieces never
// overlap.
bool DrawNinePart(const ZDib& source, ZDib& destination, const RECT& s, const RECT& d, bool transparent,
                  bool fillCentre)
{
    const int sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    // With equal heights and a filled centre, only the horizontal split is needed.
    if (sh == dh && fillCentre)
        return DrawThreePartH(source, destination, s, d, transparent);
    const int pw = std::min(sw, dw) / 3, ph = std::min(sh, dh) / 3;
    if (pw < 1 || ph < 1)
        return false;
    const int sl = s.left, st = s.top, sr = s.right - pw, sb = s.bottom - ph;
    const int dl = d.left, dt = d.top, dr = d.right - pw, db = d.bottom - ph;
    const struct {
        int left, top, right, bottom, sourceX, sourceY;
    } pieces[] = {
        {dl, dt, dl + pw, dt + ph, sl, st},              // corners
        {dr, dt, d.right, dt + ph, sr, st},
        {dl, db, dl + pw, d.bottom, sl, sb},
        {dr, db, d.right, d.bottom, sr, sb},
        {dl + pw, dt, dr, dt + ph, sl + pw, st},         // top and bottom edges
        {dl + pw, db, dr, d.bottom, sl + pw, sb},
        {dl, dt + ph, dl + pw, db, sl, st + ph},         // left and right edges
        {dr, dt + ph, d.right, db, sr, st + ph},
        {dl + pw, dt + ph, dr, db, sl + pw, st + ph},    // centre
    };
    // The centre is the last entry, so leaving it out is just a shorter count.
    const int count = fillCentre ? 9 : 8;
    // Each piece tiles its pw x ph source block. A failure in a single piece is not reported.
    for (int i = 0; i < count; ++i)
        TilePiece(source, destination, transparent, pieces[i].left, pieces[i].top, pieces[i].right, pieces[i].bottom,
                  pieces[i].sourceX, pieces[i].sourceY, pw, ph);
    return true;
}
