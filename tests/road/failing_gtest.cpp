// Deliberately failing suite: built but never registered, run by the road test to show that a
// failed expectation turns into a failed process.
#include <gtest/gtest.h>

TEST(Road, FailsOnPurpose)
{
    EXPECT_EQ(1, 2);
}
