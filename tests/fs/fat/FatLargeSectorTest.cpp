// The size limits of FAT volumes on 4,096-byte sectors, as mkfs.fat makes
// them: the smallest size the resize accepts and the one the disk engine's
// query answers lie between the data the volume holds and its own size.
#include <gtest/gtest.h>

#include "FatSweepSupport.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibSizes.h"

namespace {

using namespace fat;

struct LargeSectorVolume {
    const char* image;
    std::uint64_t sectors;
    bool fat32;
};

std::ostream& operator<<(std::ostream& out, const LargeSectorVolume& v) { return out << v.image; }

class FatLargeSectors : public testing::TestWithParam<LargeSectorVolume> {};

TEST_P(FatLargeSectors, MinimumSizesLieBetweenTheDataAndTheVolume) {
    const LargeSectorVolume v = GetParam();
    constexpr int kSectorBytes = 4096;
    fatmainttest::WritableDisk disk(fatsweep::sweepFixture(std::string(v.image) + ".img"), kSectorBytes);
    FatVolumePtr volume = fat_probe_volume_full(disk.range(0, v.sectors));
    ASSERT_TRUE(volume) << fslog::ErrorLogText();
    const FatVolumeInfo& info = volume->info;
    const std::int64_t used = (info.cluster_count - info.table->free_count) * info.cluster_sectors;
    const auto constraint = fat_resize_constraint(*volume);
    ASSERT_TRUE(constraint);
    EXPECT_GT(constraint->min_size, used);
    EXPECT_LT(constraint->min_size, static_cast<std::int64_t>(v.sectors));

    const CFatEngine engine;
    std::uint64_t total = 0;
    const std::uint64_t usedSectors = engine.CountFreeClusters(disk.handle, 0, 0, kSectorBytes, &total);
    EXPECT_EQ(total, v.sectors);
    const std::uint64_t usedBytes = usedSectors * kSectorBytes;
    const std::uint64_t minimum =
        v.fat32 ? engine.GetFat32MinimumSize(disk.device, disk.handle, 0, usedBytes, 0, v.sectors)
                : engine.GetFat16MinimumSize(disk.device, disk.handle, 0, usedBytes, usedSectors, 0, v.sectors);
    EXPECT_GE(minimum, usedSectors);
    EXPECT_LT(minimum, v.sectors);
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatLargeSectors,
                         testing::Values(LargeSectorVolume{"fat16-sweep-4k", 40960, false},
                                         LargeSectorVolume{"fat32-sweep-4k", 73728, true}),
                         [](const testing::TestParamInfo<LargeSectorVolume>& info) {
                             return std::string(info.param.fat32 ? "FAT32" : "FAT16");
                         });

}  // namespace
