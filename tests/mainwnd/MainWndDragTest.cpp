// Caption drags by real mouse input: the move loop is the system's, so the pointer is the only
// way in; these tests hold the desktop alone.
#include "MainWndFixture.h"

#include "TestWindow.h"
#include "ui/SnapWindow.h"

#include <atomic>
#include <thread>

namespace mainwnd {
namespace {

void Inject(DWORD flags, POINT at = {})
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_ABSOLUTE) {
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        input.mi.dx = MulDiv(at.x, 65536, w) + 65536 / (2 * w);
        input.mi.dy = MulDiv(at.y, 65536, h) + 65536 / (2 * h);
        // Under Xvfb the pointer does not follow injected moves by itself.
        SetCursorPos(at.x, at.y);
    }
    SendInput(1, &input, sizeof(input));
}

// Waits until the system answers the pointer's position with the given point: under Xvfb a
// warped pointer reaches GetCursorPos late.
bool WaitForCursorAt(POINT at)
{
    const ULONGLONG end = GetTickCount64() + 30000;
    for (;;) {
        POINT now = {};
        if (GetCursorPos(&now) && now.x == at.x && now.y == at.y)
            return true;
        if (GetTickCount64() >= end)
            return false;
        SetCursorPos(at.x, at.y);
        Sleep(10);
    }
}

}  // namespace

class MainWndDragTest : public MainWndTest {
protected:
    // Presses on the caption and drags by the offset; returns when the move loop has ended.
    void DragOnce(POINT offset)
    {
        zctest::KeepAboveOtherPrograms(main->m_hWnd);
        const RECT window = WindowRect(main->m_hWnd);
        const POINT start = {window.left + 100, window.top + 10};
        Inject(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, start);
        Inject(MOUSEEVENTF_LEFTDOWN);
        // The window's snapping measures the drag from where the system says the pointer is when
        // the move loop starts. Until the warp above has arrived, that is wherever earlier input
        // left it (another test's, in a full run), and the window jumps by the difference: off
        // the screen when the pointer was far to the right or below, so that the next drag
        // presses outside it.
        ASSERT_TRUE(WaitForCursorAt(start)) << "the pointer did not come to the caption";
        std::atomic<bool> done{false};
        const HWND hWnd = main->m_hWnd;
        const DWORD loopThread = GetCurrentThreadId();
        std::thread mover([&] {
            // The moves count only once the system's move loop runs: on a busy machine it can
            // start long after the press.
            auto inMoveLoop = [loopThread] {
                GUITHREADINFO info = {};
                info.cbSize = sizeof(info);
                return GetGUIThreadInfo(loopThread, &info) && (info.flags & GUI_INMOVESIZE);
            };
            for (int wait = 0; wait < 3000 && !done && !inMoveLoop(); ++wait)
                Sleep(10);
            for (int step = 1; step <= 5; ++step) {
                Inject(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE,
                       {start.x + offset.x * step / 5, start.y + offset.y * step / 5});
                Sleep(40);
            }
            Sleep(100);
            Inject(MOUSEEVENTF_LEFTUP);
            // A loop that missed the release is ended by the keyboard, as a member would.
            for (int wait = 0; wait < 50 && !done; ++wait) {
                Sleep(200);
                if (!done)
                    PostMessageW(hWnd, WM_KEYDOWN, VK_RETURN, 0);
            }
        });
        main->SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(start.x, start.y));
        done = true;
        mover.join();
        PumpMessages(100);
    }

    // How far the system's move loop takes the window is its own affair (under Wine it takes some
    // injected points and not others, and snapping can bring a short move back): a drag that left
    // the window where it was is made again, a few times at most, as a member would.
    void DragCaption(POINT offset)
    {
        const RECT before = WindowRect(main->m_hWnd);
        for (int attempt = 0; attempt < 3; ++attempt) {
            DragOnce(offset);
            const RECT after = WindowRect(main->m_hWnd);
            if (!EqualRect(&before, &after))
                break;
        }
    }
};

TEST_F(MainWndDragTest, ATouchingSettingsDialogMovesAlongASeparateOneStays)
{
    // The pointer out of the way of the main window, as when the test runs alone: left resting
    // where the window appears (by the main window's other tests, in a full run), it throws the
    // first drag off by the difference, far enough to put the caption off the screen.
    ASSERT_TRUE(WaitForCursorAt({0, 0}));
    ASSERT_TRUE(Start());
    CDlgSetting* settings = main->GetSettingDialog();
    ASSERT_NE(nullptr, settings);
    const POINT offset = {-60, 40};

    // Room on the right for the dialog on a small screen, and the dialog docked there.
    main->SetWindowPos(nullptr, 150, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT window = WindowRect(main->m_hWnd);
    settings->SetWindowPos(nullptr, window.right, window.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT dialog = WindowRect(settings->m_hWnd);
    ASSERT_TRUE(IsRectTouching(window, dialog));
    DragCaption(offset);
    // How far the system's move loop takes the window depends on how it maps the injected
    // points; the dialog must follow by just as much.
    const RECT after = WindowRect(main->m_hWnd);
    const POINT moved = {after.left - window.left, after.top - window.top};
    ASSERT_TRUE(moved.x != 0 || moved.y != 0) << "the window did not move";
    RECT dialogMoved = dialog;
    OffsetRect(&dialogMoved, moved.x, moved.y);
    EXPECT_TRUE(SameRect(dialogMoved, WindowRect(settings->m_hWnd)));
    CSnapWindow* snap = CSnapWindow::FromHandle(main->m_hWnd);
    ASSERT_NE(nullptr, snap);
    EXPECT_TRUE(snap->GetGroupWindows().empty());
    EXPECT_TRUE(main->GetStyle() & WS_SYSMENU);

    // Apart from the main window, the dialog keeps its place.
    settings->SetWindowPos(nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    dialog = WindowRect(settings->m_hWnd);
    window = WindowRect(main->m_hWnd);
    ASSERT_FALSE(IsRectTouching(window, dialog));
    DragCaption(offset);
    const RECT second = WindowRect(main->m_hWnd);
    EXPECT_FALSE(EqualRect(&window, &second)) << "the window did not move";
    EXPECT_TRUE(SameRect(dialog, WindowRect(settings->m_hWnd)));
}

}  // namespace mainwnd
