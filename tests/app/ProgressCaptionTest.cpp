#include <gtest/gtest.h>

#include "app/ProgressCaption.h"

TEST(ProgressCaption, ShowsPercentAndCountsUntilDone) {
    const struct { int code; std::uint64_t counter, total; const char* caption; } cases[] = {
        {5, 40, 100, "Releasing all variables ...( 40 % ) - 40/100"},
        {4, 0, 100, "Reseting all variables ...( 0 % ) - 0/100"},
        {1, 999, 1000, "Scanning file system ...( 99 % ) - 999/1000"},
        {5, 100, 100, "Releasing all variables ...( 99 % )"},
        {2, 250, 100, "Recovering files ...( 99 % )"},
        // A worker that has not set its total yet: nothing done, no division.
        {5, 7, 0, "Releasing all variables ...( 0 % ) - 7/0"},
        {42, 1, 2, "50 % ) - 1/2"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressCaption(c.code, c.counter, c.total), c.caption) << c.caption;
}
