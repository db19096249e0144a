// The streaming server's byte-rate meter, on a clock the test gives it.
#include <gtest/gtest.h>

#include <vector>

#include "BandwidthMeter.h"

namespace {

// One call to Add: a byte count credited to the whole second of the test's clock that is passed
// with it.
struct Addition {
    LONGLONG second;
    DWORD bytes;
};

}  // namespace

TEST(BandwidthMeter, AveragesOverTheSecondsThatHoldData)
{
    constexpr LONGLONG t = 1700000003;  // any second; t % 10 == 3
    // In each case, now is the second at which GetAverage is asked. The average is the bytes still
    // held divided by the seconds with data. In the gap case, 8000 bytes over t to t+3 is 4
    // seconds, so 2000. When ten quiet seconds pass, t+10 reuses t's slot, which leaves 1000 over
    // 10 seconds, so 100.
    const struct {
        const char* what;
        std::vector<Addition> additions;
        LONGLONG now;
        DWORD average;
        int secondsWithData;
    } cases[] = {
        {"nothing yet", {}, t, 0, 0},
        {"one second", {{t, 1000}}, t, 1000, 1},
        {"within one second", {{t, 1000}, {t, 500}}, t, 1500, 1},
        {"three seconds", {{t, 1000}, {t + 1, 2000}, {t + 2, 3000}}, t + 2, 2000, 3},
        {"a quiet second counts as zero", {{t, 3000}}, t + 1, 1500, 2},
        {"a gap of three seconds", {{t, 4000}, {t + 3, 4000}}, t + 3, 2000, 4},
        {"the window is ten seconds", {{t, 10000}, {t + 9, 10000}}, t + 10, 1000, 10},
        {"ten quiet seconds clear it", {{t, 50000}, {t + 10, 1000}}, t + 10, 100, 10},
        {"a clock set back starts over", {{t, 50000}, {t - 5, 1000}}, t - 5, 1000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBandwidthMeter meter;
        // The total sums every addition, even bytes that the window dropped or a clock set back
        // cleared, because GetTotal is expected to keep them all.
        ULONGLONG total = 0;
        for (const Addition& a : c.additions) {
            meter.Add(a.bytes, a.second);
            total += a.bytes;
        }
        EXPECT_EQ(meter.GetAverage(c.now), c.average);
        EXPECT_EQ(meter.GetSecondsWithData(), c.secondsWithData);
        EXPECT_EQ(meter.GetTotal(), total);
    }
}

TEST(BandwidthMeter, SkippedSecondsAreClearedAndTheSecondBeforeKept)
{
    constexpr LONGLONG t = 1700000008;  // the gap wraps past index 9
    // With t % 10 == 8, the loop fills all ten slots with 100. Adding at t+3 clears index 9 (t+1)
    // and index 0 (t+2). Index 8 keeps 800, and index 2, last written for t-6, keeps its 100.
    CBandwidthMeter meter;
    for (LONGLONG s = t - 9; s <= t; ++s)
        meter.Add(100, s);
    meter.Add(700, t);
    meter.Add(300, t + 3);
    EXPECT_EQ(meter.GetCounter(t % 10), 800u);
    EXPECT_EQ(meter.GetCounter((t + 1) % 10), 0u);
    EXPECT_EQ(meter.GetCounter((t + 2) % 10), 0u);
    EXPECT_EQ(meter.GetCounter((t + 3) % 10), 300u);
    EXPECT_EQ(meter.GetCounter((t + 4) % 10), 100u) << "not yet reused";
}
