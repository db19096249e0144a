// Skin fonts (GDI and image), rich-text markup, layout and painting, and the image cache. Wine
// substitutes fonts, so expected sizes come from the same fonts measured in the test's own DC.
#include "FakeSkinWindow.h"
#include "TempFolder.h"
#include "ZXImageCache.h"
#include "ZXRichText.h"
#include "ZXSubFont.h"
#include "ui/Win32Ui.h"
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zctest::FakeSkinWindow;
using zctest::InkBounds;
using zctest::PixelAt;

namespace {

// Magenta is the colour that image fonts and image runs leave out when they draw, as the pixel
// checks below show: wherever a magenta source pixel lands, the white of the target is kept.
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kMagenta = RGB(255, 0, 255);

// A strip of equal cells, cell i filled with colours[i] except its first column, which is magenta.
ZDib* MakeStrip(const std::vector<COLORREF>& colours, int cellWidth, int height)
{
    ZDib* strip = new ZDib;
    strip->CreateFilled(cellWidth * static_cast<int>(colours.size()), height, 24, kMagenta);
    HDC dc = strip->GetDC();
    for (size_t i = 0; i < colours.size(); ++i) {
        // Cell i covers columns i*cellWidth+1 up to (i+1)*cellWidth, so its first column keeps the
        // magenta fill. For example, with cellWidth 10 and i = 1, columns 11 to 19 take the colour
        // and column 10 stays magenta.
        const RECT cell = {static_cast<LONG>(i) * cellWidth + 1, 0, static_cast<LONG>(i + 1) * cellWidth, height};
        FillSolidRect(dc, &cell, colours[i]);
    }
    // GdiFlush makes the batched fills reach the DIB bits before the DC goes back and anyone reads
    // the pixels.
    GdiFlush();
    strip->ReleaseDC();
    return strip;
}

CXmlNode* ParseFragment(CXmlDocument& doc, const wchar_t* xml)
{
    // EXPECT rather than ASSERT, so a parse failure is reported but the caller still gets whatever
    // root the document holds.
    EXPECT_TRUE(doc.ParseString(xml));
    return doc.GetRoot();
}

// ---------------------------------------------------------------------------------------------
// Fonts

TEST(SkinFont, ImageFontCells)
{
    FakeSkinWindow window;
    window.AddImage(L"strip.bmp", zctest::WhiteImage(100, 12));
    const struct {
        const wchar_t* characters;
        int cellWidth;
    } cases[] = {{L"0123456789", 10}, {L"abc", 33}, {L"x", 100}};
    for (const auto& c : cases) {
        ZXSubFont font;
        ASSERT_TRUE(font.InitImageFont(&window, L"strip.bmp", c.characters)) << c.characters;
        EXPECT_EQ(font.GetCellWidth(), c.cellWidth) << c.characters;
        EXPECT_EQ(font.GetCellHeight(), 12);
        EXPECT_TRUE(window.m_lastAddFlag);
        // Once an image font, always one.
        EXPECT_FALSE(font.InitGdiFont(CreateFontW(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial")));
        // A second initialisation of either kind fails and leaves the first font's cell width
        // unchanged.
        EXPECT_FALSE(font.InitImageFont(&window, L"strip.bmp", L"ab"));
        EXPECT_TRUE(font.IsImageFont());
        EXPECT_EQ(font.GetCellWidth(), c.cellWidth);
    }
    ZXSubFont empty, missing, gdi;
    // An empty character list and an image the window does not have both fail, and a font left
    // uninitialised can neither select nor measure.
    EXPECT_FALSE(empty.InitImageFont(&window, L"strip.bmp", L""));
    EXPECT_FALSE(missing.InitImageFont(&window, L"nowhere.bmp", L"abc"));
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE size;
    EXPECT_FALSE(missing.SelectFont(dc));  // not a font of either kind
    EXPECT_FALSE(missing.MeasureText(L"a", &size));
    ASSERT_TRUE(gdi.InitGdiFont(CreateFontW(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial")));
    // A GDI font cannot become an image font either, so the one-kind-only rule holds in both
    // directions.
    EXPECT_FALSE(gdi.InitImageFont(&window, L"strip.bmp", L"abc"));
    DeleteDC(dc);
}

TEST(SkinFont, ImageFontDrawsInsideTheTextAndTheClip)
{
    FakeSkinWindow window;
    const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
    window.AddImage(L"abca.bmp", MakeStrip({red, green, blue, kMagenta}, 10, 10));
    ZXSubFont font;
    // The strip has four cells for four characters. The fourth, standing for A, is all magenta,
    // and the later cell is the one A draws.
    ASSERT_TRUE(font.InitImageFont(&window, L"abca.bmp", L"ABCA"));  // A twice: its last cell, blank
    window.AddImage(L"abc2.bmp", MakeStrip({red, green, blue}, 10, 10));
    ZXSubFont font2;
    ASSERT_TRUE(font2.InitImageFont(&window, L"abc2.bmp", L"ABC"));

    ZDib target;
    target.CreateFilled(100, 50, 24, kWhite);
    // The clip set before drawing must come back unchanged afterwards, even though the draw clips
    // to the text rectangle.
    const RECT earlierClip = {0, 0, 70, 50};
    target.SetClipRect(&earlierClip);
    // Six cells (60 pixels) centred on 30: they start at 5, left of the rectangle.
    const RECT text = {20, 10, 50, 20};
    // font2 has 10-pixel cells, so "CABCAB" covers x 5..64: C 5, A 15, B 25, C 35, A 45, B 55.
    // Only the part inside x 20..50 of the text rectangle may show.
    EXPECT_TRUE(font2.DrawText(nullptr, &target, L"CABCAB", &text, DT_CENTER, 0));
    RECT clip;
    ASSERT_TRUE(target.GetClipRect(&clip));
    EXPECT_TRUE(EqualRect(&clip, &earlierClip));
    // Every changed pixel must lie inside the text rectangle. This proves the cells at 5, 15 and
    // 55 were cut at the rectangle, not merely at the wider earlier clip of 70.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            if (PixelAt(target, x, y) != kWhite) {
                EXPECT_TRUE(PtInRect(&text, POINT{x, y})) << x << "," << y;
            }
    EXPECT_EQ(PixelAt(target, 26, 12), green);  // B at 25, its magenta column left out
    EXPECT_EQ(PixelAt(target, 25, 12), kWhite);
    // C starts at 35, so column 36 is its first coloured column. The red at 49 is A's cell
    // starting at 45, and row 9 lies just above the rectangle's top of 10.
    EXPECT_EQ(PixelAt(target, 36, 15), blue);
    EXPECT_EQ(PixelAt(target, 49, 19), red);
    EXPECT_EQ(PixelAt(target, 24, 9), kWhite);

    // A clip narrower than the text rectangle wins; a character without a cell keeps its place.
    const RECT narrow = {0, 25, 25, 50};
    target.SetClipRect(&narrow);
    const RECT line = {0, 30, 100, 40};
    // Left-aligned from 0: A covers 0..9, X has no cell but keeps 10..19 empty, and B starts at 20
    // with its magenta column. The narrow clip then stops B at column 25.
    EXPECT_TRUE(font2.DrawText(nullptr, &target, L"AXB", &line, 0, 0));
    EXPECT_EQ(PixelAt(target, 5, 35), red);
    EXPECT_EQ(PixelAt(target, 15, 35), kWhite);
    EXPECT_EQ(PixelAt(target, 21, 35), green);
    EXPECT_EQ(PixelAt(target, 26, 35), kWhite);
    ASSERT_TRUE(target.GetClipRect(&clip));
    EXPECT_TRUE(EqualRect(&clip, &narrow));

    // Without an earlier clip none is left behind; right and bottom alignment.
    target.SetClipRect(nullptr);
    const RECT corner = {60, 0, 100, 25};
    // font's strip is 40 wide with four characters, so its cells are 10 wide. B goes to x 90..99
    // and y 15..24, at the bottom-right of the 60..100 by 0..25 rectangle.
    EXPECT_TRUE(font.DrawText(nullptr, &target, L"B", &corner, DT_RIGHT | DT_BOTTOM, 0));
    // With no earlier clip, the draw leaves none set, so GetClipRect reports failure.
    EXPECT_FALSE(target.GetClipRect(nullptr));
    EXPECT_EQ(PixelAt(target, 95, 20), green);
    EXPECT_EQ(PixelAt(target, 95, 14), kWhite);
    // "A" shows the last of its two cells, which is blank (magenta).
    const RECT left = {0, 0, 10, 10};
    // A draws its second cell, which is all magenta, so nothing in 0..9 changes.
    EXPECT_TRUE(font.DrawText(nullptr, &target, L"A", &left, 0, 0));
    EXPECT_EQ(PixelAt(target, 5, 5), kWhite);
}

TEST(SkinFont, DefinesAndMeasuring)
{
    FakeSkinWindow window;
    // The $FACE case takes its face from this table, and because it has no FontName the reported
    // name is empty.
    window.m_texts[L"$FACE"] = L"Courier New";
    const struct {
        const wchar_t* xml;
        int height;
        int weight;
        const wchar_t* face;  // null: the stock GUI font's
        const wchar_t* name;
    } cases[] = {
        {L"<Font FontName=\"small\" FaceName=\"Arial\" Size=\"9\"/>", -12, 400, L"Arial", L"small"},
        {L"<Font FontName=\"ten\" FaceName=\"Arial\" Size=\"10\" Bold=\"1\"/>", -13, 700, L"Arial", L"ten"},
        {L"<Font FontName=\"gui\" FaceName=\"DefaultGUIFont\"/>", -12, 400, nullptr, L"gui"},
        {L"<Font FaceName=\"$FACE\" Size=\"20\"/>", -27, 400, L"Courier New", L""},
    };
    for (const auto& c : cases) {
        CXmlDocument doc;
        ZXSubFont* font = nullptr;
        CString name;
        ASSERT_TRUE(ZXSubFont::ParseFontDefine(&window, ParseFragment(doc, c.xml), &font, &name)) << c.xml;
        LOGFONTW lf = {};
        ASSERT_TRUE(GetObjectW(font->GetFont(), sizeof(lf), &lf));
        EXPECT_EQ(lf.lfHeight, c.height) << c.xml;
        EXPECT_EQ(lf.lfWeight, c.weight) << c.xml;
        // Every parsed font is checked for antialiased quality, whatever its face or size.
        EXPECT_EQ(lf.lfQuality, ANTIALIASED_QUALITY);
        EXPECT_EQ(CString(lf.lfFaceName), c.face ? CString(c.face) : ZXSubFont::DefaultGuiFontFace()) << c.xml;
        EXPECT_EQ(name, c.name);
        delete font;
    }
    LOGFONTW stock = {};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(stock), &stock);
    EXPECT_EQ(ZXSubFont::DefaultGuiFontFace(), CString(stock.lfFaceName));

    CXmlDocument doc;
    ZXSubFont* none = nullptr;
    // An element other than Font is refused, and the out pointer stays null.
    EXPECT_FALSE(ZXSubFont::ParseFontDefine(&window, ParseFragment(doc, L"<ImageFont FaceName=\"Arial\"/>"), &none,
                                            nullptr));
    EXPECT_EQ(none, nullptr);

    // Two lines around an empty one measure two line heights, against the same font in a DC.
    ZXSubFont* font = nullptr;
    ASSERT_TRUE(ZXSubFont::ParseFontDefine(&window, ParseFragment(doc, L"<Font FaceName=\"Arial\" Size=\"12\"/>"),
                                           &font, nullptr));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font->GetFont());
    SIZE ab, wide;
    GetTextExtentPoint32W(dc, L"ab", 2, &ab);
    GetTextExtentPoint32W(dc, L"cdefg", 5, &wide);
    SelectObject(dc, old);
    SIZE measured;
    // The expected width is that of the widest line, "cdefg". The expected height is two line
    // heights, so the empty middle line adds nothing.
    ASSERT_TRUE(font->MeasureText(L"ab\n\ncdefg", &measured));
    EXPECT_EQ(measured.cy, 2 * ab.cy);
    EXPECT_EQ(measured.cx, wide.cx);

    // Selection goes in pairs; an unselected GDI font draws nothing.
    RECT rc = {0, 0, 50, 20};
    // DrawText on a GDI font fails until SelectFont has put the font into the DC. A second select
    // and a second deselect each fail.
    EXPECT_FALSE(font->DrawText(dc, nullptr, L"x", &rc, 0, 0));
    EXPECT_TRUE(font->SelectFont(dc));
    EXPECT_FALSE(font->SelectFont(dc));
    EXPECT_TRUE(font->DrawText(dc, nullptr, L"x", &rc, 0, 0));
    EXPECT_TRUE(font->DeselectFont(dc));
    EXPECT_FALSE(font->DeselectFont(dc));
    DeleteDC(dc);
    delete font;

    // A 40 by 9 strip with four characters gives 10 by 9 cells.
    window.AddImage(L"strip.bmp", zctest::WhiteImage(40, 9));
    ZXSubFont image;
    ASSERT_TRUE(image.InitImageFont(&window, L"strip.bmp", L"ABCD"));
    // Only "AB" and "ABC" count as lines: the width is 3 × 10 = 30 and the height is 2 × 9 = 18.
    // The empty middle line and the trailing line feed add no height.
    ASSERT_TRUE(image.MeasureText(L"AB\n\nABC\n", &measured));
    EXPECT_EQ(measured.cx, 30);
    EXPECT_EQ(measured.cy, 18);
    // An image font needs no DC, so selecting and deselecting with a null DC both succeed.
    EXPECT_TRUE(image.SelectFont(nullptr));
    EXPECT_TRUE(image.DeselectFont(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Rich text

TEST(SkinRichText, Markup)
{
    const struct {
        const wchar_t* source;
        const wchar_t* converted;
    } cases[] = {
        {L"plain text", L"plain text"},
        {L"@@rRed", L"\x07rRed"},
        {L"@@R", L"\x07r"},
        {L"@@3x@@9", L"\x07" L"3x\x07" L"9"},
        {L"@@$14x", L"\x07$14x"},
        {L"@@^FF0000x", L"\x07^FF0000x"},
        {L"@@*@@<@@>@@/@@\\@@_@@-", L"\x07*\x07<\x07>\x07/\x07\\\x07_\x07-"},
        {L"##y##Y", L"\x08y\x08y"},
        {L"##^000080x", L"\x08^000080x"},
        {L"##<Link Text=\"a\" Url=\"b\"/>", L"\x08<Link Text=\"a\" Url=\"b\"/>"},
        {L"@@@r", L"@\x07r"},
        {L"@@0", L"@@0"},
        {L"##!", L"##!"},
        {L"#@@r", L"#\x07r"},
        {L"a@@", L"a@@"},
        {L"@@$1", L"\x07$1"},
        {L"@@^12", L"\x07^12"},
        {L"x##^", L"x\x08^"},
    };
    // In the conversion, "@@" before a known code becomes \x07 and "##" becomes \x08, with letter
    // codes lowered. "@@0", "##!" and a trailing "@@" are left as they are, and a lone leading '@'
    // or '#' stays literal.
    for (const auto& c : cases)
        EXPECT_EQ(ConvertRichTextMarkup(c.source), c.converted) << c.source;
}

// Each field is compared with the SRichRun field of the same meaning. none (ZXRT_NO_COLOR) marks a
// run with no background.
struct ExpectedRun {
    const wchar_t* text;
    COLORREF colour;
    UINT style;
    int size;
    COLORREF background;
    const wchar_t* link;
};

TEST(SkinRichText, Runs)
{
    // Runs default to colour 0, size 10 and no style. The table lists what each code changes from
    // there.
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), navy = RGB(0, 0, 128), none = ZXRT_NO_COLOR;
    const struct {
        const wchar_t* text;
        std::vector<ExpectedRun> runs;
    } cases[] = {
        // The reset gives size and style back, not the colour.
        {L"@@r@@<Error@@* done", {{L"Error", red, ZXRUN_BOLD, 10, none, L""}, {L" done", red, 0, 10, none, L""}}},
        {L"@@3big@@$14huge@@*n", {{L"big", 0, 0, 16, none, L""}, {L"huge", 0, 0, 20, none, L""},
                                  {L"n", 0, 0, 10, none, L""}}},
        {L"##yNavy", {{L"Navy", 0, 0, 10, navy, L""}}},
        {L"@@^00FF00g@@/i@@\\@@_u@@-", {{L"g", RGB(0, 255, 0), 0, 10, none, L""},
                                      {L"i", RGB(0, 255, 0), ZXRUN_ITALIC, 10, none, L""},
                                      {L"u", RGB(0, 255, 0), ZXRUN_UNDERLINE, 10, none, L""}}},
        // Codes cut short by the end: the code goes, what follows is text.
        {L"@@$1", {{L"1", 0, 0, 10, none, L""}}},
        {L"@@^12", {{L"12", 0, 0, 10, none, L""}}},
        {L"\x07!x", {{L"!x", 0, 0, 10, none, L""}}},
        {L"\x07[http://x|Go\x07] after", {{L"Go", blue, ZXRUN_LINK, 10, none, L"http://x"},
                                          {L" after", 0, 0, 10, none, L""}}},
        {L"\x07[noBar", {{L"noBar", 0, 0, 10, none, L""}}},
        {L"\x07[x|noEnd", {{L"x|noEnd", 0, 0, 10, none, L""}}},
        {L"@@rA##<Link Text=\"Home\" Url=\"http://h\"/>B",
         {{L"A", red, 0, 10, none, L""}, {L" Home ", blue, ZXRUN_LINK | ZXRUN_ELEMENT, 10, none, L"http://h"},
          {L"B", red, 0, 10, none, L""}}},
        {L"##<Link Text=\"Home\" Url=\"h\">", {{L" Home ", blue, ZXRUN_LINK | ZXRUN_ELEMENT, 10, none, L"h"}}},
        {L"##<Link Text=\"Home\" Url=\"h\"", {{L"Link Text=\"Home\" Url=\"h\"", 0, 0, 10, none, L""}}},
        {L"##<Other a=\"1\"/>x", {{L"x", 0, 0, 10, none, L""}}},
        {L"\x0b{noclose", {{L"noclose", 0, 0, 10, none, L""}}},
        {L"a\x0bz", {{L"a", 0, 0, 10, none, L""}, {L"z", 0, 0, 10, none, L""}}},
        {L"a\x07", {{L"a", 0, 0, 10, none, L""}}},
    };
    for (const auto& c : cases) {
        ZXRichText rich;
        // A width of 10000 keeps every case on one line, so the runs come from the markup alone.
        rich.Layout(c.text, 10000, 0, 0, TRUE);
        const auto& runs = rich.GetRuns();
        ASSERT_EQ(runs.size(), c.runs.size()) << c.text;
        for (size_t i = 0; i < runs.size(); ++i) {
            const ExpectedRun& want = c.runs[i];
            EXPECT_EQ(runs[i].text, want.text) << c.text << " run " << i;
            EXPECT_EQ(runs[i].colour, want.colour) << c.text << " run " << i;
            EXPECT_EQ(runs[i].style, want.style) << c.text << " run " << i;
            EXPECT_EQ(runs[i].size, want.size) << c.text << " run " << i;
            EXPECT_EQ(runs[i].background, want.background) << c.text << " run " << i;
            EXPECT_EQ(runs[i].link, want.link) << c.text << " run " << i;
        }
    }
}

// A markup of codes that never close (as a cut or mangled skin text has) is read once, not once
// per code: 20,000 of them would otherwise read the rest of the text 20,000 times.
TEST(SkinRichText, CodesThatNeverCloseAreReadOnce)
{
    const int kRepeats = 20000;
    const struct {
        const wchar_t* piece;
        const wchar_t* shown;
    } cases[] = {
        {L"##<a", L"a"},           // an element without its '>'
        {L"\x0b{b", L"b"},         // an image without its '}'
        {L"\x07[x|y", L"x|y"},        // a link without its end
        {L"\x07[z", L"z"},            // a link without its bar
        {L"\x07[p|q\x07]\x07", L"q"},  // links that do close, beside a stray code
    };
    for (const auto& c : cases) {
        std::wstring text, shown;
        for (int i = 0; i < kRepeats; ++i) {
            text += c.piece;
            shown += c.shown;
        }
        ZXRichText rich;
        // The 300-pixel width makes the text wrap. The check joins the runs' text across all
        // lines, so a wrap cannot hide a lost character.
        rich.Layout(text.c_str(), 300, 0, 0, TRUE);
        std::wstring laid;
        for (const SRichRun& run : rich.GetRuns())
            laid += run.text.GetString();
        EXPECT_EQ(laid, shown) << c.piece;
        // The scan count must stay within four reads per character. Rereading the rest of the text
        // at every unclosed code would grow with the square of the length.
        EXPECT_LE(rich.GetScanCount(), 4 * static_cast<long long>(text.size())) << c.piece;
    }
}

TEST(SkinRichText, LinesAndWidths)
{
    // Every character is measured in the layout's own font: measure the same font here.
    HDC dc = CreateCompatibleDC(nullptr);
    // The font must match the layout's own font (height -13, the UI face, no antialiasing), or the
    // per-character widths measured here would differ from the layout's.
    HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                             GetUIFontFaceName());
    HGDIOBJ old = SelectObject(dc, font);
    // Characters are measured one at a time and their widths summed, matching how the layout
    // measures. This total can differ from the extent of the whole string.
    auto width = [&](const wchar_t* s) {
        int sum = 0;
        for (; *s; ++s) {
            SIZE one;
            GetTextExtentPoint32W(dc, s, 1, &one);
            sum += one.cx;
        }
        return sum;
    };

    const wchar_t* word = L"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";
    ZXRichText wrapped;
    // The returned width is the sum over the whole word, even though the layout breaks it into
    // lines no wider than 50.
    EXPECT_EQ(wrapped.Layout(word, 50, 0, 0, TRUE), width(word));
    ASSERT_GT(wrapped.GetLineCount(), 2);
    CString joined;
    for (const SRichRun& run : wrapped.GetRuns()) {
        joined += run.text;
        EXPECT_EQ(run.width, width(run.text)) << run.text.GetString();
        // The word has no spaces, so each line holds exactly one run, and that run's width is the
        // line's width.
        EXPECT_EQ(run.width, wrapped.GetLineWidth(run.line));  // one run per line
        EXPECT_LE(run.width, 50);
        EXPECT_EQ(run.top, wrapped.GetLineTop(run.line));
    }
    EXPECT_EQ(joined, word);  // broken inside the word, nothing lost
    EXPECT_LE(wrapped.GetWidth(), 50);
    int heights = 0;
    for (int i = 0; i < wrapped.GetLineCount(); ++i)
        heights += wrapped.GetLineHeight(i);
    // The block's height is the sum of its line heights, with no extra gap between lines.
    EXPECT_EQ(wrapped.GetHeight(), heights);

    ZXRichText feeds, single;
    feeds.Layout(L"ab\ncd\n", 1000, 0, 0, TRUE);
    // The trailing line feed opens a third, empty line.
    EXPECT_EQ(feeds.GetLineCount(), 3);
    // With the single-line flag, even a width of 10 does not wrap, and the line feeds are dropped
    // from the run's text.
    single.Layout(L"ab\ncd\nef", 10, 0, ZXRT_SINGLELINE, TRUE);
    EXPECT_EQ(single.GetLineCount(), 1);
    ASSERT_EQ(single.GetRuns().size(), 1u);
    EXPECT_EQ(single.GetRuns()[0].text, L"abcdef");  // line feeds are not stored
    EXPECT_EQ(single.GetWidth(), width(L"abcdef"));

    // A quarter of the character height is added to a line's height.
    ZXRichText quarter;
    quarter.Layout(L"W", 1000, ZXRichText::kQuarterSpacing, 0, FALSE);
    SIZE w;
    GetTextExtentPoint32W(dc, L"W", 1, &w);
    // The line height is at least 13, the font height. For example, a character height of 16 gives
    // 16 + 4 = 20.
    EXPECT_EQ(quarter.GetLineHeight(0), std::max<int>(13, w.cy + w.cy / 4));

    // '&' takes no width with prefix handling.
    ZXRichText prefix;
    // With ZXRT_PREFIX the '&' is consumed, so only "ab" is measured.
    EXPECT_EQ(prefix.Layout(L"&ab", 1000, 0, ZXRT_PREFIX, FALSE), width(L"ab"));

    // A surrogate pair is one character: never split between lines, measured as one.
    const wchar_t pair[] = L"a\xD83D\xDE00z";
    ZXRichText narrow;
    // A width of 0 allows a break after every character. No run may hold half of the surrogate
    // pair, and one run must hold the whole pair.
    narrow.Layout(pair, 0, 0, 0, FALSE);
    bool pairWhole = false;
    for (const SRichRun& run : narrow.GetRuns()) {
        EXPECT_FALSE(run.text == L"\xD83D" || run.text == L"\xDE00");
        pairWhole = pairWhole || run.text == L"\xD83D\xDE00";
    }
    EXPECT_TRUE(pairWhole);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}

// 24-bit white canvas with its DC.
struct Canvas {
    Canvas(int w, int h) { image.CreateFilled(w, h, 24, kWhite); }
    // The DC belongs to the image, so drawing on it lands in the pixels that PixelAt reads.
    HDC dc() { return image.GetDC(); }
    ZDib image;
};

TEST(SkinRichText, PaintedRuns)
{
    ZXRichText layout;
    layout.Layout(L"@@rRRRR@@bBBBB", 300, 0, ZXRT_TRANSPARENT, TRUE);
    ASSERT_EQ(layout.GetRuns().size(), 2u);
    // The run widths from a separate layout mark where the red ink must end and the blue ink may
    // start in the painted image.
    const int redEnd = layout.GetRuns()[0].width, blueEnd = redEnd + layout.GetRuns()[1].width;

    Canvas colours(300, 40);
    DrawRichText(colours.dc(), L"@@rRRRR@@bBBBB", 0, 0, 300, 40, ZXRT_TRANSPARENT, 0, CLR_INVALID);
    int redInk = 0, blueInk = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) {
            const COLORREF p = PixelAt(colours.image, x, y);
            if (p == kWhite)
                continue;
            if (x < redEnd) {
                EXPECT_EQ(p, RGB(255, 0, 0)) << x << "," << y;
                ++redInk;
            } else {
                // Blue ink may reach up to 2 pixels past the blue run's measured end, but no
                // further.
                EXPECT_LT(x, blueEnd + 2) << x << "," << y;
                EXPECT_EQ(p, RGB(0, 0, 255)) << x << "," << y;
                ++blueInk;
            }
        }
    EXPECT_GT(redInk, 0);
    EXPECT_GT(blueInk, 0);

    // Centred and right-aligned lines.
    ZXRichText one;
    one.Layout(L"HHH", 300, 0, 0, TRUE);
    const int lineWidth = one.GetWidth();
    for (UINT flag : {ZXRT_CENTER, ZXRT_RIGHT}) {
        Canvas canvas(300, 30);
        DrawRichText(canvas.dc(), L"HHH", 0, 0, 300, 30, ZXRT_TRANSPARENT | flag, 0, CLR_INVALID);
        const RECT ink = InkBounds(canvas.image);
        // For example, a 30-pixel line starts at (300 - 30) / 2 = 135 when centred and at 270 when
        // right-aligned.
        const int start = flag == ZXRT_CENTER ? (300 - lineWidth) / 2 : 300 - lineWidth;
        EXPECT_GE(ink.left, start) << flag;
        EXPECT_LE(ink.right, start + lineWidth + 1) << flag;
        // Ink reaching past the middle of the expected span shows the text really sits at the
        // aligned place, not at the left edge.
        EXPECT_GT(ink.right, start + lineWidth / 2) << flag;
    }

    // A small run after a big one stands on the same bottom line.
    ZXRichText mixed;
    // The reset code after "HH" restores the normal size, so the second run is smaller than the
    // first.
    mixed.Layout(L"@@7HH@@*hh", 300, 0, 0, TRUE);
    ASSERT_EQ(mixed.GetRuns().size(), 2u);
    const SRichRun& big = mixed.GetRuns()[0];
    const SRichRun& small = mixed.GetRuns()[1];
    ASSERT_GT(big.height, small.height);
    Canvas canvas(300, 60);
    mixed.Paint(canvas.dc(), 0, 0, -1);
    RECT bigInk = {}, smallInk = {};
    {
        ZDib left, right;
        left.CreateFilled(big.width, 60, 24, kWhite);
        right.CreateFilled(small.width, 60, 24, kWhite);
        // Each run's columns are copied into an image of their own, so the two runs' ink bounds
        // are measured apart.
        canvas.image.Copy(left, 0, 0, 0, 0, big.width, 60);
        canvas.image.Copy(right, 0, 0, big.width, 0, small.width, 60);
        bigInk = InkBounds(left);
        smallInk = InkBounds(right);
    }
    // The line starts at y 0, so its bottom lies at its height.
    const int lineBottom = mixed.GetLineHeight(0);
    EXPECT_GE(smallInk.top, lineBottom - small.height);
    EXPECT_LE(smallInk.bottom, lineBottom);
    EXPECT_GE(bigInk.top, lineBottom - big.height);
    // The small run's ink starting lower than the big run's shows both stand on the same bottom
    // line rather than sharing a top.
    EXPECT_GT(smallInk.top, bigInk.top);
}

// A 24-bit BMP file of 8 x 8 pixels: a magenta frame around a square of the colour.
std::string FramedBmp(COLORREF centre)
{
    // Eight 3-byte pixels make 24 bytes, already a multiple of 4, so rows need no padding.
    const int w = 8, h = 8, stride = 24;
    // The 54 bytes are the 14-byte file header followed by the 40-byte info header.
    std::string bytes(54 + stride * h, '\0');
    auto put32 = [&](size_t at, DWORD v) { memcpy(&bytes[at], &v, 4); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<DWORD>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    // A positive height means rows are stored bottom-up. The frame is symmetric, so row order does
    // not matter here.
    put32(22, h);
    bytes[26] = 1;
    // Offset 26 holds the plane count and offset 28 the bit depth. Compression is left at zero by
    // the zero fill.
    bytes[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const COLORREF c = frame ? kMagenta : centre;
            char* p = &bytes[54 + y * stride + x * 3];
            // BMP pixels are stored blue, green, red.
            p[0] = static_cast<char>(GetBValue(c));
            p[1] = static_cast<char>(GetGValue(c));
            p[2] = static_cast<char>(GetRValue(c));
        }
    return bytes;
}

// Sets the file's last-write time to a fixed base plus the given hours, so each rewrite in a test
// gets a distinct time.
void SetWriteTime(const std::wstring& path, int hoursAfter2020)
{
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SYSTEMTIME st = {2020, 1, 0, 1, 0, 0, 0, 0};
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    ULARGE_INTEGER t = {{ft.dwLowDateTime, ft.dwHighDateTime}};
    // One hour is 3600 s × 10,000,000 hundred-nanosecond FILETIME ticks, which is 36,000,000,000.
    t.QuadPart += static_cast<ULONGLONG>(hoursAfter2020) * 36000000000ULL;
    ft = FILETIME{t.LowPart, t.HighPart};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
}

TEST(SkinRichText, ImageRunWithoutItsMagenta)
{
    zctest::TempFolder folder(L"richimg");
    const std::wstring path = folder.Write(L"dot.bmp", FramedBmp(RGB(0, 200, 0)));
    // \x0b{path} names an image run by its file path.
    const std::wstring text = L"\x0b{" + path + L"}";
    ZXRichText layout;
    layout.Layout(text.c_str(), 100, 0, 0, TRUE);
    ASSERT_EQ(layout.GetRuns().size(), 1u);
    const SRichRun& run = layout.GetRuns()[0];
    EXPECT_EQ(run.style, ZXRUN_IMAGE);
    EXPECT_EQ(run.width, 8);
    EXPECT_EQ(run.height, 8);
    // The image sits at the bottom of its line, so its top is the line height minus its 8 pixels.
    const int top = layout.GetLineHeight(0) - 8;

    Canvas canvas(40, 30);
    layout.Paint(canvas.dc(), 2, 3, -1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool frame = x == 0 || y == 0 || x == 7 || y == 7;
            // The magenta frame is left out and shows white, while the 6 by 6 centre is painted
            // green.
            EXPECT_EQ(PixelAt(canvas.image, 2 + x, 3 + top + y), frame ? kWhite : RGB(0, 200, 0)) << x << "," << y;
        }

    // A missing image is a run of no size and paints nothing.
    ZXRichText missing;
    missing.Layout(L"\x0b{Z:\\no\\such.bmp}", 100, 0, 0, TRUE);
    ASSERT_EQ(missing.GetRuns().size(), 1u);
    EXPECT_EQ(missing.GetRuns()[0].width, 0);
    Canvas blank(40, 30);
    missing.Paint(blank.dc(), 0, 0, -1);
    const RECT ink = InkBounds(blank.image);
    EXPECT_TRUE(IsRectEmpty(&ink));
    // The cache is a process-wide instance, so clearing it keeps this test's images out of later
    // tests.
    ZXImageCache::Instance().Clear();
}

TEST(SkinImageCache, ReloadsInPlace)
{
    zctest::TempFolder folder(L"imgcache");
    ZXImageCache& cache = ZXImageCache::Instance();
    // An empty path and a file that does not exist both give null.
    EXPECT_EQ(cache.GetImage(L"", 0), nullptr);
    EXPECT_EQ(cache.GetImage(folder.Path(L"absent.bmp").c_str(), 0), nullptr);

    const std::wstring path = folder.Write(L"pic.bmp", FramedBmp(RGB(10, 20, 30)));
    SetWriteTime(path, 1);
    ZDib* first = cache.GetImage(path.c_str(), 0);
    ASSERT_NE(first, nullptr);
    // A second request for the same path returns the same object.
    EXPECT_EQ(cache.GetImage(path.c_str(), 0), first);
    EXPECT_EQ(PixelAt(*first, 4, 4), RGB(10, 20, 30));

    folder.Write(L"pic.bmp", FramedBmp(RGB(200, 100, 50)));
    SetWriteTime(path, 2);
    // After a rewrite with a later write time, the same object comes back holding the new pixels.
    EXPECT_EQ(cache.GetImage(path.c_str(), 0), first);
    EXPECT_EQ(PixelAt(*first, 4, 4), RGB(200, 100, 50));

    // A reload that fails gives nothing; the next good file loads afresh.
    folder.Write(L"pic.bmp", "not an image at all");
    SetWriteTime(path, 3);
    // A rewrite that cannot be read as an image gives null.
    EXPECT_EQ(cache.GetImage(path.c_str(), 0), nullptr);
    folder.Write(L"pic.bmp", FramedBmp(RGB(1, 2, 3)));
    SetWriteTime(path, 4);
    ZDib* fresh = cache.GetImage(path.c_str(), 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(PixelAt(*fresh, 4, 4), RGB(1, 2, 3));

    // A wanted depth converts the cached image.
    EXPECT_EQ(fresh->GetBitCount(), 24);
    // A request with depth 32 returns a 32-bit image, while the plain request gave a 24-bit one.
    ZDib* deep = cache.GetImage(path.c_str(), 32);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->GetBitCount(), 32);
    cache.Clear();
}

}  // namespace
