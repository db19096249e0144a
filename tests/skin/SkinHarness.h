// What the skin window's tests and the later skin and studio-window tests share: a host window
// that records what a skin window sends and posts it, a control that records every call and
// answers as told, a bounded message pump, fake pointer and clock sources, and real input.
#pragma once

#include "SkinPixels.h"
#include "TestWindow.h"
#include "ZXConBase.h"
#include "ZXSkinMessages.h"
#include "ZXSubTooltipWindow.h"
#include "ZXWindowBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <vector>

namespace zctest {

// A path in the fixture kit (tests run in bin, the kit is bin\skinkit), made absolute.
inline CString Kit(const wchar_t* relative)
{
    wchar_t full[MAX_PATH];
    GetFullPathNameW(CString(L"skinkit\\") + relative, MAX_PATH, full, nullptr);
    return full;
}

// ---------------------------------------------------------------------------------------------
// The message pump

// The message being dispatched by PumpUntil: a window procedure compares it to tell a posted
// message from a sent one.
inline const MSG*& DispatchingMessage()
{
    static thread_local const MSG* current = nullptr;
    return current;
}

// Dispatches everything queued for the thread.
inline void PumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchingMessage() = &msg;
        DispatchMessageW(&msg);
        DispatchingMessage() = nullptr;
    }
}

// Runs the thread's messages until the condition holds; false after the bound, which is generous:
// injected input can take seconds to arrive on a starved machine.
template <class F>
bool PumpUntil(F condition, DWORD timeoutMs = 30000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        PumpMessages();
        if (condition())
            return true;
        if (GetTickCount() - start > timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Pumps for a while with no condition: for checks that something does NOT arrive.
inline void PumpFor(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

// The object a test window was created for (the creation parameter), kept in GWLP_USERDATA from
// WM_NCCREATE on; null before and after its life.
template <class T>
T* WindowObject(HWND hWnd, UINT msg, LPARAM lParam)
{
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hWnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    return reinterpret_cast<T*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
}

// ---------------------------------------------------------------------------------------------
// The host window

class SkinHost {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool posted;  // came through the queue rather than SendMessage
    };

    // A top-level popup at the rectangle (screen coordinates), shown.
    explicit SkinHost(const RECT& rect, DWORD style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN)
    {
        static const ATOM atom = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = WindowProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = L"ZcSkinTestHost";
            return RegisterClassW(&wc);
        }();
        (void)atom;
        m_hWnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"ZcSkinTestHost", L"skin host", style, rect.left, rect.top,
                                 rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), this);
    }
    ~SkinHost()
    {
        if (IsWindow(m_hWnd))
            DestroyWindow(m_hWnd);
    }
    SkinHost(const SkinHost&) = delete;
    SkinHost& operator=(const SkinHost&) = delete;

    HWND Handle() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // Every message of that number received so far, in order.
    std::vector<Message> Received(UINT message) const
    {
        std::vector<Message> found;
        for (const Message& m : m_log)
            if (m.message == message)
                found.push_back(m);
        return found;
    }
    size_t Count(UINT message) const { return Received(message).size(); }
    void Clear() { m_log.clear(); }

    std::vector<Message> m_log;
    // The answer to a message; messages without one go to DefWindowProc (WM_CLOSE: 0, the host
    // stays).
    std::map<UINT, LRESULT> m_results;
    // Called first for every message the host receives.
    std::function<void(UINT, WPARAM, LPARAM)> m_onMessage;

private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = WindowObject<SkinHost>(hWnd, msg, lParam);
        if (!self)
            return DefWindowProcW(hWnd, msg, wParam, lParam);
        const MSG* queued = DispatchingMessage();
        const bool posted = queued && queued->hwnd == hWnd && queued->message == msg && queued->wParam == wParam &&
                            queued->lParam == lParam;
        self->m_log.push_back(Message{msg, wParam, lParam, posted});
        if (self->m_onMessage)
            self->m_onMessage(msg, wParam, lParam);
        if (msg == WM_NCDESTROY)
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        auto it = self->m_results.find(msg);
        if (it != self->m_results.end())
            return it->second;
        if (msg == WM_CLOSE)
            return 0;
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }

    HWND m_hWnd = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The recording control

// The 24 virtual operations of a control, for the call log.
enum class ConOp {
    Destructor, ParseAttributes, Destroy, SetRect, Paint, GetRect, GetScreenRect, GetSize, ParseLayout, OnSize,
    SetText, SetTextColor, Rebuild, OnColorThemeChanged, GetCursor, OnMouseMove, OnMouseLeave, OnButtonDown,
    OnButtonUp, OnMouseWheel, HitTest, OnTimer, OnKeyDown, OnKeyUp,
};

// Whatever a deleted control's memory holds from now on: every call on it is a test failure.
// (Recording controls are never handed back to the heap, so the memory stays readable.)
class DeadControl final : public ZXConBase {
public:
    DeadControl() : ZXConBase(nullptr) {}
    static void Fail(const char* op) { ADD_FAILURE() << "a deleted control was called: " << op; }
    bool ParseAttributes(HWND, ZDib*, CXmlNode*) override { return Fail("ParseAttributes"), false; }
    void Destroy() override { Fail("Destroy"); }
    void SetRect(int, int, int, int, BOOL) override { Fail("SetRect"); }
    int Paint() override { return Fail("Paint"), 0; }
    void GetRect(RECT* r) override { Fail("GetRect"), SetRectEmpty(r); }
    void GetScreenRect(RECT* r) override { Fail("GetScreenRect"), SetRectEmpty(r); }
    void GetSize(SIZE* s) override { Fail("GetSize"), *s = SIZE{}; }
    bool ParseLayout(CXmlNode*, SLayoutParam*, int*) override { return Fail("ParseLayout"), false; }
    void OnSize(int, int) override { Fail("OnSize"); }
    void SetText(const wchar_t*, int) override { Fail("SetText"); }
    void SetTextColor(COLORREF) override { Fail("SetTextColor"); }
    void Rebuild() override { Fail("Rebuild"); }
    int OnColorThemeChanged(const int*) override { return Fail("OnColorThemeChanged"), 0; }
    HCURSOR GetCursor(POINT) override { return Fail("GetCursor"), nullptr; }
    BOOL OnMouseMove(int, int, BOOL, int*) override { return Fail("OnMouseMove"), FALSE; }
    BOOL OnMouseLeave() override { return Fail("OnMouseLeave"), FALSE; }
    BOOL OnButtonDown(int, int, int, int*) override { return Fail("OnButtonDown"), FALSE; }
    BOOL OnButtonUp(int, int, int, BOOL) override { return Fail("OnButtonUp"), FALSE; }
    BOOL OnMouseWheel(int, int, int, int) override { return Fail("OnMouseWheel"), FALSE; }
    BOOL HitTest(int, int) override { return Fail("HitTest"), FALSE; }
    void OnTimer(int) override { Fail("OnTimer"); }
    BOOL OnKeyDown(UINT, UINT, UINT) override { return Fail("OnKeyDown"), FALSE; }
    BOOL OnKeyUp(UINT, UINT, UINT) override { return Fail("OnKeyUp"), FALSE; }
};

// A control that logs every call with its arguments and answers with the results a test sets.
// Paint fills its rectangle with its colour (none: paints nothing).
class RecordingControl : public ZXConBase {
public:
    struct Call {
        ConOp op;
        int a, b, c, d;  // the call's arguments in order, as far as they are numbers
    };
    struct Results {
        bool parseAttributes = true;
        bool parseLayout = true;
        int paint = 1;
        int hitTest = -1;  // -1: the base's rectangle test
        BOOL mouseMove = FALSE;
        int trackLeave = 0;
        BOOL mouseLeave = FALSE;
        BOOL buttonDown = FALSE;
        int capture = 0;
        BOOL buttonUp = FALSE;
        BOOL wheel = FALSE;
        BOOL keyDown = FALSE;
        BOOL keyUp = FALSE;
        HCURSOR cursor = nullptr;
        int colorTheme = 0;
    };

    explicit RecordingControl(ZXWindowBase* owner, COLORREF colour = CLR_INVALID) : ZXConBase(owner), m_colour(colour)
    {
    }
    ~RecordingControl() override { Log(ConOp::Destructor); }

    // The memory stays: what a dangling pointer calls later lands on a DeadControl.
    static void operator delete(void* p)
    {
        static_assert(sizeof(DeadControl) <= sizeof(RecordingControl));
        new (p) DeadControl;
    }

    size_t Count(ConOp op) const
    {
        size_t n = 0;
        for (const Call& call : m_calls)
            n += call.op == op;
        return n;
    }
    // The last call of the kind; a call of ops the test did not expect fails.
    Call Last(ConOp op) const
    {
        for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it)
            if (it->op == op)
                return *it;
        ADD_FAILURE() << "no call of operation " << static_cast<int>(op);
        return Call{op, 0, 0, 0, 0};
    }
    void ClearCalls() { m_calls.clear(); }

    bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element) override
    {
        Log(ConOp::ParseAttributes);
        if (!m_results.parseAttributes)
            return false;
        return ZXConBase::ParseAttributes(hWnd, backBuffer, element);
    }
    void Destroy() override { Log(ConOp::Destroy); }
    void SetRect(int x, int y, int cx, int cy, BOOL bRepaint) override
    {
        Log(ConOp::SetRect, x, y, cx, cy);
        ZXConBase::SetRect(x, y, cx, cy, bRepaint);
    }
    int Paint() override
    {
        Log(ConOp::Paint);
        if (m_colour != CLR_INVALID && m_pBackBuffer && !IsRectEmpty(&m_rect)) {
            // Through the window's clip, as real controls draw.
            ZDib fill;
            fill.CreateFilled(m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, 24, m_colour);
            fill.Copy(*m_pBackBuffer, m_rect.left, m_rect.top);
        }
        return m_results.paint;
    }
    void GetRect(RECT* rect) override
    {
        Log(ConOp::GetRect);
        ZXConBase::GetRect(rect);
    }
    void GetScreenRect(RECT* rect) override
    {
        Log(ConOp::GetScreenRect);
        ZXConBase::GetScreenRect(rect);
    }
    void GetSize(SIZE* size) override
    {
        Log(ConOp::GetSize);
        ZXConBase::GetSize(size);
    }
    bool ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode) override
    {
        Log(ConOp::ParseLayout);
        return m_results.parseLayout && ZXConBase::ParseLayout(element, layout, errorCode);
    }
    void OnSize(int cx, int cy) override { Log(ConOp::OnSize, cx, cy); }
    void SetText(const wchar_t* text, int index) override
    {
        Log(ConOp::SetText, index);
        ZXConBase::SetText(text, index);
    }
    void SetTextColor(COLORREF colour) override
    {
        Log(ConOp::SetTextColor, static_cast<int>(colour));
        ZXConBase::SetTextColor(colour);
    }
    void Rebuild() override { Log(ConOp::Rebuild); }
    int OnColorThemeChanged(const int* offsets) override
    {
        Log(ConOp::OnColorThemeChanged, offsets[0], offsets[1], offsets[2]);
        return m_results.colorTheme;
    }
    HCURSOR GetCursor(POINT point) override
    {
        Log(ConOp::GetCursor, point.x, point.y);
        return m_results.cursor;
    }
    BOOL OnMouseMove(int x, int y, BOOL captured, int* trackLeave) override
    {
        Log(ConOp::OnMouseMove, x, y, captured);
        *trackLeave = m_results.trackLeave;
        return m_results.mouseMove;
    }
    BOOL OnMouseLeave() override
    {
        Log(ConOp::OnMouseLeave);
        return m_results.mouseLeave;
    }
    BOOL OnButtonDown(int kind, int x, int y, int* capture) override
    {
        Log(ConOp::OnButtonDown, kind, x, y);
        *capture = m_results.capture;
        return m_results.buttonDown;
    }
    BOOL OnButtonUp(int kind, int x, int y, BOOL captured) override
    {
        Log(ConOp::OnButtonUp, kind, x, y, captured);
        return m_results.buttonUp;
    }
    BOOL OnMouseWheel(int keys, int delta, int x, int y) override
    {
        Log(ConOp::OnMouseWheel, keys, delta, x, y);
        return m_results.wheel;
    }
    BOOL HitTest(int x, int y) override
    {
        Log(ConOp::HitTest, x, y);
        return m_results.hitTest < 0 ? ZXConBase::HitTest(x, y) : m_results.hitTest;
    }
    void OnTimer(int key) override { Log(ConOp::OnTimer, key); }
    BOOL OnKeyDown(UINT vk, UINT repeat, UINT flags) override
    {
        Log(ConOp::OnKeyDown, static_cast<int>(vk), static_cast<int>(repeat), static_cast<int>(flags));
        return m_results.keyDown;
    }
    BOOL OnKeyUp(UINT vk, UINT repeat, UINT flags) override
    {
        Log(ConOp::OnKeyUp, static_cast<int>(vk), static_cast<int>(repeat), static_cast<int>(flags));
        return m_results.keyUp;
    }

    Results m_results;
    COLORREF m_colour;
    std::vector<Call> m_calls;

private:
    void Log(ConOp op, int a = 0, int b = 0, int c = 0, int d = 0) { m_calls.push_back(Call{op, a, b, c, d}); }
};

// A layout record that places a control at a fixed client rectangle.
inline SLayoutParam FixedLayout(int left, int top, int right, int bottom)
{
    SLayoutParam layout = {};
    layout.nAlign = ZXALIGN_NONE;
    layout.nLeft = left;
    layout.nTop = top;
    layout.nRight = right;
    layout.nBottom = bottom;
    layout.nWidth = right - left;
    layout.nHeight = bottom - top;
    return layout;
}

// ---------------------------------------------------------------------------------------------
// Fake pointer and clock

// Puts a source in through its setter while it lives; the previous one goes back after.
template <class PFN, PFN (*Set)(PFN)>
class ScopedSource {
public:
    explicit ScopedSource(PFN source) : m_previous(Set(source)) {}
    ~ScopedSource() { Set(m_previous); }
    ScopedSource(const ScopedSource&) = delete;
    ScopedSource& operator=(const ScopedSource&) = delete;

private:
    PFN m_previous;
};

// While it lives the skin windows and the tooltip read the pointer from At.
class FakeCursor {
public:
    static POINT& At()
    {
        static POINT point = {0, 0};
        return point;
    }
    // The pointer at a client point of the window.
    static void AtClient(HWND window, int x, int y)
    {
        POINT p = {x, y};
        ClientToScreen(window, &p);
        At() = p;
    }

private:
    static BOOL WINAPI Read(LPPOINT point)
    {
        *point = At();
        return TRUE;
    }
    ScopedSource<ZXWindowBase::PFN_GETCURSORPOS, &ZXWindowBase::SetSkinCursorSource> m_source{Read};
};

// While it lives the tooltip's clock reads Now.
class FakeClock {
public:
    static DWORD& Now()
    {
        static DWORD now = 0;
        return now;
    }

private:
    static DWORD WINAPI Read() { return Now(); }
    ScopedSource<ZXSubTooltipWindow::PFN_GETTICKCOUNT, &ZXSubTooltipWindow::SetTickSource> m_source{Read};
};

// ---------------------------------------------------------------------------------------------
// Real input. Under Xvfb SendInput's absolute moves do not move GetCursorPos: the pointer goes
// with SetCursorPos and the buttons are pressed where it is.

inline void SendButtons(DWORD downFlag, DWORD upFlag)
{
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = downFlag;
    inputs[1].mi.dwFlags = upFlag;
    SendInput(2, inputs, sizeof(INPUT));
}

// Moves the pointer to the client point of the window.
inline void PointerToClient(HWND window, int x, int y)
{
    KeepAboveOtherPrograms(window);
    POINT p = {x, y};
    ClientToScreen(window, &p);
    SetCursorPos(p.x, p.y);
}

inline void LeftClickAtPointer() { SendButtons(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP); }

}  // namespace zctest
