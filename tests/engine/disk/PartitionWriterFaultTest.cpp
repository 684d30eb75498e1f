// Changes the partition writers refuse: each fails with its reason and leaves
// the image exactly as it was.
#include <filesystem>

#include "WriterTestSupport.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "fs/FsErrorLog.h"
#include "platform/Device.h"

namespace diskengine::testing {
namespace {

// The first sector number that does not fit in 32 bits, the width of the sector fields in an MBR
// entry.
constexpr std::uint64_t kBeyondMbr = 0x100000000ULL;

// One refused change and how the refusal must show. The report text is compared in every case; a
// case with a box text expects exactly one box, and a case without one expects no box and the
// failure flag set.
struct FaultCase {
    const char* name;
    const char* image;
    Change change;
    const char* text;               // the report line, "" for none
    const char* box = "";           // the error box, "" for none
    // A case can claim a larger disk than its image, so that the limit under test is met before
    // the disk's end. The case past 2^32 claims 2^33 sectors for a range ending at 2^32 + 899.
    std::uint64_t diskSectors = 0;  // 0: the image's size
};

// A change gives the operation, first sector, sector count, file system and drive letter. The last
// sector is start + count - 1, so 1000 with 1049 sectors ends at 2048 and shares just one sector
// with the partition that begins there. Several ranges sit on such a boundary; changing a start or
// a count by one can turn a refusal into a valid request. The overlap messages quote the computed
// ranges and must be changed along with them.
const FaultCase kFaults[] = {
    {"MBR writer on a disk without a table",
     "raw.img",
     {Op::Primary, 2048, 4096, "NTFS", "R:"},
     "Unknown partition style.\r\n"},
    {"MBR writer on a GPT disk", "gpt.img", {Op::Logical, 60000, 4096, "NTFS", "R:"}, "Unknown partition style.\r\n"},
    {"GPT writer on an MBR disk",
     "mbr-primaries.img",
     {Op::CreateGpt, 40960, 4096, "NTFS", "R:"},
     "Unknown partition style.\r\n"},
    {"MBR removal on a disk without a table",
     "raw.img",
     {Op::DeleteMbr, 2048, 0, "NTFS", "R:"},
     "Unknown partition style.\r\n"},
    {"GPT removal on an MBR disk",
     "mbr-primaries.img",
     {Op::DeleteGpt, 2048, 0, "NTFS", "R:"},
     "Unknown partition style.\r\n"},
    {"range ending on a partition's first sector",
     "mbr-logicals.img",
     {Op::Primary, 1000, 1049, "NTFS", "R:"},
     "",
     "Partition overlapped. The partition at sectors 1000-2048 overlaps the partition at sectors 2048-18431."},
    {"range enclosing a partition",
     "mbr-logicals.img",
     {Op::Primary, 1000, 18000, "NTFS", "R:"},
     "",
     "Partition overlapped. The partition at sectors 1000-18999 overlaps the partition at sectors 2048-18431."},
    {"primary inside the extended partition",
     "mbr-logicals.img",
     {Op::Primary, 60000, 1000, "NTFS", "R:"},
     "",
     "Partition overlapped. The partition at sectors 60000-60999 overlaps the extended partition at sectors "
     "20480-131071."},
    {"EBR before the extended partition's start",
     "mbr-logicals.img",
     {Op::Logical, 18500, 1000, "NTFS", "R:"},
     "There is no space for partition table.\r\n"},
    {"EBR over the logical partition before it",
     "mbr-logicals.img",
     {Op::Logical, 57350, 1000, "NTFS", "R:"},
     "There is no space for partition table.\r\n"},
    {"no free slot for a primary",
     "mbr-full.img",
     {Op::Primary, 20000, 1000, "NTFS", "R:"},
     "There is no space for partition table.\r\n"},
    {"no free slot for the extended partition",
     "mbr-full.img",
     {Op::Logical, 20000, 1000, "NTFS", "R:"},
     "There is no space for partition table.\r\n"},
    {"EBR chain without a free group",
     "mbr-long-chain.img",
     {Op::Logical, 110000, 1000, "NTFS", "R:"},
     "There is no space for partition table.\r\n"},
    {"MBR sectors past 2^32",
     "mbr-primaries.img",
     {Op::Primary, kBeyondMbr - 100, 1000, "NTFS", "R:"},
     "An MBR partition table cannot address sectors beyond 2^32.\r\n",
     "",
     kBeyondMbr * 2},
    {"partition past the disk's end",
     "mbr-primaries.img",
     {Op::Primary, 130000, 5000, "NTFS", "R:"},
     "The partition reaches beyond the end of the disk.\r\n"},
    {"GPT entry past the last usable sector",
     "gpt.img",
     {Op::CreateGpt, 131000, 100, "NTFS", "R:"},
     "The partition lies outside the usable sectors of the disk.\r\n"},
    {"GPT entry before the first usable sector",
     "gpt.img",
     {Op::CreateGpt, 20, 10, "NTFS", "R:"},
     "The partition lies outside the usable sectors of the disk.\r\n"},
    {"GPT entry on an entry's last sector",
     "gpt.img",
     {Op::CreateGpt, 51199, 1000, "NTFS", "R:"},
     "",
     "Partition overlapped. The partition at sectors 51199-52198 overlaps the partition at sectors 34816-51199."},
    {"MBR partition at an existing partition's start with another length",
     "mbr-primaries.img",
     {Op::Primary, 2048, 8192, "NTFS", "R:"},
     "",
     "Partition overlapped. The partition at sectors 2048-10239 overlaps the partition at sectors 2048-18431."},
    {"GPT entry at an existing entry's start with another length",
     "gpt.img",
     {Op::CreateGpt, 2048, 32768, "NTFS", "R:"},
     "",
     "Partition overlapped. The partition at sectors 2048-34815 overlaps the partition at sectors 2048-18431."},
    {"GPT entry array full",
     "gpt-small-table.img",
     {Op::CreateGpt, 12000, 1000, "NTFS", "R:"},
     "There is no space for partition table.\r\n"},
};

class PartitionWriterFaultTest : public WriterTest, public ::testing::WithParamInterface<FaultCase> {};

// Works on a private copy of the image: its hash is taken, the change is tried through a writable
// handle, and the hash is taken again. The handle is writable so that the refusal comes from the
// writer's own checks and not from a failed write.
TEST_P(PartitionWriterFaultTest, IsRefusedAndLeavesTheImageAsItWas) {
    const FaultCase& c = GetParam();
    ImageCopy copy(dataPath("partwriter", c.image));
    const std::uint64_t before = fileHash(copy.path());
    const std::uint64_t diskSectors = c.diskSectors ? c.diskSectors : std::filesystem::file_size(copy.path()) / kSector;
    // The copy becomes physical drive 0, the one opened below.
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    {
        // The handle lives only in this block, so it is gone before the image is hashed again.
        const auto disk =
            platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
        ASSERT_TRUE(disk);
        // The result 0 means refused; the writers return 1 when they have made the change.
        EXPECT_EQ(applyChange(disk, c.change, diskSectors), 0);
    }
    EXPECT_EQ(fileHash(copy.path()), before);
    EXPECT_EQ(g_strErrorText, c.text);
    // Overlaps are told in a message box and leave the report empty; the other refusals add a
    // report line and raise the failure flag without a box.
    if (*c.box) {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, c.box);
    } else {
        EXPECT_TRUE(boxes_.empty());
        EXPECT_EQ(g_bOperationFailed.load(), 1);
    }
    EXPECT_EQ(g_bVolumePending.load(), 0) << "a refused partition is awaited by no one";
    // The pending volumes are read under their own lock. Each case asks for a drive letter, so a
    // letter in the first slot would mean that the refused partition had been queued.
    std::lock_guard lock(g_PendingVolumesLock);
    EXPECT_EQ(g_PendingVolumes[0].letter, 0);
}

// GoogleTest accepts only letters, digits and underscores in a generated test name and needs each
// to be unique, so the descriptive names are converted and must stay distinct afterwards.
INSTANTIATE_TEST_SUITE_P(Faults, PartitionWriterFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return caseName(info.param.name); });

// For refusals that need direct calls or several steps on one image, which the table of single
// changes cannot express.
class WriterRefusalTest : public WriterTest {};

// The writers append to the report text, so two failed creations leave the same line twice.
TEST_F(WriterRefusalTest, NoHandleWritesNothingAndSaysSo) {
    const platform::DeviceHandle none;
    EXPECT_EQ(CMyPartition::CreateMbrPartition(none, 0, "", 1, 0, "NTFS", 2048, 100, kSector, 100000), 0);
    EXPECT_EQ(CMyPartition::CreateGptPartition(none, 0, "", 2048, 100, kSector, 0, 100000), 0);
    EXPECT_EQ(g_strErrorText, "Open device failed.\r\nOpen device failed.\r\n");
    // Emptied so that the next comparison sees the deletion's line alone.
    g_strErrorText.clear();
    EXPECT_EQ(CMyPartition::DeleteMbrPartition(none, 0, 2048, kSector, ""), 0);
    EXPECT_EQ(g_strErrorTitle, "Delete partition error!\r\n Description: \r\n");
    EXPECT_EQ(g_strErrorText, "Delete partition error.\r\n");
    // The handle is still empty here, yet the report names the disk number: that check comes
    // before the one on the handle. The text was not cleared, so the deletion's line stands in
    // front.
    EXPECT_EQ(CMyPartition::CreateMbrPartition(none, -1, "", 1, 0, "NTFS", 2048, 100, kSector, 100000), 0);
    EXPECT_EQ(g_strErrorText, "Delete partition error.\r\nInvalid disk ID.\r\n");
}

// The primary partition takes sectors 100000-108191. A logical one at 110000-118191 would need the
// extended partition to stretch across it, so the second creation must be refused.
TEST_F(WriterRefusalTest, ExtendedPartitionNeverGrowsOverAPrimaryOne) {
    ImageCopy copy(dataPath("partwriter", "mbr-one-logical.img"));
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    const auto disk =
        platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    ASSERT_EQ(CMyPartition::CreateMbrPartition(disk, 0, "", 1, 0, "NTFS", 100000, 8192, kSector, 131072), 1);
    // Hashed after the primary partition is written, so that only the refused creation is
    // measured.
    const std::uint64_t before = fileHash(copy.path());
    EXPECT_EQ(CMyPartition::CreateMbrPartition(disk, 0, "", 0, 0, "NTFS", 110000, 8192, kSector, 131072), 0);
    EXPECT_EQ(g_strErrorText, "There is no space for partition table.\r\n");
    EXPECT_EQ(fileHash(copy.path()), before);
}

// Damages the chain of extended boot records, then makes the same request twice: declining the
// repair must leave the image as it was, and accepting it must relink the chain to the new
// partition.
TEST_F(WriterRefusalTest, DeclinedChainRepairWritesNothing) {
    ImageCopy copy(dataPath("partwriter", "mbr-one-logical.img"));
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    const auto disk =
        platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead | platform::kGenericWrite);
    // A second EBR that holds nothing ends the chain.
    platform::DriveLayoutInformationEx layout;
    ASSERT_TRUE(platform::DiskGetDriveLayoutEx(disk, layout));
    // Layout entries come in groups of four, one group for each boot record. Entries 4 to 7 belong
    // to the first EBR: entry 4 is its logical partition and entry 5 becomes the link to the next
    // EBR. The copy fills the remaining fields before offset, length and type are replaced.
    layout.PartitionEntry[5] = layout.PartitionEntry[4];
    layout.PartitionEntry[5].StartingOffset = 45000ull * kSector;
    layout.PartitionEntry[5].PartitionLength = 1000ull * kSector;
    layout.PartitionEntry[5].Mbr.PartitionType = platform::kPartitionExtended;
    // Three groups of four: the MBR, the first EBR and the empty one at sector 45000.
    layout.PartitionCount = 12;
    ASSERT_TRUE(platform::DiskSetDriveLayoutEx(disk, layout));
    // Taken after the damage is written, as that is the state a declined repair must keep.
    const std::uint64_t before = fileHash(copy.path());

    boxAnswer_ = platform::kIdCancel;
    EXPECT_EQ(CMyPartition::CreateMbrPartition(disk, 0, "", 0, 0, "NTFS", 50000, 4096, kSector, 131072), 0);
    ASSERT_EQ(boxes_.size(), 1u);
    // The question names the empty EBR, the logical partition it follows and
    // what the repair writes.
    const std::uint64_t logical = layout.PartitionEntry[4].StartingOffset / kSector;
    // Sector ranges in the messages include their last sector, hence the minus one.
    const std::uint64_t logicalEnd = logical + layout.PartitionEntry[4].PartitionLength / kSector - 1;
    // The new EBR lies 63 sectors before its partition: 50000 - 63 = 49937. The partition ends at
    // 50000 + 4096 - 1 = 54095.
    EXPECT_EQ(boxes_[0].text,
              "Detected one problem in the partition table: the extended boot record at sector 45000, linked after "
              "the logical partition at sectors " +
                  std::to_string(logical) + "-" + std::to_string(logicalEnd) +
                  ", describes no partition.\r\nWould you like to fix the problem now? The link will point to a new "
                  "extended boot record at sector 49937 for the new logical partition at sectors 50000-54095.");
    EXPECT_EQ(g_strErrorText, "There is some problem in the partition table.\r\n");
    EXPECT_EQ(fileHash(copy.path()), before);

    // The same request with the other answer, so the user's choice alone decides between refusal
    // and repair.
    boxAnswer_ = platform::kIdOk;
    EXPECT_EQ(CMyPartition::CreateMbrPartition(disk, 0, "", 0, 0, "NTFS", 50000, 4096, kSector, 131072), 1);
    ASSERT_TRUE(platform::DiskGetDriveLayoutEx(disk, layout));
    // The count stays at 12 because the new EBR takes the place of the empty one in the chain and
    // adds no fourth group.
    EXPECT_EQ(layout.PartitionCount, 12u);
    EXPECT_EQ(layout.PartitionEntry[5].StartingOffset, (50000ull - 63) * kSector) << "the link leads to the new EBR";
    // Entry 8 is the first of the third group, where the new EBR describes its logical partition.
    EXPECT_EQ(layout.PartitionEntry[8].StartingOffset, 50000ull * kSector);
}

}  // namespace
}  // namespace diskengine::testing
