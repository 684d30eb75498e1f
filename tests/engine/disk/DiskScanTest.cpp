/*
 * Runs the start-up disk scan over image files and checks what it leaves in the disk table and the
 * start-up globals. Some tests use the fixture's scan helper; others mount images themselves and
 * call StartDiskScan or LoadDisks to reach the worker thread or a fatal stop. A fatal stop arrives
 * as an ExitCalled exception, with its message kept in boxes_. Overrides and injected failures
 * outlast the call they are meant for, so the tests undo them.
 */
#include <atomic>
#include <fstream>

#include "DiskEngineTestSupport.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"
#include "platform/Device.h"
#include "tests/support/BoundedWait.h"

namespace diskengine::testing {
namespace {

TEST_F(EngineTest, ScanFindsEachImageAsItsDiskAndSkipsGaps) {
    const std::string gpt = dataPath("platform", "gpt-sgdisk.img");
    const std::string mbr = dataPath("diskengine", "mbr-gaps.img");
    // The empty entry between the two semicolons takes number 1, so the second image becomes disk
    // 2. GetDiskCount counts present disks, here 2, and so cannot serve as an upper bound for disk
    // numbers.
    scan(gpt + ";;" + mbr);
    EXPECT_EQ(g_MyPartition.GetDiskCount(), 2);
    EXPECT_TRUE(g_MyPartition.IsDiskPresent(0));
    EXPECT_FALSE(g_MyPartition.IsDiskPresent(1));
    EXPECT_TRUE(g_MyPartition.IsDiskPresent(2));
    EXPECT_TRUE(g_MyPartition.IsDiskWritable(2));
    EXPECT_EQ(g_nPartitionStyle[0], kStyleBasicGpt);
    EXPECT_EQ(g_nPartitionStyle[2], kStyleBasicMbr);
    const DiskRecord& disk = g_MyPartition.BaseBlock()->disks[2];
    EXPECT_EQ(disk.name, "Disk 2");
    EXPECT_EQ(disk.sectorCount, 65536u);
    EXPECT_EQ(disk.sizeBytes, 65536u * 512);
    EXPECT_EQ(disk.bytesPerSector, 512u);
    EXPECT_EQ(disk.layoutEntryCount, 4);
    EXPECT_NE(disk.identifier, 0u);
    // An absent disk still owns its list head, so its list can be walked without a null test;
    // there is just nothing behind the head.
    EXPECT_EQ(g_MyPartition.BaseBlock()->disks[1].partitionList->next, nullptr);
    EXPECT_EQ(g_bScanDone.load(), 1);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(EngineTest, WorkerThreadFillsTheTableAndSetsTheDoneFlag) {
    ASSERT_TRUE(platform::UseDiskImages(dataPath("diskengine", "mbr-gaps.img")));
    EXPECT_EQ(g_MyPartition.StartDiskScan(), 1);
    // A result of 1 from StartDiskScan says only that the worker was started; the table may be
    // read once g_bScanDone is nonzero.
    testsupport::waitOrDie("the start-up disk scan", [] { return g_bScanDone.load() != 0; });
    EXPECT_EQ(g_MyPartition.GetDiskCount(), 1);
    EXPECT_EQ(partitions(0).size(), 3u);
}

TEST_F(EngineTest, WorkerThatCannotStartEndsTheProgramWith88) {
    platform::FailThreadStartsForTest(platform::kErrorNotEnoughMemory);
    try {
        g_MyPartition.StartDiskScan();
        ADD_FAILURE() << "no exit";
    } catch (const ExitCalled& exit) {
        EXPECT_EQ(exit.code, 88u);
    }
    // Cleared before the ASSERT below, because a failed ASSERT leaves the test at once and the
    // injected error would then hit later thread starts.
    platform::FailThreadStartsForTest(platform::kErrorSuccess);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              "Not enough storage is available to process this command.Please close some programs to get more "
              "memory and try again.'");
}

TEST_F(EngineTest, DiskHeldByAnotherProgramEndsTheScanWith32) {
    ASSERT_TRUE(platform::UseDiskImages(dataPath("diskengine", "mbr-gaps.img")));
    // The handle lives to the end of the test, so disk 0 is still held when LoadDisks tries to
    // open it.
    const platform::DeviceHandle holder =
        platform::OpenDevice(platform::physicalDriveName(0), platform::kGenericRead, 0);
    ASSERT_TRUE(holder.valid());
    try {
        g_MyPartition.LoadDisks(g_MyPartition.BaseBlock());
        ADD_FAILURE() << "no exit";
    } catch (const ExitCalled& exit) {
        EXPECT_EQ(exit.code, 32u);
    }
    ASSERT_EQ(boxes_.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the message stays unchecked.
    EXPECT_EQ(
        boxes_[0].text.rfind("The Process cannot access the Disk 0 because it is being used by another process.", 0),
        0u);
}

TEST_F(EngineTest, WriteProtectedDiskShowsOneUnusableRecord) {
    // The platform's copy of this image carries no write permission.
    scan(dataPath("platform", "mbr-p1e2.img"));
    EXPECT_FALSE(g_MyPartition.IsDiskWritable(0));
    const auto all = records(0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].displayName, "Disk is write protect");
    EXPECT_EQ(all[0].kind, kKindUnallocated);
    EXPECT_EQ(all[0].usable, 0);
    EXPECT_EQ(all[0].startSector, 2048u);
    // An empty inclusive range: 2047 - 2048 + 1 gives the sector count of 0 expected below.
    EXPECT_EQ(all[0].endSector, 2047u);
    EXPECT_EQ(all[0].sectorCount, 0u);
}

TEST_F(EngineTest, DiskWithoutLayoutGetsOneWholeDiskRecord) {
    ImageCopy image(dataPath("diskengine", "mbr-gaps.img"));
    // Cutting the file to nothing first is what wipes the partition table; growing it again adds
    // only zero bytes. 8 << 20 is 8,388,608 bytes, or 16,384 sectors of 512, hence the end sector
    // 16383 below.
    std::filesystem::resize_file(image.path(), 0);
    std::filesystem::resize_file(image.path(), 8u << 20);
    scan(image.path());
    EXPECT_EQ(g_nPartitionStyle[0], kStyleUnreadable);
    const auto all = records(0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].displayName, "(*)");
    EXPECT_EQ(all[0].fileSystemName, "Unallocated");
    EXPECT_EQ(all[0].kind, kKindRaw);
    EXPECT_EQ(all[0].startSector, 2048u);
    EXPECT_EQ(all[0].endSector, 16383u);
    // The whole-disk record is no partition: the disk list counts none.
    EXPECT_EQ(g_MyPartition.GetDiskPartitionCount(0), 0);
}

TEST_F(EngineTest, DynamicDiskWithoutItsHeaderShowsOneWholeDiskRecord) {
    ImageCopy image(dataPath("platform", "ldm-simple.img"));
    {
        std::fstream file(image.path(), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(3072);
        file.put('\0');  // the private header's magic
    }
    scan(image.path());
    EXPECT_EQ(g_nPartitionStyle[0], kStyleDynamicMbr);
    const auto all = records(0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].kind, kKindDynamicDisk);
    EXPECT_EQ(all[0].displayName, "Dynamic disk,unsupported.");
}

TEST_F(EngineTest, SystemAndProgramDisksAreTheDisksOfTheirLetters) {
    const std::string first = dataPath("diskengine", "mbr-gaps.img");
    const std::string second = dataPath("platform", "gpt-sgdisk.img");
    ASSERT_TRUE(platform::UseDiskImages(first + ";" + second));
    char letter = 0;
    for (char c = 'D'; c <= 'Z' && letter == 0; ++c)
        if (platform::OpenDevice(platform::volumeDeviceName(c), platform::kGenericRead)) letter = c;
    ASSERT_NE(letter, 0);
    platform::OverrideSystemDirectoryForTest(std::string(1, letter) + ":\\Windows\\system32");
    platform::OverrideModuleFileNameForTest("Q:\\Velmaris\\VelmarisRecovery.exe");
    scan(first + ";" + second);
    // The scan has already stored its findings in the globals, so the overrides can go before the
    // checks and do not reach later tests.
    platform::OverrideSystemDirectoryForTest(std::nullopt);
    platform::OverrideModuleFileNameForTest(std::nullopt);
    EXPECT_EQ(g_chSystemDrive, letter);
    EXPECT_EQ(g_nSystemDisk, 1);
    EXPECT_EQ(g_chProgramDrive, 'Q');
    EXPECT_EQ(g_nProgramDisk, 0);
}

TEST_F(EngineTest, GptSupportFollowsTheWindowsVersion) {
    struct Case {
        std::uint32_t major, minor;
        std::uint16_t servicePack;
        std::int32_t is64Bit;
        std::uint8_t supported;
    };
    // The columns are major, minor, service pack, 64-bit and expected answer. GPT counts as
    // supported on 6.0, on 5.2 with service pack 1, and on 64-bit 5.1 and 5.2; 64-bit 5.0 stays
    // unsupported.
    const Case cases[] = {{6, 0, 0, 0, 1}, {5, 2, 1, 0, 1}, {5, 2, 0, 0, 0}, {5, 2, 0, 1, 1},
                          {5, 1, 3, 0, 0}, {5, 1, 3, 1, 1}, {5, 0, 4, 1, 0}};
    for (const Case& c : cases) {
        platform::OsVersionInfo info;
        info.MajorVersion = c.major;
        info.MinorVersion = c.minor;
        info.ServicePackMajor = c.servicePack;
        platform::OverrideOsVersionForTest(info);
        g_b64BitOs = c.is64Bit;
        EXPECT_EQ(g_MyPartition.ReadOsVersion(), static_cast<int>(c.major));
        g_MyPartition.DetectGptSupport();
        EXPECT_EQ(g_bGptSupported, c.supported) << c.major << "." << c.minor << " sp" << c.servicePack;
    }
    platform::FailOsVersionForTest();
    // A failed version query is reported as 0, which no case above has as its major version.
    EXPECT_EQ(g_MyPartition.ReadOsVersion(), 0);
    platform::ResetOsVersionForTest();
}

}  // namespace
}  // namespace diskengine::testing
