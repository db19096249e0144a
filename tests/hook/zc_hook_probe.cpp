// The second process of the hook's tests.
//   zc_hook_probe window X Y W H     a top-most window that counts the buttons reaching it in its
//                                    title; ends on WM_CLOSE or after a minute
//   zc_hook_probe target HWND NAME   maps Clickwell.dll, points it at HWND, sets the event
//                                    NAME.ready and stays until NAME.quit is set (a minute at most)
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "HookTestSupport.h"

namespace {

int g_leftDown, g_leftUp, g_rightDown, g_rightUp;

void ShowCounts(HWND window)
{
    wchar_t text[64];
    swprintf(text, 64, L"L%d,%d R%d,%d", g_leftDown, g_leftUp, g_rightDown, g_rightUp);
    SetWindowTextW(window, text);
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN: case WM_NCLBUTTONDOWN: g_leftDown++; ShowCounts(window); break;
    case WM_LBUTTONUP: case WM_NCLBUTTONUP: g_leftUp++; ShowCounts(window); break;
    case WM_RBUTTONDOWN: case WM_NCRBUTTONDOWN: g_rightDown++; ShowCounts(window); break;
    case WM_RBUTTONUP: case WM_NCRBUTTONUP: g_rightUp++; ShowCounts(window); break;
    case WM_DESTROY: PostQuitMessage(0); break;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int RunWindow(int x, int y, int w, int h)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"ZcHookProbeWindow";
    RegisterClassW(&wc);
    // A caption and a border: the picking tests tell the client area from the whole window.
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP | WS_CAPTION | WS_THICKFRAME,
                                  x, y, w, h, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window)
        return 2;
    ShowCounts(window);
    ShowWindow(window, SW_SHOWNORMAL);
    SetTimer(nullptr, 0, 60000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(3); });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

int RunTarget(HWND target, const std::wstring& name)
{
    HMODULE module = LoadLibraryW(L"Clickwell.dll");
    auto setTarget = module ? zctest::Export<int(WINAPI*)(HWND)>(module, "SetTargetWindow") : nullptr;
    if (!setTarget)
        return 2;
    setTarget(target);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L".ready").c_str());
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, (name + L".quit").c_str());
    if (!ready || !quit)
        return 2;
    SetEvent(ready);
    WaitForSingleObject(quit, 60000);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 6 && std::wstring(argv[1]) == L"window")
        return RunWindow(_wtoi(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]));
    if (argc == 4 && std::wstring(argv[1]) == L"target")
        return RunTarget(reinterpret_cast<HWND>(static_cast<INT_PTR>(_wtoi64(argv[2]))), argv[3]);
    fprintf(stderr, "usage: zc_hook_probe window X Y W H | target HWND NAME\n");
    return 1;
}
