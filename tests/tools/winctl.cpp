// winctl: looks at and drives the top-level windows of other processes, for the integration scripts.
//
//   winctl state    (--class C | --title T) [--timeout MS]   waits for the window, then prints
//                   "exists 1", "minimised 0|1", "visible 0|1", "foreground 0|1"
//   winctl minimise (--class C | --title T) [--timeout MS]
//   winctl close    (--class C | --title T) [--timeout MS]   posts WM_CLOSE
//   winctl gone     (--class C | --title T) [--timeout MS]   waits until no such window exists
//   winctl press    [--button CAPTION] [--timeout MS]        the first message box of any process
//                   that has a button (a notice has none): prints "title: ...", "text: ...", then
//                   presses the button (default: the first)
//
// Lines are UTF-8. Exit code: 0 done, 1 no such window came (or, for gone, it stayed), 2 the button
// was not found, 4 a bad argument.
#include "DialogDriver.h"
#include "ProbeSay.h"

#include <stdlib.h>

#include <string>

namespace {

struct ButtonBoxSearch {
    HWND found = nullptr;
};

BOOL CALLBACK FindButtonBox(HWND hWnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<ButtonBoxSearch*>(lParam);
    if (GetPropW(hWnd, L"MessageDlg") && !zctest::VisibleButtons(hWnd).empty()) {
        search->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForButtonBox(DWORD timeoutMs)
{
    ButtonBoxSearch search;
    zctest::WaitUntil([&] {
        EnumWindows(FindButtonBox, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    }, timeoutMs);
    return search.found;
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
    std::wstring button;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::wstring name = argv[i];
        if (name == L"--class")
            query.className = argv[i + 1];
        else if (name == L"--title")
            query.title = argv[i + 1];
        else if (name == L"--timeout")
            timeoutMs = wcstoul(argv[i + 1], nullptr, 10);
        else if (name == L"--button")
            button = argv[i + 1];
        else
            return 4;
    }
    if (argc % 2 != 0)
        return 4;

    if (action == L"press") {
        const HWND hBox = WaitForButtonBox(timeoutMs);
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
    return 4;
}
