// The regions a disk map shows, read from the disk engine's view of the disk
// whose NTFS and FAT32 partitions were deleted from its table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "controls/DiskMapRegions.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "platform/DiskImages.h"

namespace {

// Drives the global engine through a scan of one image and reads the map from its state, so the
// order counts: empty and initialise, name the image, scan, then read. VELMARIS_TEST_DATA must be
// set, because a std::string cannot be built from a null pointer.
TEST(DiskMapRegionsTest, LostPartitionsBeginFreeStretchesOfTheirOwn) {
    g_MyPartition.FreeAll();
    g_MyPartition.Init();
    ASSERT_TRUE(platform::UseDiskImages(std::string(std::getenv("VELMARIS_TEST_DATA")) + "/lost/lost.img"));
    g_MyPartition.ReadOsVersion();
    DiskScanParams params{g_MyPartition.BaseBlock()};
    g_MyPartition.ScanDisksThread(&params);

    const std::vector<DiskMapRegion> regions = ReadDiskMapRegions(0);
    ASSERT_EQ(regions.size(), 5u);
    // Each region begins where the one before it ends: 2048 + 65536 = 67584, then 67584 + 2048 =
    // 69632, and the last runs to sector 163840.
    const std::uint64_t starts[] = {2048, 67584, 69632, 139264, 141312};
    const std::uint64_t sectors[] = {65536, 2048, 69632, 2048, 163840 - 141312};
    for (std::size_t i = 0; i < regions.size(); ++i) {
        EXPECT_EQ(regions[i].start, starts[i]) << i;
        EXPECT_EQ(regions[i].sectors, sectors[i]) << i;
        EXPECT_EQ(regions[i].disk, 0) << i;
        EXPECT_FALSE(regions[i].detail.empty()) << i;
    }
    EXPECT_EQ(regions[0].fileSystem, "Unallocated");
    EXPECT_TRUE(ReadDiskMapRegions(7).empty()) << "no disk 7";
    EXPECT_STREQ(DiskStyleText(g_MyPartition.GetDiskStyle(0)), "Basic MBR");
    EXPECT_STREQ(DiskStyleText(9), "RAW Disk");
    platform::UseDiskImages("");
    g_MyPartition.FreeAll();
}

}  // namespace
