#include "platform/FileTime.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::uint64_t fileTime;
    platform::SystemTime expected;  // year, month, dayOfWeek, day, hour, minute, second, ms
};

// Each value was worked out independently (Python's datetime from 1601-01-01).
const Case kCases[] = {
    {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
    {314'496'000'000'000, {1601, 12, 1, 31, 0, 0, 0, 0}},    // last day of a common year
    {94'404'997'230'000'000, {1900, 2, 3, 28, 1, 2, 3, 0}},  // 1900 is not a leap year
    {116'444'736'000'000'000, {1970, 1, 4, 1, 0, 0, 0, 0}},
    {125'911'584'000'000'000, {2000, 1, 6, 1, 0, 0, 0, 0}},
    {125'963'012'967'890'000, {2000, 2, 2, 29, 12, 34, 56, 789}},   // 2000 is a leap year
    {127'490'111'999'990'000, {2004, 12, 5, 31, 23, 59, 59, 999}},  // last day of a leap year
    {157'520'160'000'000'000, {2100, 3, 1, 1, 0, 0, 0, 0}},
    {2'650'467'743'999'990'000, {9999, 12, 5, 31, 23, 59, 59, 999}},
    {0x7FFF'FFFF'FFFF'FFFFULL, {30828, 9, 4, 14, 2, 48, 5, 477}},  // the largest value Windows accepts
};

void expectSame(const platform::SystemTime& got, const platform::SystemTime& want) {
    EXPECT_EQ(got.year, want.year);
    EXPECT_EQ(got.month, want.month);
    EXPECT_EQ(got.dayOfWeek, want.dayOfWeek);
    EXPECT_EQ(got.day, want.day);
    EXPECT_EQ(got.hour, want.hour);
    EXPECT_EQ(got.minute, want.minute);
    EXPECT_EQ(got.second, want.second);
    EXPECT_EQ(got.milliseconds, want.milliseconds);
}

TEST(FileTime, ConvertsToUtcCalendarFields) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fileTime);
        platform::SystemTime got;
        ASSERT_TRUE(platform::FileTimeToSystemTimeUtc(c.fileTime, got));
        expectSame(got, c.expected);
    }
}

TEST(FileTime, RefusesValuesWithTheTopBitSet) {
    platform::SystemTime got;
    EXPECT_FALSE(platform::FileTimeToSystemTimeUtc(0x8000'0000'0000'0000ULL, got));
    EXPECT_FALSE(platform::FileTimeToSystemTimeUtc(~0ULL, got));
}

TEST(FileTime, LocalTimeEqualsUtcWhenTheZoneIsUtc) {
    // The test environment runs with TZ=UTC.
    for (const std::uint64_t ft : {116'444'736'000'000'000ULL, 125'963'012'967'890'000ULL}) {
        platform::SystemTime local, utc;
        ASSERT_TRUE(platform::FileTimeToLocalSystemTime(ft, local));
        ASSERT_TRUE(platform::FileTimeToSystemTimeUtc(ft, utc));
        expectSame(local, utc);
    }
}

}  // namespace
