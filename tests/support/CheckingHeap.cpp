// The replaced operator new and delete of a test program (see CheckingHeap.h). Checked allocations
// are carved, a whole number of pages each, out of one reserve that is never handed out twice, so
// freed memory stays unreadable for the rest of the run.
#include "CheckingHeap.h"

#include <windows.h>

#include <stdlib.h>

#include <atomic>
#include <new>

namespace {

// Address space only: pages are committed as allocations take them.
constexpr size_t kReserve = sizeof(void*) == 8 ? size_t(1) << 30 : size_t(128) << 20;
// Where the span is kept, in front of the memory handed out; keeps new's 16-byte alignment.
constexpr size_t kHeader = 16;

std::atomic<int> g_checking{0};
std::atomic<BYTE*> g_reserve{nullptr};
std::atomic<size_t> g_used{0};
std::atomic<long> g_unchecked{0};
size_t g_page = 4096;

bool InReserve(const void* p)
{
    const BYTE* base = g_reserve.load(std::memory_order_acquire);
    return base && p >= base && p < base + kReserve;
}

void* Allocate(size_t size)
{
    BYTE* base = g_reserve.load(std::memory_order_acquire);
    if (g_checking.load(std::memory_order_acquire) > 0 && base) {
        const size_t span = (size + kHeader + g_page - 1) / g_page * g_page;
        const size_t at = g_used.fetch_add(span);
        if (at + span <= kReserve && VirtualAlloc(base + at, span, MEM_COMMIT, PAGE_READWRITE)) {
            *reinterpret_cast<size_t*>(base + at) = span;
            return base + at + kHeader;
        }
        ++g_unchecked;
    }
    return malloc(size ? size : 1);
}

void Free(void* p)
{
    if (!p)
        return;
    if (InReserve(p)) {
        BYTE* start = static_cast<BYTE*>(p) - kHeader;
        VirtualFree(start, *reinterpret_cast<size_t*>(start), MEM_DECOMMIT);
        return;
    }
    free(p);
}

}  // namespace

namespace zctest {

CheckingHeap::CheckingHeap()
{
    if (!g_reserve.load()) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        g_page = system.dwPageSize;
        g_reserve = static_cast<BYTE*>(VirtualAlloc(nullptr, kReserve, MEM_RESERVE, PAGE_NOACCESS));
    }
    ++g_checking;
}

CheckingHeap::~CheckingHeap() { --g_checking; }

long CheckingHeap::Unchecked() { return g_unchecked; }

}  // namespace zctest

#include "ReplaceGlobalNew.h"
