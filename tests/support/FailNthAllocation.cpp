// The replaced operator new and delete of a test program (see FailNthAllocation.h). Memory comes
// from malloc, as the library's own operators take it, so nothing else changes.
#include "FailNthAllocation.h"

#include <windows.h>

#include <stdlib.h>

#include <atomic>
#include <new>

namespace {

std::atomic<DWORD> g_thread{0};
std::atomic<long> g_target{0};
std::atomic<long> g_counted{0};
std::atomic<bool> g_failed{false};

// Null only for the chosen allocation or when malloc has nothing.
void* Allocate(size_t size)
{
    if (g_target.load(std::memory_order_relaxed) > 0 && g_thread.load(std::memory_order_relaxed) == ::GetCurrentThreadId()) {
        const long number = ++g_counted;
        if (number == g_target.load(std::memory_order_relaxed)) {
            g_failed = true;
            return nullptr;
        }
    }
    return malloc(size ? size : 1);
}

void Free(void* p) { free(p); }

}  // namespace

namespace zctest {

void FailAllocationNumber(long n)
{
    g_target = 0;
    g_counted = 0;
    g_failed = false;
    g_thread = ::GetCurrentThreadId();
    g_target = n > 0 ? n : 0;
}

long AllocationsCounted() { return g_counted; }

bool AllocationFailed() { return g_failed; }

}  // namespace zctest

#include "ReplaceGlobalNew.h"
