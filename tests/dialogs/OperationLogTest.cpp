/*
 * Checks the two-column text table that OperationLog keeps for a running operation. WriteHeading
 * fills rows 1 and 2, and WriteStatus turns a LogStatus into rows 5 to 10 and returns whether a
 * repaint is needed. The caller owns the mark and found strings and passes them back in, so the
 * animation carries on from one refresh to the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "dialogs/OperationLog.h"

namespace {

// Joins both cells with a bar so that one comparison covers a whole row; an empty row reads "|".
std::string Row(const OperationLog& log, int row) {
    return std::string(log.Cell(row, 0)) + "|" + std::string(log.Cell(row, 1));
}

// Leaves detail and currentFile unset, so row 10 stays empty, and keeps the default stepMark,
// which lets the animation advance.
LogStatus BusyScan() {
    LogStatus s;
    s.operationCode = 6;
    s.doneOfTotal = "425   /   1000";
    s.elapsed = "0:0:12";
    s.remaining = "0:1:30";
    s.status = " \t  Scanning";
    s.filesFound = 1000;
    return s;
}

}  // namespace

TEST(OperationLog, HeadingNamesTheOperationAndTheDevice) {
    OperationLog log;
    // The result is the row of the operation's title, or -1 when the code is unknown.
    EXPECT_EQ(log.WriteHeading(2, "E:\\"), 1);
    EXPECT_EQ(Row(log, 1), "Recovering files|");
    EXPECT_EQ(Row(log, 2), " \t  Device:|E:\\");
    for (int row : {0, 3, 4}) EXPECT_EQ(Row(log, row), "|") << row;
}

TEST(OperationLog, UnknownCodeHasNoBoldRowAndNoDeviceRow) {
    // Code 10 has no heading here, although WriteStatus accepts it: the two methods have different
    // ranges.
    for (int code : {0, 10, 11}) {
        OperationLog log;
        EXPECT_EQ(log.WriteHeading(code, "Hard disk 1"), -1) << code;
        EXPECT_EQ(Row(log, 1), "Unknown Operation|");
        EXPECT_EQ(Row(log, 2), "|");
    }
}

TEST(OperationLog, StatusRowsFollowTheProgressState) {
    OperationLog log;
    std::string mark;
    std::string found;
    ASSERT_TRUE(log.WriteStatus(BusyScan(), mark, found));
    EXPECT_EQ(Row(log, 5), " \t  Finished:|425   /   1000");
    EXPECT_EQ(Row(log, 6), " \t  Elapsed Time:|0:0:12");
    EXPECT_EQ(Row(log, 7), " \t  Time Remaining:|0:1:30");
    EXPECT_EQ(Row(log, 8), " \t  Deep Scan:|1,000 files found");
    EXPECT_EQ(found, "1,000 files found");
    EXPECT_EQ(Row(log, 9), " \t  Scanning|>");
    EXPECT_EQ(Row(log, 10), "|");
    // The same status again still asks for a repaint, because the mark grew from ">" to ">>".
    ASSERT_TRUE(log.WriteStatus(BusyScan(), mark, found));
    EXPECT_EQ(Row(log, 9), " \t  Scanning|>>");
    // Within the second the animation stands; a refresh that changes no row
    // asks for no repaint.
    LogStatus still = BusyScan();
    still.stepMark = false;
    EXPECT_FALSE(log.WriteStatus(still, mark, found));
    EXPECT_EQ(Row(log, 9), " \t  Scanning|>>");
}

TEST(OperationLog, EmptySourcesEmptyTheirRowsWhole) {
    OperationLog log;
    std::string mark = ">>";
    std::string found;
    // Fills the rows first, so that emptying them counts as a change; this call also moves the
    // mark from ">>" to ">>>".
    ASSERT_TRUE(log.WriteStatus(BusyScan(), mark, found));
    LogStatus quiet;
    quiet.operationCode = 3;
    ASSERT_TRUE(log.WriteStatus(quiet, mark, found));
    for (int row = 5; row <= 10; ++row) EXPECT_EQ(Row(log, row), "|") << row;
    EXPECT_EQ(mark, ">>>");  // an empty status does not move the animation
}

TEST(OperationLog, DetailRowPrefersTheSecondStatusThenTheFileBeingRecovered) {
    const struct {
        int code;
        const char* detail;
        const char* file;
        const char* row;
    } cases[] = {
        {2, "Reading clusters", "a.doc", " \t  Please wait:|Reading clusters"},
        {2, "", "a.doc", " \t  Recovering:|a.doc"},
        {3, "", "a.doc", "|"},
        {2, "", "", "|"},
    };
    // Detail wins over the file name, and the file name is shown for code 2 but not for code 3.
    for (const auto& c : cases) {
        OperationLog log;
        LogStatus s;
        s.operationCode = c.code;
        s.detail = c.detail;
        s.currentFile = c.file;
        std::string mark, found;
        log.WriteStatus(s, mark, found);
        EXPECT_EQ(Row(log, 10), c.row) << c.code << " " << c.detail << " " << c.file;
    }
}

TEST(OperationLog, CodesOutsideOneToTenWriteNoStatus) {
    // A refused code leaves mark alone too, so the animation does not start.
    for (int code : {0, 11}) {
        OperationLog log;
        LogStatus s = BusyScan();
        s.operationCode = code;
        std::string mark, found;
        EXPECT_FALSE(log.WriteStatus(s, mark, found));
        for (int row = 5; row <= 10; ++row) EXPECT_EQ(Row(log, row), "|");
        EXPECT_EQ(mark, "");
    }
    OperationLog log;
    LogStatus s = BusyScan();
    s.operationCode = 10;
    std::string mark, found;
    EXPECT_TRUE(log.WriteStatus(s, mark, found));
}

TEST(OperationLog, NoFilesFoundLeavesTheDeepScanRowEmpty) {
    // Zero and a negative count both give no text, in the row and in found alike.
    for (std::int64_t n : {0LL, -3LL}) {
        OperationLog log;
        LogStatus s = BusyScan();
        s.filesFound = n;
        std::string mark, found;
        log.WriteStatus(s, mark, found);
        EXPECT_EQ(Row(log, 8), "|");
        EXPECT_EQ(found, "");
    }
}

TEST(OperationLog, RowsOutsideTheTableAreNeverTouched) {
    OperationLog log;
    EXPECT_EQ(log.Row(-1), nullptr);
    EXPECT_EQ(log.Row(kLogRecords), nullptr);
    EXPECT_NE(log.Row(kLogRecords - 1), nullptr);
    log.SetRow(kLogRecords, "x", "y");
    log.SetRow(-7, "x", "y");
    EXPECT_EQ(log.Cell(kLogRecords, 0), "");
    EXPECT_EQ(log.Cell(3, 2), "");
    EXPECT_EQ(log.Cell(3, -1), "");
    // Must stay longer than kLogTextChars - 1, or the cut is not exercised; the second column has
    // to survive it.
    const std::string longText(2000, 'a');
    log.SetRow(3, longText, "b");
    EXPECT_EQ(log.Cell(3, 0).size(), static_cast<std::size_t>(kLogTextChars - 1));
    EXPECT_EQ(log.Cell(3, 1), "b");
    log.Clear();
    EXPECT_EQ(log.Cell(3, 0), "");
}
