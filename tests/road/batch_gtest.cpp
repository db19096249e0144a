// A program whose cases end in every way a case can, built but never registered: the road test runs
// it through the runner that puts a program's cases in one process, which must tell each case apart.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>

// The module that can lose this program's start (ZC_ROAD_LOSE_START) and counts the starts that
// reached it (ZC_ROAD_STARTS), imported.
extern "C" __declspec(dllimport) void RoadCountStart(void);

namespace {

// ZC_ROAD_EXIT_IN_SET_UP: exit code 1 once GoogleTest has printed its start, before the first case.
// ZC_ROAD_EXIT_BEFORE_SUMMARY: exit code 0 after the last case, before GoogleTest's summary.
class EndsEarly : public testing::Environment {
public:
    void SetUp() override
    {
        if (getenv("ZC_ROAD_EXIT_IN_SET_UP"))
            TerminateProcess(GetCurrentProcess(), 1);
    }
    void TearDown() override
    {
        if (getenv("ZC_ROAD_EXIT_BEFORE_SUMMARY"))
            TerminateProcess(GetCurrentProcess(), 0);
    }
};

// ZC_ROAD_EXIT_AT_ONCE: the program ends with exit code 1, silent, from a static constructor of its
// own, as a program that fails at once on purpose (after its start-up mark, which comes first).
[[maybe_unused]] const bool counted = [] {
    RoadCountStart();
    if (getenv("ZC_ROAD_EXIT_AT_ONCE"))
        TerminateProcess(GetCurrentProcess(), 1);
    testing::AddGlobalTestEnvironment(new EndsEarly);
    return true;
}();

} // namespace

TEST(Batch, Passes)
{
    SUCCEED();
}

TEST(Batch, Fails)
{
    EXPECT_EQ(1, 2);
}

TEST(Batch, Crashes)
{
    volatile int* p = nullptr;
    *p = 1;
}

TEST(Batch, PassesAfterTheCrash)
{
    SUCCEED();
}

TEST(Batch, Hangs)
{
    Sleep(INFINITE);
}

TEST(Batch, Skips)
{
    GTEST_SKIP() << "what this machine lacks";
}

TEST(Batch, PassesLast)
{
    SUCCEED();
}

class BatchParam : public testing::TestWithParam<int> {};

TEST_P(BatchParam, FailsForOne)
{
    EXPECT_NE(GetParam(), 1);
}

INSTANTIATE_TEST_SUITE_P(Set, BatchParam, testing::Values(0, 1, 2));
