// The mouse hook module: its procedure called directly, its state per process, and real input
// through an installed hook while another process's window lies under the pointer.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "HookTestSupport.h"
#include "TestWindow.h"

using namespace zctest;

namespace {

// One report as the report window received it: the registered message id, with x taken from wParam
// and y from lParam.
struct Report {
    UINT message;
    int x, y;
};

// A hidden window that keeps the hook's reports in arrival order.
class ReportWindow {
public:
    ReportWindow()
    {
        // The class is registered once per process by this static local, so later ReportWindow
        // objects reuse it instead of registering it again.
        static const ATOM atom = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = Proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"ZcHookReportWindow";
            return RegisterClassW(&wc);
        }();
        (void)atom;
        // Passing this as the creation parameter lets Proc tie the window to its object while
        // WM_NCCREATE is handled; the window is never shown and only collects messages.
        m_window = CreateWindowExW(0, L"ZcHookReportWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), this);
    }
    ~ReportWindow() { DestroyWindow(m_window); }
    HWND Handle() const { return m_window; }

    // Dispatches whatever is queued for this window, so Proc appends the reports, then hands the
    // list over and leaves m_reports empty; each call therefore returns only what arrived since
    // the previous call or dispatch.
    std::vector<Report> Take()
    {
        MSG msg;
        while (PeekMessageW(&msg, m_window, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        std::vector<Report> out;
        out.swap(m_reports);
        return out;
    }
    const std::vector<Report>& Reports() const { return m_reports; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Messages that come before WM_NCCREATE find no pointer stored yet, which is why self is
        // checked for null below.
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<ReportWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // The ids are resolved once; the same name string yields the same id in every process of
        // the session, so they match what the module posts.
        static const HookMessages names;
        if (self && (message == names.move || message == names.press || message == names.release))
            self->m_reports.push_back({message, int(wParam), int(lParam)});
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND m_window = nullptr;
    std::vector<Report> m_reports;
};

// Builds the low-level hook's data with only the point filled in, passes the mouse message as
// wParam as the system does, and returns the procedure's result unchanged: 1 where a step expects
// the message swallowed, 0 where it passes.
LRESULT CallHook(const Clickwell& module, int code, UINT message, int x, int y)
{
    MSLLHOOKSTRUCT info = {};
    info.pt = {x, y};
    return module.hook(code, message, reinterpret_cast<LPARAM>(&info));
}

}  // namespace

TEST(ClickwellHook, ProcedureReportsMovesAndSwallowsTheLeftButton)
{
    Clickwell module;
    ASSERT_TRUE(module.hook && module.setTarget);
    ReportWindow target;
    const HookMessages names;
    // 0 stands for "no report expected"; a successful RegisterWindowMessageA never returns 0, so
    // it cannot clash with the three ids.
    enum : UINT { kNone = 0 };
    const UINT move = names.move, press = names.press, release = names.release;
    struct Step {
        const char* what;
        bool targetSet;
        int code;
        UINT message;
        int x, y;
        LRESULT result;
        UINT report;
        int reportX, reportY;
    };
    // One sequence: the last point carries over from step to step.
    const Step steps[] = {
        {"nothing is examined for code 1", true, 1, WM_LBUTTONDOWN, 5, 5, 0, kNone, 0, 0},
        {"nor for code -1", true, -1, WM_MOUSEMOVE, 5, 5, 0, kNone, 0, 0},
        {"without a target everything passes", false, 0, WM_MOUSEMOVE, 7, 7, 0, kNone, 0, 0},
        {"without a target the left button passes", false, 0, WM_LBUTTONDOWN, 7, 7, 0, kNone, 0, 0},
        {"a press before any move reports (0, 0)", true, 0, WM_LBUTTONDOWN, 50, 60, 1, press, 0, 0},
        {"so does its release", true, 0, WM_LBUTTONUP, 50, 60, 1, release, 0, 0},
        {"a new point is reported and passed on", true, 0, WM_MOUSEMOVE, 10, 20, 0, move, 10, 20},
        {"the same point again is only passed on", true, 0, WM_MOUSEMOVE, 10, 20, 0, kNone, 0, 0},
        {"a frame move counts as a move", true, 0, WM_NCMOUSEMOVE, -3, 40, 0, move, -3, 40},
        {"a press reports the last move, not its own point", true, 0, WM_LBUTTONDOWN, 99, 99, 1, press, -3, 40},
        {"a frame press likewise", true, 0, WM_NCLBUTTONDOWN, 99, 99, 1, press, -3, 40},
        {"a frame release likewise", true, 0, WM_NCLBUTTONUP, 99, 99, 1, release, -3, 40},
        {"the right button passes", true, 0, WM_RBUTTONDOWN, 99, 99, 0, kNone, 0, 0},
        {"its release too", true, 0, WM_RBUTTONUP, 99, 99, 0, kNone, 0, 0},
        {"the middle button passes", true, 0, WM_MBUTTONDOWN, 99, 99, 0, kNone, 0, 0},
        {"the wheel passes", true, 0, WM_MOUSEWHEEL, 99, 99, 0, kNone, 0, 0},
        {"a double click passes", true, 0, WM_LBUTTONDBLCLK, 99, 99, 0, kNone, 0, 0},
    };
    // Example of the carried point: the moves to (10, 20) and then (-3, 40) leave (-3, 40) as the
    // last point, so the press at (99, 99) reports (-3, 40).
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        module.setTarget(step.targetSet ? target.Handle() : nullptr);
        EXPECT_EQ(step.result, CallHook(module, step.code, step.message, step.x, step.y));
        // Draining after every call ties each report to the step that caused it.
        const std::vector<Report> reports = target.Take();
        if (step.report == kNone) {
            EXPECT_TRUE(reports.empty());
        } else {
            // A failed ASSERT returns from the test, so the remaining steps and the clearing of
            // the target below are skipped.
            ASSERT_EQ(1u, reports.size());
            EXPECT_EQ(step.report, reports[0].message);
            EXPECT_EQ(step.reportX, reports[0].x);
            EXPECT_EQ(step.reportY, reports[0].y);
        }
    }
    // Leaves the module without a target before target's window is destroyed.
    module.setTarget(nullptr);
}

// Another process that maps the module and points it elsewhere leaves this process's target alone.
TEST(ClickwellHook, TargetBelongsToTheProcessThatSetIt)
{
    Clickwell module;
    ASSERT_TRUE(module.hook && module.setTarget);
    ReportWindow target;
    module.setTarget(target.Handle());

    // The process id in the name keeps concurrent runs from sharing the events.
    const std::wstring name = L"ZcHookTargetTest" + std::to_wstring(GetCurrentProcessId());
    // Manual-reset events, created before the probe starts so that its OpenEventW finds them.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (name + L".ready").c_str());
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, (name + L".quit").c_str());
    {
        // The other process sets its target to handle 0; if targets were shared, the call below
        // would find no target.
        ProbeProcess other(L"target 0 " + name);
        ASSERT_TRUE(other.Started());
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 15000));

        EXPECT_EQ(0, CallHook(module, HC_ACTION, WM_MOUSEMOVE, 31, 32));
        const std::vector<Report> reports = target.Take();
        ASSERT_EQ(1u, reports.size());
        EXPECT_EQ(31, reports[0].x);
        // Quit is set before the probe's destructor waits on it, so the probe ends within its
        // 5-second wait instead of being terminated.
        SetEvent(quit);
    }
    CloseHandle(ready);
    CloseHandle(quit);
    module.setTarget(nullptr);
}

// Installed as the studio installs it: the application under the pointer never sees the left
// button, the right button reaches it, and the moves come to the target as reports.
TEST(ClickwellHook, RealInputKeepsTheLeftButtonFromTheApplication)
{
    Clickwell module;
    ASSERT_TRUE(module.hook && module.setTarget);
    ProbeProcess probe(L"window 200 200 400 300");
    ASSERT_TRUE(probe.Started());
    const HWND other = WaitForProbeWindow();
    ASSERT_TRUE(other);
    ReportWindow target;
    module.setTarget(target.Handle());
    // The point lies inside the probe window (200..600 by 200..500); presses land at the cursor
    // position, not at the injected moves.
    SetCursorPos(400, 350);
    PumpFor(200);

    // Thread id 0 makes the hook global; it is called through this thread's message loop, hence
    // the injection from a helper thread.
    HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, module.hook, module.module, 0);
    ASSERT_TRUE(hook);
    // Two distinct points make (390, 340) the last move, the point the press must report.
    InjectWhilePumping([] {
        Inject(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 380, 330);
        Inject(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 390, 340);
        Inject(MOUSEEVENTF_LEFTDOWN);
        Inject(MOUSEEVENTF_LEFTUP);
    });
    UnhookWindowsHookEx(hook);
    // Without the hook the right button reaches the window: the probe does count what lands on it.
    InjectWhilePumping([] {
        Inject(MOUSEEVENTF_RIGHTDOWN);
        Inject(MOUSEEVENTF_RIGHTUP);
    });
    // Only the reports from the first hooked stretch are collected here; those from the later
    // right-button stretch are never read.
    const std::vector<Report> unhooked = target.Take();

    // Hooked again: the right button must still pass, so the probe counts two right clicks in all.
    hook = SetWindowsHookExW(WH_MOUSE_LL, module.hook, module.module, 0);
    ASSERT_TRUE(hook);
    InjectWhilePumping([] {
        Inject(MOUSEEVENTF_RIGHTDOWN);
        Inject(MOUSEEVENTF_RIGHTUP);
    });
    UnhookWindowsHookEx(hook);
    module.setTarget(nullptr);

    // L0,0 means no left press or release reached the other process; R2,2 counts one right click
    // from each stretch.
    EXPECT_EQ(L"L0,0 R2,2", WindowTitle(other));
    bool sawMove = false;
    int presses = 0, releases = 0;
    const HookMessages names;
    for (const Report& r : unhooked) {
        if (r.message == names.move && r.x == 390 && r.y == 340)
            sawMove = true;
        if (r.message == names.press) {
            presses++;
            EXPECT_EQ(390, r.x);
            EXPECT_EQ(340, r.y);
        }
        if (r.message == names.release)
            releases++;
    }
    EXPECT_TRUE(sawMove);
    EXPECT_EQ(1, presses);
    EXPECT_EQ(1, releases);
    // WM_CLOSE destroys the probe window and ends its loop, so the probe's destructor does not
    // need to terminate it.
    PostMessageW(other, WM_CLOSE, 0, 0);
}
