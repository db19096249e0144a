// What the framework's window tests share: a plain window class, draining this thread's
// queue through the framework's pump, and finding a window another thread shows.
#pragma once

#include "framework.h"

#include <functional>

namespace fwtest {

// A class with DefWindowProcW as its procedure, as the studio registers its own.
inline LPCTSTR PlainClass()
{
    return AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                               static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
}

// A visible top-level window that owns or parents what a test shows.
struct Frame {
    CWnd wnd;
    explicit Frame(const wchar_t* title = L"frame")
    {
        wnd.CreateEx(0, PlainClass(), title, WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr, nullptr);
    }
    ~Frame() { wnd.DestroyWindow(); }
};

// Runs every message already queued for this thread through the framework's pump.
inline void PumpPending()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!ZfPumpMessage(&msg))
            break;
    }
}

struct WindowSearch {
    const std::function<bool(HWND)>* match;
    HWND found;
};

inline BOOL CALLBACK MatchVisibleWindow(HWND hWnd, LPARAM lParam)
{
    auto* s = reinterpret_cast<WindowSearch*>(lParam);
    if (::IsWindowVisible(hWnd) && (*s->match)(hWnd)) {
        s->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

// The first visible top-level window of the thread that satisfies match, waiting up to the
// time-out for it to appear (polled: the other thread shows it when its loop gets there).
inline HWND WaitForThreadWindow(DWORD threadId, const std::function<bool(HWND)>& match, DWORD timeoutMs = 15000)
{
    WindowSearch search{&match, nullptr};
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < timeoutMs) {
        ::EnumThreadWindows(threadId, MatchVisibleWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        ::Sleep(10);
    }
    return nullptr;
}

inline bool HasClass(HWND hWnd, const wchar_t* className)
{
    wchar_t name[64] = {};
    ::GetClassNameW(hWnd, name, 64);
    return lstrcmpW(name, className) == 0;
}

inline CString TextOf(HWND hWnd)
{
    wchar_t text[256] = {};
    ::GetWindowTextW(hWnd, text, 256);
    return text;
}

}  // namespace fwtest
