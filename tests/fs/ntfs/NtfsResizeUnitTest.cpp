// The pieces of the resize that need no volume: size texts, the cluster
// bitmap, the free-cluster search and runlist editing.
#include <gtest/gtest.h>

#include "fs/ntfs/NtfsResize.h"
#include "fs/ntfs/NtfsResizeTruncate.h"
#include "fs/ntfs/NtfsRunRelocation.h"

namespace {

using namespace ntfs;

TEST(NtfsResizeUnits, SizeTexts) {
    // 1536 / 1024 gives 1.50 KB. Exactly 1024 GB is still written in GB, so the step to TB comes
    // only above that limit.
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {1023, "1023.00 bite"},
        {1536, "1.50 KB"},
        {1.5 * 1024 * 1024 * 1024, "1.50 GB"},
        {1024.0 * 1024 * 1024 * 1024, "1024.00 GB"},
        {2.0 * 1024 * 1024 * 1024 * 1024, "2.00 TB"},
    };
    for (const auto& c : cases) {
        char text[256] = "";
        ntfs_format_size(c.bytes, text);
        EXPECT_STREQ(text, c.text);
    }
    // For 2^60 bytes the function must leave the buffer alone; the text put in beforehand proves
    // it.
    char text[256] = "kept";
    ntfs_format_size(1.0 * (1ULL << 60), text);
    EXPECT_STREQ(text, "kept");
}

TEST(NtfsResizeUnits, ABitmapNeverShowsClustersPastTheVolumeAsFree) {
    ntfs_lcn_bitmap bitmap;
    ASSERT_EQ(ntfs_lcn_bitmap_init(bitmap, 10), 0);
    // Ten clusters need two bytes. Clusters 8 and 9 are the low bits of the second, and the six
    // bits past the end are set as used: 0xFC.
    ASSERT_EQ(bitmap.size, 2);
    EXPECT_EQ(bitmap.bm[0], 0x00);
    EXPECT_EQ(bitmap.bm[1], 0xFC);
    // The exchange returns the bit's former value, hence 0 and then 1; a value that is no bit,
    // such as 2 below, gives -1.
    EXPECT_EQ(ntfs_lcn_bit_exchange(bitmap.bm, 3, 1), 0);
    EXPECT_EQ(ntfs_lcn_bit_exchange(bitmap.bm, 3, 1), 1);
    EXPECT_EQ(ntfs_lcn_bit_get(bitmap.bm, 16), -1);  // outside the array
    EXPECT_EQ(ntfs_lcn_bit_exchange(bitmap.bm, 2, 2), -1);
}

TEST(NtfsResizeUnits, BitmapSizesForClusterCounts) {
    // Sizes round up to whole 512 bytes: 1000 bits are 125 bytes, so 512; 32769 bits are 4097
    // bytes, so nine times 512.
    EXPECT_EQ(ntfs_bitmap_bytes_for(1000), 512);
    EXPECT_EQ(ntfs_bitmap_bytes_for(4096 * 8 + 1), 4608);
    EXPECT_EQ(ntfs_div_round_up(512, 4096), 1);
}

// Free clusters 10-14 and 20-22 of 32.
ntfs_resize_context contextWithHoles(ntfs_lcn_bitmap& bitmap) {
    ntfs_lcn_bitmap_init(bitmap, 32);
    // Everything is marked used first, so that only the two holes cleared next are free.
    ntfs_lcn_bits_put(bitmap, 0, 32, 1);
    ntfs_lcn_bits_put(bitmap, 10, 5, 0);
    ntfs_lcn_bits_put(bitmap, 20, 3, 0);
    return ntfs_resize_context{};
}

TEST(NtfsResizeUnits, AnAllocationLargerThanAnyHoleTakesTheLargestFirst) {
    ntfs_lcn_bitmap bitmap;
    auto ctx = contextWithHoles(bitmap);
    const auto rl = ntfs_alloc_cluster_runs(ctx, bitmap, 8, 32, false);
    ASSERT_TRUE(rl);
    // The holes of 5 and 3 together make exactly 8, so VCN 0-4 land on 10-14 and VCN 5-7 on 20-22.
    // The search marks them used in the bitmap, which is why one more cluster cannot be had at the
    // end.
    const runlist expected = {{0, 10, 5}, {5, 20, 3}, {8, LCN_HOLE, 0}};
    EXPECT_EQ(*rl, expected);
    EXPECT_EQ(ntfs_lcn_bit_get(bitmap.bm, 22), 1);
    // The search state is this context's own: another resize starts afresh.
    ntfs_lcn_bitmap other;
    auto fresh = contextWithHoles(other);
    EXPECT_EQ(fresh.search_pos, 0);
    EXPECT_EQ(fresh.largest_free, 0);
    EXPECT_FALSE(ntfs_alloc_cluster_runs(ctx, bitmap, 1, 32, false));  // nothing left
}

TEST(NtfsResizeUnits, RunsSplitAtTheNewEndAndAreReplacedInPlace) {
    runlist rl = {{0, 90, 20}, {20, LCN_ENOENT, 0}};
    // The run covers LCN 90-109; cut at LCN 100, its second half starts at VCN 10.
    ASSERT_EQ(ntfs_split_run(rl, 0, 100), 0);
    EXPECT_EQ(rl, (runlist{{0, 90, 10}, {10, 100, 10}, {20, LCN_ENOENT, 0}}));
    // The replacement counts its VCNs from 0 and is shifted to the replaced run's VCN 10, so 4
    // becomes 14. Its own terminator is dropped, and the count below includes the one that
    // remains.
    ASSERT_EQ(ntfs_replace_run(rl, 1, {{0, 5, 4}, {4, 40, 6}, {10, LCN_HOLE, 0}}), 0);
    EXPECT_EQ(rl, (runlist{{0, 90, 10}, {10, 5, 4}, {14, 40, 6}, {20, LCN_ENOENT, 0}}));
    EXPECT_EQ(ntfs_rl_count(rl), 4u);
}

TEST(NtfsResizeUnits, TheBadClusterListFollowsTheNewSize) {
    runlist hole = {{0, LCN_HOLE, 100}, {100, LCN_ENOENT, 0}};
    ASSERT_EQ(ntfs_truncate_badclus_runs(hole, 60), 0);
    EXPECT_EQ(hole, (runlist{{0, LCN_HOLE, 60}, {60, LCN_ENOENT, 0}}));
    ASSERT_EQ(ntfs_truncate_badclus_runs(hole, 150), 0);
    EXPECT_EQ(hole, (runlist{{0, LCN_HOLE, 150}, {150, LCN_ENOENT, 0}}));
    // A real bad cluster keeps its run, and a new hole fills the rest: 80 - 51 = 29.
    runlist bad = {{0, LCN_HOLE, 50}, {50, 50, 1}, {51, LCN_ENOENT, 0}};
    ASSERT_EQ(ntfs_truncate_badclus_runs(bad, 80), 0);
    EXPECT_EQ(bad, (runlist{{0, LCN_HOLE, 50}, {50, 50, 1}, {51, LCN_HOLE, 29}, {80, LCN_ENOENT, 0}}));
    // A list with nothing but its terminator is refused.
    runlist empty = {{0, LCN_ENOENT, 0}};
    EXPECT_EQ(ntfs_truncate_badclus_runs(empty, 80), -1);
}

TEST(NtfsResizeUnits, NormalizingDropsTheUnmappedStartOfAnExtent) {
    // The 16 unmapped clusters go and later VCNs move down by 16, so 16 becomes 0 and 20 becomes
    // 4.
    runlist rl = {{0, LCN_RL_NOT_MAPPED, 16}, {16, 7, 4}, {20, LCN_RL_NOT_MAPPED, 0}};
    ASSERT_EQ(ntfs_normalize_runlist(rl), 0);
    EXPECT_EQ(rl, (runlist{{0, 7, 4}, {4, LCN_RL_NOT_MAPPED, 0}}));
    // An unmapped stretch between mapped runs is an error, not something to drop.
    runlist bad = {{0, 7, 4}, {4, LCN_RL_NOT_MAPPED, 4}, {8, 9, 1}, {9, LCN_ENOENT, 0}};
    EXPECT_EQ(ntfs_normalize_runlist(bad), -1);
}

}  // namespace
