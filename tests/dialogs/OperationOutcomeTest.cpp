// What the message says of a disk operation that the user stopped too late.
#include <gtest/gtest.h>

#include "dialogs/OperationOutcome.h"

namespace {

TEST(OperationOutcome, AStopTooLateSaysWhatTheDiskNowHolds) {
    const struct {
        int code, source, target;
        const char* text;
    } cases[] = {
        {9, 1, 2,
         "The copy was finished before it could be stopped: Hard disk 2 now holds a whole copy of Hard disk 1."},
        {8, 0, 1,
         "The copy was finished before it could be stopped: Hard disk 1 now holds a whole copy of the partition, as a "
         "partition of its own."},
        {7, 0, 0, "The restore was finished before it could be stopped: Recovered."},
        {0, 0, 0, "Recovered."},
    };
    // Codes 9 and 8 replace the given message and number the disks from the arguments; code 8
    // names the target disk alone. Code 7 puts its sentence before the message, and code 0 returns
    // the message unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(FinishedBeforeStopText(c.code, c.source, c.target, "Recovered."), c.text) << c.code;
}

}  // namespace
