// Frame timing on a clock the test moves: one frame per period, late frames skipped rather than
// caught up (and reported as missed), and no stall where a 32-bit millisecond count wraps.
#include <gtest/gtest.h>

#include "CaptureTestSupport.h"
#include "DsTestSupport.h"

namespace {

// In 100-ns units, so PERIOD_MS is 40.
constexpr LONGLONG PERIOD = 400000; // 25 frames a second
constexpr ULONGLONG PERIOD_MS = PERIOD / 10000;

struct TimingCase {
    const char* name;
    ULONGLONG startMs;
    std::vector<ULONGLONG> stepsMs; // clock moves before each later round
    size_t frames;
    LONGLONG missed; // periods that passed without a frame
};

TEST(GrabTimingTest, FramesFollowTheClock)
{
    // 2^32 ms, where a 32-bit millisecond count wraps to zero; the last case starts two periods
    // before it.
    const ULONGLONG wrap = 0x100000000ULL;
    // Frames stay on the grid of the start. In the 3.5-period case there is a frame at 5000, a
    // jump to 5140 gives one frame with 5040 and 5080 missed, and 5159 is 1 ms short of 5160. In
    // the half-late case, 5060 and 5080 both give frames.
    const TimingCase cases[] = {
        {"one frame a period", 5000, {PERIOD_MS, PERIOD_MS, PERIOD_MS}, 4, 0},
        {"nothing before the period is over", 5000, {PERIOD_MS - 1, 1}, 2, 0},
        {"a jump of 3.5 periods gives one frame and two missed", 5000, {PERIOD_MS * 7 / 2, PERIOD_MS / 2 - 1}, 2, 2},
        {"a frame half a period late misses none", 5000, {PERIOD_MS * 3 / 2, PERIOD_MS / 2}, 3, 0},
        {"frames go on across the 32-bit wrap", wrap - 2 * PERIOD_MS, {PERIOD_MS, PERIOD_MS, PERIOD_MS, PERIOD_MS}, 5, 0},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSink sink;
        // No clock is given, so only the times passed to GrabIfDue drive this test.
        ZUsingVideoCapture grabber(32, 24, RECT{0, 0, 32, 24}, 1, PERIOD, &sink, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(grabber.HasItems());
        ULONGLONG now = c.startMs;
        grabber.GrabIfDue(now);
        for (ULONGLONG step : c.stepsMs) {
            now += step;
            grabber.GrabIfDue(now);
        }
        const std::vector<LONGLONG> times = sink.Times();
        ASSERT_EQ(c.frames, times.size());
        EXPECT_EQ(c.missed, sink.Missed());
        // A stamp is the millisecond time times 10000, so 5000 ms gives 50,000,000.
        EXPECT_EQ(static_cast<LONGLONG>(c.startMs) * 10000, times.front());
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_LT(times[i - 1], times[i]) << "stamps never go back";
    }
}

TEST(GrabTimingTest, GrabThreadRunsOnTheInjectedClockAndStops)
{
    // This starts 40 ms before 0xFFFFFFFF, so the second advance carries the clock past the 32-bit
    // wrap.
    ManualTicks ticks(0xFFFFFFFFULL - PERIOD_MS);
    FrameSink sink;
    ZUsingVideoCapture grabber(32, 24, RECT{0, 0, 32, 24}, 1, PERIOD, &sink, GetModuleHandleW(nullptr), &ticks);
    ASSERT_TRUE(grabber.StartGrabbing());
    // The first frame comes without moving the clock; each later one needs a full period.
    ASSERT_TRUE(PumpUntil([&] { return sink.Count() == 1; }, 5000));
    for (size_t expected = 2; expected <= 4; ++expected) {
        ticks.Advance(PERIOD_MS);
        ASSERT_TRUE(PumpUntil([&] { return sink.Count() == expected; }, 5000)) << expected;
    }
    RunBounded("stop grabbing", 5000, [&] { grabber.StopGrabbing(); });
    EXPECT_FALSE(grabber.ThreadExists());
    const std::vector<LONGLONG> times = sink.Times();
    // Three advances of 40 ms put the fourth stamp exactly 3 * 400000 after the first.
    EXPECT_EQ(times[0] + 3 * PERIOD, times[3]);
}

} // namespace
