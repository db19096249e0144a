// What the hook's tests and the capture window's picking tests share: the module as the studio
// loads it, the probe process whose window is picked or clicked, and real input.
#pragma once

#include <windows.h>

#include <string>

namespace zctest {

// The three reports, registered under the names the module registers.
struct HookMessages {
    UINT move = RegisterWindowMessageA("WM_ZCS_HOOK_MOUSEMOVE");
    UINT press = RegisterWindowMessageA("WM_ZCS_HOOK_LBUTTON");
    UINT release = RegisterWindowMessageA("WM_ZCS_HOOK_LBUTTONUP");
};

// An export as its real type; through void(*)() so the cast is a plain function-pointer one.
template <typename F>
F Export(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Clickwell.dll from the folder of the test program, where the build puts every module.
struct Clickwell {
    HMODULE module = nullptr;
    LRESULT(CALLBACK* hook)(int, WPARAM, LPARAM) = nullptr;
    int(WINAPI* setTarget)(HWND) = nullptr;

    Clickwell()
    {
        module = LoadLibraryW(L"Clickwell.dll");
        if (!module)
            return;
        hook = Export<decltype(hook)>(module, "MyMouseHook");
        setTarget = Export<decltype(setTarget)>(module, "SetTargetWindow");
    }
    ~Clickwell()
    {
        if (module)
            FreeLibrary(module);
    }
    Clickwell(const Clickwell&) = delete;
    Clickwell& operator=(const Clickwell&) = delete;
};

// The probe program (zc_hook_probe.exe) beside the test program, started with the arguments; the
// handle is closed, and the process ended when still running, on destruction.
class ProbeProcess {
public:
    explicit ProbeProcess(const std::wstring& arguments)
    {
        std::wstring line = L"zc_hook_probe.exe " + arguments;
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            m_process = pi.hProcess;
        }
    }
    ~ProbeProcess()
    {
        if (!m_process)
            return;
        if (WaitForSingleObject(m_process, 5000) != WAIT_OBJECT_0)
            TerminateProcess(m_process, 1);
        CloseHandle(m_process);
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;
    bool Started() const { return m_process != nullptr; }

private:
    HANDLE m_process = nullptr;
};

// Runs this thread's messages until the condition holds or the time is up; the condition's last
// value is returned.
template <typename Condition>
bool PumpUntil(Condition condition, DWORD timeoutMs = 5000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (condition())
            return true;
        if (GetTickCount() - start > timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

inline void PumpFor(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

// The probe's click window: its title counts what reached it, "L<down>,<up> R<down>,<up>", so a
// test reads it without a message to the other process.
constexpr wchar_t kProbeWindowClass[] = L"ZcHookProbeWindow";

inline HWND WaitForProbeWindow(DWORD timeoutMs = 10000)
{
    HWND found = nullptr;
    PumpUntil([&] { return (found = FindWindowW(kProbeWindowClass, nullptr)) != nullptr && IsWindowVisible(found); },
              timeoutMs);
    return found;
}

inline std::wstring WindowTitle(HWND window)
{
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

// One injected mouse event. Absolute moves reach low-level hooks at the given screen point (under
// Xvfb the pointer itself does not follow them: place it with SetCursorPos where a press should land).
inline void Inject(DWORD flags, int x = 0, int y = 0)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_ABSOLUTE) {
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        input.mi.dx = MulDiv(x, 65536, w) + (x >= 0 ? 65536 / (2 * w) : 0);
        input.mi.dy = MulDiv(y, 65536, h) + (y >= 0 ? 65536 / (2 * h) : 0);
    }
    SendInput(1, &input, sizeof(input));
}

// A low-level hook is called through the installing thread's message loop: input injected on that
// same thread would wait on itself, so the events go from a helper thread while this one pumps.
template <typename Events>
void InjectWhilePumping(Events events, DWORD settleMs = 300)
{
    struct Ctx {
        Events* events;
    } ctx{&events};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            (*static_cast<Ctx*>(p)->events)();
            return 0;
        },
        &ctx, 0, nullptr);
    PumpUntil([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 10000);
    CloseHandle(thread);
    PumpFor(settleMs);
}

}  // namespace zctest
