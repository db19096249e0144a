// Picking, dragging and following with the real hook and real input, over a window of a second
// process (the hook tests' probe, which counts the buttons that reach it in its title).
#include "CapWndSupport.h"
#include "HookTestSupport.h"

#include <functional>
#include <memory>

#include "SkinIds.h"

using namespace zctest;

namespace {

RECT ClientScreenRect(HWND window)
{
    RECT rc = {};
    GetClientRect(window, &rc);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

POINT Centre(const RECT& rc)
{
    return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

RECT HoleOf(HWND window)
{
    RECT rc = WindowRect(window);
    return {rc.left + 8, rc.top + 27, rc.right - 8, rc.bottom - 8};
}

// Reports moves to the point, as the member's mouse would on its way there.
void MoveTo(POINT p)
{
    // The pointer's own motion from the warp comes through the X server later: let it arrive
    // before the moves that count, or it would be the last point the hook reports.
    SetCursorPos(p.x, p.y);
    PumpFor(150);
    InjectWhilePumping([p] {
        Inject(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, p.x - 1, p.y);
        Inject(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, p.x, p.y);
    });
}

void Press(DWORD down, DWORD up)
{
    InjectWhilePumping([down, up] {
        Inject(down);
        Inject(up);
    });
}

void LeftClick() { Press(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP); }

class CapWndPickTest : public CapWndTest {
protected:
    void SetUp() override
    {
        CapWndTest::SetUp();
        window = Make(0);
        ASSERT_TRUE(window && window->GetSkin());
        hwnd = window->GetSafeHwnd();
        SetWindowPos(hwnd, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The member starts a pick with a button of this window: it is the foreground window
        // then, which is what lets it keep the mouse.
        window->ShowWindow(SW_SHOW);
        SetForegroundWindow(hwnd);
        window->SetCaptureFilter(&filter);
        probe = std::make_unique<ProbeProcess>(L"window 450 350 700 500");
        other = WaitForProbeWindow();
        ASSERT_TRUE(other);
    }
    void TearDown() override
    {
        if (window && IsWindow(hwnd))
            window->SetCaptureFilter(nullptr);
        if (other && IsWindow(other))
            PostMessageW(other, WM_CLOSE, 0, 0);
        probe.reset();
        CapWndTest::TearDown();
    }
    void Command(UINT id) { SendMessageW(hwnd, WM_COMMAND, id, 0); }

    CVCapRecWnd* window = nullptr;
    HWND hwnd = nullptr;
    RecordingZcfVideo filter;
    std::unique_ptr<ProbeProcess> probe;
    HWND other = nullptr;
};

COLORREF ScreenPixel(int x, int y)
{
    HDC dc = GetDC(nullptr);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return c;
}

// A white window of this process: Wine draws into the window DC of its own processes' windows only,
// so the outline is looked at here.
HWND MakeWhiteWindow(const RECT& rc)
{
    static const ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = L"ZcWhitePickTarget";
        return RegisterClassW(&wc);
    }();
    (void)atom;
    return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"ZcWhitePickTarget", L"", WS_POPUP | WS_VISIBLE, rc.left,
                           rc.top, rc.right - rc.left, rc.bottom - rc.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

}  // namespace

TEST_F(CapWndPickTest, OutlineShowsTheWindowUnderThePointerUntilCancelled)
{
    const RECT target = {100, 400, 400, 700};
    const HWND white = MakeWhiteWindow(target);
    ASSERT_TRUE(white);
    PumpFor(200);
    struct Case {
        UINT command;
        COLORREF colour;
    } cases[] = {{CMD_BTN_CAPTURE_SELECT, RGB(255, 0, 0)}, {CMD_BTN_CAPTURE_SELECT_OFFSET, RGB(0, 255, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Command(c.command);
        MoveTo({250, 550});
        // Four pixels wide all round, nothing inside.
        for (POINT p : {POINT{100, 400}, POINT{103, 600}, POINT{399, 699}, POINT{250, 696}})
            EXPECT_EQ(c.colour, ScreenPixel(p.x, p.y)) << p.x << "," << p.y;
        EXPECT_EQ(RGB(255, 255, 255), ScreenPixel(104, 404));
        SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(PumpUntil([] {
            return ScreenPixel(100, 400) == RGB(255, 255, 255) && ScreenPixel(399, 699) == RGB(255, 255, 255);
        }, 30000));
    }
    DestroyWindow(white);
}

TEST_F(CapWndPickTest, ClickInAClientAreaFramesItAndFollowsItUntilMovedByHand)
{
    Command(CMD_BTN_CAPTURE_SELECT);
    ASSERT_TRUE(window->IsHookInstalled());
    const RECT client = ClientScreenRect(other);
    MoveTo(Centre(client));
    LeftClick();
    // The press is the pick's; the release comes after the hook is gone, alone, and harmless.
    EXPECT_EQ(0u, WindowTitle(other).find(L"L0,"));
    EXPECT_FALSE(window->IsHookInstalled());
    EXPECT_FALSE(window->IsPicking());
    EXPECT_TRUE(window->IsFollowing());
    EXPECT_TRUE(SameRect(client, HoleOf(hwnd)));
    ASSERT_TRUE(filter.Last("SetSourceRect"));
    EXPECT_TRUE(SameRect(client, filter.Last("SetSourceRect")->rect));

    // The followed window moves and grows: the frame comes along within a few polls.
    SetWindowPos(other, nullptr, 480, 370, 720, 560, SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT moved = ClientScreenRect(other);
    EXPECT_TRUE(PumpUntil([&] { return EqualRect(&moved, &filter.Last("SetSourceRect")->rect) != 0; }, 30000));
    EXPECT_TRUE(SameRect(moved, HoleOf(hwnd)));
    EXPECT_TRUE(window->IsFollowing());

    // A move by hand ends following: the next move of the other window leaves the frame alone.
    SetWindowPos(hwnd, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_FALSE(window->IsFollowing());
    const RECT mine = WindowRect(hwnd);
    SetWindowPos(other, nullptr, 450, 350, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpFor(600);
    EXPECT_TRUE(SameRect(mine, WindowRect(hwnd)));
}

TEST_F(CapWndPickTest, OffsetPickingKeepsTheFrameWhereItIsRelativeToTheWindow)
{
    Command(CMD_BTN_CAPTURE_SELECT_OFFSET);
    ASSERT_TRUE(window->IsHookInstalled());
    MoveTo(Centre(ClientScreenRect(other)));
    const RECT before = WindowRect(hwnd);
    LeftClick();
    EXPECT_EQ(0u, WindowTitle(other).find(L"L0,"));
    EXPECT_TRUE(window->IsFollowing());
    EXPECT_TRUE(SameRect(before, WindowRect(hwnd)));

    SetWindowPos(other, nullptr, 480, 370, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT expected = before;
    OffsetRect(&expected, 30, 20);
    EXPECT_TRUE(PumpUntil([&] {
        const RECT now = WindowRect(hwnd);
        return EqualRect(&expected, &now) != 0;
    }, 30000));
    EXPECT_TRUE(SameRect(expected, WindowRect(hwnd)));
    EXPECT_TRUE(SameRect(HoleOf(hwnd), filter.Last("SetSourceRect")->rect));
}

TEST_F(CapWndPickTest, DragDrawsARectangleAndPlacesTheFrameOnIt)
{
    Command(CMD_BTN_CAPTURE_DRAG);
    ASSERT_TRUE(window->IsHookInstalled());
    struct Case {
        POINT from, to;
        RECT placed;
    } cases[] = {
        {{520, 420}, {980, 900}, {520, 420, 980, 900}},
        // Dragged up and left, and smaller than the frame can be.
        {{700, 600}, {600, 550}, {600, 550, 1016, 885}},
    };
    for (const Case& c : cases) {
        if (!window->IsHookInstalled())
            Command(CMD_BTN_CAPTURE_DRAG);
        MoveTo(c.from);
        InjectWhilePumping([] { Inject(MOUSEEVENTF_LEFTDOWN); });
        MoveTo(c.to);
        InjectWhilePumping([] { Inject(MOUSEEVENTF_LEFTUP); });
        EXPECT_TRUE(SameRect(c.placed, WindowRect(hwnd)));
        EXPECT_FALSE(window->IsPicking());
        EXPECT_FALSE(window->IsHookInstalled());
    }
    EXPECT_EQ(L"L0,0 R0,0", WindowTitle(other));
}

// Every way a pick ends without a pick gives the left button back to the applications.
TEST_F(CapWndPickTest, CancelHideOrDetachGivesTheButtonBack)
{
    struct Case {
        const char* what;
        std::function<void()> end;
        bool detached;
    } cases[] = {
        {"Escape", [&] { SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0); }, false},
        // What the window gets while it holds the mouse (under Wine a window that is not the active
        // one on the X display does not get the capture, so the message is sent here).
        {"right click", [&] { SendMessageW(hwnd, WM_RBUTTONUP, 0, 0); }, false},
        {"hidden", [&] { window->ShowWindow(SW_HIDE); }, false},
        {"detached", [&] { window->SetCaptureFilter(nullptr); }, true},
    };
    int clicks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->ShowWindow(SW_SHOWNOACTIVATE);
        Command(CMD_BTN_CAPTURE_SELECT);
        ASSERT_TRUE(window->IsHookInstalled());
        MoveTo(Centre(ClientScreenRect(other)));
        c.end();
        PumpFor(100);
        EXPECT_FALSE(window->IsHookInstalled());
        EXPECT_FALSE(window->IsPicking());
        EXPECT_FALSE(window->IsFollowing());
        MoveTo(Centre(ClientScreenRect(other)));
        LeftClick();
        ++clicks;
        const std::wstring title = WindowTitle(other);
        EXPECT_EQ(0u, title.find(L"L" + std::to_wstring(clicks) + L"," + std::to_wstring(clicks))) << title;
        if (c.detached)
            window->SetCaptureFilter(&filter);
    }
}

TEST_F(CapWndPickTest, AClickOnTheFrameItselfPicksNothing)
{
    Command(CMD_BTN_CAPTURE_SELECT);
    const RECT frame = WindowRect(hwnd);
    MoveTo({frame.left + 60, frame.top + 12});
    LeftClick();
    EXPECT_TRUE(window->IsHookInstalled());
    EXPECT_FALSE(window->IsFollowing());
    SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(window->IsHookInstalled());
}

TEST_F(CapWndPickTest, AFollowedWindowThatClosesEndsFollowing)
{
    Command(CMD_BTN_CAPTURE_SELECT);
    MoveTo(Centre(ClientScreenRect(other)));
    LeftClick();
    ASSERT_TRUE(window->IsFollowing());
    const RECT placed = WindowRect(hwnd);
    PostMessageW(other, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !window->IsFollowing(); }, 30000));
    EXPECT_TRUE(SameRect(placed, WindowRect(hwnd)));
}

TEST_F(CapWndPickTest, WithoutTheHookModulePickingDoesNothing)
{
    CVCapRecWnd::s_strHookModule = L"no_such_hook.dll";
    for (UINT id : {CMD_BTN_CAPTURE_SELECT, CMD_BTN_CAPTURE_SELECT_OFFSET, CMD_BTN_CAPTURE_DRAG}) {
        Command(id);
        EXPECT_FALSE(window->IsPicking()) << id;
        EXPECT_FALSE(window->IsHookInstalled()) << id;
    }
    MoveTo(Centre(ClientScreenRect(other)));
    LeftClick();
    EXPECT_EQ(L"L1,1 R0,0", WindowTitle(other));
}
