#include "DsTestSupport.h"

#include <cstdio>

namespace {
struct BoundedCall {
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
    if (WaitForSingleObject(thread, timeoutMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "DEADLOCK: %s did not finish within %lu ms\n", what, static_cast<unsigned long>(timeoutMs));
        std::fflush(stderr);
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
