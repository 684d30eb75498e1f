/*
 * Checks the functions that turn counts, operation codes, device names and times into the texts of
 * the progress display. The tests feed literal inputs and compare the returned text exactly, down
 * to spaces and decimals. Elapsed time works differently: its function writes the shared
 * g_strElapsedTime, which the test reads back after each call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dialogs/ProgressText.h"
#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"

// Commas appear from 0 up to 10^18 - 1. The next value up and negative numbers come back as plain
// digits.
TEST(ProgressText, ThousandsSeparatorsOnlyFromZeroBelowTenToTheEighteenth) {
    const struct {
        long long n;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {1234567, "1,234,567"},
        {999999999999999999LL, "999,999,999,999,999,999"},
        {1000000000000000000LL, "1000000000000000000"},
        {-1234, "-1234"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatWithThousands(c.n), c.text) << c.n;
}

// The bar takes the whole part while the text keeps its decimals: 425 of 1000 is 42.5, so the bar
// stands at 42 and the text reads 42.5%, or 42.50% for code 6.
TEST(ProgressText, PercentIsClampedAndAZeroTotalNeverDivides) {
    const struct {
        double done, total;
        int code;
        int bar;
        const char* text;
    } cases[] = {
        {0, 0, 1, 0, "0.0%"},                                        // 0 / 0: nothing done
        {5, 0, 1, 100, "100.0%"},                                    // n / 0: all done
        {425, 1000, 1, 42, "42.5%"},  {425, 1000, 6, 42, "42.50%"},  // the deep scan shows two decimals
        {100, 100, 2, 100, "100.0%"}, {100, 100, 6, 100, "100.00%"}, {150, 100, 3, 100, "100.0%"},
        {-5, 100, 3, 0, "0.0%"},      {1, 3, 6, 33, "33.33%"},
    };
    for (const auto& c : cases) {
        const float p = ClampedPercent(c.done, c.total);
        // A plain floating-point 0 / 0 would give NaN, which has no defined conversion to the
        // bar's int.
        EXPECT_FALSE(std::isnan(p));
        EXPECT_EQ(static_cast<int>(p), c.bar) << c.done << "/" << c.total;
        EXPECT_EQ(PercentText(p, c.code), c.text) << c.done << "/" << c.total;
    }
}

TEST(ProgressText, OperationNamesByCode) {
    // The index is the operation code, and a null entry stands for a code without a name.
    const char* names[] = {nullptr,
                           "Scanning file system",
                           "Recovering files",
                           "Building virtual file system",
                           "Reseting all variables",
                           "Releasing all variables",
                           "Scanning",
                           "Partition Recovering",
                           "Partition Copy",
                           "Disk Copy",
                           nullptr,
                           nullptr};
    for (int code = 0; code < 12; ++code) {
        const char* name = OperationName(code);
        if (names[code] == nullptr) EXPECT_EQ(name, nullptr) << code;
        else EXPECT_STREQ(name, names[code]) << code;
    }
    EXPECT_EQ(OperationName(-1), nullptr);
}

// The string passed in is the only state: after seven signs the next call returns an empty text,
// and the one after that starts again at one sign.
TEST(ProgressText, MarkGrowsToSevenThenStartsAgain) {
    std::string mark;
    const char* expected[] = {">", ">>", ">>>", ">>>>", ">>>>>", ">>>>>>", ">>>>>>>", "", ">"};
    for (const char* e : expected) {
        mark = NextProgressMark(mark);
        EXPECT_EQ(mark, e);
    }
    EXPECT_EQ(NextProgressMark("other"), "");
}

TEST(ProgressText, CountsAndDeviceTexts) {
    EXPECT_EQ(DoneOfTotalText(45, 100), "45   /   100");
    EXPECT_EQ(DoneOfTotalText(0, 0), "0   /   0");
    EXPECT_EQ(DiskDeviceText(1), "Hard disk 1");
    EXPECT_EQ(VolumeDeviceText("E"), "E:\\");
    EXPECT_EQ(VolumeDeviceText("F:\\folder"), "F:\\");
    EXPECT_EQ(VolumeDeviceText(""), "");
    EXPECT_EQ(VolumeDeviceText(nullptr), "");
}

// At or past a non-zero total the time becomes 0:0:0 and a "Time Remaining: " prefix is kept. A
// total of 0 or an empty estimate leaves the text unchanged.
TEST(ProgressText, NoTimeRemainsOnceTheCountStandsAtItsTotal) {
    const struct {
        const char* estimate;
        std::uint64_t done, total;
        const char* shown;
    } cases[] = {
        {"0:0:4", 90, 100, "0:0:4"},
        {"0:0:4", 100, 100, "0:0:0"},
        {"Calculating...", 100, 100, "0:0:0"},
        {"Time Remaining: 0:0:4", 101, 100, "Time Remaining: 0:0:0"},
        {"Time Remaining: Calculating...", 100, 100, "Time Remaining: 0:0:0"},
        {"Calculating...", 0, 0, "Calculating..."},
        {"", 100, 100, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemainingTimeText(c.estimate, c.done, c.total), c.shown) << c.estimate << " at " << c.done;
}

// 3725 seconds are 1 * 3600 + 2 * 60 + 5, hence 1:2:5. Hours do not roll over into days, so 90061
// seconds read 25:1:1.
TEST(ProgressText, ElapsedTimeReadsHoursMinutesSecondsWithoutLeadingZeros) {
    const struct {
        std::int64_t start, now;
        const char* text;
    } cases[] = {
        {0, 307, "0:5:7"},
        {1000, 1000 + 3725, "1:2:5"},
        {50, 50, "0:0:0"},
        {0, 90061, "25:1:1"},
    };
    for (const auto& c : cases) {
        FormatElapsedTime(c.start, c.now);
        EXPECT_EQ(g_strElapsedTime.get(), c.text);
    }
}
