/*
 * Checks that logged messages are formatted, ended with CRLF and raise the failure flag, and that
 * the log stays bounded by dropping messages from the middle.
 */
#include <gtest/gtest.h>

#include <string>

#include "fs/FsErrorLog.h"

TEST(FsErrorLog, KeepsAShortLogWholeAndSetsTheFailureFlag) {
    fslog::ClearErrorLog();
    g_bOperationFailed = 0;
    fslog::LogMessage("Cluster %u is bad.", 7u);
    fslog::LogMessage("Second %s", "line");
    EXPECT_EQ(fslog::ErrorLogText(), "Cluster 7 is bad.\r\nSecond line\r\n");
    EXPECT_EQ(fslog::LastErrorMessage(), "Second line");
    EXPECT_EQ(g_bOperationFailed, 1);
}

TEST(FsErrorLog, AFloodKeepsTheFirstAndTheLatestMessagesWithinItsBound) {
    fslog::ClearErrorLog();
    // At 36 bytes a line this is 3.6 million bytes, far beyond the bound; the padded number keeps
    // the lines the same length.
    for (int i = 0; i < 100000; ++i) fslog::LogMessage("message %06d on a damaged volume", i);
    const std::string text = fslog::ErrorLogText();
    EXPECT_LE(text.size(), 70u * 1024);
    // rfind from position 0 matches only at the start.
    EXPECT_EQ(text.rfind("message 000000 on a damaged volume\r\n", 0), 0u);
    EXPECT_NE(text.find("more messages left out"), std::string::npos);
    const std::string last = "message 099999 on a damaged volume\r\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    fslog::ClearErrorLog();
    EXPECT_EQ(fslog::ErrorLogText(), "");
}
