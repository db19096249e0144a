// The mouse hook the studio picks other applications' windows with: while installed, each move
// to a new point and each left press and release is posted to one target window, and the left
// button never reaches the application under the cursor.
//
// The procedure sits on the input path of the whole desktop, so it does one comparison, at most
// one post and the chain call: no allocation, nothing that waits.

#include <windows.h>

#include <atomic>

namespace {

// Registered before the entry point runs, so the first event already has its identifiers; the
// studio registers the same names and gets the same numbers.
const UINT g_msgMouseMove = RegisterWindowMessageA("WM_ZCS_HOOK_MOUSEMOVE");
const UINT g_msgLButton = RegisterWindowMessageA("WM_ZCS_HOOK_LBUTTON");
const UINT g_msgLButtonUp = RegisterWindowMessageA("WM_ZCS_HOOK_LBUTTONUP");

// Per process on purpose: a low-level hook runs in the process that installed it, and a section
// shared by every process mapping this module would let any of them redirect the reports.
std::atomic<HWND> g_target{nullptr};

// Only the installing thread calls the procedure (from its message loop), so the point needs no
// lock. Buttons report it rather than their own point: it is where the member saw the outline.
LONG g_lastX = 0;
LONG g_lastY = 0;

}  // namespace

extern "C" LRESULT CALLBACK MyMouseHook(int code, WPARAM message, LPARAM event);
extern "C" int WINAPI SetTargetWindow(HWND window);

extern "C" LRESULT CALLBACK MyMouseHook(int code, WPARAM message, LPARAM event)
{
    const HWND target = g_target.load(std::memory_order_relaxed);
    if (code != HC_ACTION || !target)
        return CallNextHookEx(nullptr, code, message, event);

    switch (message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE: {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(event);
        // A flood of moves to the same point would only fill the target's queue.
        if (info && (info->pt.x != g_lastX || info->pt.y != g_lastY)) {
            g_lastX = info->pt.x;
            g_lastY = info->pt.y;
            PostMessageW(target, g_msgMouseMove, WPARAM(g_lastX), LPARAM(g_lastY));
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        PostMessageW(target, g_msgLButton, WPARAM(g_lastX), LPARAM(g_lastY));
        return 1;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        PostMessageW(target, g_msgLButtonUp, WPARAM(g_lastX), LPARAM(g_lastY));
        return 1;
    default:
        break;
    }
    return CallNextHookEx(nullptr, code, message, event);
}

extern "C" int WINAPI SetTargetWindow(HWND window)
{
    g_target.store(window, std::memory_order_relaxed);
    return 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
