// A browser that only writes down how it was started: one line per argument after its own name
// (UTF-8), then "end", into the file named by ZC_FAKE_BROWSER_LOG.
#include <windows.h>

#include <shellapi.h>

#include "ProbeSay.h"

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    wchar_t logPath[MAX_PATH];
    if (!GetEnvironmentVariableW(L"ZC_FAKE_BROWSER_LOG", logPath, MAX_PATH))
        return 2;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string lines;
    for (int i = 1; i < argc; ++i)
        lines += Utf8(argv[i]) + "\n";
    lines += "end\n";
    LocalFree(argv);
    HANDLE h = CreateFileW(logPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(h, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    CloseHandle(h);
    return 0;
}
