// Emptying a disk before a disk copy: letters released, layout deleted, and a
// fresh MBR or GPT made, checked by our own reading and natively by sfdisk and
// sgdisk; the disks that must be kept are refused untouched.
#include <filesystem>

#include "ToolChecks.h"
#include "WriterTestSupport.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/StartupFacts.h"
#include "fs/FsErrorLog.h"
#include "platform/Device.h"
#include "platform/Volumes.h"

namespace diskengine::testing {
namespace {

// The tests attach at most two images, which become disks 0 and 1, so 63 matches neither of them.
// A test that wants a refusal sets these globals again after SetUp.
class DiskInitTest : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        // Neither the system nor the program lives on the test's disks.
        g_nSystemDisk = 63;
        g_nProgramDisk = 63;
        g_bGptSupported = 1;
    }
    // Callers that inspect the image from outside keep the handle in an inner block, so that it is
    // destroyed before the file is hashed or given to a tool.
    static platform::DeviceHandle openDisk(int disk) {
        return platform::OpenDevice(platform::physicalDriveName(disk),
                                    platform::kGenericRead | platform::kGenericWrite);
    }
    // Reads the four signature bytes from the image file itself, low byte first: 01 02 03 84 gives
    // 0x84030201. The top byte is made unsigned before its shift, because as a plain int a value
    // of 0x80 or more would run into the sign bit.
    static std::uint32_t mbrSignature(const std::string& path) {
        const auto bytes = fileBytes(path, 440, 4);
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    }
};

TEST_F(DiskInitTest, MbrDiskIsLeftEmptyWithAFreshSignature) {
    ImageCopy copy(dataPath("partwriter", "mbr-logicals.img"));
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    {
        const auto disk = openDisk(0);
        // Taken before the deletion, to show that there is a layout to remove. An MBR layout
        // reports its entries in groups of four with the empty ones included, so this is not the
        // number of partitions.
        EXPECT_EQ(CMyPartition::GetLayoutPartitionCount(disk, 0), 16);
        // The third argument picks the new style, 0 for MBR and 1 for GPT. The fourth is the
        // source disk of the copy; 1 differs from the disk being emptied, so it does not lead to a
        // refusal.
        ASSERT_EQ(CMyPartition::DeleteAllPartitions(disk, 0, 0, 1), 1) << g_strErrorText;
        platform::DriveLayoutInformationEx layout;
        ASSERT_TRUE(platform::DiskGetDriveLayoutEx(disk, layout));
        EXPECT_EQ(layout.PartitionStyle, platform::kPartitionStyleMbr);
        // An empty MBR may still list entries, so the test asks that none has a starting offset
        // instead of asking for a count of zero, as the GPT test can.
        for (std::uint32_t i = 0; i < layout.PartitionCount; ++i)
            EXPECT_EQ(layout.PartitionEntry[i].StartingOffset, 0u);
    }
    const std::uint32_t signature = mbrSignature(copy.path());
    EXPECT_NE(signature, 0u);
    EXPECT_NE(signature, 0x5eed2504u);
    // The outside tools are optional: when the helper has no result to give, the check is skipped
    // and the test rests on the layout read above.
    if (const auto entries = sfdiskEntries(copy.path())) {
        EXPECT_EQ(*entries, "");
    }
    if (const auto verify = runTool("sfdisk -V '" + copy.path() + "'")) {
        EXPECT_EQ(verify->status, 0) << verify->output;
    }
    EXPECT_EQ(g_bOperationFailed.load(), 0);
}

TEST_F(DiskInitTest, GptDiskIsLeftEmptyWithANewIdentifierAnd128Entries) {
    ImageCopy copy(dataPath("partwriter", "gpt.img"));
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    {
        const auto disk = openDisk(0);
        // The source disk is left to its default here, since only the new style matters for this
        // case.
        ASSERT_EQ(CMyPartition::DeleteAllPartitions(disk, 0, 1), 1) << g_strErrorText;
        platform::DriveLayoutInformationEx layout;
        ASSERT_TRUE(platform::DiskGetDriveLayoutEx(disk, layout));
        EXPECT_EQ(layout.PartitionStyle, platform::kPartitionStyleGpt);
        EXPECT_EQ(layout.PartitionCount, 0u);
        EXPECT_EQ(layout.Gpt.MaxPartitionCount, 128u);
        EXPECT_NE(platform::guidText(layout.Gpt.DiskId), "11111111-2222-3333-4444-555555555555");
    }
    // The verdict of sgdisk is taken from its printed text, while sfdisk is judged by its exit
    // status.
    if (const auto verify = runTool("sgdisk -v '" + copy.path() + "'")) {
        EXPECT_NE(verify->output.find("No problems found"), std::string::npos) << verify->output;
    }
    if (const auto print = runTool("sgdisk -p '" + copy.path() + "'")) {
        EXPECT_NE(print->output.find("Partition table holds up to 128 entries"), std::string::npos) << print->output;
    }
}

TEST_F(DiskInitTest, TwoMbrInitialisationsGiveTwoNonZeroSignatures) {
    ImageCopy copy(dataPath("partwriter", "raw.img"));
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    const auto disk = openDisk(0);
    // Any value but 0 means success. The signature is read from the file while the handle is still
    // open, so the new table has to reach the image without waiting for the handle to close.
    ASSERT_NE(CMyPartition::InitializeDiskMbr(disk, 0), 0);
    const std::uint32_t first = mbrSignature(copy.path());
    ASSERT_NE(CMyPartition::InitializeDiskMbr(disk, 0), 0);
    const std::uint32_t second = mbrSignature(copy.path());
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
}

TEST_F(DiskInitTest, FailedInitialisationIsReportedNotHidden) {
    // 32 sectors hold no GPT: the layout goes, the new table cannot come.
    const auto tiny = platform::testing::TempImage::blank(32 * 512);
    ASSERT_TRUE(platform::UseDiskImages(tiny.path()));
    const auto disk = openDisk(0);
    // Deleting and making the new table are two steps. When the second fails, the call returns 0
    // and also raises the failure flag, because the disk is no longer as it was.
    EXPECT_EQ(CMyPartition::DeleteAllPartitions(disk, 0, 1), 0);
    EXPECT_EQ(g_bOperationFailed.load(), 1);
    EXPECT_EQ(g_strErrorText, "The disk was left without a partition table.\r\n");
}

// One refusal case. The disk number handed to the engine is 0 in all of them; handleDisk says
// which disk the handle really opens, and a sourceDisk of -1 means that no source is named.
struct Refusal {
    const char* name;
    int systemDisk, programDisk, sourceDisk, handleDisk, style;
    std::uint8_t gptSupported;
    const char* text;
    const char* caption;
};

// Each row breaks one rule and keeps the others satisfied, with 63 or -1 standing for a disk that
// is not involved. The last two columns are the expected error text and caption.
const Refusal kRefusals[] = {
    {"system disk", 0, 63, -1, 0, 0, 1, "This disk can not be emptied.\r\n", "Delete all partition error!"},
    {"program disk", 63, 0, -1, 0, 0, 1, "This disk can not be emptied.\r\n", "Delete all partition error!"},
    {"source disk", 63, 63, 0, 0, 1, 1, "This disk can not be emptied.\r\n", "Delete all partition error!"},
    {"handle of another disk", 63, 63, -1, 1, 0, 1, "This disk can not be emptied.\r\n", "Delete all partition error!"},
    {"GPT on a system without it", 63, 63, -1, 0, 1, 0,
     "This windows operating system DOES NOT support GPT partition style.\r\n", "Delete partition error!"},
};

class DiskInitRefusalTest : public DiskInitTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DiskInitRefusalTest, LeavesTheDiskAsItWas) {
    const Refusal& r = GetParam();
    ImageCopy target(dataPath("partwriter", "mbr-logicals.img"));
    ImageCopy other(dataPath("partwriter", "gpt.img"));
    const std::uint64_t before = fileHash(target.path()), otherBefore = fileHash(other.path());
    // The images are numbered in the order of the list: the target is disk 0 and the other image
    // is disk 1.
    ASSERT_TRUE(platform::UseDiskImages(target.path() + ";" + other.path()));
    // These replace the values from SetUp, so they must be set before the engine is called.
    g_nSystemDisk = r.systemDisk;
    g_nProgramDisk = r.programDisk;
    g_bGptSupported = r.gptSupported;
    {
        const auto disk = openDisk(r.handleDisk);
        EXPECT_EQ(CMyPartition::DeleteAllPartitions(disk, 0, r.style, r.sourceDisk), 0);
    }
    EXPECT_EQ(g_strErrorText, r.text);
    // The title is the same for all refusals; only the text and the caption tell them apart.
    EXPECT_EQ(g_strErrorTitle, "Delete all partition error!\r\n Description: \r\n");
    EXPECT_EQ(g_strErrorCaption, r.caption);
    // Both images are compared because the row with a foreign handle opens disk 1 while naming
    // disk 0: a write through that handle would damage the other image, not the target.
    EXPECT_EQ(fileHash(target.path()), before);
    EXPECT_EQ(fileHash(other.path()), otherBefore);
}

// The row names contain spaces, which GoogleTest does not accept in test names, so they pass
// through caseName first.
INSTANTIATE_TEST_SUITE_P(Refusals, DiskInitRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return caseName(info.param.name); });

TEST_F(DiskInitTest, InitialisationRefusesTheDisksThatMustBeKept) {
    ImageCopy copy(dataPath("partwriter", "mbr-logicals.img"));
    const std::uint64_t before = fileHash(copy.path());
    ASSERT_TRUE(platform::UseDiskImages(copy.path()));
    g_nSystemDisk = 0;
    {
        const auto disk = openDisk(0);
        EXPECT_EQ(CMyPartition::InitializeDiskMbr(disk, 0), 0);
        EXPECT_EQ(g_strErrorCaption, "Initialize disk to MBR error!");
        // An empty handle is refused even though the disk number is in range, and the next GPT
        // call has a good handle with a bad number. Together they cover both arguments.
        EXPECT_EQ(CMyPartition::InitializeDiskGpt(platform::DeviceHandle{}, 0), 0);
        EXPECT_EQ(g_strErrorCaption, "Initialize disk to GPT error!");
        EXPECT_EQ(CMyPartition::InitializeDiskGpt(disk, -1), 0);
    }
    // The error text grows by one line with each refused call, in call order, while the caption is
    // replaced each time. That is why the captions are checked between the calls and the text only
    // once here.
    EXPECT_EQ(g_strErrorText, "This disk can not be initialized.\r\nInvalid disk handle.\r\nInvalid disk ID.\r\n");
    EXPECT_EQ(fileHash(copy.path()), before);
}

TEST_F(DiskInitTest, DiskLettersGoAndTheOtherDisksStay) {
    ImageCopy mbr(dataPath("partwriter", "mbr-primaries.img"));
    ImageCopy gpt(dataPath("partwriter", "gpt.img"));
    // The scan must come first: it fills the base block from which the letters of a disk are later
    // looked up.
    scan(mbr.path() + ";" + gpt.path());
    std::vector<char> before, after;
    for (char letter : {'D', 'E', 'F', 'G', 'H'}) {
        std::string target;
        if (platform::QueryDosDeviceA(std::string{letter, ':'}, target)) before.push_back(letter);
    }
    // Both disks together own D to H. Without this check a missing letter could be mistaken for a
    // removed one further down.
    ASSERT_EQ(before, (std::vector<char>{'D', 'E', 'F', 'G', 'H'}));
    EXPECT_EQ(CMyPartition::RemoveDiskDriveLetters(g_MyPartition.BaseBlock(), 0), 1);
    for (char letter : before) {
        std::string target;
        if (platform::QueryDosDeviceA(std::string{letter, ':'}, target)) after.push_back(letter);
    }
    // D and E belonged to disk 0 and are gone; F, G and H belong to disk 1 and must survive.
    EXPECT_EQ(after, (std::vector<char>{'F', 'G', 'H'}));
    // A bad disk number is answered with -1 and a message box, not through the error text that the
    // initialisation calls use.
    EXPECT_EQ(CMyPartition::RemoveDiskDriveLetters(g_MyPartition.BaseBlock(), -1), -1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Invalid disk ID.");
}

}  // namespace
}  // namespace diskengine::testing
