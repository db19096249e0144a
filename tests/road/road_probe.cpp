// A program whose only job is to end in a chosen way, so the test road itself can be checked:
// a failing or crashing program must never look like a passing one.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

static DWORD WINAPI CrashingThread(LPVOID)
{
    volatile int* p = nullptr;
    return *p;
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "pass";
    if (!strcmp(mode, "pass"))
        return 0;
    if (!strcmp(mode, "fail"))
        return 3;
    if (!strcmp(mode, "crash")) {
        volatile int* p = nullptr;
        *p = 1;
    }
    if (!strcmp(mode, "abort"))
        abort();
    if (!strcmp(mode, "throw"))
        throw std::runtime_error("uncaught");
    if (!strcmp(mode, "thread-crash")) {
        HANDLE h = CreateThread(nullptr, 0, CrashingThread, nullptr, 0, nullptr);
        WaitForSingleObject(h, INFINITE);
        return 0;
    }
    fprintf(stderr, "unknown mode %s\n", mode);
    return 2;
}
