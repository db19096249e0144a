// Use after free made visible: a test program that links CheckingHeap.cpp has its global operator
// new and delete replaced (so it cannot link FailNthAllocation.cpp too). While a CheckingHeap lives,
// every allocation, on any thread, gets pages of its own, and its delete takes the pages from the
// process, so that a later read or write of it faults at once instead of finding what was there.
// Memory allocated outside that time comes from malloc, as the library's own operators take it.
#pragma once

namespace zctest {

class CheckingHeap
{
public:
    CheckingHeap();
    ~CheckingHeap();
    CheckingHeap(const CheckingHeap&) = delete;
    CheckingHeap& operator=(const CheckingHeap&) = delete;

    // Allocations made while checking that got no pages of their own (the reserve ran out, or
    // none could be reserved) and came from malloc, unchecked.
    static long Unchecked();
};

}  // namespace zctest
