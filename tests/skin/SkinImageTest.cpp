// The skin image's raster operations and the bitmap regions, checked pixel by pixel against small
// models of what each operation must draw; the BMP loader against files that lie about themselves.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "BmpBytes.h"
#include "SkinRegion.h"
#include "ZDib.h"

namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kBackground = RGB(1, 2, 3);

// Every pixel tells where it came from: blue x, green y, red 200.
ZDib Numbered(int width, int height, int depth = 24)
{
    ZDib image;
    EXPECT_TRUE(image.Create(width, height, depth));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* p = image.GetPixelAddress(x, y);
            p[0] = static_cast<BYTE>(x);
            p[1] = static_cast<BYTE>(y);
            p[2] = 200;
        }
    return image;
}

COLORREF PixelAt(const ZDib& image, int x, int y)
{
    const BYTE* p = image.GetPixelAddress(x, y);
    return RGB(p[2], p[1], p[0]);
}

COLORREF Source(int x, int y)
{
    return RGB(200, y, x);
}

// The model: for each destination pixel, the source pixel it must show, or none (background).
using Model = std::function<std::optional<POINT>(int x, int y)>;

void ExpectDrawn(const ZDib& destination, const Model& model)
{
    int wrong = 0;
    for (int y = 0; y < destination.GetHeight(); ++y)
        for (int x = 0; x < destination.GetWidth(); ++x) {
            const std::optional<POINT> from = model(x, y);
            const COLORREF expected = from ? Source(from->x, from->y) : kBackground;
            if (PixelAt(destination, x, y) != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << PixelAt(destination, x, y)
                              << ", expected " << expected;
        }
}

bool Inside(int v, int low, int high)
{
    return v >= low && v < high;
}

}  // namespace

TEST(ZDibCopy, ClipsToBothImagesAndTheDestinationClip)
{
    const struct {
        const char* what;
        int x, y, sourceX, sourceY, width, height;
        std::optional<RECT> clip;
        bool drawn;
    } cases[] = {
        {"destination left and above", -5, -5, 0, 0, 20, 20, {}, true},
        {"negative source", 2, 3, -4, -2, 10, 10, {}, true},
        {"past the right and bottom", 25, 24, 0, 0, -1, -1, {}, true},
        {"partial clip", 0, 0, 0, 0, -1, -1, RECT{4, 5, 12, 9}, true},
        {"clip covering the target", 3, 3, 0, 0, 10, 10, RECT{0, 0, 30, 30}, true},
        {"clip beside the target", 0, 0, 0, 0, 10, 10, RECT{15, 15, 30, 30}, false},
        {"source start outside", 0, 0, 20, 0, 5, 5, {}, false},
        {"zero width", 0, 0, 0, 0, 0, 5, {}, false},
    };
    const ZDib source = Numbered(20, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZDib destination;
        ASSERT_TRUE(destination.CreateFilled(30, 28, 24, kBackground));
        if (c.clip)
            destination.SetClipRect(&*c.clip);
        EXPECT_EQ(source.Copy(destination, c.x, c.y, c.sourceX, c.sourceY, c.width, c.height), c.drawn);
        const int width = c.width == -1 ? 20 : c.width, height = c.height == -1 ? 20 : c.height;
        ExpectDrawn(destination, [&](int x, int y) -> std::optional<POINT> {
            const int sx = c.sourceX + x - c.x, sy = c.sourceY + y - c.y;
            if (!Inside(x, c.x, c.x + width) || !Inside(y, c.y, c.y + height) || !Inside(sx, 0, 20) ||
                !Inside(sy, 0, 20) || (c.clip && !::PtInRect(&*c.clip, POINT{x, y})))
                return std::nullopt;
            return POINT{sx, sy};
        });
    }
}

TEST(ZDibCopy, KeyedCopiesSkipTheKeyAtEachDepth)
{
    // 24 and 32 bits compare the colour; 8 bits the colour of the index, mapped onto the
    // destination's own table.
    for (int depth : {24, 32}) {
        SCOPED_TRACE(depth);
        ZDib source, destination;
        ASSERT_TRUE(source.CreateFilled(3, 1, depth, RGB(10, 20, 30)));
        ASSERT_TRUE(destination.CreateFilled(3, 1, depth, kBackground));
        BYTE* key = source.GetPixelAddress(1, 0);
        key[0] = 255, key[1] = 0, key[2] = 255;
        EXPECT_TRUE(source.TransparentCopy(destination, 0, 0));
        EXPECT_EQ(PixelAt(destination, 0, 0), RGB(10, 20, 30));
        EXPECT_EQ(PixelAt(destination, 1, 0), kBackground);
        EXPECT_EQ(PixelAt(destination, 2, 0), RGB(10, 20, 30));
    }
    const RGBQUAD from[3] = {{30, 20, 10, 0}, {255, 0, 255, 0}, {0, 255, 0, 0}};
    const RGBQUAD to[4] = {{0, 0, 0, 0}, {0, 250, 0, 0}, {28, 21, 11, 0}, {255, 0, 255, 0}};
    ZDib source, destination;
    ASSERT_TRUE(source.Create(3, 1, 8, 3, from));
    ASSERT_TRUE(destination.Create(3, 1, 8, 4, to));
    BYTE* in = source.GetPixelAddress(0, 0);
    in[0] = 0, in[1] = 1, in[2] = 2;
    ZDib plain(destination);
    EXPECT_TRUE(source.TransparentCopy(destination, 0, 0));
    const BYTE* out = destination.GetPixelAddress(0, 0);
    EXPECT_EQ(out[0], 2) << "nearest colour";
    EXPECT_EQ(out[1], 0) << "key skipped";
    EXPECT_EQ(out[2], 1);
    EXPECT_TRUE(source.Copy(plain, 0, 0));
    EXPECT_EQ(plain.GetPixelAddress(1, 0)[0], 3) << "a plain copy maps the key colour too";

    // 16 bits compare the key in the pixel's own 5-5-5 form, whatever its unused top bit; other
    // pixels copy as bytes. Packed depths are refused like plain copies.
    ZDib wide16, wide16b, packed, packedb;
    ASSERT_TRUE(wide16.Create(4, 1, 16) && wide16b.Create(4, 1, 16) && packed.Create(8, 1, 4) && packedb.Create(8, 1, 4));
    auto* pixels16 = reinterpret_cast<WORD*>(wide16.GetPixelAddress(0, 0));
    pixels16[0] = 0x001F, pixels16[1] = 0x7C1F, pixels16[2] = 0xFC1F, pixels16[3] = 0x7C1E;
    auto* under16 = reinterpret_cast<WORD*>(wide16b.GetPixelAddress(0, 0));
    std::fill(under16, under16 + 4, WORD(0x1234));
    EXPECT_TRUE(wide16.TransparentCopy(wide16b, 0, 0));
    EXPECT_EQ(under16[0], 0x001F);
    EXPECT_EQ(under16[1], 0x1234) << "the key, magenta";
    EXPECT_EQ(under16[2], 0x1234) << "the key with the top bit set";
    EXPECT_EQ(under16[3], 0x7C1E) << "next to the key";
    EXPECT_FALSE(packed.TransparentCopy(packedb, 0, 0));
    EXPECT_FALSE(packed.Copy(packedb, 0, 0));
    EXPECT_FALSE(wide16.Copy(destination, 0, 0)) << "different depths";
}

TEST(ZDibCopy, AlphaBlendsThroughItsTable)
{
    const auto blend = [](int s, int d, int alpha) { return static_cast<BYTE>((s * alpha + d * (255 - alpha)) / 255); };
    // Two alphas in turn: the table follows the second.
    for (int alpha : {255, 0, 128, 100, 200}) {
        SCOPED_TRACE(alpha);
        ZDib source, destination;
        ASSERT_TRUE(source.CreateFilled(2, 1, 24, RGB(250, 100, 0)));
        ASSERT_TRUE(destination.CreateFilled(2, 1, 24, RGB(10, 200, 255)));
        BYTE* key = source.GetPixelAddress(1, 0);
        key[0] = 255, key[1] = 0, key[2] = 255;
        EXPECT_TRUE(source.AlphaCopyKeyed(destination, alpha, 0, 0));
        EXPECT_EQ(PixelAt(destination, 0, 0), RGB(blend(250, 10, alpha), blend(100, 200, alpha), blend(0, 255, alpha)));
        EXPECT_EQ(PixelAt(destination, 1, 0), RGB(10, 200, 255)) << "key skipped";
        EXPECT_TRUE(source.AlphaCopy(destination, alpha, 0, 0));
        EXPECT_EQ(PixelAt(destination, 1, 0), RGB(blend(255, 10, alpha), blend(0, 200, alpha), blend(255, 255, alpha)));
    }
    ZDib a, b;
    ASSERT_TRUE(a.CreateFilled(2, 2, 32, RGB(9, 9, 9)) && b.CreateFilled(2, 2, 32, kBackground));
    EXPECT_TRUE(a.AlphaCopy(b, 128, 0, 0)) << "other depths succeed without drawing";
    EXPECT_EQ(PixelAt(b, 0, 0), kBackground);
}

TEST(ZDibStretch, StepsInFixedPointAndRefusesAClippedDestination)
{
    const ZDib source = Numbered(20, 6);
    ZDib destination;
    ASSERT_TRUE(destination.CreateFilled(24, 12, 24, kBackground));
    ASSERT_TRUE(source.StretchCopy(destination, 0, 0, 20, 12, 4, 0, 10, 6));
    ExpectDrawn(destination, [](int x, int y) -> std::optional<POINT> {
        if (x >= 20)
            return std::nullopt;
        return POINT{4 + x / 2, y / 2};  // columns 4, 4, 5, 5 ... 13, 13
    });
    ASSERT_TRUE(destination.Fill(kBackground));
    ASSERT_TRUE(source.StretchCopy(destination, -4, 0, 20, 12, 4, 0, 10, 6));
    EXPECT_EQ(PixelAt(destination, 0, 0), Source(6, 0)) << "start advanced by 4 x 11 / 21";
    EXPECT_EQ(PixelAt(destination, 15, 0), Source(13, 0));
    EXPECT_EQ(PixelAt(destination, 16, 0), kBackground);

    const RECT clip = {0, 0, 5, 5};
    destination.SetClipRect(&clip);
    EXPECT_FALSE(source.StretchCopy(destination, 0, 0, 20, 12, 0, 0, 10, 6));
    destination.SetClipRect(nullptr);
    EXPECT_FALSE(source.StretchCopy(destination, 30, 0, 20, 12, 0, 0, 10, 6)) << "wholly outside";
    EXPECT_FALSE(source.StretchCopy(destination, 0, 0, 20, 12, 15, 0, 10, 6)) << "source past its image";
}

TEST(ZDibTile, FillsTheAreaFromAShiftedGrid)
{
    const ZDib tile = Numbered(3, 4);
    const struct {
        int offsetX, offsetY;
        RECT area;
    } cases[] = {{0, 0, {1, 2, 9, 11}}, {-1, -2, {0, 0, 8, 9}}, {-2, -3, {2, 1, 12, 10}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offsetX << "," << c.offsetY);
        ZDib destination;
        ASSERT_TRUE(destination.CreateFilled(10, 10, 24, kBackground));
        EXPECT_TRUE(tile.Tile(destination, c.area, c.offsetX, c.offsetY));
        const bool shifted = c.offsetX || c.offsetY;
        ExpectDrawn(destination, [&](int x, int y) -> std::optional<POINT> {
            const bool inX = x >= c.area.left && (shifted || x < c.area.right);
            const bool inY = y >= c.area.top && (shifted || y < c.area.bottom);
            // A shifted grid draws whole tiles that start inside the area.
            const int gx = x - c.area.left - c.offsetX, gy = y - c.area.top - c.offsetY;
            if (!inX || !inY || (shifted && (x - gx % 3 >= c.area.right || y - gy % 4 >= c.area.bottom)))
                return std::nullopt;
            return POINT{gx % 3, gy % 4};
        });
    }
}

namespace {

// Which source column (or row) of a frame piece a destination column shows: ends of `piece` pixels
// at each side, the middle repeating the piece next to the start.
int PieceOf(int v, int start, int end, int sourceStart, int sourceEnd, int piece)
{
    if (v < start + piece)
        return sourceStart + (v - start) % piece;
    if (v >= end - piece)
        return sourceEnd - piece + (v - (end - piece)) % piece;
    return sourceStart + piece + (v - start - piece) % piece;
}

}  // namespace

TEST(ZDibFrames, NineAndThreePartFramesMatchTheModel)
{
    const ZDib source = Numbered(12, 9);
    const RECT s = {0, 0, 12, 9};
    for (bool centre : {true, false}) {
        SCOPED_TRACE(centre ? "centre filled" : "centre empty");
        ZDib destination;
        ASSERT_TRUE(destination.CreateFilled(30, 24, 24, kBackground));
        const RECT d = {2, 1, 27, 22};
        ASSERT_TRUE(DrawNinePart(source, destination, s, d, false, centre));
        ExpectDrawn(destination, [&](int x, int y) -> std::optional<POINT> {
            if (!::PtInRect(&d, POINT{x, y}))
                return std::nullopt;
            const bool middle = x >= d.left + 4 && x < d.right - 4 && y >= d.top + 3 && y < d.bottom - 3;
            if (middle && !centre)
                return std::nullopt;
            return POINT{PieceOf(x, d.left, d.right, 0, 12, 4), PieceOf(y, d.top, d.bottom, 0, 9, 3)};
        });
    }
    ZDib wide;
    ASSERT_TRUE(wide.CreateFilled(30, 12, 24, kBackground));
    const RECT d = {1, 0, 26, 9};
    ASSERT_TRUE(DrawThreePartH(source, wide, s, d, false));
    ExpectDrawn(wide, [&](int x, int y) -> std::optional<POINT> {
        if (!::PtInRect(&d, POINT{x, y}))
            return std::nullopt;
        return POINT{PieceOf(x, d.left, d.right, 0, 12, 4), y};
    });
    // At most half as wide as the source: both ends, dw / 2 + 1 columns each, the right on top.
    ZDib narrow;
    ASSERT_TRUE(narrow.CreateFilled(8, 10, 24, kBackground));
    const RECT n = {1, 0, 6, 10};
    ASSERT_TRUE(DrawThreePartH(source, narrow, s, n, false));
    ExpectDrawn(narrow, [&](int x, int y) -> std::optional<POINT> {
        if (y >= 9 || x < n.left || x >= n.right)
            return std::nullopt;
        return x >= n.right - 3 ? POINT{12 - 3 + x - (n.right - 3), y} : POINT{x - n.left, y};
    });
    ZDib tall;
    ASSERT_TRUE(tall.CreateFilled(14, 20, 24, kBackground));
    const RECT v = {0, 1, 12, 19};
    ASSERT_TRUE(DrawThreePartV(source, tall, s, v, false));
    ExpectDrawn(tall, [&](int x, int y) -> std::optional<POINT> {
        if (!::PtInRect(&v, POINT{x, y}))
            return std::nullopt;
        return POINT{x, PieceOf(y, v.top, v.bottom, 0, 9, 3)};
    });
}

TEST(ZDibFrames, FramesAndCellsOfAStrip)
{
    const ZDib strip = Numbered(12, 6);
    ZDib destination;
    ASSERT_TRUE(destination.CreateFilled(6, 6, 24, kBackground));
    ASSERT_TRUE(strip.DrawFrame(destination, 1, 1, 4, 2, true, false, -1));
    ExpectDrawn(destination, [](int x, int y) -> std::optional<POINT> {
        if (x < 1 || x >= 4 || y < 1)
            return std::nullopt;
        return POINT{6 + x - 1, y - 1};
    });
    ASSERT_TRUE(destination.Fill(kBackground));
    ASSERT_TRUE(strip.DrawCell(destination, 0, 0, 4, 3, 2, 1, false, 255));
    ExpectDrawn(destination, [](int x, int y) -> std::optional<POINT> {
        if (x >= 3 || y >= 3)
            return std::nullopt;
        return POINT{9 + x, 3 + y};
    });
}

TEST(ZDibPixels, ConvertsAndAdjustsDepthsAndColours)
{
    // A 4-bit image of odd width: its last column is the high half of the row's last byte.
    const RGBQUAD palette[16] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
    ZDib four;
    ASSERT_TRUE(four.Create(5, 2, 4, 16, palette));
    BYTE* row = four.GetPixelAddress(0, 0);
    row[0] = 0x12, row[1] = 0x30, row[2] = 0x2F;
    ASSERT_TRUE(four.ConvertDepth(24));
    EXPECT_EQ(four.GetBitCount(), 24);
    const COLORREF expected[5] = {RGB(0, 0, 255), RGB(0, 255, 0), RGB(255, 0, 0), RGB(0, 0, 0), RGB(0, 255, 0)};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(PixelAt(four, x, 0), expected[x]) << x;

    // 16 and 32 bits reach 24 (a 32-bit skin image must go into the 24-bit back buffer).
    ZDib deep, high;
    ASSERT_TRUE(deep.CreateFilled(3, 2, 32, RGB(40, 50, 60)));
    ASSERT_TRUE(deep.ConvertDepth(24));
    EXPECT_EQ(deep.GetBitCount(), 24);
    EXPECT_EQ(PixelAt(deep, 2, 1), RGB(40, 50, 60));
    ASSERT_TRUE(high.Create(2, 1, 16));
    high.GetPixelAddress(0, 0)[1] = 0x7C;  // 5-bit red at full
    ZDib converted;
    ASSERT_TRUE(high.ConvertDepth(24, &converted));
    EXPECT_EQ(high.GetBitCount(), 16) << "the source stays";
    EXPECT_GE(GetRValue(PixelAt(converted, 0, 0)), 248);
    EXPECT_EQ(GetGValue(PixelAt(converted, 0, 0)), 0);
    ZDib plain = Numbered(4, 4);
    EXPECT_TRUE(plain.ConvertDepth(16)) << "other pairs stay as they are";
    EXPECT_EQ(plain.GetBitCount(), 24);
    ASSERT_TRUE(plain.ConvertDepth(32));
    EXPECT_EQ(plain.GetBitCount(), 32);
    EXPECT_EQ(PixelAt(plain, 3, 2), Source(3, 2));

    ZDib colours;
    ASSERT_TRUE(colours.CreateFilled(3, 1, 24, RGB(250, 5, 100)));
    BYTE* key = colours.GetPixelAddress(1, 0);
    key[0] = 255, key[1] = 0, key[2] = 255;
    ASSERT_TRUE(colours.AdjustColor(10, -10, 20, true));
    EXPECT_EQ(PixelAt(colours, 0, 0), RGB(255, 0, 120)) << "clamped";
    EXPECT_EQ(PixelAt(colours, 1, 0), kMagenta) << "key skipped";
    ASSERT_TRUE(colours.AdjustColor(0, 0, -200, false));
    EXPECT_EQ(PixelAt(colours, 1, 0), RGB(255, 0, 55));
    EXPECT_FALSE(high.AdjustColor(1, 1, 1, false)) << "24 bits only";
}

TEST(ZDibPixels, AddressesCopiesAndTables)
{
    ZDib image = Numbered(6, 4);
    EXPECT_EQ(image.GetPixelAddress(6, 0), nullptr);
    EXPECT_EQ(image.GetPixelAddress(0, -1), nullptr);
    EXPECT_EQ(image.GetPixelAddress(0, 0), image.GetBits() + 3 * image.GetStride()) << "last stored row";
    EXPECT_EQ(image.Create(0, 5, 24), false);
    EXPECT_EQ(image.GetWidth(), 6) << "a refused size leaves the image";
    EXPECT_FALSE(image.Create(70000, 10000, 32)) << "pixel memory over 2 GiB";
    EXPECT_TRUE(image.IsEmpty());

    const RGBQUAD palette[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    ZDib indexed;
    ASSERT_TRUE(indexed.Create(5, 5, 8, 3, palette));
    indexed.GetPixelAddress(4, 4)[0] = 2;
    const ZDib copy(indexed);
    RGBQUAD read[3] = {};
    ASSERT_EQ(copy.GetColorTable(read), 3);
    EXPECT_EQ(memcmp(read, palette, sizeof(palette)), 0);
    EXPECT_EQ(copy.GetPixelAddress(4, 4)[0], 2);
    EXPECT_NE(copy.GetBitmap(), indexed.GetBitmap());
}

TEST(ZDibPixels, FillClippedPaintsOnlyTheClip)
{
    const RECT clip = {2, 3, 6, 5};
    for (bool clipped : {true, false}) {
        SCOPED_TRACE(clipped);
        ZDib image;
        ASSERT_TRUE(image.CreateFilled(10, 8, 24, kBackground));
        image.SetClipRect(clipped ? &clip : nullptr);
        ASSERT_TRUE(image.FillClipped(RGB(200, 10, 20)));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                EXPECT_EQ(PixelAt(image, x, y),
                          !clipped || ::PtInRect(&clip, POINT{x, y}) ? RGB(200, 10, 20) : kBackground)
                    << x << "," << y;
    }
}

TEST(SkinRegion, CoversExactlyThePixelsThatAreNotTheKey)
{
    const struct {
        const char* what;
        int width, height;
        std::function<bool(int x, int y)> keyed;
        int kind;  // of GetRgnBox
    } cases[] = {
        {"ring with a hole", 40, 30, [](int x, int y) {
             const int d = (x - 20) * (x - 20) + (y - 15) * (y - 15);
             return d < 25 || d > 196;
         }, COMPLEXREGION},
        {"alternating row over a thousand runs", 2001, 3, [](int x, int y) { return y == 1 && x % 2 == 1; },
         COMPLEXREGION},
        {"checkerboard rows past a batch", 80, 40, [](int x, int y) { return (x + y) % 2 == 0; }, COMPLEXREGION},
        {"all key: empty, not null", 10, 10, [](int, int) { return true; }, NULLREGION},
        {"no key: the whole image", 10, 10, [](int, int) { return false; }, SIMPLEREGION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZDib mask;
        ASSERT_TRUE(mask.CreateFilled(c.width, c.height, 24, RGB(0, 128, 0)));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (c.keyed(x, y)) {
                    BYTE* p = mask.GetPixelAddress(x, y);
                    p[0] = 255, p[1] = 0, p[2] = 255;
                }
        HRGN region = RegionFromBitmap(mask, kMagenta);
        ASSERT_NE(region, nullptr);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if ((::PtInRegion(region, x, y) != FALSE) == c.keyed(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        RECT box;
        EXPECT_EQ(::GetRgnBox(region, &box), c.kind);
        ::DeleteObject(region);
    }
    // An 8-bit mask is converted in place first.
    const RGBQUAD palette[2] = {{255, 0, 255, 0}, {0, 0, 0, 0}};
    ZDib indexed;
    ASSERT_TRUE(indexed.Create(4, 1, 8, 2, palette));
    indexed.GetPixelAddress(2, 0)[0] = 1;
    HRGN region = RegionFromBitmap(indexed, kMagenta);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(indexed.GetBitCount(), 24);
    EXPECT_TRUE(::PtInRegion(region, 2, 0));
    EXPECT_FALSE(::PtInRegion(region, 1, 0));
    ::DeleteObject(region);
    ZDib empty;
    EXPECT_EQ(RegionFromBitmap(empty, kMagenta), nullptr);
}

TEST(SkinRegion, RegionDataReadsBack)
{
    std::vector<RECT> rectangles = {{1, 0, 5, 1}, {7, 2, 9, 3}, {0, 4, 3, 6}};
    const std::vector<RECT> given = rectangles;
    const RECT bounds = {0, 0, 10, 6};
    DWORD size = 0;
    RGNDATA* data = BuildRgnData(bounds, rectangles, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(rectangles.empty());
    EXPECT_EQ(size, 32u + 3 * 16);
    EXPECT_EQ(data->rdh.dwSize, 32u);
    EXPECT_EQ(data->rdh.iType, static_cast<DWORD>(RDH_RECTANGLES));
    EXPECT_EQ(data->rdh.nCount, 3u);
    EXPECT_EQ(data->rdh.nRgnSize, size);
    EXPECT_TRUE(::EqualRect(&data->rdh.rcBound, &bounds));
    HRGN region = ::ExtCreateRegion(nullptr, size, data);
    free(data);
    ASSERT_NE(region, nullptr);
    const DWORD needed = ::GetRegionData(region, 0, nullptr);
    std::vector<BYTE> back(needed);
    ASSERT_EQ(::GetRegionData(region, needed, reinterpret_cast<RGNDATA*>(back.data())), needed);
    const auto* read = reinterpret_cast<const RGNDATA*>(back.data());
    ASSERT_EQ(read->rdh.nCount, 3u);
    const RECT* rects = reinterpret_cast<const RECT*>(read->Buffer);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(::EqualRect(&rects[i], &given[i])) << i;
    ::DeleteObject(region);
}

namespace {

using namespace skintest;

// Bytes that end where a page that cannot be read begins: a loader that reads past them ends the
// test program instead of reading whatever lay behind.
class GuardedBytes
{
public:
    explicit GuardedBytes(const std::string& data)
    {
        SYSTEM_INFO system;
        ::GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        const size_t pages = (data.size() + page - 1) / page + 1;
        m_base = static_cast<BYTE*>(::VirtualAlloc(nullptr, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (!m_base || !::VirtualProtect(m_base + (pages - 1) * page, page, PAGE_NOACCESS, &old))
            ADD_FAILURE() << "no guard page";
        m_data = m_base + (pages - 1) * page - data.size();
        memcpy(m_data, data.data(), data.size());
        m_size = data.size();
    }
    ~GuardedBytes() { ::VirtualFree(m_base, 0, MEM_RELEASE); }
    const BYTE* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    BYTE* m_base = nullptr;
    BYTE* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace

TEST(ZDibLoad, ReadsNothingPastTheData)
{
    const std::string grey = GreyTable().substr(0, 16);
    const struct {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        // Bit fields lie right behind a 40-byte header, or inside a longer one; behind a 44-byte
        // header they would straddle its end.
        {"bit fields across the end of a 44-byte header", Bmp(8, 8, 16, BI_BITFIELDS, "", "", 44), false},
        {"bit fields due behind a 40-byte header", Bmp(8, 8, 16, BI_BITFIELDS, "", "", 40), false},
        {"an info header cut short", Bmp(8, 8, 24, BI_RGB, "", std::string(192, '\1')).substr(0, 30), false},
        {"a run-length move without its offsets", Bmp(4, 2, 8, BI_RLE8, grey, std::string("\x02\x01\x00\x02", 4)),
         true},
        {"a literal run longer than the data", Bmp(4, 2, 8, BI_RLE8, grey, std::string("\x00\x04\x01\x02", 4)),
         true},
        {"pixels that stop short", Bmp(4, 4, 24, BI_RGB, "", std::string(13, '\5')), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GuardedBytes bytes(c.file);
        ZDib image;
        EXPECT_EQ(c.loads, image.LoadBmpFromMemory(bytes.Data(), bytes.Size()));
        EXPECT_EQ(c.loads, !image.IsEmpty());
    }
}

// A picture's declared size is held to what its data can draw (the bytes present, or what runs of
// that many bytes can cover) and to the picture limits, before anything of its size is made.
TEST(ZDibLoad, DeclaredSizesAreHeldToTheDataAndTheLimits)
{
    const std::string grey = GreyTable();
    const std::string full16384(16384 * 3, '\7');
    const struct {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        {"70 bytes declaring 26000 x 26000", Bmp(26000, 26000, 8, BI_RGB, "", std::string(16, '\7')), false},
        {"70 bytes declaring 2000 x 2000", Bmp(2000, 2000, 8, BI_RGB, "", std::string(16, '\7')), false},
        {"pixels 64 KB short", Bmp(256, 100, 24, BI_RGB, "", std::string(768 * 100 - 65536, '\7')), true},
        {"pixels more than 64 KB short", Bmp(256, 100, 24, BI_RGB, "", std::string(768 * 100 - 65537, '\7')), false},
        {"16384 pixels wide", Bmp(16384, 1, 24, BI_RGB, "", full16384), true},
        {"16385 pixels wide", Bmp(16385, 1, 24, BI_RGB, "", full16384 + std::string(4, '\7')), false},
        {"16385 rows", Bmp(1, 16385, 8, BI_RGB, grey, std::string(4 * 16385, '\7')), false},
        {"a few runs declaring 10000 x 10000", Bmp(10000, 10000, 8, BI_RLE8, grey, PaintedRuns(10000, 3, 9)), false},
        {"runs that paint 3000 x 3000", Bmp(3000, 3000, 8, BI_RLE8, grey, PaintedRuns(3000, 3000, 9)), true},
        // 8 bits of this picture take 90 MB, its 24-bit form more than 256 MB.
        {"runs that paint 9500 x 9500", Bmp(9500, 9500, 8, BI_RLE8, grey, PaintedRuns(9500, 9500, 9)), false},
        // 81 MB at 8 bits and 243 MB at 24: the conversion holds both.
        {"runs that paint 9000 x 9000", Bmp(9000, 9000, 8, BI_RLE8, grey, PaintedRuns(9000, 9000, 9)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZDib image;
        EXPECT_EQ(c.loads, image.LoadBmpFromMemory(reinterpret_cast<const BYTE*>(c.file.data()), c.file.size()));
        EXPECT_EQ(c.loads, !image.IsEmpty());
    }

    // A caller's own allowance bounds what the load holds at once: the file's bytes, a 100 x 100
    // 8-bit picture (10,000 bytes) and its 24-bit form (30,000).
    const std::string small = Bmp(100, 100, 8, BI_RLE8, grey, PaintedRuns(100, 100, 3));
    const size_t load = small.size() + 10000 + 30000;
    ZDib image;
    EXPECT_FALSE(image.LoadBmpFromMemory(reinterpret_cast<const BYTE*>(small.data()), small.size(), load - 1));
    EXPECT_TRUE(image.LoadBmpFromMemory(reinterpret_cast<const BYTE*>(small.data()), small.size(), load));
}

namespace {

// A JPEG's headers as a decoder walks them, without entropy-coded data: a comment that makes the
// file `size` bytes, a frame header of that marker with a sampling byte a component (horizontal
// factor high), and a scan for each list of component numbers (counted from 1).
std::string JpegHeaders(BYTE marker, int width, int height, const std::vector<BYTE>& sampling,
                        const std::vector<std::vector<BYTE>>& scans, size_t size)
{
    auto segment = [](BYTE code, const std::string& body) {
        const size_t length = body.size() + 2;
        return std::string{'\xFF', static_cast<char>(code), static_cast<char>(length >> 8), static_cast<char>(length)} + body;
    };
    std::string frame{8, static_cast<char>(height >> 8), static_cast<char>(height), static_cast<char>(width >> 8),
                      static_cast<char>(width), static_cast<char>(sampling.size())};
    for (size_t i = 0; i < sampling.size(); ++i)
        frame += std::string{static_cast<char>(i + 1), static_cast<char>(sampling[i]), 0};
    std::string rest = segment(marker, frame);
    for (const auto& scan : scans) {
        std::string body(1, static_cast<char>(scan.size()));
        for (const BYTE component : scan)
            body += std::string{static_cast<char>(component), 0};
        rest += segment(0xDA, body + std::string{0, 63, 0});
    }
    rest += "\xFF\xD9";
    const std::string start = "\xFF\xD8";
    return start + segment(0xFE, std::string(size - start.size() - 4 - rest.size(), '\0')) + rest;
}

}  // namespace

// What decoding a JPEG holds is counted before the system's decoder sees it: its image (a byte a
// pixel for grey, three for colour), the loader's picture and our copy, and every coefficient of
// the frame when the decoder keeps them: for a progressive frame, or one whose components come
// in more than one scan. 3700 x 3700 colour pixels fit 256 MB as a plain frame, not with their
// coefficients (2 bytes a sample).
TEST(ZDibLoad, PictureBoundsCountWhatDecodingAJpegHolds)
{
    const std::vector<BYTE> colour = {0x11, 0x11, 0x11};
    const struct {
        const char* name;
        std::string file;
        bool fits;
    } cases[] = {
        {"colour, one scan", JpegHeaders(0xC0, 3700, 3700, colour, {{1, 2, 3}}, 65536), true},
        {"colour, progressive", JpegHeaders(0xC2, 3700, 3700, colour, {{1, 2, 3}}, 65536), false},
        {"colour, progressive (arithmetic coding)", JpegHeaders(0xCA, 3700, 3700, colour, {{1, 2, 3}}, 65536), false},
        {"colour, a scan a component", JpegHeaders(0xC0, 3700, 3700, colour, {{1}, {2}, {3}}, 65536), false},
        {"colour, a first scan of one component", JpegHeaders(0xC0, 3700, 3700, colour, {{1}}, 65536), false},
        {"grey, progressive: one component's coefficients", JpegHeaders(0xC2, 3700, 3700, {0x11}, {{1}}, 65536), true},
        {"a sampling factor of 5", JpegHeaders(0xC0, 64, 64, {0x51, 0x11, 0x11}, {{1, 2, 3}}, 4096), false},
        // The file ends two components into the frame header's three.
        {"a frame header cut short", JpegHeaders(0xC0, 64, 64, colour, {{1, 2, 3}}, 4096).substr(0, 4096 - 19), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GuardedBytes bytes(c.file);
        EXPECT_EQ(c.fits, ZDib::PictureFitsBounds(bytes.Data(), bytes.Size()));
    }
}
