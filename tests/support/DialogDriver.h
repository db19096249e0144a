// Driving dialogs from a test: find a message box (by its "MessageDlg" property) or a system
// dialog (by class and title) among the top-level windows, read its texts and press its buttons.
// The box runs its own modal loop, so the test drives it from a second thread (DialogAnswerer)
// or from another process (zc_dialog_tool). Every wait is bounded.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zctest {

// Which top-level window to look for; empty fields match anything.
struct DialogQuery
{
    DWORD processId = GetCurrentProcessId();  // 0: any process
    DWORD threadId = 0;                       // 0: any thread
    std::wstring property;                    // a window property that must be set
    std::wstring title;                       // the exact window text
    std::wstring className;                   // "#32770" for system dialogs
    bool visibleOnly = false;                 // hidden windows do not match
};

inline DialogQuery MessageDlgQuery(DWORD threadId = 0)
{
    DialogQuery query;
    query.threadId = threadId;
    query.property = L"MessageDlg";
    return query;
}

inline std::wstring WindowText(HWND hWnd)
{
    // Sent, not read from the window directly: a box on another thread answers from its loop.
    const LRESULT length = SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(hWnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(copied));
    return text;
}

inline std::wstring ItemText(HWND hDlg, int id)
{
    HWND hItem = GetDlgItem(hDlg, id);
    return hItem ? WindowText(hItem) : std::wstring();
}

struct DialogSearch
{
    const DialogQuery* query;
    HWND found;
};

// A named stdcall function: a lambda would have the wrong calling convention on i686.
inline BOOL CALLBACK FindDialogProc(HWND hWnd, LPARAM lParam)
{
    DialogSearch* s = reinterpret_cast<DialogSearch*>(lParam);
    const DialogQuery& q = *s->query;
    DWORD pid = 0;
    const DWORD tid = GetWindowThreadProcessId(hWnd, &pid);
    if ((q.processId && pid != q.processId) || (q.threadId && tid != q.threadId))
        return TRUE;
    if (!q.property.empty() && !GetPropW(hWnd, q.property.c_str()))
        return TRUE;
    if (q.visibleOnly && !IsWindowVisible(hWnd))
        return TRUE;
    if (!q.className.empty()) {
        wchar_t name[256] = L"";
        GetClassNameW(hWnd, name, 256);
        if (q.className != name)
            return TRUE;
    }
    if (!q.title.empty() && WindowText(hWnd) != q.title)
        return TRUE;
    s->found = hWnd;
    return FALSE;
}

inline HWND FindDialog(const DialogQuery& query)
{
    DialogSearch search = {&query, nullptr};
    EnumWindows(FindDialogProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Polls the condition until it holds or the time-out has passed. Result: whether it held.
inline bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(5);
    }
}

inline HWND WaitForDialog(const DialogQuery& query, DWORD timeoutMs = 10000)
{
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindDialog(query)) != nullptr; }, timeoutMs);
    return found;
}

inline bool WaitForWindowGone(HWND hWnd, DWORD timeoutMs = 10000)
{
    return WaitUntil([&] { return !IsWindow(hWnd); }, timeoutMs);
}

// The message of a box: our box's text window, or the static text of a system message box.
inline std::wstring DialogMessageText(HWND hDlg)
{
    return GetPropW(hDlg, L"MessageDlg") ? ItemText(hDlg, 27) : ItemText(hDlg, 0xFFFF);
}

// The shown push buttons (id, caption) in child order. A modal dialog appears only once its
// loop first idles, so the buttons' own visible style counts, not whether the screen shows them.
inline std::vector<std::pair<int, std::wstring>> VisibleButtons(HWND hDlg)
{
    std::vector<std::pair<int, std::wstring>> buttons;
    for (HWND h = GetWindow(hDlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        wchar_t name[32] = L"";
        GetClassNameW(h, name, 32);
        const LONG style = GetWindowLongW(h, GWL_STYLE);
        const LONG type = style & BS_TYPEMASK;
        if (lstrcmpiW(name, L"Button") == 0 && (style & WS_VISIBLE) &&
            (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON))
            buttons.emplace_back(GetDlgCtrlID(h), WindowText(h));
    }
    return buttons;
}

// A click as the dialog sees it: the button's command.
inline bool PressButton(HWND hDlg, int id)
{
    return PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(hDlg, id))) != FALSE;
}

// Compares captions without their '&' marks. Result: false when no visible button has it.
inline bool PressButtonByCaption(HWND hDlg, const std::wstring& caption)
{
    auto plain = [](std::wstring text) {
        std::wstring out;
        for (wchar_t ch : text) {
            if (ch != L'&')
                out += ch;
        }
        return out;
    };
    for (const auto& button : VisibleButtons(hDlg)) {
        if (plain(button.second) == plain(caption))
            return PressButton(hDlg, button.first);
    }
    return false;
}

// The window that has the keyboard focus on the dialog's thread (the dialog itself when none).
inline HWND DialogFocus(HWND hDlg)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (GetGUIThreadInfo(GetWindowThreadProcessId(hDlg, nullptr), &info) && info.hwndFocus)
        return info.hwndFocus;
    return hDlg;
}

// A key press posted where the dialog's loop reads it (Escape, Return).
inline void PostKey(HWND hTarget, UINT vk)
{
    PostMessageW(hTarget, WM_KEYDOWN, vk, 1);
    PostMessageW(hTarget, WM_KEYUP, vk, 0xC0000001);
}

// Runs `answer` on a thread of its own with the first dialog that matches the query (nullptr
// when none came within the time-out); joined when the answerer goes out of scope.
class DialogAnswerer
{
public:
    DialogAnswerer(DialogQuery query, std::function<void(HWND)> answer, DWORD timeoutMs = 10000)
        : m_thread([query = std::move(query), answer = std::move(answer), timeoutMs] {
              answer(WaitForDialog(query, timeoutMs));
          })
    {
    }
    ~DialogAnswerer() { m_thread.join(); }
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

private:
    std::thread m_thread;
};

}  // namespace zctest
