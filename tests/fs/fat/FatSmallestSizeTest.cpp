// The smallest size of fragmented FAT volumes, as mkfs.fat and mtools make
// them on 512- and 4,096-byte sectors: the disk engine's query answers the
// size the resize itself accepts, and a shrink to it completes, clean by
// fsck.fat with every file equal.
#include <gtest/gtest.h>

#include <cstdio>

#include "FatSweepSupport.h"

namespace {

using namespace fat;

struct SmallestCase {
    const char* image;
    const char* what;
    int sector_size;
    std::uint64_t sectors;
    bool fat32;
};

std::ostream& operator<<(std::ostream& out, const SmallestCase& c) { return out << c.what; }

using FatSmallestSize = fatsweep::SweepOf<SmallestCase>;

TEST_P(FatSmallestSize, TheQueryAnswersTheSmallestSizeTheShrinkAcceptsAndAShrinkToItIsWhole) {
    const SmallestCase c = GetParam();
    const std::string& image = images_->work();
    const fatsweep::Answer a = fatsweep::queryMinimum(image, c.sector_size, c.sectors, c.fat32);
    EXPECT_EQ(a.total, c.sectors);
    std::printf("%s: smallest size %llu of %llu sectors (%.1f %%), %llu in use\n", c.what,
                static_cast<unsigned long long>(a.minimum), static_cast<unsigned long long>(c.sectors),
                100.0 * static_cast<double>(a.minimum) / static_cast<double>(c.sectors),
                static_cast<unsigned long long>(a.used));
    EXPECT_GT(a.minimum, a.used);
    EXPECT_LT(a.minimum, c.sectors);
    EXPECT_EQ(a.minimum,
              static_cast<std::uint64_t>(fatsweep::resizeConstraintMinimum(image, c.sector_size, c.sectors)));
    // The sweeps over a shrink to the smallest size go to this one.
    for (const fatsweep::SweepCase& swept : fatsweep::kSweeps)
        if (swept.image == std::string_view(c.image) &&
            std::string_view(swept.what).find("smallest") != std::string_view::npos) {
            EXPECT_EQ(swept.new_sectors, a.minimum) << swept.what;
        }

    const fatsweep::SweepCase shrink{
        c.image, c.what, c.sector_size, c.sectors, a.minimum, fatsweep::Mode::Renumber, false, 0, 0};
    ASSERT_EQ(fatsweep::resize(image, shrink), FatError::None) << fslog::ErrorLogText();
    EXPECT_EQ(fatsweep::bootTotal(image), a.minimum);
    const auto fsck = fatmainttest::runTool("fsck.fat -n '" + image + "'");
    ASSERT_TRUE(fsck);
    EXPECT_EQ(fsck->status, 0) << fsck->output;
    EXPECT_EQ(flaws(image), "");
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatSmallestSize,
                         testing::Values(SmallestCase{"fat16-full", "FAT16 half full", 512, 163840, false},
                                         SmallestCase{"fat32-full", "FAT32 half full", 512, 163840, true},
                                         SmallestCase{"fat16-sweep", "FAT16", 512, 98304, false},
                                         SmallestCase{"fat32-sweep", "FAT32", 512, 98304, true},
                                         SmallestCase{"fat16-sweep-4k", "FAT16 4K", 4096, 40960, false},
                                         SmallestCase{"fat32-sweep-4k", "FAT32 4K", 4096, 73728, true}),
                         fatsweep::caseName);

}  // namespace
