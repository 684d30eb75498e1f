// What Full Scan and Disk Deep Scan learn of a picked range without a window:
// the file system its first sector names, read through a read-only handle,
// on the disk whose partitions were deleted from its table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/ScanRange.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"

namespace {

std::vector<std::uint8_t> Sector(std::initializer_list<std::pair<std::size_t, const char*>> texts) {
    std::vector<std::uint8_t> sector(512, 0);
    for (const auto& [offset, text] : texts) std::memcpy(sector.data() + offset, text, std::strlen(text));
    return sector;
}

TEST(ScanRangeTest, FirstSectorNamesTheRoadNtfsFirst) {
    EXPECT_EQ(RecogniseFullScanBootSector(Sector({{3, "NTFS    "}})), FullScanRoad::Ntfs);
    EXPECT_EQ(RecogniseFullScanBootSector(Sector({{3, "NTFS"}, {82, "FAT32"}})), FullScanRoad::Ntfs);
    EXPECT_EQ(RecogniseFullScanBootSector(Sector({{3, "MSWIN4.1"}, {82, "FAT32   "}})), FullScanRoad::Fat32);
    EXPECT_EQ(RecogniseFullScanBootSector(Sector({{54, "FAT16   "}})), FullScanRoad::Fat16);
    EXPECT_EQ(RecogniseFullScanBootSector(Sector({{54, "FAT12   "}})), FullScanRoad::Unsupported);
    EXPECT_EQ(RecogniseFullScanBootSector(Sector({{3, "ntfs"}})), FullScanRoad::Unsupported);
    EXPECT_EQ(RecogniseFullScanBootSector(Sector({})), FullScanRoad::Unsupported);
    EXPECT_EQ(RecogniseFullScanBootSector({}), FullScanRoad::Unsupported);
    EXPECT_EQ(FullScanRoadName(FullScanRoad::Fat16), "FAT16");
    EXPECT_EQ(FullScanRoadName(FullScanRoad::Unsupported), "");
}

TEST(ScanRangeTest, DeepScanCountsFiveHundredTwelveByteSectors) {
    EXPECT_EQ(RangeStartOffset(2048, 512), 2048u * 512);
    EXPECT_EQ(RangeStartOffset(2048, 4096), 2048u * 4096);
    EXPECT_EQ(RangeStartOffset(10, 0), 10u * 512);
    // A start beyond what 64 bits hold ends at the last byte, never wraps.
    EXPECT_EQ(RangeStartOffset(UINT64_MAX / 4096 + 1, 4096), UINT64_MAX);
    EXPECT_EQ(RangeStartOffset(UINT64_MAX, 0), UINT64_MAX);
    EXPECT_EQ(RangeStartOffset(UINT64_MAX / 512, 512), UINT64_MAX / 512 * 512);
    const DeepScanSpan plain = DeepScanSpanOf(2048, 100, 512);
    EXPECT_EQ(plain.firstSector, 2048u);
    EXPECT_EQ(plain.sectorCount, 100u);
    const DeepScanSpan big = DeepScanSpanOf(2048, 100, 4096);
    EXPECT_EQ(big.firstSector, 2048u * 8);
    EXPECT_EQ(big.sectorCount, 800u);
    EXPECT_EQ(DeepScanSpanOf(UINT64_MAX / 2, 1, 4096).firstSector, UINT64_MAX);
}

class ScanRangeDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string image = std::string(std::getenv("VELMARIS_TEST_DATA")) + "/lost/lost.img";
        ASSERT_TRUE(platform::UseDiskImages(image));
    }
};

TEST_F(ScanRangeDiskTest, ProbeFindsTheLostFileSystemsWhereTheyBegin) {
    const std::pair<std::uint64_t, FullScanRoad> cases[] = {
        {2048, FullScanRoad::Ntfs},
        {69632, FullScanRoad::Fat32},
        {67584, FullScanRoad::Unsupported},  // the kept Linux partition holds nothing
        {2049, FullScanRoad::Unsupported},
        {1ull << 40, FullScanRoad::Unsupported},  // beyond the disk: nothing read
        // Its byte offset would wrap onto the NTFS volume at sector 2048.
        {(1ull << 55) + 2048, FullScanRoad::Unsupported},
    };
    for (const auto& [start, road] : cases) {
        const RangeProbe probe = ProbeFullScanRange(0, start, 512);
        EXPECT_TRUE(probe.opened) << start;
        EXPECT_EQ(probe.road, road) << start;
    }
    EXPECT_FALSE(ProbeFullScanRange(5, 2048, 512).opened) << "no disk 5";
}

// A handle that lets others read but not write: the probe still gets in,
// because it asks for nothing but reading.
TEST_F(ScanRangeDiskTest, ProbeOpensTheDiskForReadingOnly) {
    const platform::DeviceHandle reader =
        platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead, platform::kFileShareRead);
    ASSERT_TRUE(reader.valid());
    const RangeProbe probe = ProbeFullScanRange(0, 2048, 512);
    EXPECT_TRUE(probe.opened);
    EXPECT_EQ(probe.road, FullScanRoad::Ntfs);
}

}  // namespace
