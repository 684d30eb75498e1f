// Disks the start-up scan once read wrong: tables that run past the disk's end,
// a file system at sector 0 without a table, and a repair that cannot be
// written.
#include <filesystem>
#include <vector>

#include "DiskEngineTestSupport.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "platform/Volumes.h"
#include "platform/part/Mbr.h"

namespace diskengine::testing {
namespace {

constexpr const char* kLastSectorText = "The last sector of the partition out of the disk.";
constexpr const char* kFirstSectorText = "The first position of the partition out of the disk.";
constexpr std::uint64_t kDiskSectors = 32768;

// Every entry of the table is listed, in the table's order, each flagged
// where it runs past the disk's end (32,768 sectors): one that starts inside
// ends on the disk's last sector, one that starts outside is shown as the
// table holds it.
TEST_F(EngineTest, EveryEntryPastTheDiskEndIsListedAndFlagged) {
    for (const char* name : {"mbr-past-end", "gpt-past-end"}) {
        SCOPED_TRACE(name);
        SetUp();
        scan(dataPath("diskengine", std::string(name) + ".img"));
        const auto tool = toolPartitions("diskengine", name);
        const auto found = partitions(0);
        ASSERT_EQ(found.size(), tool.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const bool outside = tool[i].start >= kDiskSectors;
            EXPECT_EQ(found[i].startSector, tool[i].start);
            EXPECT_EQ(found[i].endSector, outside ? tool[i].start + tool[i].sectors - 1 : kDiskSectors - 1);
            EXPECT_EQ(found[i].sectorCount, outside ? tool[i].sectors : kDiskSectors - tool[i].start);
            EXPECT_EQ(found[i].problem, 1);
            // The FAT16 volume of the MBR disk may be flagged first by the size checks.
            if (i == 0 && name == std::string("mbr-past-end")) continue;
            EXPECT_EQ(found[i].problemText.rfind(outside ? kFirstSectorText : kLastSectorText, 0), 0u)
                << found[i].problemText;
        }
        // No free space is made up beyond the disk's end.
        for (const auto& record : records(0)) {
            if (isGap(record)) {
                EXPECT_LT(record.startSector, 32768u) << record.startSector;
            }
        }
        TearDown();
    }
}

// A disk that holds a file system at sector 0 and no table (a "superfloppy"):
// the system reports one partition at byte 0 over the whole disk and mounts
// it; the scan lists it as that volume, with its letter.
TEST_F(EngineTest, FileSystemAtSectorZeroIsOneVolumeWithItsLetter) {
    const std::string image = dataPath("diskengine", "fat32-rootlabel.bin");
    ASSERT_TRUE(platform::UseDiskImages(image));
    std::vector<char> letters(64);
    ASSERT_GT(platform::GetLogicalDriveStringsA(letters), 0u);
    EXPECT_STREQ(letters.data() + 4, "D:\\");
    platform::VolumeInformation info;
    ASSERT_TRUE(platform::GetVolumeInformationA("D:\\", info));
    EXPECT_EQ(info.FileSystemName, "FAT32");
    {
        const platform::DeviceHandle disk =
            platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead);
        platform::DriveLayoutInformationEx layout;
        ASSERT_TRUE(platform::DiskGetDriveLayoutEx(disk, layout));
        ASSERT_EQ(layout.PartitionCount, 1u);
        EXPECT_EQ(layout.PartitionEntry[0].StartingOffset, 0u);
        EXPECT_EQ(layout.PartitionEntry[0].PartitionLength, std::filesystem::file_size(image));
        EXPECT_EQ(layout.Mbr.Signature, 1u);
    }
    scan(image);
    const auto found = records(0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, kKindPrimary);
    EXPECT_EQ(found[0].startSector, 0u);
    EXPECT_EQ(found[0].endSector, std::filesystem::file_size(image) / 512 - 1);
    EXPECT_EQ(found[0].fileSystemName, "FAT32");
    EXPECT_EQ(found[0].displayName.substr(0, 3), "d: ");
}

// The user said OK to the repair, and the disk refused the new table: that is
// said, and the table stays as it was.
TEST_F(EngineTest, RepairThatCannotBeWrittenIsReported) {
    ImageCopy image(dataPath("diskengine", "mbr-ext-broken.img"));
    const auto before = fileBytes(image.path(), 0, 512);
    ASSERT_TRUE(platform::UseDiskImages(image.path()));
    g_MyPartition.ReadOsVersion();
    g_MyPartition.QueryDriveLayouts();
    g_MyPartition.LoadDisks(g_MyPartition.BaseBlock());
    std::filesystem::permissions(image.path(), std::filesystem::perms::all, std::filesystem::perm_options::remove);
    std::filesystem::permissions(image.path(), std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
    EXPECT_EQ(g_MyPartition.CheckExtendedPartition(0), 1);
    platform::UseDiskImages("");
    std::filesystem::permissions(image.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text,
              "The partition table of Disk 0 could not be fixed: the new partition table could not be written to the "
              "disk. The partition table is as it was.");
    EXPECT_EQ(boxes_[1].caption, "Error!");
    EXPECT_EQ(fileBytes(image.path(), 0, 512), before);
}

}  // namespace
}  // namespace diskengine::testing
