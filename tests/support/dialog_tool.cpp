// zc_dialog_tool: finds a message box or system dialog of another process, prints what it shows
// and answers it, for the integration scripts.
//
//   zc_dialog_tool [--title T] [--class C] [--property P] [--pid PID] [--timeout MS]
//                  [--press CAPTION | --press-id ID | --key escape|return|close] [--wait-gone]
//
// Without --title, --class or --property it looks for a box by its "MessageDlg" property. Prints
// (UTF-8, one line each): "title: ...", "text: ...", "button <id>: <caption>" per visible button,
// then "gone" when --wait-gone saw the window end. Exit code: 0 done, 1 no dialog came, 2 the
// button was not found, 3 the window stayed, 4 a bad argument.
#include "DialogDriver.h"
#include "ProbeSay.h"

#include <stdlib.h>

#include <string>


int wmain(int argc, wchar_t** argv)
{
    zctest::DialogQuery query;
    query.processId = 0;
    DWORD timeoutMs = 10000;
    std::wstring press, key;
    int pressId = 0;
    bool waitGone = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--wait-gone")
            waitGone = true;
        else if (!hasValue)
            return 4;
        else if (arg == L"--title")
            query.title = argv[++i];
        else if (arg == L"--class")
            query.className = argv[++i];
        else if (arg == L"--property")
            query.property = argv[++i];
        else if (arg == L"--pid")
            query.processId = wcstoul(argv[++i], nullptr, 10);
        else if (arg == L"--timeout")
            timeoutMs = wcstoul(argv[++i], nullptr, 10);
        else if (arg == L"--press")
            press = argv[++i];
        else if (arg == L"--press-id")
            pressId = _wtoi(argv[++i]);
        else if (arg == L"--key")
            key = argv[++i];
        else
            return 4;
    }
    if (query.title.empty() && query.className.empty() && query.property.empty())
        query.property = L"MessageDlg";

    const HWND hDlg = zctest::WaitForDialog(query, timeoutMs);
    if (!hDlg) {
        Say("no dialog");
        return 1;
    }
    Say("title: %s", Utf8(zctest::WindowText(hDlg).c_str()).c_str());
    Say("text: %s", Utf8(zctest::DialogMessageText(hDlg).c_str()).c_str());
    for (const auto& button : zctest::VisibleButtons(hDlg))
        Say("button %d: %s", button.first, Utf8(button.second.c_str()).c_str());

    if (!press.empty() && !zctest::PressButtonByCaption(hDlg, press))
        return 2;
    if (pressId)
        zctest::PressButton(hDlg, pressId);
    if (key == L"escape")
        zctest::PostKey(zctest::DialogFocus(hDlg), VK_ESCAPE);
    else if (key == L"return")
        zctest::PostKey(zctest::DialogFocus(hDlg), VK_RETURN);
    else if (key == L"close")
        PostMessageW(hDlg, WM_CLOSE, 0, 0);
    else if (!key.empty())
        return 4;

    if (waitGone) {
        if (!zctest::WaitForWindowGone(hDlg, timeoutMs))
            return 3;
        Say("gone");
    }
    return 0;
}
