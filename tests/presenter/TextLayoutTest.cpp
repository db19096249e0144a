// The overlay text layout with real GDI fonts (DejaVu, which every face name resolves to here):
// runs and markup, wrapping, and the drawn passes against GDI's own anti-aliased text.
#include <gtest/gtest.h>

#include "OverlayTestUtil.h"
#include "ZVWordList.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using overlaytest::COverlayBitmap;
using overlaytest::CScreenDC;
using overlaytest::kEmpty;

const wchar_t kSans[] = L"DejaVu Sans";
const wchar_t kMono[] = L"DejaVu Sans Mono";

// Sets only the fields every test needs and leaves the rest of SFontStyle at its defaults. `size`
// is in whole pixels; Layout stores it in 64ths, so 20 becomes 1280 (see the markup test).
SFontStyle PlainStyle(const wchar_t* face, int size)
{
    SFontStyle style;
    wcscpy(style.faceName, face);
    style.size = size;
    style.weight = FW_NORMAL;
    style.blur = 0;
    style.outlineWidth = 0;
    style.shadowDepth = 0;
    return style;
}

// Runs as "text" joined by '|', each followed by a line feed when a line ends after it.
std::wstring Dump(const ZVWordList& list)
{
    std::wstring out;
    for (int i = 0; i < list.GetCount(); ++i) {
        if (i)
            out += L'|';
        out += list.GetAt(i).Text();
        if (list.GetAt(i).IsEndOfLine())
            out += L'\n';
    }
    return out;
}

// Ink per pixel, 0 to 1, rows from the top of the upright picture.
struct CInk {
    int width = 0, height = 0;
    std::vector<double> v;
    double At(int x, int y) const { return v[size_t(y) * width + x]; }
    double Total() const
    {
        double sum = 0;
        for (double d : v)
            sum += d;
        return sum;
    }
    // Starts from the inverted rectangle {width, height, -1, -1}, so with no pixel above the
    // threshold left exceeds right and the result is empty. Right and bottom are exclusive: one
    // inked pixel at (3, 5) gives {3, 5, 4, 6}.
    RECT Bounds(double threshold = 0.25) const
    {
        RECT r = {width, height, -1, -1};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (At(x, y) > threshold) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
            }
        }
        return r;
    }
    // Weights each pixel centre (x + 0.5, y + 0.5) by its ink, then scales by 10 and rounds, so a
    // shift of 4 pixels shows as 40.
    POINT Centre10() const // centroid in tenths of a pixel
    {
        double sx = 0, sy = 0, total = Total();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                sx += (x + 0.5) * At(x, y);
                sy += (y + 0.5) * At(x, y);
            }
        }
        return {LONG(std::lround(10 * sx / total)), LONG(std::lround(10 * sy / total))};
    }
    // For a row that crosses a vertical stem, this sum is the stem's inked width in pixels.
    double Row(int y) const
    {
        double sum = 0;
        for (int x = 0; x < width; ++x)
            sum += At(x, y);
        return sum;
    }
};

// Which part of an overlay pixel counts as ink.
enum EInkOf { INK_ALPHA, INK_RED };

// Overlay alpha counts transparency, 0 opaque and 255 untouched, so ink is 255 minus the top byte.
// INK_RED reads bits 16 to 23 instead. For 0x40FE0000 the alpha ink is 191/255 and the red ink
// 254/255.
CInk InkOf(const COverlayBitmap& bitmap, EInkOf what = INK_ALPHA)
{
    CInk ink;
    ink.width = bitmap.width;
    ink.height = bitmap.height;
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const DWORD p = bitmap.At(x, y);
            ink.v.push_back(what == INK_RED ? ((p >> 16) & 0xFF) / 255.0 : (255 - (p >> 24)) / 255.0);
        }
    }
    return ink;
}

class TextLayoutTest : public ::testing::Test {
protected:
    // The one screen DC serves both Layout and the GDI measurements, so both work from the same
    // font mapping.
    CScreenDC screen;

    // The first line of `text` drawn at x, y pixels.
    RECT Draw(COverlayBitmap& bitmap, const wchar_t* text, const SFontStyle& style, int x, int y)
    {
        // Lays out at the bitmap's width with 0 as Layout's third argument. DrawLine starts at run
        // 0, draws one line and advances `index`; the EXPECT fails the test if not even one line
        // was drawn.
        ZVWordList list;
        list.Layout(text, style, 0, screen.dc, bitmap.width);
        int index = 0;
        RECT drawn;
        const BITMAP b = bitmap.Describe();
        EXPECT_TRUE(list.DrawLine(b, x, y, index, drawn));
        return drawn;
    }

    // GDI's own anti-aliased white text on black in a bottom-up DIB, read as ink.
    CInk GdiInk(const wchar_t* text, const wchar_t* face, int height, int weight, int w, int h, int x, int y)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = w;
        // A positive biHeight makes the DIB bottom-up, so the copy below reads source row h - 1 -
        // row to give the top-down order CInk uses.
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(screen.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC dc = CreateCompatibleDC(screen.dc);
        HGDIOBJ oldBitmap = SelectObject(dc, dib);
        // Clears the DIB to black, so every non-zero channel afterwards is text.
        std::fill_n(static_cast<DWORD*>(bits), size_t(w) * h, 0);
        HFONT font = CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        TextOutW(dc, x, y, text, int(wcslen(text)));
        // Flushes GDI's batch so the text is in `bits` before they are read.
        GdiFlush();
        CInk ink;
        ink.width = w;
        ink.height = h;
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column)
                ink.v.push_back(((static_cast<DWORD*>(bits)[size_t(h - 1 - row) * w + column] >> 8) & 0xFF) / 255.0);
        // Restores the DC's original objects before deleting the font and DIB, since a selected
        // object cannot be deleted.
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
        DeleteObject(font);
        DeleteDC(dc);
        DeleteObject(dib);
        return ink;
    }

    int TextWidth(const wchar_t* text, const wchar_t* face, int height, int weight)
    {
        HFONT font = CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
        HGDIOBJ old = SelectObject(screen.dc, font);
        SIZE extent = {};
        GetTextExtentPoint32W(screen.dc, text, int(wcslen(text)), &extent);
        SelectObject(screen.dc, old);
        DeleteObject(font);
        return extent.cx;
    }

    // The advance of one character of the mono face at `size` pixels, in font units (1/64 pixel).
    int MonoAdvance(int size)
    {
        // Measures the font at 64 times the size, so the advance comes back in 64ths of a pixel
        // without whole-pixel rounding at the real size.
        const int one = TextWidth(L"x", kMono, size * 64, FW_NORMAL);
        // Every expected width below is a character count times this one advance, so ten x's must
        // measure exactly ten advances.
        EXPECT_EQ(TextWidth(L"xxxxxxxxxx", kMono, size * 64, FW_NORMAL), 10 * one) << "the mono face is not monospaced";
        return one;
    }
};

TEST_F(TextLayoutTest, RunsLinesAndWrapping)
{
    const int size = 20;
    const int advance = MonoAdvance(size);
    ASSERT_GT(advance, 0);
    struct Case {
        const char* what;
        const wchar_t* text;
        double maxChars; // 0: room for everything
        const wchar_t* runs;
    };
    const Case cases[] = {
        {"a run per word, each with its spaces", L"one two  three", 0, L"one |two  |three\n"},
        {"a code between a word and its space", L"one@@< two", 0, L"one| |two\n"},
        {"a colour code five characters short stays text", L"ab @@^12345", 0, L"ab |@@^12345\n"},
        {"\"@@\" before no code stays text", L"a@@xb c@@", 0, L"a@@xb |c@@\n"},
        {"a colour code of non-hex characters is still a code", L"@@^zz00ffq", 0, L"q\n"},
        {"two line feeds and leading spaces give two lines", L"one\n\n   two", 0, L"one\n|two\n"},
        {"a line feed after a space ends the space's run", L"one \ntwo", 0, L"one \n|two\n"},
        {"a word twice the width is cut once", L"abcdefghi", 4.5, L"abcd\n|efghi\n"},
        {"both halves end a line before a line feed", L"abcdefghi\nx", 4.5, L"abcd\n|efghi\n|x\n"},
        {"greedy wrap", L"aa bb cc dd", 6.5, L"aa |bb\n|cc |dd\n"},
        {"trailing spaces at a wrap are dropped", L"aaa   bbb", 7.5, L"aaa\n|bbb\n"},
        {"a leading line break marks nothing", L"\nabc", 0, L"abc\n"},
        {"a code then a line break marks nothing", L"@@<\nabc", 0, L"abc\n"},
        {"only line breaks: a lone space", L"\n\n", 0, L" \n"},
        {"empty text: a lone space", L"", 0, L" \n"},
    };
    const SFontStyle style = PlainStyle(kMono, size);
    for (const Case& c : cases) {
        // The extra half character makes the limit fall between two whole counts: 4.5 lets four
        // characters fit but not five. With an advance of 768 (12 px) that is 4.5 * 768 / 64 = 54
        // px. 2000 px leaves room for any case.
        const int maxWidth = c.maxChars > 0 ? int(c.maxChars * advance / 64) : 2000;
        ZVWordList list;
        list.Layout(c.text, style, 0, screen.dc, maxWidth);
        EXPECT_EQ(Dump(list), c.runs) << c.what;
        for (int i = 0; i < list.GetCount(); ++i) {
            const ZVWord& run = list.GetAt(i);
            // Advances are in 64ths and run widths in eighths of a pixel, hence >> 3. "one " at an
            // advance of 768 is 4 * 768 >> 3 = 384 eighths, 48 px.
            EXPECT_EQ(run.Width(), (int(run.Text().size()) * advance) >> 3) << c.what << ": run " << i;
        }
    }
}

TEST_F(TextLayoutTest, MarkupSetsTheStyleOfTheRunsAfterIt)
{
    SFontStyle base = PlainStyle(kMono, 20);
    base.bodyColor = RGB(255, 255, 255);
    ZVWordList list;
    list.Layout(L"p @@<bold @@>p @@/ital @@\\p @@_under @@-p @@^ff0000red @@^0000ffblue", base, 0, screen.dc, 2000);
    struct Expected {
        const wchar_t* run;
        int weight, italic;
        BOOL underline;
        COLORREF color;
    };
    const Expected expected[] = {
        {L"p ", FW_NORMAL, 0, FALSE, RGB(255, 255, 255)},  {L"bold ", FW_BOLD, 0, FALSE, RGB(255, 255, 255)},
        {L"p ", FW_NORMAL, 0, FALSE, RGB(255, 255, 255)},  {L"ital ", FW_NORMAL, 1, FALSE, RGB(255, 255, 255)},
        {L"p ", FW_NORMAL, 0, FALSE, RGB(255, 255, 255)},  {L"under ", FW_NORMAL, 0, TRUE, RGB(255, 255, 255)},
        {L"p ", FW_NORMAL, 0, FALSE, RGB(255, 255, 255)},  {L"red ", FW_NORMAL, 0, FALSE, RGB(255, 0, 0)},
        {L"blue", FW_NORMAL, 0, FALSE, RGB(0, 0, 255)},
    };
    // An ASSERT, so a wrong run count prints the runs and stops before the per-run checks index
    // past the list.
    ASSERT_EQ(list.GetCount(), int(std::size(expected))) << Dump(list);
    for (int i = 0; i < list.GetCount(); ++i) {
        const ZVWord& run = list.GetAt(i);
        EXPECT_EQ(run.Text(), expected[i].run);
        EXPECT_EQ(run.Style().weight, expected[i].weight) << i;
        EXPECT_EQ(run.Style().italic, expected[i].italic) << i;
        EXPECT_EQ(run.IsUnderline(), expected[i].underline) << i;
        EXPECT_EQ(run.Style().bodyColor, expected[i].color) << i;
    }
    // The run's style is held in font units and eighths of a pixel, converted once.
    SFontStyle outlined = base;
    outlined.outlineWidth = 1.5;
    outlined.shadowDepth = 3;
    list.Layout(L"x", outlined, 10, screen.dc, 2000);
    // 20 px is 1280 64ths, a 1.5 px outline is 12 eighths and a 3 px shadow 24 eighths.
    EXPECT_EQ(list.GetAt(0).Style().size, 20 * 64);
    EXPECT_EQ(list.GetAt(0).Style().outlineWidth, 12.0);
    EXPECT_EQ(list.GetAt(0).Style().shadowDepth, 24.0);
    EXPECT_EQ(list.GetAt(0).CharacterExtra(), 128);
}

TEST_F(TextLayoutTest, DrawLineWalksTheLines)
{
    ZVWordList list;
    list.Layout(L"one\ntwo three", PlainStyle(kSans, 20), 0, screen.dc, 2000);
    COverlayBitmap bitmap(200, 100);
    const BITMAP b = bitmap.Describe();
    int index = 0;
    RECT first, second, none;
    // "one" ends the first line, so index goes from 0 to 1; "two " and "three" make the second
    // line, taking it to 3. At 3, the run count, the third call draws nothing and returns false.
    ASSERT_TRUE(list.DrawLine(b, 4, 4, index, first));
    EXPECT_EQ(index, 1);
    ASSERT_TRUE(list.DrawLine(b, 4, 40, index, second));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(list.DrawLine(b, 4, 70, index, none));
    EXPECT_LT(first.right, second.right); // "two three" is longer than "one"
    EXPECT_GE(second.top, 40);
}

TEST_F(TextLayoutTest, BodyPassMatchesGdiText)
{
    const int w = 300, h = 80, x = 10, y = 10;
    SFontStyle style = PlainStyle(kSans, 40);
    style.weight = FW_BOLD;
    COverlayBitmap bitmap(w, h);
    Draw(bitmap, L"Hamburg", style, x, y);
    const CInk ours = InkOf(bitmap);
    const CInk gdi = GdiInk(L"Hamburg", kSans, 40, FW_BOLD, w, h, x, y);
    // Bounds use its default threshold of 0.25, so faint anti-aliased fringes on either side do
    // not move the edges.
    const RECT a = ours.Bounds(), b = gdi.Bounds();
    // Guards the comparison: if the font failed to draw, equal empty bounds would pass.
    ASSERT_GT(gdi.Total(), 100.0) << "GDI drew no text";
    EXPECT_NEAR(a.left, b.left, 2);
    EXPECT_NEAR(a.top, b.top, 2);
    EXPECT_NEAR(a.bottom, b.bottom, 2);
    // GDI rounds each hinted advance to whole pixels; the layout keeps the font's own advances, so
    // the last letter sits where the 64-times font puts it.
    const double drift =
        TextWidth(L"Hamburg", kSans, 40 * 64, FW_BOLD) / 64.0 - TextWidth(L"Hamburg", kSans, 40, FW_BOLD);
    EXPECT_NEAR(a.right, b.right + drift, 2) << "GDI's advances drift " << drift << " px";
    // Total ink within 5% means the glyph coverage matches, not just the box.
    EXPECT_NEAR(ours.Total(), gdi.Total(), gdi.Total() * 0.05);
}

TEST_F(TextLayoutTest, OutlineWidensByItsWidthAndShadowMovesByDepthAndOutline)
{
    SFontStyle style = PlainStyle(kSans, 40);
    // With the outline in the body's colour, the outline widens the white shape instead of drawing
    // a separate ring.
    style.bodyColor = style.outlineColor = RGB(255, 255, 255);

    COverlayBitmap plain(80, 80);
    Draw(plain, L"l", style, 10, 10);
    const CInk plainInk = InkOf(plain);
    const RECT plainBounds = plainInk.Bounds();

    style.outlineWidth = 2;
    COverlayBitmap outlined(80, 80);
    Draw(outlined, L"l", style, 10, 10);
    const CInk outlinedInk = InkOf(outlined);
    const RECT outlinedBounds = outlinedInk.Bounds();
    // The middle row of the bounds crosses the stem of "l". The outline adds its width on both
    // sides, so half the widening should be the 2 px outline.
    const double stem = plainInk.Row((plainBounds.top + plainBounds.bottom) / 2);
    const double widened = outlinedInk.Row((outlinedBounds.top + outlinedBounds.bottom) / 2);
    EXPECT_NEAR((widened - stem) / 2, 2.0, 0.5) << "stem " << stem << " px, outlined " << widened << " px";

    // The shadow alone, in red: body all but invisible, outline invisible.
    SFontStyle red = PlainStyle(kSans, 40);
    red.bodyColor = RGB(255, 0, 0);
    COverlayBitmap body(80, 80);
    Draw(body, L"l", red, 10, 10);
    // Second pass: a body at alpha 254 and an outline at alpha 255 add next to no red, so the red
    // centroid is the opaque shadow's.
    red.bodyColor = 0;
    red.bodyAlpha = 254;
    red.outlineWidth = 1;
    red.outlineAlpha = 255;
    red.shadowDepth = 3;
    red.shadowColor = RGB(255, 0, 0);
    red.shadowAlpha = 0;
    COverlayBitmap shadow(80, 80);
    Draw(shadow, L"l", red, 10, 10);
    const POINT from = InkOf(body, INK_RED).Centre10();
    const POINT to = InkOf(shadow, INK_RED).Centre10();
    // 40 tenths is 4 px, the 3 px shadow depth plus the 1 px outline, in both directions.
    EXPECT_NEAR(to.x - from.x, 40, 5);
    EXPECT_NEAR(to.y - from.y, 40, 5);
}

TEST_F(TextLayoutTest, ColoursAndTransparencies)
{
    // Colour codes are RRGGBB; the run draws its COLORREF.
    struct ColourCase {
        const wchar_t* text;
        DWORD pixel; // the most covered pixel
    };
    const ColourCase colours[] = {
        {L"@@^ff0000l", 0x00FE0000},
        {L"@@^0000ffl", 0x000000FE},
        {L"@@^00ff00l", 0x0000FE00},
    };
    for (const ColourCase& c : colours) {
        COverlayBitmap bitmap(60, 60);
        Draw(bitmap, c.text, PlainStyle(kSans, 40), 5, 5);
        // The alpha byte dominates the DWORD comparison, so the smallest value is the most covered
        // pixel; at full cover that is alpha 0 plus the colour, e.g. 0x00FE0000.
        EXPECT_EQ(*std::min_element(bitmap.pixels.begin(), bitmap.pixels.end()), c.pixel);
    }

    // Each layer at transparency 0, 160 and 255: its fully covered pixels keep (t + 1) / 256 of
    // what lay below.
    enum { BODY, OUTLINE, SHADOW };
    for (int layer = BODY; layer <= SHADOW; ++layer) {
        for (BYTE t : {BYTE(0), BYTE(160), BYTE(255)}) {
            SFontStyle style = PlainStyle(kSans, 40);
            if (layer != BODY) {
                // For the outline and shadow layers, the body is made invisible and given a 2 px
                // outline. The shadow case also hides the outline, so the most covered pixel
                // belongs to the layer under test.
                style.bodyAlpha = 255;
                style.outlineWidth = 2;
            }
            if (layer == SHADOW) {
                style.outlineAlpha = 255;
                style.shadowDepth = 3;
            }
            (layer == BODY ? style.bodyAlpha : layer == OUTLINE ? style.outlineAlpha : style.shadowAlpha) = t;
            COverlayBitmap bitmap(80, 80);
            Draw(bitmap, L"l", style, 5, 5);
            const DWORD least = *std::min_element(bitmap.pixels.begin(), bitmap.pixels.end());
            // t = 0 gives 0, t = 160 gives 255 * 161 >> 8 = 160, and t = 255 gives 255.
            EXPECT_EQ(int(least >> 24), (255 * (t + 1)) >> 8) << "layer " << layer << " transparency " << int(t);
        }
    }
}

TEST_F(TextLayoutTest, BlurSoftensTheOutlineOrTheBodyWithoutOne)
{
    auto render = [this](double outline, BYTE bodyAlpha, BYTE outlineAlpha, int blur) {
        SFontStyle style = PlainStyle(kSans, 40);
        style.outlineWidth = outline;
        style.bodyAlpha = bodyAlpha;
        style.outlineAlpha = outlineAlpha;
        style.blur = blur;
        COverlayBitmap bitmap(80, 80);
        Draw(bitmap, L"l", style, 5, 5);
        return bitmap;
    };
    // Counts pixels with alpha strictly between 0 and 255, the partly covered edge pixels that
    // blur adds to.
    auto partial = [](const COverlayBitmap& bitmap) {
        return std::count_if(bitmap.pixels.begin(), bitmap.pixels.end(),
                             [](DWORD p) { return (p >> 24) != 0 && (p >> 24) != 255; });
    };
    // Without an outline the body is blurred: softer edges, about the same ink (the map's first row
    // and column are not blurred, so not exactly the same).
    const COverlayBitmap sharp = render(0, 0, 0, 0), soft = render(0, 0, 0, 1);
    EXPECT_GT(partial(soft), partial(sharp));
    EXPECT_NEAR(InkOf(soft).Total(), InkOf(sharp).Total(), InkOf(sharp).Total() * 0.1);
    // With one, only the outline is: the body pass alone is the same either way.
    EXPECT_EQ(render(2, 0, 255, 0).pixels, render(2, 0, 255, 1).pixels);
    // A visible outline over an invisible body: the same blur must change the pixels.
    EXPECT_NE(render(2, 255, 0, 0).pixels, render(2, 255, 0, 1).pixels);
}

TEST_F(TextLayoutTest, RowsCountFromTheBottomOfMemory)
{
    COverlayBitmap bitmap(60, 60);
    const RECT drawn = Draw(bitmap, L"T", PlainStyle(kSans, 40), 5, 5);
    ASSERT_FALSE(IsRectEmpty(&drawn));
    // In memory order (top-down, as a locked texture), find the inked rows and the widest one.
    int first = -1, last = -1, widest = -1;
    double widestInk = 0;
    for (int m = 0; m < bitmap.height; ++m) {
        double ink = 0;
        for (int x = 0; x < bitmap.width; ++x) {
            const DWORD p = bitmap.pixels[size_t(m) * bitmap.width + x];
            // Untouched pixels are skipped, so only drawn ones are checked against the reported
            // rectangle.
            if (p == kEmpty)
                continue;
            ink += (255 - (p >> 24)) / 255.0;
            EXPECT_GE(x, drawn.left);
            EXPECT_LT(x, drawn.right);
        }
        if (ink == 0)
            continue;
        if (first < 0)
            first = m;
        last = m;
        if (ink > widestInk) {
            widestInk = ink;
            widest = m;
        }
    }
    ASSERT_GE(first, 0);
    // The bar of the T, the top of the letter, lies in the higher rows of memory.
    EXPECT_GT(widest, (first + last) / 2);
    // The drawn rectangle uses the same numbering: memory row = height - 1 - row.
    EXPECT_GE(first, bitmap.height - drawn.bottom);
    EXPECT_LT(last, bitmap.height - drawn.top);
}

} // namespace
