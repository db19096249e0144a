// A program with no case to run, built but never registered: its one case is disabled, as a case
// left behind may be. Its run must fail, never pass with nothing tested.
#include <gtest/gtest.h>

TEST(Idle, DISABLED_NeverRuns)
{
    SUCCEED();
}
