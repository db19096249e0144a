// A program whose cases end in every way a case can, built but never registered: the road test runs
// it through the runner that puts a program's cases in one process, which must tell each case apart.
#include <windows.h>
#include <gtest/gtest.h>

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
