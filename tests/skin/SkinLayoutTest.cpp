// Control timers through a SetTimer/KillTimer seam (and one real timer), and the layout tree over
// controls that record where they are put.
#include "FakeSkinWindow.h"
#include "ZXManAlign.h"
#include "ZXManTimer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using zctest::FakeSkinWindow;

namespace {

class KeyedControl : public ZXConBase {
public:
    KeyedControl() : ZXConBase(nullptr) {}
    void OnTimer(int key) override { keys.push_back(key); }
    std::vector<int> keys;
};

struct TimerCall {
    bool set;
    UINT_PTR id;
    UINT period;
};
std::vector<TimerCall> g_timerCalls;

UINT_PTR WINAPI RecordSetTimer(HWND, UINT_PTR id, UINT period, TIMERPROC)
{
    g_timerCalls.push_back(TimerCall{true, id, period});
    return id;
}

BOOL WINAPI RecordKillTimer(HWND, UINT_PTR id)
{
    g_timerCalls.push_back(TimerCall{false, id, 0});
    return TRUE;
}

class SeamTimers : public ZXManTimer {
public:
    explicit SeamTimers(HWND hWnd)
    {
        g_timerCalls.clear();
        SetWindow(hWnd);
        SetTimerFunctions(RecordSetTimer, RecordKillTimer);
    }
    void SetLastID(DWORD id) { m_dwLastID = id; }
};

TEST(SkinTimers, IdsKeysAndDispatch)
{
    FakeSkinWindow window;
    SeamTimers timers(window.Handle());
    KeyedControl a, b;
    EXPECT_EQ(timers.AddTimer(&a, 1, 100), 1);
    EXPECT_EQ(timers.AddTimer(&b, 1, 100), 1);  // same key, another control: a timer of its own
    EXPECT_EQ(timers.AddTimer(&a, 1, 250), 1);  // same control and key: restarted, same id
    EXPECT_EQ(timers.AddTimer(&a, 2, 40), 1);
    EXPECT_EQ(timers.GetCount(), 3);
    const TimerCall expected[] = {{true, 101, 100}, {true, 102, 100}, {true, 101, 250}, {true, 103, 40}};
    ASSERT_EQ(g_timerCalls.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g_timerCalls[i].id, expected[i].id) << i;
        EXPECT_EQ(g_timerCalls[i].period, expected[i].period) << i;
    }

    EXPECT_EQ(timers.DispatchTimer(102), 1);
    EXPECT_EQ(timers.DispatchTimer(103), 1);
    EXPECT_EQ(timers.DispatchTimer(0), 0);
    EXPECT_EQ(timers.DispatchTimer(104), 0);
    EXPECT_EQ(a.keys, std::vector<int>{2});
    EXPECT_EQ(b.keys, std::vector<int>{1});
}

TEST(SkinTimers, IdsWrapPastThoseInUse)
{
    FakeSkinWindow window;
    SeamTimers timers(window.Handle());
    KeyedControl a, b, c, d;
    timers.AddTimer(&a, 0, 10);
    timers.AddTimer(&b, 0, 10);
    timers.SetLastID(0x7FFFFEFF);
    timers.AddTimer(&c, 0, 10);
    timers.AddTimer(&d, 0, 10);
    ASSERT_EQ(g_timerCalls.size(), 4u);
    EXPECT_EQ(g_timerCalls[2].id, 0x7FFFFF00u);
    EXPECT_EQ(g_timerCalls[3].id, 103u);  // 101 and 102 still run
    EXPECT_EQ(timers.DispatchTimer(0x7FFFFF00), 1);
    EXPECT_EQ(c.keys.size(), 1u);
}

TEST(SkinTimers, KillAll)
{
    FakeSkinWindow window;
    SeamTimers timers(window.Handle());
    KeyedControl a, b;
    timers.AddTimer(&a, 0, 10);
    timers.AddTimer(&b, 0, 10);
    g_timerCalls.clear();
    timers.KillAllTimers();
    ASSERT_EQ(g_timerCalls.size(), 2u);
    EXPECT_FALSE(g_timerCalls[0].set);
    EXPECT_EQ(g_timerCalls[0].id, 101u);
    EXPECT_EQ(g_timerCalls[1].id, 102u);
    EXPECT_EQ(timers.GetCount(), 0);
    EXPECT_EQ(timers.DispatchTimer(101), 0);
    EXPECT_TRUE(a.keys.empty());

    // Without a live window the list is emptied all the same.
    SeamTimers orphan(nullptr);
    orphan.AddTimer(&a, 0, 10);
    g_timerCalls.clear();
    orphan.KillAllTimers();
    EXPECT_TRUE(g_timerCalls.empty());
    EXPECT_EQ(orphan.GetCount(), 0);
}

TEST(SkinTimers, RealTimerReachesTheControl)
{
    FakeSkinWindow window;
    KeyedControl control;
    control.m_pOwner = &window;
    control.SetTimer(5, 10);
    EXPECT_TRUE(window.PumpUntil([&] { return !control.keys.empty(); }));
    ASSERT_FALSE(control.keys.empty());
    EXPECT_EQ(control.keys[0], 5);
}

// ---------------------------------------------------------------------------------------------
// Layout

class PlacedControl : public ZXConBase {
public:
    PlacedControl() : ZXConBase(nullptr) {}
    void SetRect(int x, int y, int cx, int cy, BOOL bRepaint) override
    {
        ++calls;
        placed = RECT{x, y, cx, cy};
        repaint = bRepaint;
        ZXConBase::SetRect(x, y, cx, cy, FALSE);
    }
    int calls = 0;
    RECT placed = {};  // x, y, cx, cy
    BOOL repaint = -1;
};

SLayoutParam Dock(int kind, int w, int h, int percent = 0)
{
    SLayoutParam p = {};
    p.nAlign = kind;
    p.nWidth = w;
    p.nHeight = h;
    p.bPercent = percent;
    return p;
}

SLayoutParam Fixed(int l, int t, int r, int b) { return zctest::FixedLayout(l, t, r, b); }

SLayoutParam Gapped(SLayoutParam p, int l, int t, int r, int b)
{
    p.nGapLeft = l;
    p.nGapTop = t;
    p.nGapRight = r;
    p.nGapBottom = b;
    return p;
}

struct Child {
    int parent;  // -1: the root
    SLayoutParam layout;
    int shown;
};

const RECT kNotPlaced = {-1, -1, -1, -1};

struct LayoutCase {
    const char* name;
    int width, height;
    std::vector<Child> children;
    std::vector<RECT> expected;  // x, y, cx, cy per child
};

// The tree of a case with its controls; the root node owns the nodes.
struct Tree {
    explicit Tree(const LayoutCase& c) : controls(c.children.size())
    {
        root.SetRoot(&windowRecord);
        for (size_t i = 0; i < c.children.size(); ++i) {
            const Child& child = c.children[i];
            controls[i].m_bShow = child.shown;
            ZXManAlign* parent = child.parent < 0 ? &root : nodes[child.parent];
            nodes.push_back(parent->AddChild(&controls[i], child.layout, 1));
        }
    }
    ZXConBase windowRecord{nullptr};
    ZXManAlign root;
    std::vector<PlacedControl> controls;
    std::vector<ZXManAlign*> nodes;
};

TEST(SkinLayout, Table)
{
    const LayoutCase cases[] = {
        {"wider than the window", 200, 100,
         {{-1, Dock(ZXALIGN_LEFT, 300, 0), 1}, {-1, Dock(ZXALIGN_LEFT, 50, 0), 1}},
         {{0, 0, 200, 100}, {200, 0, 0, 100}}},
        {"one percent flag for both sizes", 400, 200,
         {{-1, Dock(ZXALIGN_TOP, 0, 25, 1), 1}, {-1, Dock(ZXALIGN_LEFT, 50, 0, 1), 1},
          {-1, Dock(ZXALIGN_CLIENT, 0, 0), 1}},
         {{0, 0, 400, 50}, {0, 50, 200, 150}, {200, 50, 200, 150}}},
        {"right and bottom docks", 300, 200,
         {{-1, Dock(ZXALIGN_RIGHT, 40, 0), 1}, {-1, Dock(ZXALIGN_BOTTOM, 0, 30), 1},
          {-1, Dock(ZXALIGN_CLIENT, 0, 0), 1}},
         {{260, 0, 40, 200}, {0, 170, 260, 30}, {0, 0, 260, 170}}},
        {"an invisible dock takes no space", 200, 100,
         {{-1, Dock(ZXALIGN_LEFT, 60, 0), 0}, {-1, Dock(ZXALIGN_LEFT, 40, 0), 1},
          {-1, Dock(ZXALIGN_CLIENT, 0, 0), 0}},
         {{0, 0, 0, 100}, {0, 0, 40, 100}, {40, 0, 0, 0}}},
        {"centre counted from the parent's origin", 400, 100,
         {{-1, Dock(ZXALIGN_LEFT, 100, 0), 1}, {-1, Dock(ZXALIGN_CENTER, 50, 20), 1}},
         {{0, 0, 100, 100}, {125, 40, 50, 20}}},
        {"centre cut by what is left", 400, 100,
         {{-1, Dock(ZXALIGN_LEFT, 300, 0), 1}, {-1, Dock(ZXALIGN_CENTER, 50, 20), 1}},
         {{0, 0, 300, 100}, {300, 0, 0, 0}}},
        {"corners", 200, 100,
         {{-1, Dock(ZXALIGN_LEFTTOP, 30, 20), 1}, {-1, Dock(ZXALIGN_RIGHTTOP, 30, 20), 1},
          {-1, Dock(ZXALIGN_RIGHTBOTTOM, 30, 20), 1}, {-1, Dock(ZXALIGN_LEFTBOTTOM, 30, 20), 1},
          {-1, Dock(ZXALIGN_RIGHTBOTTOM, 500, 20), 1}, {-1, Dock(ZXALIGN_LEFTTOP, 30, 20), 0}},
         {{0, 0, 30, 20}, {170, 0, 30, 20}, {170, 80, 30, 20}, {0, 80, 30, 20}, {0, 80, 200, 20}, {0, 0, 0, 0}}},
        {"fixed rectangle moved and clipped", 200, 100,
         {{-1, Dock(ZXALIGN_LEFT, 50, 0), 1}, {-1, Fixed(10, 10, 300, 50), 1}, {-1, Fixed(10, 10, 20, 20), 0}},
         {{0, 0, 50, 100}, {60, 10, 140, 40}, {50, 0, 0, 0}}},
        {"popup and nomove stay where they are", 200, 100,
         {{-1, Dock(ZXALIGN_POPUP, 10, 10), 1}, {-1, Dock(ZXALIGN_NOMOVE, 10, 10), 1},
          {0, Dock(ZXALIGN_CLIENT, 0, 0), 1}, {-1, Dock(ZXALIGN_CLIENT, 0, 0), 1}},
         {kNotPlaced, kNotPlaced, kNotPlaced, {0, 0, 200, 100}}},
        {"nested origins and gaps", 200, 100,
         {{-1, Gapped(Dock(ZXALIGN_CLIENT, 0, 0), 5, 6, 7, 8), 1},
          {0, Gapped(Dock(ZXALIGN_TOP, 0, 10), 2, 0, 0, 0), 1},
          {1, Dock(ZXALIGN_RIGHT, 20, 0), 1},
          {0, Fixed(3, 4, 13, 14), 1}},
         {{5, 6, 188, 86}, {7, 6, 186, 10}, {173, 6, 20, 10}, {8, 20, 10, 10}}},
        // Percentages stay inside the parent, however large.
        {"percent beyond the whole", 200, 100,
         {{-1, Dock(ZXALIGN_LEFT, 150, 0, 1), 1}, {-1, Dock(ZXALIGN_LEFT, 10, 0), 1}},
         {{0, 0, 200, 100}, {200, 0, 0, 100}}},
        {"percent that overflows 32 bits", 200, 100,
         {{-1, Dock(ZXALIGN_TOP, 0, 99999999, 1), 1}, {-1, Dock(ZXALIGN_TOP, 0, -20, 1), 1}},
         {{0, 0, 200, 100}, {0, 100, 200, 0}}},
    };
    for (const LayoutCase& c : cases) {
        Tree tree(c);
        tree.root.LayoutTree(SIZE_RESTORED, c.width, c.height);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const PlacedControl& control = tree.controls[i];
            const RECT& want = c.expected[i];
            if (EqualRect(&want, &kNotPlaced)) {
                EXPECT_EQ(control.calls, 0) << c.name << " child " << i;
                continue;
            }
            EXPECT_EQ(control.calls, 1) << c.name << " child " << i;
            EXPECT_TRUE(EqualRect(&control.placed, &want))
                << c.name << " child " << i << ": " << control.placed.left << "," << control.placed.top << " "
                << control.placed.right << "x" << control.placed.bottom;
        }
    }
}

TEST(SkinLayout, SizeKindsRepaintAndFindNode)
{
    const LayoutCase c = {"", 100, 50,
                          {{-1, Dock(ZXALIGN_TOP, 0, 5), 1}, {-1, Dock(ZXALIGN_CLIENT, 0, 0), 1},
                           {1, Dock(ZXALIGN_LEFT, 10, 0), 1}},
                          {}};
    Tree tree(c);
    for (WPARAM kind : {SIZE_MINIMIZED, SIZE_MAXSHOW, SIZE_MAXHIDE})
        tree.root.LayoutTree(kind, 100, 50);
    EXPECT_EQ(tree.controls[0].calls, 0);

    tree.root.m_bRepaint = 0;
    tree.root.LayoutTree(SIZE_MAXIMIZED, 100, 50);
    EXPECT_EQ(tree.controls[2].calls, 1);
    EXPECT_EQ(tree.controls[2].repaint, FALSE);
    tree.root.m_bRepaint = 1;
    tree.root.LayoutTree(SIZE_RESTORED, 100, 50);
    EXPECT_EQ(tree.controls[2].repaint, TRUE);

    EXPECT_EQ(tree.root.FindNode(&tree.controls[2]), tree.nodes[2]);
    EXPECT_EQ(tree.root.FindNode(&tree.controls[0]), tree.nodes[0]);
    EXPECT_EQ(tree.nodes[0]->FindNode(&tree.controls[2]), nullptr);
    PlacedControl stranger;
    EXPECT_EQ(tree.root.FindNode(&stranger), nullptr);
    const POINT origin = tree.nodes[2]->GetOrigin();
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 5);
}

}  // namespace
