// The outline rasterizer on shapes handed to it as points (path units of 1/64 pixel), without GDI:
// scan conversion, widening, coverage, blur, clipping and the blend arithmetic.
#include <gtest/gtest.h>

#include "OverlayTestUtil.h"
#include "Rasterizer.h"

#include <cmath>
#include <vector>

namespace {

using overlaytest::COverlayBitmap;
using overlaytest::kEmpty;

typedef std::vector<POINT> CFigure;

// Path units are 1/64 pixel; these helpers take eighths of a pixel, the rasterizer's own grid.
CFigure Box(int left, int top, int right, int bottom, bool clockwise = true)
{
    CFigure f = {{left * 8, top * 8}, {right * 8, top * 8}, {right * 8, bottom * 8}, {left * 8, bottom * 8}};
    if (!clockwise)
        std::swap(f[1], f[3]);
    return f;
}

// Closed figures of straight lines, as GetPath reports them.
void Feed(Rasterizer& r, const std::vector<CFigure>& figures)
{
    std::vector<POINT> points;
    std::vector<BYTE> types;
    for (const CFigure& figure : figures) {
        for (size_t i = 0; i < figure.size(); ++i) {
            points.push_back(figure[i]);
            BYTE type = i == 0 ? PT_MOVETO : PT_LINETO;
            if (i + 1 == figure.size())
                type |= PT_CLOSEFIGURE;
            types.push_back(type);
        }
    }
    r.SetPathPoints(points.data(), types.data(), int(points.size()));
}

int TotalCoverage(const Rasterizer& r, int byte)
{
    int sum = 0;
    for (int y = 0; y < r.CoverageHeight(); ++y)
        for (int x = 0; x < r.CoverageWidth(); ++x)
            sum += r.CoverageAt(x, y, byte);
    return sum;
}

TEST(RasterizerTest, OnePixelSquareCoversItsPixelAndBlendsTheColourFully)
{
    Rasterizer r;
    Feed(r, {Box(0, 0, 8, 8)});
    ASSERT_TRUE(r.BuildSpans());
    ASSERT_TRUE(r.FillCoverage(0, 0, FALSE, FALSE));
    EXPECT_EQ(r.CoverageAt(0, 0, 0), 64);
    EXPECT_EQ(TotalCoverage(r, 0), 64);

    COverlayBitmap bitmap(4, 4);
    const RECT clip = {0, 0, 4, 4};
    r.Blend(bitmap.Describe(), clip, 8, 8, 0xFFFFFFFF, TRUE, FALSE);
    // A = 255: colour x 255 / 256 in each channel, nothing of the transparency left.
    EXPECT_EQ(bitmap.At(1, 1), 0x00FEFEFEu);
    EXPECT_EQ(bitmap.At(0, 0), kEmpty);
    EXPECT_EQ(bitmap.At(2, 1), kEmpty);
}

TEST(RasterizerTest, SpanSamplesFillPixelsByTheirEighths)
{
    // One scanline from x = 3 to x = 21 eighths.
    Rasterizer r;
    Feed(r, {Box(3, 0, 21, 1)});
    ASSERT_TRUE(r.BuildSpans());
    ASSERT_EQ(r.BodySpans().size(), 1u);
    EXPECT_EQ(SpanKeyX(r.BodySpans()[0].start), 3);
    EXPECT_EQ(SpanKeyX(r.BodySpans()[0].end), 21);
    r.FillCoverage(0, 0, FALSE, FALSE);
    EXPECT_EQ(r.CoverageAt(0, 0, 0), 5);
    EXPECT_EQ(r.CoverageAt(1, 0, 0), 8);
    EXPECT_EQ(r.CoverageAt(2, 0, 0), 5);
    EXPECT_EQ(r.CoverageAt(3, 0, 0), 0);
}

TEST(RasterizerTest, ShapesCoverTheirExactArea)
{
    struct Case {
        const char* what;
        std::vector<CFigure> figures;
        int samples; // area in eighths of a pixel squared
    };
    const Case cases[] = {
        {"rectangle off the pixel grid", {Box(3, 5, 17, 30)}, 14 * 25},
        {"rectangle at negative coordinates", {Box(-13, -6, 4, 9)}, 17 * 15},
        {"rectangle drawn the other way round", {Box(3, 5, 17, 30, false)}, 14 * 25},
        {"overlapping squares drawn the same way unite", {Box(0, 0, 32, 32), Box(16, 16, 48, 48)}, 1024 + 1024 - 256},
        {"overlapping squares drawn opposite ways leave a hole",
         {Box(0, 0, 32, 32), Box(16, 16, 48, 48, false)}, 1024 + 1024 - 2 * 256},
        {"triangle", {{{0, 0}, {8 * 40, 0}, {0, 8 * 40}}}, 40 * 40 / 2},
    };
    for (const Case& c : cases) {
        for (int sub = 0; sub < 8; sub += 3) {
            Rasterizer r;
            Feed(r, c.figures);
            ASSERT_TRUE(r.BuildSpans()) << c.what;
            r.FillCoverage(sub, 7 - sub, FALSE, FALSE);
            // A diagonal edge is sampled, so it may be off by a sample per scanline.
            const int tolerance = c.figures[0].size() == 3 ? 40 : 0;
            EXPECT_NEAR(TotalCoverage(r, 0), c.samples, tolerance) << c.what << " at sub-pixel offset " << sub;
        }
    }
}

TEST(RasterizerTest, DiscOfFourBeziersHasTheAreaOfItsCircle)
{
    const int c = 30 * 64, radius = 20 * 64;
    const int k = int(std::lround(0.5522847498 * radius));
    const std::vector<POINT> points = {
        {c + radius, c},
        {c + radius, c + k}, {c + k, c + radius}, {c, c + radius},
        {c - k, c + radius}, {c - radius, c + k}, {c - radius, c},
        {c - radius, c - k}, {c - k, c - radius}, {c, c - radius},
        {c + k, c - radius}, {c + radius, c - k}, {c + radius, c},
    };
    std::vector<BYTE> types(points.size(), PT_BEZIERTO);
    types[0] = PT_MOVETO;
    types.back() |= PT_CLOSEFIGURE;
    Rasterizer r;
    r.SetPathPoints(points.data(), types.data(), int(points.size()));
    ASSERT_TRUE(r.BuildSpans());
    r.FillCoverage(0, 0, FALSE, FALSE);
    const double expected = 3.14159265358979 * 20 * 20 * 64;
    EXPECT_NEAR(TotalCoverage(r, 0), expected, expected * 0.01);
}

TEST(RasterizerTest, EmptyPathLeavesNothingToDraw)
{
    Rasterizer r;
    EXPECT_FALSE(r.BuildSpans());
    EXPECT_EQ(r.ShapeWidth(), 0);
    r.FillCoverage(0, 0, TRUE, TRUE);
    COverlayBitmap bitmap(4, 4);
    const RECT clip = {0, 0, 4, 4};
    const RECT drawn = r.Blend(bitmap.Describe(), clip, 0, 0, 0xFFFFFFFF, TRUE, TRUE);
    EXPECT_TRUE(IsRectEmpty(&drawn));
    EXPECT_EQ(bitmap.pixels, std::vector<DWORD>(16, kEmpty));
}

TEST(RasterizerTest, WideningByRadius)
{
    Rasterizer r;
    Feed(r, {Box(0, 0, 16, 1)}); // one scanline, two pixels long
    ASSERT_TRUE(r.BuildSpans());

    r.WidenSpans(0);
    ASSERT_EQ(r.WidenedSpans().size(), r.BodySpans().size());
    EXPECT_EQ(r.WidenedSpans()[0].start, r.BodySpans()[0].start);
    EXPECT_EQ(r.WidenedSpans()[0].end, r.BodySpans()[0].end);

    r.WidenSpans(8);
    const CSpanList& wide = r.WidenedSpans();
    ASSERT_EQ(wide.size(), 17u);
    EXPECT_EQ(SpanKeyScanline(wide.front().start), -8);
    EXPECT_EQ(SpanKeyScanline(wide.back().start), 8);
    const SSpan& middle = wide[8];
    EXPECT_EQ(SpanKeyX(middle.start), -8);
    EXPECT_EQ(SpanKeyX(middle.end), 24);
    EXPECT_EQ(SpanKeyX(wide.front().start), 0); // the disc's top adds no width
    EXPECT_EQ(SpanKeyX(wide.front().end), 16);
}

TEST(RasterizerTest, UnionMergesOverlappingAndTouchingSpans)
{
    CSpanList destination = {{MakeSpanKey(0, 0), MakeSpanKey(0, 10)}, {MakeSpanKey(1, 0), MakeSpanKey(1, 4)}};
    const CSpanList source = {{MakeSpanKey(0, 12), MakeSpanKey(0, 20)}, {MakeSpanKey(1, 30), MakeSpanKey(1, 40)}};
    Rasterizer::UnionShiftedSpans(destination, source, 2, 0);
    // [0,10) meets [10,22) and unites; on scanline 1, [28,42) stays apart from [0,4).
    ASSERT_EQ(destination.size(), 3u);
    EXPECT_EQ(destination[0].start, MakeSpanKey(0, 0));
    EXPECT_EQ(destination[0].end, MakeSpanKey(0, 22));
    EXPECT_EQ(destination[2].start, MakeSpanKey(1, 28));
    EXPECT_EQ(destination[2].end, MakeSpanKey(1, 42));
}

TEST(RasterizerTest, BorderAloneIsTheRing)
{
    Rasterizer r;
    Feed(r, {Box(0, 0, 16, 16)}); // two by two pixels
    ASSERT_TRUE(r.BuildSpans());
    r.WidenSpans(8);
    r.FillCoverage(0, 0, TRUE, FALSE);
    const int body = TotalCoverage(r, 0);
    const int wide = TotalCoverage(r, 1);
    EXPECT_EQ(body, 4 * 64);
    EXPECT_GT(wide, body + 8 * 64); // at least the four sides, one pixel deep

    struct Case {
        const char* what;
        BOOL body, border;
        int ink; // samples of the drawn coverage
    };
    const Case cases[] = {
        {"border alone: the ring", FALSE, TRUE, wide - body},
        {"body and border: the widened shape", TRUE, TRUE, wide},
        {"body alone", TRUE, FALSE, body},
        {"neither", FALSE, FALSE, 0},
    };
    for (const Case& c : cases) {
        COverlayBitmap bitmap(10, 10);
        const RECT clip = {0, 0, 10, 10};
        r.Blend(bitmap.Describe(), clip, 24, 24, 0xFFFFFFFF, c.body, c.border);
        double ink = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                ink += bitmap.Ink(x, y);
        EXPECT_NEAR(ink * 64, c.ink, 0.02 * wide + 2) << c.what;
        // The body's pixels lie at 3..4 (the shape at 3 pixels, its border of one pixel before it).
        if (!c.body && c.border) {
            EXPECT_EQ(bitmap.At(3, 3), kEmpty);
            EXPECT_EQ(bitmap.At(4, 4), kEmpty);
            EXPECT_NE(bitmap.At(2, 3), kEmpty);
        }
    }
}

TEST(RasterizerTest, BlurSpreadsOneFullPixelAsOneTwoOne)
{
    // The pixel sits inside a larger box of zero-area figures, so its neighbours are no map edge.
    Rasterizer r;
    Feed(r, {{{0, 0}, {256, 0}}, {{0, 256}, {256, 256}}, Box(16, 16, 24, 24)});
    ASSERT_TRUE(r.BuildSpans());
    ASSERT_TRUE(r.FillCoverage(0, 0, FALSE, TRUE));
    const int expected[3][3] = {{4, 8, 4}, {8, 16, 8}, {4, 8, 4}};
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx)
            EXPECT_EQ(r.CoverageAt(1 + dx, 1 + dy, 0), expected[dy][dx]) << dx << "," << dy;
    EXPECT_EQ(TotalCoverage(r, 0), 64);

    // With a border, the blur goes into the border byte and leaves the body alone.
    r.WidenSpans(0);
    ASSERT_TRUE(r.FillCoverage(0, 0, TRUE, TRUE));
    EXPECT_EQ(r.CoverageAt(2, 2, 0), 64);
    EXPECT_EQ(r.CoverageAt(2, 2, 1), 16);
}

TEST(RasterizerTest, BlurredRingLeavesTheBodyAlone)
{
    // A thin border blurred falls below the body's full coverage at the body's edge pixels; the
    // ring there is empty, not a wrapped-around near-opaque value.
    Rasterizer r;
    Feed(r, {Box(0, 0, 16, 16)});
    ASSERT_TRUE(r.BuildSpans());
    r.WidenSpans(1);
    ASSERT_TRUE(r.FillCoverage(0, 0, TRUE, TRUE));
    ASSERT_LT(r.CoverageAt(1, 1, 1), r.CoverageAt(1, 1, 0));
    COverlayBitmap bitmap(6, 6);
    const RECT clip = {0, 0, 6, 6};
    r.Blend(bitmap.Describe(), clip, 8, 8, 0xFFFFFFFF, FALSE, TRUE);
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x)
            EXPECT_EQ(bitmap.At(x, y), kEmpty) << x << "," << y;
    EXPECT_NE(bitmap.At(0, 1), kEmpty);
}

TEST(RasterizerTest, ShapesPastTheBitmapEdgesAreClipped)
{
    // A two-by-two pixel square; its map is 4 x 4 (one pixel of slack for the sub-pixel shift).
    struct Case {
        const char* what;
        int x, y; // pixels, rows counted from the bottom of memory
        RECT drawn;
        int inked; // pixels
    };
    const Case cases[] = {
        {"inside", 2, 2, {2, 2, 6, 6}, 4},
        {"past the left edge", -1, 2, {0, 2, 3, 6}, 2},
        {"past the first row", 2, -1, {2, 0, 6, 3}, 2},
        {"at the right edge", 6, 2, {6, 2, 8, 6}, 4},
        {"past the right edge", 7, 2, {7, 2, 8, 6}, 2},
        {"past the last row", 2, 7, {2, 7, 6, 8}, 2},
        {"wholly outside", 20, 2, {0, 0, 0, 0}, 0},
    };
    Rasterizer r;
    Feed(r, {Box(0, 0, 16, 16)});
    ASSERT_TRUE(r.BuildSpans());
    r.FillCoverage(0, 0, FALSE, FALSE);
    for (const Case& c : cases) {
        COverlayBitmap bitmap(8, 8);
        const RECT clip = {0, 0, 8, 8};
        const RECT drawn = r.Blend(bitmap.Describe(), clip, c.x * 8, c.y * 8, 0xFFFFFFFF, TRUE, FALSE);
        EXPECT_TRUE(EqualRect(&drawn, &c.drawn) || (IsRectEmpty(&drawn) && IsRectEmpty(&c.drawn)))
            << c.what << ": " << drawn.left << "," << drawn.top << "," << drawn.right << "," << drawn.bottom;
        int inked = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                if (bitmap.At(x, y) == kEmpty)
                    continue;
                ++inked;
                const POINT p = {x, y};
                EXPECT_TRUE(PtInRect(&drawn, p)) << c.what << ": ink outside the reported area at " << x << "," << y;
            }
        }
        EXPECT_EQ(inked, c.inked) << c.what;
    }

    // A clip smaller than the bitmap holds too.
    COverlayBitmap bitmap(8, 8);
    const RECT clip = {3, 0, 8, 8};
    const RECT drawn = r.Blend(bitmap.Describe(), clip, 16, 16, 0xFFFFFFFF, TRUE, FALSE);
    EXPECT_EQ(drawn.left, 3);
    EXPECT_EQ(bitmap.At(2, 2), kEmpty);
    EXPECT_NE(bitmap.At(3, 2), kEmpty);
}

TEST(RasterizerTest, SubPixelOffsetsMoveTheShapeByEighths)
{
    auto centre = [](int x) {
        Rasterizer r;
        Feed(r, {Box(0, 0, 13, 13)});
        r.BuildSpans();
        r.FillCoverage(x, 0, FALSE, FALSE);
        COverlayBitmap bitmap(8, 4);
        const RECT clip = {0, 0, 8, 4};
        r.Blend(bitmap.Describe(), clip, x, 0, 0xFFFFFFFF, TRUE, FALSE);
        double moment = 0, ink = 0;
        for (int y = 0; y < 4; ++y) {
            for (int column = 0; column < 8; ++column) {
                moment += (column + 0.5) * bitmap.Ink(column, y);
                ink += bitmap.Ink(column, y);
            }
        }
        return moment / ink;
    };
    const double shift = centre(16 + 7) - centre(16);
    EXPECT_GT(shift, 0.7);
    EXPECT_LT(shift, 1.0);
}

TEST(RasterizerTest, BlendArithmetic)
{
    struct Case {
        const char* what;
        int coverageEighths; // rows of the pixel covered, of 8
        DWORD color;
        DWORD before;
        DWORD after;
    };
    const Case cases[] = {
        // A = 255: channel x 255 >> 8, alpha 255 x 1 >> 8.
        {"full coverage, opaque", 8, 0xFFFF8040, kEmpty, 0x00FE7F3F},
        // A = 127: channel x 127 >> 8, alpha 255 x 129 >> 8.
        {"half coverage, opaque", 4, 0xFFFF8040, kEmpty, 0x807E3F1F},
        // A = 128 over a drawn pixel: both mix, and the alpha halves.
        {"full coverage, half transparent, over colour", 8, 0x80FFFFFF, 0x40000080, 0x207F7FBF},
        {"full coverage, invisible", 8, 0x00FFFFFF, 0x40123456, 0x40123456},
    };
    for (const Case& c : cases) {
        Rasterizer r;
        Feed(r, {Box(0, 0, 8, c.coverageEighths)});
        r.BuildSpans();
        r.FillCoverage(0, 0, FALSE, FALSE);
        COverlayBitmap bitmap(1, 1);
        bitmap.pixels[0] = c.before;
        const RECT clip = {0, 0, 1, 1};
        r.Blend(bitmap.Describe(), clip, 0, 0, c.color, TRUE, FALSE);
        EXPECT_EQ(bitmap.pixels[0], c.after) << c.what << std::hex << ": " << bitmap.pixels[0];
    }

    // Two layers leave the product of their transparencies in alpha.
    Rasterizer r;
    Feed(r, {Box(0, 0, 8, 8)});
    r.BuildSpans();
    r.FillCoverage(0, 0, FALSE, FALSE);
    COverlayBitmap bitmap(1, 1);
    const RECT clip = {0, 0, 1, 1};
    r.Blend(bitmap.Describe(), clip, 0, 0, DWORD(255 - 160) << 24, TRUE, FALSE);
    r.Blend(bitmap.Describe(), clip, 0, 0, DWORD(255 - 100) << 24, TRUE, FALSE);
    const int alpha = int(bitmap.pixels[0] >> 24);
    EXPECT_EQ(alpha, 63);
    EXPECT_NEAR(alpha, 255.0 * (160 / 255.0) * (100 / 255.0), 1.0);
}

} // namespace
