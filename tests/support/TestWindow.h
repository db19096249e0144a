// A plain pop-up window for tests that need a real top-level window to place, snap or own.
#pragma once

#include <windows.h>

#include <atomic>

namespace zctest {

inline LRESULT CALLBACK PlainWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

// A WS_POPUP window at the rectangle (screen coordinates), kept off the taskbar.
inline HWND MakePlainWindow(const RECT& rc, DWORD style, DWORD exStyle = 0)
{
    static const ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = PlainWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZcPlainTestWindow";
        return RegisterClassW(&wc);
    }();
    (void)atom;
    return CreateWindowExW(WS_EX_TOOLWINDOW | exStyle, L"ZcPlainTestWindow", L"test window", WS_POPUP | style,
                           rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Injected input goes to whatever window is under the pointer, and the programs of tests that only
// make windows of their own (which hold no desktop lock) may show one there at any moment: the
// window that must get the input stays above every other program's ordinary window.
inline void KeepAboveOtherPrograms(HWND window)
{
    SetWindowPos(GetAncestor(window, GA_ROOT), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Handles the thread's messages for the time given, as a UI thread would between a user's commands.
inline void PumpMessages(DWORD ms)
{
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

// Handles the thread's messages until the condition holds (true) or the time is up (false).
template <typename Condition>
bool PumpMessagesUntil(Condition condition, DWORD timeoutMs = 5000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (condition())
            return true;
        if (GetTickCount() - start > timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// Waits for a thread that counts its steps as it goes (a UI thread's commands, say), so that a step
// that never comes back fails the test within the bound instead of stalling the run. True when the
// thread ended; false when a step did not come back within the bound, with its number (from 1).
inline bool WaitForSteps(HANDLE thread, const std::atomic<int>& steps, DWORD stepBoundMs, int* hungStep)
{
    int seen = -1;
    DWORD since = GetTickCount();
    while (WaitForSingleObject(thread, 200) == WAIT_TIMEOUT) {
        const int now = steps.load();
        if (now != seen) {
            seen = now;
            since = GetTickCount();
        } else if (GetTickCount() - since > stepBoundMs) {
            *hungStep = seen + 1;
            return false;
        }
    }
    return true;
}

}  // namespace zctest
