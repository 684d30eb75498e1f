#include <gtest/gtest.h>

#include <fstream>

#include "DiskEngineTestSupport.h"
#include "engine/disk/MyPartitionRecords.h"

namespace diskengine::testing {
namespace {

constexpr const char* kSmallerPrefix = "The size of the file system is smaller";
constexpr const char* kLastSectorPrefix = "The last sector of the partition out of the disk.";
constexpr const char* kFirstSectorPrefix = "The first position of the partition out of the disk.";
constexpr const char* kOpenFailedPrefix = "Open NTFS file system failed.";
constexpr const char* kBiggerPrefix = "The size of the file system is bigger";

class SizeCheckTest : public EngineTest {};

TEST_F(SizeCheckTest, FileSystemMoreThan2048SectorsShortOfItsPartitionIsFlagged) {
    scan(dataPath("sizecheck", "ntfs-short.img"));
    const auto parts = partitions(0);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].startSector, 2048u);
    EXPECT_EQ(parts[0].fileSystemName.substr(0, 4), "NTFS");
    EXPECT_NE(parts[0].problemText.rfind(kSmallerPrefix, 0), 0u) << parts[0].problemText;  // 2,048 short: fine
    EXPECT_EQ(parts[1].problemText.rfind(kSmallerPrefix, 0), 0u) << parts[1].problemText;  // 2,049 short
    EXPECT_EQ(parts[1].problem, 1);
    EXPECT_GT(parts[1].usedBytes, 0u);  // measured, since the partition has no letter
}

// A healthy NTFS volume made for 4096-byte sectors, on a disk of such sectors,
// is measured and mounts: nothing is flagged as unopenable or mis-sized.
TEST_F(SizeCheckTest, NtfsOnADiskOf4096ByteSectorsMountsAndIsMeasured) {
    scan(dataPath("sizecheck", "ntfs-4k.img") + "@4096");
    const auto parts = partitions(0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].startSector, 256u);
    EXPECT_EQ(parts[0].fileSystemName.substr(0, 4), "NTFS");
    EXPECT_GT(parts[0].usedBytes, 0u);
    EXPECT_LT(parts[0].usedBytes, parts[0].sizeBytes);
    for (const char* text : {kOpenFailedPrefix, kSmallerPrefix, kBiggerPrefix})
        EXPECT_NE(parts[0].problemText.rfind(text, 0), 0u) << parts[0].problemText;
}

// A volume of 512 KiB clusters (its sectors-per-cluster byte 0xF6) is named
// NTFS with 1,024 sectors per cluster, mounts, and its free space is what
// ntfsinfo counts.
TEST_F(SizeCheckTest, NtfsOfLargeClustersIsMeasuredAndMounts) {
    scan(dataPath("ntfs-clusters", "disk.img"));
    const auto parts = partitions(0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].startSector, 2048u);
    EXPECT_EQ(parts[0].fileSystemName.substr(0, 4), "NTFS");
    EXPECT_EQ(parts[0].sectorsPerCluster, 1024);
    EXPECT_EQ(parts[0].problem, 0) << parts[0].problemText;
    std::ifstream in(dataPath("ntfs-clusters", "c512k.free"));
    std::uint64_t free = 0;
    in >> free;
    EXPECT_EQ(parts[0].freeBytes, free * 524288);
}

// Builds a disk of `diskSectors` sectors holding one record per (start, end).
struct BoundsCase {
    std::uint64_t diskSectors, start, end;
    std::uint64_t wantEnd, wantCount;
    const char* wantText;  // prefix, or "" for none
};

TEST_F(SizeCheckTest, PartitionsPastTheDiskEndAreClippedOrShownAsTheTableHoldsThemAndFlaggedOnce) {
    const BoundsCase cases[] = {
        {1000, 100, 999, 999, 900, ""},
        {1000, 100, 1500, 999, 900, kLastSectorPrefix},
        // Starting past the end: shown as the table holds it, and said so.
        {1000, 1200, 1500, 1500, 301, kFirstSectorPrefix},
        {1000, 1000, 1000, 1000, 1, kFirstSectorPrefix},
        {0, 0, 10, 10, 11, kFirstSectorPrefix},  // an empty disk never wraps round
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << "-" << c.end << " on " << c.diskSectors);
        DiskTableBlock block;
        block.disks[0].partitionList = newHead();
        PartitionRecord& record = *linkAfter(block.disks[0].partitionList.get(), newRecord());
        record.startSector = c.start;
        record.endSector = c.end;
        record.sectorCount = c.end - c.start + 1;
        block.disks[0].diskNumber = 0;
        block.disks[0].sectorCount = c.diskSectors;
        EXPECT_EQ(CMyPartition::CheckPartitionBounds(0, &block), 1);
        EXPECT_EQ(record.endSector, c.wantEnd);
        EXPECT_EQ(record.sectorCount, c.wantCount);
        EXPECT_EQ(record.problemText.rfind(c.wantText, 0), 0u) << record.problemText;
        EXPECT_EQ(record.problem != 0, *c.wantText != '\0');
    }
}

TEST_F(SizeCheckTest, NegativeDiskNumberIsRefused) {
    EXPECT_EQ(CMyPartition::CheckPartitionBounds(-1, g_MyPartition.BaseBlock()), -1);
    EXPECT_EQ(CMyPartition::CheckFileSystemSize(-1, g_MyPartition.BaseBlock()), -1);
    EXPECT_EQ(CMyPartition::TestMinimumSize(-1, g_MyPartition.BaseBlock()), -1);
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_EQ(boxes_[0].text, "Invalid disk ID.");
}

}  // namespace
}  // namespace diskengine::testing
