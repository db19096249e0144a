// The template library's window classes: CWindow (a handle with its common calls), CWindowImpl<T>
// (a window class of our own, registered on first Create, with a message map) and the message-map
// macros.
//
//     class CMyWnd : public CWindowImpl<CMyWnd> {
//     public:
//         DECLARE_WND_CLASS_EX(L"MYWND", CS_HREDRAW | CS_VREDRAW, COLOR_WINDOW)
//         BEGIN_MSG_MAP(CMyWnd)
//             MESSAGE_HANDLER(WM_PAINT, OnPaint)
//             COMMAND_ID_HANDLER(IDOK, OnOK)
//             CHAIN_MSG_MAP(CBaseWnd)
//         END_MSG_MAP()
//     };
//
// A window finds its object through a window property, set when the first message of a new window
// arrives (the object is handed over through a per-thread slot filled just before CreateWindowEx) or
// by SubclassWindow. No code is generated at run time, so both targets run the same code and nothing
// needs executable memory.
#pragma once

#include <windows.h>

// A window handle with the calls used most; it owns nothing.
class CWindow {
public:
    CWindow(HWND hWnd = nullptr) noexcept : m_hWnd(hWnd) {}
    CWindow& operator=(HWND hWnd) noexcept
    {
        m_hWnd = hWnd;
        return *this;
    }
    operator HWND() const noexcept { return m_hWnd; }

    void Attach(HWND hWnd) noexcept { m_hWnd = hWnd; }
    HWND Detach() noexcept
    {
        HWND h = m_hWnd;
        m_hWnd = nullptr;
        return h;
    }

    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    BOOL DestroyWindow()
    {
        if (!::DestroyWindow(m_hWnd))
            return FALSE;
        m_hWnd = nullptr;
        return TRUE;
    }
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    LONG_PTR GetStyle() const { return ::GetWindowLongPtrW(m_hWnd, GWL_STYLE); }
    LONG_PTR GetExStyle() const { return ::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE)
    {
        return ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
    }
    BOOL SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
    {
        return ::SetWindowPos(m_hWnd, hWndInsertAfter, x, y, cx, cy, nFlags);
    }
    BOOL GetClientRect(LPRECT lpRect) const { return ::GetClientRect(m_hWnd, lpRect); }
    BOOL GetWindowRect(LPRECT lpRect) const { return ::GetWindowRect(m_hWnd, lpRect); }
    BOOL Invalidate(BOOL bErase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, bErase); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    HWND GetDlgItem(int nID) const { return ::GetDlgItem(m_hWnd, nID); }
    BOOL SetWindowText(LPCWSTR text) { return ::SetWindowTextW(m_hWnd, text); }
    int SetWindowRgn(HRGN hRgn, BOOL bRedraw = FALSE) { return ::SetWindowRgn(m_hWnd, hRgn, bRedraw); }

    HWND m_hWnd;
};

// Styles a window class uses when Create is given none.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits {
public:
    static DWORD GetWndStyle(DWORD dwStyle) { return dwStyle == 0 ? t_dwStyle : dwStyle; }
    static DWORD GetWndExStyle(DWORD dwExStyle) { return dwExStyle == 0 ? t_dwExStyle : dwExStyle; }
};
using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;
using CFrameWinTraits = CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>;

// A window class registered once, in the module that holds this code, with our start procedure.
// A class may change the fields (a stock brush, say) in its own GetWndClassInfo before first use.
struct CWndClassInfo {
    WNDCLASSEXW m_wc;
    LPCWSTR m_lpszCursorID;  // a system cursor (IDC_...) loaded at registration
    ATOM m_atom;
    wchar_t m_szAutoName[32];

    // The class atom; 0 when the class could not be registered.
    ATOM Register();
};

// The name-less form gives the class a name made from its address.
#define DECLARE_WND_CLASS(WndClassName) DECLARE_WND_CLASS_EX(WndClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)
// bkgnd is a system colour index (COLOR_...), or -1 for no background brush.
#define DECLARE_WND_CLASS_EX(WndClassName, style, bkgnd)                                              \
    ZC_DECLARE_WND_CLASS(WndClassName, style,                                                         \
                         (bkgnd) < 0 ? nullptr : reinterpret_cast<HBRUSH>(static_cast<INT_PTR>((bkgnd) + 1)))
// With a brush of the class's choosing (a stock brush, say).
#define DECLARE_WND_CLASS_BRUSH(WndClassName, style, hbrBackground) ZC_DECLARE_WND_CLASS(WndClassName, style, hbrBackground)
#define ZC_DECLARE_WND_CLASS(WndClassName, style, hbrBackground)                                       \
    static CWndClassInfo& GetWndClassInfo()                                                           \
    {                                                                                                 \
        static CWndClassInfo wc = {{sizeof(WNDCLASSEXW), static_cast<UINT>(style), nullptr, 0, 0,     \
                                    nullptr, nullptr, nullptr, hbrBackground, nullptr, WndClassName,  \
                                    nullptr},                                                         \
                                   reinterpret_cast<LPCWSTR>(IDC_ARROW), 0, {}};                      \
        return wc;                                                                                    \
    }

// What a message map is: a class whose ProcessWindowMessage answers messages. It is the first
// virtual operation of every window object, as the skin window's layout expects.
class CMessageMap {
public:
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID = 0) = 0;
};

// The message map macros. A handler gets bHandled = TRUE; when it clears it, the search goes on
// with the next entry, and a message no entry keeps goes to DefWindowProc.
#define BEGIN_MSG_MAP(theClass) ZC_MSG_MAP_HEAD(override)
// For a class that is not itself a window (a mix-in chained into one): the same without override.
#define BEGIN_MSG_MAP_MIXIN(theClass) ZC_MSG_MAP_HEAD()
#define ZC_MSG_MAP_HEAD(...)                                                                           \
public:                                                                                               \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,   \
                              DWORD dwMsgMapID = 0) __VA_ARGS__                                       \
    {                                                                                                 \
        BOOL bHandled = TRUE;                                                                         \
        (void)hWnd;                                                                                   \
        (void)uMsg;                                                                                   \
        (void)wParam;                                                                                 \
        (void)lParam;                                                                                 \
        (void)lResult;                                                                                \
        (void)bHandled;                                                                               \
        switch (dwMsgMapID) {                                                                         \
        case 0:

#define ZC_MSG_ENTRY(test, call)                                                                       \
    if (test) {                                                                                       \
        bHandled = TRUE;                                                                              \
        lResult = call;                                                                               \
        if (bHandled)                                                                                 \
            return TRUE;                                                                              \
    }

// LRESULT func(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
#define MESSAGE_HANDLER(msg, func) ZC_MSG_ENTRY(uMsg == (msg), func(uMsg, wParam, lParam, bHandled))
#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                                                 \
    ZC_MSG_ENTRY(uMsg >= (msgFirst) && uMsg <= (msgLast), func(uMsg, wParam, lParam, bHandled))
// LRESULT func(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
#define COMMAND_HANDLER(id, code, func)                                                                \
    ZC_MSG_ENTRY(uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code),             \
                 func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
#define COMMAND_ID_HANDLER(id, func)                                                                   \
    ZC_MSG_ENTRY(uMsg == WM_COMMAND && LOWORD(wParam) == (id),                                         \
                 func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
#define COMMAND_CODE_HANDLER(code, func)                                                               \
    ZC_MSG_ENTRY(uMsg == WM_COMMAND && HIWORD(wParam) == (code),                                       \
                 func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
// LRESULT func(int idCtrl, LPNMHDR pnmh, BOOL& bHandled)
#define NOTIFY_HANDLER(id, cd, func)                                                                   \
    ZC_MSG_ENTRY(uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->idFrom == static_cast<UINT_PTR>(id) && \
                     reinterpret_cast<LPNMHDR>(lParam)->code == static_cast<UINT>(cd),                 \
                 func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled))
#define NOTIFY_CODE_HANDLER(cd, func)                                                                  \
    ZC_MSG_ENTRY(uMsg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(lParam)->code == static_cast<UINT>(cd), \
                 func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled))
// Hands the message to the map of a base class (or any class with a ProcessWindowMessage).
#define CHAIN_MSG_MAP(theChainClass)                                                                   \
    {                                                                                                 \
        if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))                 \
            return TRUE;                                                                              \
    }
#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                           \
    {                                                                                                 \
        if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))               \
            return TRUE;                                                                              \
    }
#define END_MSG_MAP()                                                                                  \
    break;                                                                                            \
    default:                                                                                          \
        break;                                                                                        \
        }                                                                                             \
        return FALSE;                                                                                 \
        }

// The object side of a window of ours: the handle, the procedure the messages go to when the map
// keeps none, and the message being handled.
class CWindowImplRoot : public CWindow, public CMessageMap {
public:
    virtual ~CWindowImplRoot();

    // The message being handled (null outside a message).
    const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }

    // The object of a window created or subclassed by us on this module; null for any other window.
    static CWindowImplRoot* FromHandle(HWND hWnd);

protected:
    CWindowImplRoot() = default;

    const MSG* m_pCurrentMsg = nullptr;
    // Set by WM_NCDESTROY; the outermost message then ends with OnFinalMessage.
    bool m_bDestroyed = false;
};

class CWindowImplBase : public CWindowImplRoot {
public:
    virtual WNDPROC GetWindowProc() { return WindowProc; }
    // After the window's last message (WM_NCDESTROY) has been handled and the handle is cleared; may
    // delete the object.
    virtual void OnFinalMessage(HWND hWnd) { (void)hWnd; }

    // The procedure a message goes to when the map keeps none: DefWindowProcW for our own classes,
    // the window's earlier procedure for a subclassed one.
    LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc();

    // Takes over a window made elsewhere; fails when the object has a window or hWnd has an object.
    BOOL SubclassWindow(HWND hWnd);
    // Gives the window back its earlier procedure; null when that is no longer possible (another
    // procedure was put on top of ours since).
    HWND UnsubclassWindow(BOOL bForce = FALSE);

    static LRESULT CALLBACK StartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

protected:
    HWND CreateImpl(ATOM atom, HWND hWndParent, const RECT& rect, LPCWSTR szWindowName, DWORD dwStyle,
                    DWORD dwExStyle, HMENU hMenu, LPVOID lpCreateParam);

    WNDPROC m_pfnSuperWindowProc = ::DefWindowProcW;

private:
    bool Attach(HWND hWnd);
};

// A window class of T's own (T::GetWndClassInfo, from DECLARE_WND_CLASS..., default: a generated
// name) with the styles of TWinTraits when Create gets none.
template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBase {
public:
    DECLARE_WND_CLASS(nullptr)

    static DWORD GetWndStyle(DWORD dwStyle) { return TWinTraits::GetWndStyle(dwStyle); }
    static DWORD GetWndExStyle(DWORD dwExStyle) { return TWinTraits::GetWndExStyle(dwExStyle); }

    // Null when the object already has a window, the class cannot be registered or creation fails.
    HWND Create(HWND hWndParent, const RECT& rect = RECT{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0},
                LPCWSTR szWindowName = nullptr, DWORD dwStyle = 0, DWORD dwExStyle = 0, UINT_PTR nID = 0,
                LPVOID lpCreateParam = nullptr)
    {
        if (m_hWnd)
            return nullptr;
        const ATOM atom = T::GetWndClassInfo().Register();
        if (!atom)
            return nullptr;
        dwStyle = T::GetWndStyle(dwStyle);
        dwExStyle = T::GetWndExStyle(dwExStyle);
        // For a child the menu argument is its id.
        HMENU hMenu = reinterpret_cast<HMENU>(nID);
        return CreateImpl(atom, hWndParent, rect, szWindowName, dwStyle, dwExStyle, hMenu, lpCreateParam);
    }
};
