// fake_program: the program the launcher starts in its tests. It appends its command line and
// current folder to the log ZC_FAKE_PROGRAM_LOG names; with ZC_FAKE_PROGRAM_CLASS it shows a window
// of that class for ZC_FAKE_PROGRAM_SECONDS (at most 30) and answers WM_COPYDATA 9998 with
// ZC_FAKE_PROGRAM_ANSWER (1 unless it says 0), logging each text it gets with the tick count it came
// at ("copydata <ms> <bytes>", the bytes as counted, terminator included). ZC_FAKE_PROGRAM_ANSWER=hang shows the window and then stops taking
// messages, as a hung program does.
#include "FakeLog.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string g_log;
LRESULT g_answer = 1;

std::string Env(const char* name)
{
    char value[1024] = {};
    return GetEnvironmentVariableA(name, value, sizeof(value)) ? value : "";
}

LRESULT CALLBACK WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_COPYDATA) {
        const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data && data->dwData == 9998) {
            // Every byte the sender counted, its terminator too.
            const std::string text(static_cast<const char*>(data->lpData), data->cbData);
            AppendToLog(g_log, "copydata " + std::to_string(GetTickCount()) + " " + text + "\n");
            return g_answer;
        }
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

} // namespace

int main()
{
    g_log = Env("ZC_FAKE_PROGRAM_LOG");
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    AppendToLog(g_log, std::string("cmdline ") + GetCommandLineA() + "\ncwd " + folder + "\n");
    const std::string className = Env("ZC_FAKE_PROGRAM_CLASS");
    if (className.empty())
        return 0;
    const std::string answer = Env("ZC_FAKE_PROGRAM_ANSWER");
    g_answer = answer == "0" ? 0 : 1;
    int seconds = atoi(Env("ZC_FAKE_PROGRAM_SECONDS").c_str());
    seconds = seconds < 1 ? 5 : seconds > 30 ? 30 : seconds;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className.c_str();
    RegisterClassA(&wc);
    CreateWindowA(className.c_str(), "fake program", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                  wc.hInstance, nullptr);
    if (answer == "hang") {
        Sleep(static_cast<DWORD>(seconds) * 1000);
        return 0;
    }
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (static_cast<int>(end - GetTickCount()) > 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    return 0;
}
