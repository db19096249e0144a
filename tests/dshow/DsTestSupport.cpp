/*
 * Runs a test body on a watched thread that ends the process if the body overruns its deadline.
 * Also finds a filter's first pin of a given direction, and pumps window messages until a
 * condition holds or time runs out.
 */
#include "DsTestSupport.h"

#include <cstdio>

namespace {
struct BoundedCall {
    // Points at the caller's function, which stays alive because RunBounded either waits for the
    // thread to end or ends the process.
    const std::function<void()>* body;
};

DWORD WINAPI BoundedThread(LPVOID p)
{
    (*static_cast<BoundedCall*>(p)->body)();
    return 0;
}
} // namespace

void RunBounded(const char* what, DWORD timeoutMs, const std::function<void()>& body)
{
    BoundedCall call{&body};
    HANDLE thread = CreateThread(nullptr, 0, BoundedThread, &call, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Any other wait result, a failed wait included, is handled as a deadlock.
    if (WaitForSingleObject(thread, timeoutMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "DEADLOCK: %s did not finish within %lu ms\n", what, static_cast<unsigned long>(timeoutMs));
        std::fflush(stderr);
        // Ends the whole process with code 97 rather than leave a stuck thread behind.
        TerminateProcess(GetCurrentProcess(), 97);
    }
    CloseHandle(thread);
}

IPin* FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION dir)
{
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    IPin* found = nullptr;
    IPin* pin = nullptr;
    // The matching pin is returned with the reference Next gave it; every other pin is released.
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir)
            found = pin;
        else
            pin->Release();
    }
    pins->Release();
    return found;
}

bool PumpUntil(const std::function<bool()>& ready, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (ready())
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // Conditions changed by other threads post no message: look again every few milliseconds.
        const DWORD left = static_cast<DWORD>(deadline - now);
        // Waits until input arrives or for at most 5 ms; with 3 ms left it waits 3.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left < 5 ? left : 5, QS_ALLINPUT);
    }
}
