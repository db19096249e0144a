// Shows what test_common_ui.py answers or reads from outside:
//   osversion        prints "code N" (GetOSVersionCode) and "sp TEXT"
//   box LANG         a Yes/No box in UI language LANG; prints "result N"
//   narrowbox        the launcher's narrow OK/Cancel box; prints "result N"
//   sysbox           the system's own OK/Cancel message box; prints "result N"
//   folder PATH      prints "pid N", then shows the folder picker starting at PATH; prints
//                    "folder TEXT"
#include "ui/MessageDlg.h"
#include "ui/Win32Ui.h"

#include "ProbeSay.h"
#include "UiTestSupport.h"

#include <objbase.h>
#include <stdlib.h>

#include <string>


int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"osversion") {
        CString servicePack;
        const int code = GetOSVersionCode(&servicePack);
        Say("code %d", code);
        Say("sp %s", Utf8(servicePack).c_str());
        return 0;
    }
    if (command == L"box" && argc > 2) {
        zctest::ChosenUILanguage() = static_cast<LANGID>(_wtoi(argv[2]));
        SetUILanguageSource(zctest::ChosenUILanguageSource);
        Say("result %d", ShowMessageDlg(nullptr, L"방송을 시작할까요?\n두 번째 줄", L"ZevCast", MB_YESNO));
        return 0;
    }
    if (command == L"narrowbox") {
        Say("result %d", ShowMessageDlg(nullptr, "Setup finished", "ZevCast Launcher", MB_OKCANCEL));
        return 0;
    }
    if (command == L"sysbox") {
        Say("result %d", MessageBoxW(nullptr, L"System text", L"System caption", MB_OKCANCEL));
        return 0;
    }
    if (command == L"folder" && argc > 2) {
        Say("pid %lu", GetCurrentProcessId());
        OleInitialize(nullptr);
        Say("folder %s", Utf8(BrowseForFolder(nullptr, argv[2], L"Recording folder")).c_str());
        OleUninitialize();
        return 0;
    }
    Say("usage: common_ui_probe osversion|box LANG|narrowbox|sysbox|folder PATH");
    return 2;
}
