// Out-of-memory paths on demand: a test program that links FailNthAllocation.cpp has its global
// operator new replaced by one that can fail a chosen allocation of the calling thread.
#pragma once

namespace zctest {

// From now on, the nth allocation through operator new on this thread fails (std::bad_alloc, or
// null from the nothrow forms); the ones before and after it succeed. 0 stops counting.
void FailAllocationNumber(long n);
// Allocations counted on this thread since the last FailAllocationNumber.
long AllocationsCounted();
// Whether the chosen allocation came and was failed.
bool AllocationFailed();

// Fails allocation n while it lives (a test's armed stretch); the state stays readable after.
class FailingAllocation
{
public:
    explicit FailingAllocation(long n) { FailAllocationNumber(n); }
    ~FailingAllocation() { Stop(); }
    // Stops counting; whether the allocation failed.
    bool Stop()
    {
        const bool failed = AllocationFailed();
        FailAllocationNumber(0);
        return failed;
    }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

}  // namespace zctest
