// Both lines of the Operation Progress dialog from one reading of the counts.
#include <gtest/gtest.h>

#include "dialogs/ProgressLines.h"

namespace {

struct LinesCase {
    ProgressCounts counts;
    int code;
    int currentBar;
    const char* currentPercent;
    int totalBar;
    const char* totalPercent;
    const char* finished;
};

TEST(ProgressLines, EachLineFromOneReadingAndOneStepJobsShowOneCount) {
    const LinesCase cases[] = {
        // A copy's worker has moved the current count one chunk on but not
        // yet the counter: both lines show the counter.
        {{196800, 409563, 200800, 409563}, 8, 48, "48.1%", 48, "48.1%", "196800   /   409563"},
        {{400800, 409563, 400800, 409563}, 9, 97, "97.9%", 97, "97.9%", "400800   /   409563"},
        {{102108, 102108, 102108, 102108}, 1, 100, "100.0%", 100, "100.0%", "102108   /   102108"},
        {{1, 3, 2, 3}, 6, 33, "33.33%", 33, "33.33%", "1   /   3"},
        // A save: the file being written on the current line, every file on the total.
        {{500, 1000, 30, 40}, 2, 75, "75.0%", 50, "50.0%", "500   /   1000"},
        {{1001, 1000, 5, 4}, 2, 100, "100 %", 100, "100 %", "1001   /   1000"},
        {{0, 0, 0, 0}, 3, 0, "0.0%", 0, "0.0%", "0   /   0"},
        {{5, 0, 0, 4}, 2, 0, "0.0%", 100, "100 %", "5   /   0"},
    };
    for (const LinesCase& c : cases) {
        const ProgressLines lines = ProgressLinesOf(c.counts, c.code);
        SCOPED_TRACE(c.finished);
        EXPECT_EQ(lines.current.bar, c.currentBar);
        EXPECT_EQ(lines.current.percent, c.currentPercent);
        EXPECT_EQ(lines.total.bar, c.totalBar);
        EXPECT_EQ(lines.total.percent, c.totalPercent);
        EXPECT_EQ(lines.doneOfTotal, c.finished);
    }
}

}  // namespace
