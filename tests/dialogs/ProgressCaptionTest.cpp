/*
 * Checks the texts shown while an operation runs: the caption with percent and counts, the banner
 * title for an operation code, and the cluster link notice. That notice keeps no counter, since
 * its next text is worked out from the one now shown.
 */
#include <gtest/gtest.h>

#include "dialogs/ProgressCaption.h"

// The percent is rounded down and held at 99: 999 of 1000 gives 99, and so does 250 of 100. Once
// the counter reaches the total, the counts are dropped. Code 42 has no title, so its caption
// starts at the number.
TEST(ProgressCaption, ShowsPercentAndCountsUntilDone) {
    const struct {
        int code;
        std::uint64_t counter, total;
        const char* caption;
    } cases[] = {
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

// Codes 5 and 10 take no name, and with an empty name code 3 leaves one space between the brackets
// but code 6 leaves two.
TEST(ProgressCaption, BannerTitlesByOperation) {
    EXPECT_EQ(BannerTitle(1, "E:"), "Scanning file system ( E: )");
    EXPECT_EQ(BannerTitle(3, ""), "Building virtual file system ( )");
    EXPECT_EQ(BannerTitle(6, ""), "Deep Scanning (  )");
    EXPECT_EQ(BannerTitle(5, "E:"), "Releasing all variables");
    EXPECT_EQ(BannerTitle(10, ""), "Tree nodes checking ...");
    EXPECT_EQ(BannerTitle(11, "E:"), "");
}

TEST(ProgressCaption, ClusterLinkNoticeSpellsOutPleaseWaitAndWraps) {
    const std::string base = "Getting all cluster link of the file ";
    const char* tails[] = {
        "...",         ",p ...",        ",pl ...",        ",ple ...",        ",plea ...",       ",pleas ...",
        ",please ...", ",please w ...", ",please wa ...", ",please wai ...", ",please wait ..."};
    // Starts from unrelated text, which must give the first step; the second round proves the wrap
    // after the last tail.
    std::string shown = "Elapsed Time: 0:0:1";
    for (int round = 0; round < 2; ++round)
        for (const char* tail : tails) {
            shown = NextClusterLinkText(shown);
            EXPECT_EQ(shown, base + tail) << round;
        }
    EXPECT_EQ(NextClusterLinkText(""), base + "...");
    // Case is ignored and these 30 characters are enough, but they must stand at the start of the
    // text.
    EXPECT_TRUE(IsClusterLinkNotice("GETTING ALL CLUSTER LINK OF TH"));
    EXPECT_TRUE(IsClusterLinkNotice(base + "..."));
    EXPECT_FALSE(IsClusterLinkNotice("Getting all cluster link of t"));  // 29 characters
    EXPECT_FALSE(IsClusterLinkNotice("C:\\Getting all cluster link of the file ..."));
}
