// Edge snapping: the arithmetic as a table, then a real window dragged by messages.
#include "ui/SnapWindow.h"

#include "DialogDriver.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// The single work area most rows use, 1024 x 768 from the origin.
static const RECT WORK_AREA = {0, 0, 1024, 768};

// At file scope, where argument lookup finds them for the system's records.
static bool operator==(const RECT& a, const RECT& b)
{
    // EqualRect compares all four edges. It is defined at file scope so that EXPECT_EQ and
    // std::count find it for RECT.
    return EqualRect(&a, &b) != FALSE;
}

static std::ostream& operator<<(std::ostream& os, const SSnapPos& p)
{
    // Lets failing rows print a position as (x, y, cx x cy).
    return os << "(" << p.x << ", " << p.y << ", " << p.cx << " x " << p.cy << ")";
}

// Each row traces one rule with a snap distance of 8. In the group row the group reaches 100 px
// past the window, so at x 495 its right edge is at 795. That is 5 px from the target's left edge
// at 800, and the window moves by 5 to 500. Without the group, the window's right edge at 695 is
// too far.
TEST(SnapWindow, ProposalSnapsToTheNearestEdgeWithinTheDistance)
{
    const RECT current = {100, 100, 300, 200};
    struct Case
    {
        const char* what;
        RECT current;
        RECT group;  // empty: no group
        std::vector<RECT> targets;
        std::vector<RECT> workAreas;
        bool sizing;
        SSnapPos proposed;
        SSnapPos expected;
    } cases[] = {
        {"8 px from the work area's left edge", current, {}, {WORK_AREA}, {WORK_AREA}, false,
         {8, 300, 200, 100}, {0, 300, 200, 100}},
        {"9 px is too far", current, {}, {WORK_AREA}, {WORK_AREA}, false, {9, 300, 200, 100}, {9, 300, 200, 100}},
        {"equal distance: the earlier target wins", current, {},
         {{0, 280, 200, 420}, {206, 280, 600, 420}}, {WORK_AREA}, false, {203, 300, 200, 100}, {200, 300, 200, 100}},
        {"equal distance, targets swapped", current, {},
         {{206, 280, 600, 420}, {0, 280, 200, 420}}, {WORK_AREA}, false, {203, 300, 200, 100}, {206, 300, 200, 100}},
        {"left-to-left beats right-to-left", {0, 0, 16, 100}, {}, {{500, 280, 700, 420}}, {WORK_AREA}, false,
         {492, 300, 16, 100}, {500, 300, 16, 100}},
        {"a target far away vertically does not count", current, {}, {{0, 500, 200, 600}}, {WORK_AREA}, false,
         {203, 300, 200, 100}, {203, 300, 200, 100}},
        {"bottom-right corner: only right and bottom move", current, {},
         {{0, 0, 97, 400}, {308, 210, 500, 400}}, {WORK_AREA}, true, {100, 100, 205, 105}, {100, 100, 208, 110}},
        {"left edge dragged", current, {}, {{0, 0, 92, 400}}, {WORK_AREA}, true, {95, 100, 205, 100},
         {92, 100, 208, 100}},
        {"group reaching 100 px further right snaps with its right edge", current, {100, 100, 400, 200},
         {{800, 280, 900, 420}}, {WORK_AREA}, false, {495, 300, 200, 100}, {500, 300, 200, 100}},
        {"the same move without the group stays", current, {}, {{800, 280, 900, 420}}, {WORK_AREA}, false,
         {495, 300, 200, 100}, {495, 300, 200, 100}},
        {"a result under 10 px is dropped", current, {}, {{105, 0, 200, 400}}, {WORK_AREA}, true,
         {100, 100, 12, 100}, {100, 100, 12, 100}},
        {"a result off every work area is dropped", current, {}, {{1030, 0, 1200, 400}}, {WORK_AREA}, false,
         {1027, 300, 200, 100}, {1027, 300, 200, 100}},
        {"without monitors nothing applies", current, {}, {{0, 280, 200, 420}}, {}, false, {203, 300, 200, 100},
         {203, 300, 200, 100}},
        {"an unchanged position is left alone", {197, 300, 397, 400}, {}, {{0, 280, 200, 420}}, {WORK_AREA},
         false, {197, 300, 200, 100}, {197, 300, 200, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SSnapContext context = {};
        context.rcCurrent = c.current;
        // An empty group rectangle in a row means the window moves alone, so the group is the
        // window itself.
        context.rcGroup = IsRectEmpty(&c.group) ? c.current : c.group;
        context.pTargets = c.targets.data();
        context.nTargets = c.targets.size();
        context.pWorkAreas = c.workAreas.data();
        context.nWorkAreas = c.workAreas.size();
        // Distance 8 makes 8 px snap and 9 px stay, as the first two rows check.
        context.nDistance = 8;
        context.bSizing = c.sizing;
        SSnapPos pos = c.proposed;
        // SnapProposedPos edits pos in place. In the bottom-right row the right edge 305 snaps 3
        // px to 308, so cx becomes 208, and the bottom 205 snaps to 210, so cy becomes 110. The
        // left edge stays at 100 although it is 3 px from the target's right edge at 97.
        SnapProposedPos(pos, context);
        EXPECT_TRUE(pos.x == c.expected.x && pos.y == c.expected.y && pos.cx == c.expected.cx &&
                    pos.cy == c.expected.cy)
            << "got " << pos << ", expected " << c.expected;
    }
}

namespace {

HWND MakeWindow(const RECT& rc, bool visible)
{
    // WS_EX_NOACTIVATE keeps the test windows from taking activation; visibility is the only thing
    // the callers vary.
    return zctest::MakePlainWindow(rc, visible ? WS_VISIBLE : 0, WS_EX_NOACTIVATE);
}

RECT WindowRect(HWND hWnd)
{
    RECT rc = {};
    GetWindowRect(hWnd, &rc);
    return rc;
}

// Just after SetCursorPos Wine reports the new place, then for a while the X pointer's old one
// again, until the X server has moved it. The drag measures from where the cursor is, so each move
// waits until the cursor has stayed put.
bool MoveCursorTo(int x, int y)
{
    // Counts consecutive polls that find the cursor at (x, y). Any other reading resets the count
    // and sets the cursor again.
    int steady = 0;
    return zctest::WaitUntil([&] {
        POINT pt;
        if (!GetCursorPos(&pt) || pt.x != x || pt.y != y) {
            steady = 0;
            SetCursorPos(x, y);
        } else {
            ++steady;
        }
        Sleep(20);
        // Ten steady polls 20 ms apart, about 200 ms, count as settled. The wait gives up after
        // 5000 ms.
        return steady >= 10;
    }, 5000);
}

}  // namespace

TEST(SnapWindow, DraggedWindowSnapsToAnotherWindow)
{
    const HWND hTarget = MakeWindow({500, 300, 700, 400}, true);
    const HWND hHidden = MakeWindow({498, 250, 600, 450}, false);  // nearer, but hidden
    const HWND hMaximised = MakeWindow({50, 50, 150, 150}, true);
    ShowWindow(hMaximised, SW_SHOWMAXIMIZED);
    const HWND hWnd = MakeWindow({100, 300, 280, 400}, true);
    ASSERT_TRUE(hTarget && hHidden && hMaximised && hWnd);
    // Kept to check that Detach puts the window's own procedure back.
    const LONG_PTR originalProc = GetWindowLongPtrW(hWnd, GWLP_WNDPROC);

    {
        CSnapWindow snap;
        ASSERT_TRUE(snap.Attach(hWnd, TRUE, 8, TRUE, TRUE, TRUE));
        CSnapWindow second;
        // Attaching a second object to a window that is already attached fails.
        EXPECT_FALSE(second.Attach(hWnd, TRUE, 8, TRUE, TRUE, TRUE)) << "a window is attached once";

        ASSERT_TRUE(MoveCursorTo(150, 350));
        // The targets and work areas are read after WM_ENTERSIZEMOVE, and the checks below depend
        // on that.
        SendMessageW(hWnd, WM_ENTERSIZEMOVE, 0, 0);
        const std::vector<RECT>& targets = GetSnapTargets();
        const RECT maximised = WindowRect(hMaximised);
        EXPECT_EQ(std::count(targets.begin(), targets.end(), WindowRect(hHidden)), 0);
        EXPECT_EQ(std::count(targets.begin(), targets.end(), maximised),
                  std::count(GetSnapWorkAreas().begin(), GetSnapWorkAreas().end(), maximised))
            << "only a work area may have the maximised window's rectangle";

        // The cursor moves the window's right edge 4 px short of the target's left edge and its
        // top 2 px below the target's top.
        ASSERT_TRUE(MoveCursorTo(150 + 216, 350 + 2));
        // The rectangle is sent zeroed, and the position comes from the cursor's travel. 216 px
        // right and 2 px down give 316..496, and the snap then pulls the right edge to 500 and the
        // top from 302 to 300.
        RECT moving = {0, 0, 0, 0};
        SendMessageW(hWnd, WM_MOVING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&moving));
        EXPECT_TRUE(moving == (RECT{320, 300, 500, 400}))
            << moving.left << "," << moving.top << "," << moving.right << "," << moving.bottom;

        // A position change made by the program snaps against the same targets.
        SetWindowPos(hWnd, nullptr, 318, 303, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // 318, 303 puts the right edge at 498 and the top at 303, 2 and 3 px from the target's
        // left and top edges, so the window ends at 320, 300.
        EXPECT_TRUE(WindowRect(hWnd) == (RECT{320, 300, 500, 400}));
        snap.SetSuspended(TRUE);
        // While snapping is suspended, 317, 303 is kept as given.
        SetWindowPos(hWnd, nullptr, 317, 303, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_TRUE(WindowRect(hWnd) == (RECT{317, 303, 497, 403}));
        snap.SetSuspended(FALSE);
        SendMessageW(hWnd, WM_EXITSIZEMOVE, 0, 0);

        // While attached, the window's procedure is SnapWindowProc.
        EXPECT_EQ(GetWindowLongPtrW(hWnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(SnapWindowProc));
        EXPECT_TRUE(snap.Detach());
        EXPECT_EQ(GetWindowLongPtrW(hWnd, GWLP_WNDPROC), originalProc);
        EXPECT_EQ(CSnapWindow::FromHandle(hWnd), nullptr);
        // A second Detach fails.
        EXPECT_FALSE(snap.Detach()) << "detached already";
    }
    // The windows are destroyed after the snap objects' scope has ended, when Detach has already
    // restored hWnd's procedure.
    for (HWND h : {hWnd, hMaximised, hHidden, hTarget})
        DestroyWindow(h);
}
