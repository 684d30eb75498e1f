// Choosing a cluster size for a new file system, the smallest size a volume
// can shrink to, and the size constraints of creating and resizing.
#include <gtest/gtest.h>

#include "FatLibTestSupport.h"
#include "fs/fat/FatLibSizes.h"
#include "fs/fat/FatLibVolume.h"

namespace {

using namespace fat;

TEST(FatClusterChoice, StartsWhereTheKindSaysAndFallsBackDownwards) {
    // The step is inclusive: FAT32 still starts at 2 sectors a cluster at 4,000,000 sectors, and
    // one sector more moves it to 4.
    EXPECT_EQ(fat_starting_cluster_size(FatType::Fat32, 4000000), 2);
    EXPECT_EQ(fat_starting_cluster_size(FatType::Fat32, 4000001), 4);
    EXPECT_EQ(fat_starting_cluster_size(FatType::Fat32, 1000000), 1);
    EXPECT_EQ(fat_starting_cluster_size(FatType::Fat16, 1000000), 2);
    struct Case {
        std::int64_t size;
        FatType kind;
        std::int64_t root;
        std::int64_t cluster;  // 0: none fits
    };
    // FAT32 passes no root sectors because its root folder is an ordinary cluster chain. At 40,000
    // sectors, 2-sector clusters would number under 20,000, too few for FAT16.
    const Case cases[] = {
        {1000000, FatType::Fat16, 32, 16},  // 2, 4 and 8 give more than 65,520 clusters
        {8388608, FatType::Fat32, 0, 8},
        {40000, FatType::Fat16, 32, 1},    // only the last resort of 4, 2 and 1 sectors fits
        {60000, FatType::Fat32, 0, 0},     // too few clusters at any size
        {8000000, FatType::Fat16, 32, 0},  // too many even at 64 sectors
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto fit = fat_choose_cluster_size(c.size, 0, c.kind, c.root, 512);
        EXPECT_EQ(fit ? fit->cluster_size : 0, c.cluster);
    }
    // A FAT32 of fewer than 65,525 clusters would pass for FAT16.
    std::int64_t smallest = 0;
    // Growing by one sector makes the first accepted layout the one with the fewest clusters.
    // 65,525 one-sector clusters and two FATs of 512 sectors take 66,549 sectors before the
    // reserved ones, inside this range. If nothing fits, smallest stays 0 and the check fails.
    for (std::int64_t size = 66000; size < 68000 && smallest == 0; ++size)
        if (const auto layout = fat_layout_for_size(size, 0, FatType::Fat32, 0, 1, 512)) smallest = layout->clusters;
    EXPECT_EQ(smallest, 65525);
}

TEST(FatConstraints, AlignmentsAndConstraintsRefuseWhatCannotBe) {
    // The offset is wrapped into the grain, so -3 with grain 8 becomes 5; grain 0 leaves it alone.
    EXPECT_EQ(fat_alignment_new(-3, 8)->offset, 5);
    EXPECT_EQ(fat_alignment_new(-3, 0)->offset, -3);
    EXPECT_FALSE(fat_alignment_new(0, -1));
    FatDevice device;
    device.length = 10000000;
    const auto fat16 = fat_create_constraint_fat16(device);
    ASSERT_TRUE(fat16);
    EXPECT_EQ(fat16->min_size, 65794);
    EXPECT_EQ(fat16->max_size, 2097153);
    // A new FAT16 may end at sector 9,999,998 at the latest, one short of the disk's last sector,
    // which the open constraint below does allow.
    EXPECT_EQ(fat16->end_range.end, device.length - 2);
    EXPECT_EQ(fat_create_constraint_fat32(device)->min_size, 525224);
    EXPECT_EQ(fat_any_constraint(device)->end_range.end, device.length - 1);
    // Each call breaks one rule: first a smallest size of 0, then a negative grain with sizes that
    // would pass.
    EXPECT_FALSE(fat_constraint_new(fat_any_alignment, fat_any_alignment, fat16->start_range, fat16->end_range, 0, 5));
    EXPECT_FALSE(
        fat_constraint_new(fat_any_alignment, FatAlignment{0, -2}, fat16->start_range, fat16->end_range, 1, 5));
}

TEST(FatConstraints, ResizeConstraintHoldsTheDataAndEveryFolderOnceMore) {
    fatlibtest::Image image(fatlibtest::fixture("fat-maint", "fat32-files.img"));
    FatVolumePtr volume = fat_open_volume_full(image.wholeRange());
    ASSERT_TRUE(volume);
    const FatVolumeInfo& info = volume->info;
    const auto constraint = fat_resize_constraint(*volume);
    ASSERT_TRUE(constraint);
    // Whatever is not free counts here, folders included, so adding dir_clusters below counts the
    // folders twice.
    const std::int64_t used = (info.cluster_count - info.table->free_count) * info.cluster_sectors;
    EXPECT_GT(constraint->min_size, used + static_cast<std::int64_t>(info.dir_clusters) * info.cluster_sectors);
    EXPECT_LT(constraint->min_size, static_cast<std::int64_t>(info.sector_count));
    EXPECT_EQ(constraint->max_size, static_cast<std::int64_t>(image.sectors));
}

TEST(FatConstraints, SmallMovesAreNearOrATenthOfTheRange) {
    // Both ends count: in the last case the start moves 60,000 and the end 50,000, and 110,000 is
    // over a tenth of 1,000,000.
    EXPECT_EQ(fat_small_move(0, 99999, 20480, 99999), 1);
    EXPECT_EQ(fat_small_move(0, 99999, 20481, 99999), 0);
    EXPECT_EQ(fat_small_move(0, 999999, 50000, 1049999), 1);  // 100,000 of 1,000,000
    EXPECT_EQ(fat_small_move(0, 999999, 60000, 1049999), 0);
}

}  // namespace
