// The grey custom controls on real windows: cell geometry, painted pixels read back, and clicks
// and keys as a user makes them.
#include "CButtonEx.h"
#include "CCateCombo.h"
#include "CEnterEdit.h"
#include "CPosButton.h"
#include "CRGBButton.h"
#include "SkinHarness.h"
#include "UiKitHost.h"

#include <gtest/gtest.h>

namespace {

using uikit::HostWnd;
using zctest::PumpUntil;
using zctest::WindowPixel;

constexpr COLORREF kFace = RGB(204, 204, 204);
constexpr COLORREF kHighlight = RGB(255, 255, 255);
constexpr COLORREF kShadow = RGB(60, 60, 60);

// Paints now rather than when the queue gets to it.
void Repaint(HWND window)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    zctest::PumpMessages();
}

int CountPixels(HWND window, COLORREF colour)
{
    RECT r;
    ::GetClientRect(window, &r);
    HDC dc = ::GetDC(window);
    int n = 0;
    for (int y = 0; y < r.bottom; ++y) {
        for (int x = 0; x < r.right; ++x)
            n += ::GetPixel(dc, x, y) == colour;
    }
    ::ReleaseDC(window, dc);
    return n;
}

// Clicks at a client point of the window with the real pointer and buttons.
void ClickAt(HWND window, int x, int y)
{
    ::SetForegroundWindow(::GetAncestor(window, GA_ROOT));
    zctest::PointerToClient(window, x, y);
    zctest::LeftClickAtPointer();
}

struct CellCase {
    int count;
    int width, height;
    POINT point;
    int cell;
};

TEST(UiKitPosButtonCells, HitTestFollowsIntegerCellsInNumberOrder)
{
    const CellCase cases[] = {
        {6, 65, 45, {10, 20}, -1},  // the band between the rows
        {6, 65, 45, {10, 14}, 0},
        {6, 65, 45, {10, 15}, -1},  // rows are 15 high
        {6, 65, 45, {10, 30}, 3},   // the bottom row starts at 45 - 15
        {6, 65, 45, {21, 0}, 1},
        {6, 65, 45, {43, 0}, 1},    // the middle cell ends where the right one starts
        {6, 65, 45, {44, 0}, 2},
        {6, 65, 45, {64, 44}, 5},
        {4, 65, 45, {64, 0}, 2},    // the top-right corner keeps its six-cell number
        {4, 65, 45, {0, 44}, 3},
        {4, 65, 45, {32, 5}, -1},   // 65 / 2: the odd column belongs to no corner
        {4, 65, 45, {64, 44}, 5},
    };
    for (const CellCase& c : cases) {
        RECT cells[6];
        ComputePosCells(c.width, c.height, c.count, cells);
        EXPECT_EQ(c.cell, HitTestPosCells(cells, c.count, c.point))
            << c.count << " cells, point " << c.point.x << "," << c.point.y;
    }
    RECT cells[6];
    ComputePosCells(65, 45, 6, cells);
    EXPECT_EQ(21, cells[0].right - cells[0].left);
    EXPECT_EQ(15, cells[0].bottom - cells[0].top);
    EXPECT_EQ(30, cells[3].top);
    EXPECT_EQ(45, cells[3].bottom);
    ComputePosCells(65, 45, 4, cells);
    EXPECT_TRUE(IsRectEmpty(&cells[1]));
    EXPECT_TRUE(IsRectEmpty(&cells[4]));
}

class UiKitControls : public ::testing::Test {
protected:
    HostWnd host{RECT{200, 150, 500, 400}};
};

TEST_F(UiKitControls, PosButtonPaintsCellsSelectionAndDisabledState)
{
    CPosButton button;
    ASSERT_TRUE(button.Create(&host, 6, RECT{10, 10, 75, 55}, 2297));
    button.SetPos(2);
    Repaint(button);
    // Away from the labels (top centre) and the frames.
    EXPECT_EQ(RGB(0x87, 0x87, 0x87), WindowPixel(button, 3, 12));
    EXPECT_EQ(static_cast<COLORREF>(0x26A1FF), WindowPixel(button, 47, 12));
    EXPECT_EQ(kHighlight, WindowPixel(button, 0, 0)) << "raised frame";
    EXPECT_EQ(kShadow, WindowPixel(button, 44, 0)) << "sunken frame of the selected cell";

    button.EnableWindow(FALSE);
    Repaint(button);
    EXPECT_EQ(RGB(0x50, 0x50, 0x50), WindowPixel(button, 3, 12));
    EXPECT_EQ(RGB(0x50, 0x50, 0x50), WindowPixel(button, 47, 12)) << "no highlighted cell while disabled";
    EXPECT_EQ(2, button.GetPos());

    button.EnableWindow(TRUE);
    Repaint(button);
    EXPECT_EQ(static_cast<COLORREF>(0x26A1FF), WindowPixel(button, 47, 12));
}

TEST_F(UiKitControls, PosButtonClickSendsTheCellOnceAndTheBandNothing)
{
    CPosButton button;
    ASSERT_TRUE(button.Create(&host, 6, RECT{10, 10, 75, 55}, 2297));
    Repaint(button);

    ClickAt(button, 30, 5);
    ASSERT_TRUE(PumpUntil([&] { return host.Count(WM_PB_COMMAND) > 0; }));
    zctest::PumpFor(100);
    ASSERT_EQ(1, host.Count(WM_PB_COMMAND));
    EXPECT_EQ(1u, host.Last(WM_PB_COMMAND)->wParam);
    EXPECT_EQ(1, button.GetPos());
    EXPECT_EQ(static_cast<COLORREF>(0x26A1FF), WindowPixel(button, 24, 12));

    ClickAt(button, 30, 20);
    zctest::PumpFor(200);
    EXPECT_EQ(1, host.Count(WM_PB_COMMAND)) << "a click between the rows";
    EXPECT_EQ(1, button.GetPos());
}

TEST_F(UiKitControls, ButtonExFaceFramesAndText)
{
    struct Case {
        DWORD style;
        bool enabled;
    };
    for (const Case& c : {Case{BS_OWNERDRAW, true}, Case{BS_OWNERDRAW, false}, Case{BS_PUSHBUTTON, true}}) {
        CButtonEx button;
        ASSERT_TRUE(button.Create(L"MMMM", WS_CHILD | WS_VISIBLE | c.style, RECT{10, 10, 110, 40}, &host, 2198));
        button.EnableWindow(c.enabled);
        Repaint(button);
        SCOPED_TRACE(c.style == BS_OWNERDRAW ? (c.enabled ? "owner drawn" : "owner drawn, disabled") : "painted");
        EXPECT_EQ(kFace, WindowPixel(button, 3, 3));
        EXPECT_EQ(kHighlight, WindowPixel(button, 0, 0));
        EXPECT_EQ(kShadow, WindowPixel(button, 99, 29));
        EXPECT_EQ(c.enabled, CountPixels(button, RGB(0, 0, 0)) > 0);
        EXPECT_EQ(!c.enabled, CountPixels(button, RGB(153, 153, 153)) > 0);
        button.DestroyWindow();
    }
}

TEST_F(UiKitControls, PressedButtonsShowShadowOnBothSides)
{
    CButtonEx flat;
    ASSERT_TRUE(flat.Create(L"OK", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{10, 10, 110, 40}, &host, 1));
    CRGBButton swatch;
    ASSERT_TRUE(swatch.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{10, 50, 60, 80}, &host, 2145));
    swatch.SetColor(RGB(10, 200, 30));
    Repaint(flat);
    Repaint(swatch);
    EXPECT_EQ(RGB(10, 200, 30), WindowPixel(swatch, 5, 5));
    EXPECT_EQ(kHighlight, WindowPixel(swatch, 0, 0));
    EXPECT_EQ(kShadow, WindowPixel(swatch, 49, 29));

    for (CButton* b : {static_cast<CButton*>(&flat), static_cast<CButton*>(&swatch)}) {
        b->SetState(TRUE);
        zctest::PumpMessages();
        EXPECT_EQ(kShadow, WindowPixel(*b, 0, 0)) << "pressed";
        b->SetState(FALSE);
        zctest::PumpMessages();
        EXPECT_EQ(kHighlight, WindowPixel(*b, 0, 0)) << "released";
    }
    EXPECT_EQ(RGB(10, 200, 30), swatch.GetColor());
}

TEST_F(UiKitControls, CateComboAsksItsParentAndNeverDropsDown)
{
    CCateCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, RECT{10, 10, 150, 200}, &host, 2117));
    combo.AddString(L"Music");
    combo.SetCurSel(0);
    host.answer = 7;
    Repaint(combo);

    ClickAt(combo, 20, 8);
    ASSERT_TRUE(PumpUntil([&] { return host.Count(WM_ZCSTUDIO_CATECOMBO_CLICK) == 1; }));
    EXPECT_EQ(reinterpret_cast<WPARAM>(combo.m_hWnd), host.Last(WM_ZCSTUDIO_CATECOMBO_CLICK)->wParam);
    EXPECT_FALSE(combo.GetDroppedState());

    // A double click: the second press comes as a double-click message.
    zctest::PumpFor(::GetDoubleClickTime() + 50);
    ::SetForegroundWindow(host);
    zctest::PointerToClient(combo, 20, 8);
    zctest::LeftClickAtPointer();
    zctest::LeftClickAtPointer();
    ASSERT_TRUE(PumpUntil([&] { return host.Count(WM_ZCSTUDIO_CATECOMBO_CLICK) == 3; }));
    zctest::PumpFor(150);
    EXPECT_EQ(3, host.Count(WM_ZCSTUDIO_CATECOMBO_CLICK));
    EXPECT_FALSE(combo.GetDroppedState());
}

TEST_F(UiKitControls, EnterEditNotifiesOnTheReleaseOnce)
{
    CEnterEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_NUMBER, RECT{10, 10, 100, 30}, &host, 2301));
    edit.PostMessage(WM_KEYDOWN, VK_RETURN, 1);
    zctest::PumpMessages();
    EXPECT_EQ(0, host.Count(WM_ZCSTUDIO_ENTEREDIT_ENTER)) << "not on the press";
    edit.PostMessage(WM_KEYUP, VK_RETURN, 0xC0000001);
    zctest::PumpMessages();
    ASSERT_EQ(1, host.Count(WM_ZCSTUDIO_ENTEREDIT_ENTER));
    EXPECT_EQ(reinterpret_cast<WPARAM>(edit.m_hWnd), host.Last(WM_ZCSTUDIO_ENTEREDIT_ENTER)->wParam);
    edit.PostMessage(WM_KEYUP, VK_SPACE, 0xC0000001);
    zctest::PumpMessages();
    EXPECT_EQ(1, host.Count(WM_ZCSTUDIO_ENTEREDIT_ENTER));
}

}  // namespace
