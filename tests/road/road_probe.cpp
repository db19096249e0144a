// A program whose only job is to end in a chosen way, so the test road itself can be checked:
// a failing or crashing program must never look like a passing one.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// The module that can lose this program's start (ZC_ROAD_LOSE_START) and counts the starts that
// reached it (ZC_ROAD_STARTS), imported.
extern "C" __declspec(dllimport) void RoadCountStart(void);

static DWORD WINAPI CrashingThread(LPVOID)
{
    volatile int* p = nullptr;
    return *p;
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "pass";
    RoadCountStart();
    if (!strcmp(mode, "pass"))
        return 0;
    if (!strcmp(mode, "fail"))
        return 3;
    // At once, without a word, with the exit code of a start that Wine lost.
    if (!strcmp(mode, "fail-as-wine"))
        return 1;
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
