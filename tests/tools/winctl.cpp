// winctl: looks at and drives the top-level windows of other processes, for the integration scripts.
//
//   winctl state    (--class C | --title T) [--timeout MS]   waits for the window, then prints
//                   "exists 1", "minimised 0|1", "visible 0|1", "foreground 0|1"
//   winctl minimise (--class C | --title T) [--timeout MS]
//   winctl close    (--class C | --title T) [--timeout MS]   posts WM_CLOSE
//   winctl gone     (--class C | --title T) [--timeout MS]   waits until no such window exists
//   winctl rect     (--class C | --title T) [--timeout MS]   prints "rect LEFT TOP RIGHT BOTTOM"
//   winctl post     (--class C | --title T | --control ID) --command N   posts WM_COMMAND N, as a
//                   click or a menu choice does, to the window, or to the parent of control ID in
//                   the first top-level window of any process that has one
//   winctl select   --control ID (--item N | --text T) [--timeout MS]   selects item N (or the first
//                   item whose text begins with T) of the combo box ID in the first top-level window
//                   of any process that has one, and tells its parent, as a choice in the list does
//   winctl press    [--title T] [--button CAPTION] [--timeout MS]   the first message box of any
//                   process that has a button (a notice has none), with that caption when --title
//                   is given: prints "title: ...", "text: ...", then presses the button (default:
//                   the first)
//   winctl trace    [--timeout MS]                           the debug trace viewer: prints each
//                   text the programs send to it, for that long (default: 10 s)
//
// "--visible 1" beside --class or --title matches only a visible window.
//
// Lines are UTF-8. Exit code: 0 done, 1 no such window came (or, for gone, it stayed), 2 the button
// was not found, 4 a bad argument.
#include "DialogDriver.h"
#include "ProbeSay.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

struct ButtonBoxSearch {
    std::wstring title;  // empty: any caption
    HWND found = nullptr;
};

BOOL CALLBACK FindButtonBox(HWND hWnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<ButtonBoxSearch*>(lParam);
    if (GetPropW(hWnd, L"MessageDlg") && !zctest::VisibleButtons(hWnd).empty() &&
        (search->title.empty() || zctest::WindowText(hWnd) == search->title)) {
        search->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForButtonBox(const std::wstring& title, DWORD timeoutMs)
{
    ButtonBoxSearch search;
    search.title = title;
    zctest::WaitUntil([&] {
        EnumWindows(FindButtonBox, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    }, timeoutMs);
    return search.found;
}

struct ControlSearch {
    int control;
    const wchar_t* className;  // nullptr: any
    HWND found;
};

BOOL CALLBACK FindControlChild(HWND hWnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<ControlSearch*>(lParam);
    wchar_t name[32] = L"";
    GetClassNameW(hWnd, name, 32);
    if (GetDlgCtrlID(hWnd) == search->control && (!search->className || _wcsicmp(name, search->className) == 0)) {
        search->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindControlTop(HWND hWnd, LPARAM lParam)
{
    EnumChildWindows(hWnd, FindControlChild, lParam);
    return reinterpret_cast<ControlSearch*>(lParam)->found == nullptr;
}

HWND WaitForControl(int control, const wchar_t* className, DWORD timeoutMs)
{
    ControlSearch search{control, className, nullptr};
    zctest::WaitUntil([&] {
        EnumWindows(FindControlTop, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    }, timeoutMs);
    return search.found;
}

LRESULT CALLBACK TraceViewerProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data && data->lpData && data->cbData > 0) {
            const std::string text(static_cast<const char*>(data->lpData), data->cbData - 1);
            printf("trace %s\n", text.c_str());
            fflush(stdout);
        }
        return 1;
    }
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

int RunTraceViewer(DWORD timeoutMs)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = TraceViewerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"RECV_CLASS";
    if (!RegisterClassW(&wc))
        return 1;
    HWND hWnd = CreateWindowW(L"RECV_CLASS", L"RECV", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
    if (!hWnd)
        return 1;
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    DestroyWindow(hWnd);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 4;
    const std::wstring action = argv[1];
    zctest::DialogQuery query;
    query.processId = 0;
    DWORD timeoutMs = 10000;
    std::wstring button, itemText;
    long command = -1, control = -1, item = -1;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::wstring name = argv[i];
        if (name == L"--class")
            query.className = argv[i + 1];
        else if (name == L"--title")
            query.title = argv[i + 1];
        else if (name == L"--visible")
            query.visibleOnly = wcstol(argv[i + 1], nullptr, 10) != 0;
        else if (name == L"--timeout")
            timeoutMs = wcstoul(argv[i + 1], nullptr, 10);
        else if (name == L"--button")
            button = argv[i + 1];
        else if (name == L"--command")
            command = wcstol(argv[i + 1], nullptr, 10);
        else if (name == L"--control")
            control = wcstol(argv[i + 1], nullptr, 10);
        else if (name == L"--item")
            item = wcstol(argv[i + 1], nullptr, 10);
        else if (name == L"--text")
            itemText = argv[i + 1];
        else
            return 4;
    }
    if (argc % 2 != 0)
        return 4;

    if (action == L"press") {
        const HWND hBox = WaitForButtonBox(query.title, timeoutMs);
        if (!hBox) {
            Say("no message box");
            return 1;
        }
        Say("title: %s", Utf8(zctest::WindowText(hBox).c_str()).c_str());
        Say("text: %s", Utf8(zctest::DialogMessageText(hBox).c_str()).c_str());
        const auto buttons = zctest::VisibleButtons(hBox);
        if (button.empty())
            return !buttons.empty() && zctest::PressButton(hBox, buttons.front().first) ? 0 : 2;
        return zctest::PressButtonByCaption(hBox, button) ? 0 : 2;
    }

    if (action == L"trace")
        return RunTraceViewer(timeoutMs);
    if (action == L"select") {
        if (control <= 0 || (item < 0) == itemText.empty())
            return 4;
        const HWND hCombo = WaitForControl(static_cast<int>(control), L"ComboBox", timeoutMs);
        if (!hCombo) {
            Say("no combo box %ld", control);
            return 1;
        }
        if (!itemText.empty())
            item = static_cast<long>(SendMessageW(hCombo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(itemText.c_str())));
        if (item < 0 || SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(item), 0) != item) {
            Say("no such item");
            return 2;
        }
        SendMessageW(GetParent(hCombo), WM_COMMAND, MAKEWPARAM(control, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(hCombo));
        return 0;
    }

    if (action == L"post" && control > 0) {
        const HWND hControl = WaitForControl(static_cast<int>(control), nullptr, timeoutMs);
        if (command < 0 || command > 0xFFFF)
            return 4;
        return hControl && PostMessageW(GetParent(hControl), WM_COMMAND, MAKEWPARAM(command, 0), 0) ? 0 : 1;
    }

    if (query.className.empty() && query.title.empty())
        return 4;
    if (action == L"gone")
        return zctest::WaitUntil([&] { return zctest::FindDialog(query) == nullptr; }, timeoutMs) ? 0 : 1;

    const HWND hWnd = zctest::WaitForDialog(query, timeoutMs);
    if (!hWnd) {
        Say("exists 0");
        return 1;
    }
    if (action == L"state") {
        Say("exists 1");
        Say("minimised %d", IsIconic(hWnd) ? 1 : 0);
        Say("visible %d", IsWindowVisible(hWnd) ? 1 : 0);
        Say("foreground %d", GetForegroundWindow() == hWnd ? 1 : 0);
        return 0;
    }
    if (action == L"minimise") {
        ShowWindowAsync(hWnd, SW_MINIMIZE);
        return zctest::WaitUntil([&] { return IsIconic(hWnd) != FALSE; }, timeoutMs) ? 0 : 1;
    }
    if (action == L"close")
        return PostMessageW(hWnd, WM_CLOSE, 0, 0) ? 0 : 1;
    if (action == L"rect") {
        RECT rc = {};
        GetWindowRect(hWnd, &rc);
        Say("rect %ld %ld %ld %ld", rc.left, rc.top, rc.right, rc.bottom);
        return 0;
    }
    if (action == L"post") {
        if (command < 0 || command > 0xFFFF)
            return 4;
        return PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(command, 0), 0) ? 0 : 1;
    }
    return 4;
}
