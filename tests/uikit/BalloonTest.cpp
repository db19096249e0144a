// The balloon: its layout arithmetic as a table, then a real balloon on the display, its region
// read back, its colours and what a missing shape image leaves.
#include "SkinHarness.h"
#include "UiKitHost.h"
#include "ZBToolTip.h"

#include <gtest/gtest.h>

namespace {

using uikit::HostWnd;

struct LayoutCase {
    SIZE text;
    int maxWidth, margin, tailPos;
    int width, height, lines, tail;
};

TEST(UiKitBalloonLayout, WidthLinesAndTail)
{
    const LayoutCase cases[] = {
        {{20, 13}, 1000, 10, 18, 48, 13, 1, 18},   // narrow text: the 48-pixel minimum
        {{900, 13}, 400, 10, 18, 400, 39, 3, 18},  // 900 - 400 - 400 = 100: three lines of 400
        {{800, 13}, 400, 10, 18, 400, 26, 2, 18},  // exactly two widths: no third line
        {{48, 13}, 1000, 10, 60, 48, 13, 1, 41},   // limited to 10 / 2 + 48 - 12
        {{48, 13}, 1000, 10, 5, 48, 13, 1, 12},    // 11 or less becomes 12
        {{48, 13}, 1000, 10, 11, 48, 13, 1, 12},
        {{100, 13}, 20, 10, 18, 48, 39, 3, 18},    // a maximum below 48 counts as 48: 100 - 48 - 48
    };
    for (const LayoutCase& c : cases) {
        const SBalloonLayout l = ComputeBalloonLayout(c.text, c.maxWidth, c.margin, c.tailPos);
        SCOPED_TRACE(testing::Message() << c.text.cx << " wide, maximum " << c.maxWidth << ", tail " << c.tailPos);
        EXPECT_EQ(c.width, l.textWidth);
        EXPECT_EQ(c.height, l.textHeight);
        EXPECT_EQ(c.lines, l.lines);
        EXPECT_EQ(c.tail, l.tail);
        EXPECT_EQ(c.width + c.margin, l.window.cx);
        EXPECT_EQ(c.height + c.margin + 12, l.window.cy);
        EXPECT_EQ(c.width + c.margin - 12, l.corners[3].x);
        EXPECT_EQ(c.height + c.margin - 12, l.corners[3].y);
    }
}

const wchar_t kHint[] = L"Click this button to start capturing what's inside this window";
constexpr COLORREF kBalloonColour = 0x35B4FD;

// The text size the balloon measures, in its own font.
SIZE MeasureHint(HWND window, const wchar_t* text)
{
    HDC dc = ::GetDC(window);
    HFONT font = ::CreateFontW(-11, 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"Tahoma");
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size = {};
    ::GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::ReleaseDC(window, dc);
    return size;
}

class UiKitBalloon : public ::testing::Test {
protected:
    void SetUp() override
    {
        tip.SetOwner(&owner);
        tip.SetBkColor(kBalloonColour);
        tip.SetMargin(10);
        tip.SetMaxWidth(400);
        tip.SetText(kHint);
        tip.SetTailPos(18);
        tip.MoveTo(40, 60);
    }
    // The capture window is a frame with a hole: the balloon must not be clipped by its shape.
    HostWnd owner{RECT{100, 100, 300, 250}};
    ZBToolTip tip;
};

TEST_F(UiKitBalloon, FirstShowCreatesHiddenSecondShows)
{
    EXPECT_EQ(nullptr, tip.m_hWnd);
    EXPECT_EQ(140, tip.GetPosition().x);
    EXPECT_EQ(148, tip.GetPosition().y);
    tip.Show();
    ASSERT_NE(nullptr, tip.m_hWnd);
    EXPECT_FALSE(tip.IsWindowVisible());
    tip.Show();
    EXPECT_TRUE(tip.IsWindowVisible());
    tip.Hide();
    EXPECT_FALSE(tip.IsWindowVisible());
}

TEST_F(UiKitBalloon, ShapeSizePlaceAndColours)
{
    // The owner is a frame with a hole where the balloon goes, as the capture window is.
    HRGN frame = ::CreateRectRgn(0, 0, 200, 150);
    HRGN hole = ::CreateRectRgn(8, 27, 192, 142);
    ::CombineRgn(frame, frame, hole, RGN_DIFF);
    ::DeleteObject(hole);
    owner.SetWindowRgn(frame, TRUE);
    tip.Show();
    tip.Show();
    zctest::PumpMessages();
    const SBalloonLayout layout = ComputeBalloonLayout(MeasureHint(tip, kHint), 400, 10, 18);

    RECT r;
    tip.GetWindowRect(&r);
    EXPECT_EQ(140, r.left);
    EXPECT_EQ(148, r.top);
    EXPECT_EQ(layout.window.cx, r.right - r.left);
    EXPECT_EQ(layout.window.cy, r.bottom - r.top);

    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(ERROR, tip.GetWindowRgn(region));
    const int w = layout.window.cx, h = layout.window.cy;
    // The box starts under the pointer row; each corner loses its outermost pixel.
    for (POINT out : {POINT{0, 12}, POINT{w - 1, 12}, POINT{0, h - 1}, POINT{w - 1, h - 1}, POINT{0, 11}})
        EXPECT_FALSE(::PtInRegion(region, out.x, out.y)) << out.x << "," << out.y;
    for (POINT in : {POINT{1, 12}, POINT{0, 13}, POINT{w - 2, h - 1}, POINT{w / 2, h / 2}})
        EXPECT_TRUE(::PtInRegion(region, in.x, in.y)) << in.x << "," << in.y;
    // The pointer: rows 8 to 11 are 1, 3, 5 and 7 pixels wide, centred on tail + 5.
    for (int row = 0; row < 12; ++row) {
        int count = 0, first = -1;
        for (int x = 0; x < w; ++x) {
            if (::PtInRegion(region, x, row)) {
                count += 1;
                if (first < 0)
                    first = x;
            }
        }
        const int expected = row < 8 ? 0 : 2 * (row - 8) + 1;
        EXPECT_EQ(expected, count) << "row " << row;
        if (expected) {
            EXPECT_EQ(18 + 5 - (row - 8), first) << "row " << row;
        }
    }
    ::DeleteObject(region);

    // The balloon stands on its own: screen coordinates, not a child of its owner.
    EXPECT_EQ(::GetDesktopWindow(), ::GetAncestor(tip, GA_PARENT));
    EXPECT_EQ(owner.m_hWnd, ::GetWindow(tip, GW_OWNER));

    EXPECT_EQ(kBalloonColour, zctest::WindowPixel(tip, 3, 14));
    zctest::KeepAboveOtherPrograms(owner);
    zctest::KeepAboveOtherPrograms(tip);
    zctest::PumpMessages();
    ::UpdateWindow(tip);
    HDC screen = ::GetDC(nullptr);
    EXPECT_EQ(kBalloonColour, ::GetPixel(screen, 143, 162)) << "on screen, inside the owner's hole";
    ::ReleaseDC(nullptr, screen);
    int white = 0;
    for (int y = 12; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            white += zctest::WindowPixel(tip, x, y) == RGB(255, 255, 255);
    }
    EXPECT_GT(white, 20) << "white text";
}

TEST_F(UiKitBalloon, MissingShapeImageLeavesTheWindowAsItWas)
{
    tip.Show();
    tip.Show();
    RECT before;
    tip.GetWindowRect(&before);
    HRGN regionBefore = ::CreateRectRgn(0, 0, 0, 0);
    tip.GetWindowRgn(regionBefore);

    HMODULE partial = ::LoadLibraryExW(L"uikit_trans_partial.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, partial);
    const HINSTANCE saved = AfxGetResourceHandle();
    AfxSetResourceHandle(partial);
    tip.SetText(L"A much longer text than before, so that a new layout would change the size");
    tip.MoveTo(10, 20);
    tip.Show();
    AfxSetResourceHandle(saved);
    ::FreeLibrary(partial);

    RECT after;
    tip.GetWindowRect(&after);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    EXPECT_EQ(before.bottom - before.top, after.bottom - after.top);
    HRGN regionAfter = ::CreateRectRgn(0, 0, 0, 0);
    tip.GetWindowRgn(regionAfter);
    EXPECT_TRUE(::EqualRgn(regionBefore, regionAfter));
    ::DeleteObject(regionBefore);
    ::DeleteObject(regionAfter);
    EXPECT_EQ(110, after.left) << "MoveTo still moves the window";
}

}  // namespace
