// The executor thread: how each kind of operation begins and ends, what it
// refuses before it touches a disk, and that its end is awaited before the
// queue and the locked disks are let go.
#include <filesystem>
#include <sstream>

#include "OperationTestSupport.h"
#include "ToolChecks.h"

namespace diskengine::testing {
namespace {

class OperationExecutorTest : public OperationTest {};

TEST_F(OperationExecutorTest, NothingQueuedEndsAtOnceWithFailure) {
    ImageCopy copy(operationImage("mbr-intact.img"));
    scan(copy.path());
    EXPECT_EQ(runQueued(), 2);
    EXPECT_FALSE(g_bWorkerBusy);
    EXPECT_EQ(g_strErrorText, "");
    EXPECT_EQ(g_bOperationFailed.load(), 0);
}

TEST_F(OperationExecutorTest, DiskCopyOntoTheSystemDiskIsRefusedUntouched) {
    ImageCopy target(operationImage("mbr-intact.img"));
    ImageCopy source(operationImage("gpt-intact.img"));
    const std::uint64_t before = fileHash(target.path());
    scan(target.path() + ";" + source.path());
    g_nSystemDisk = 0;
    std::uint8_t queued = 0;
    g_MyPartition.QueueCopyDisk(1, 0, kOperationCopyDisk, 131072, "64 MB", &queued);
    ASSERT_EQ(queued, 1);
    EXPECT_EQ(runQueued(), 0);
    EXPECT_FALSE(g_bWorkerBusy);
    EXPECT_EQ(g_strOpName, "Copy disk");
    EXPECT_EQ(g_strOpTarget, "Hard disk 0");
    EXPECT_EQ(g_bOperationFailed.load(), 0);
    EXPECT_EQ(fileHash(target.path()), before);
}

TEST_F(OperationExecutorTest, DiskCopyOntoASmallerDiskIsRefusedBeforeTheTargetIsEmptied) {
    ImageCopy source(operationImage("mbr-intact.img"));
    ImageCopy target(operationImage("gpt-intact.img"));
    std::filesystem::resize_file(target.path(), 65536 * kSector);
    const std::uint64_t before = fileHash(target.path());
    scan(source.path() + ";" + target.path());
    g_nSystemDisk = g_nProgramDisk = 5;
    std::uint8_t queued = 0;
    g_MyPartition.QueueCopyDisk(0, 1, kOperationCopyDisk, 131072, "64 MB", &queued);
    EXPECT_EQ(runQueued(), 2);
    EXPECT_EQ(g_strErrorText, "The target disk is smaller than the source disk.\r\n");
    EXPECT_EQ(g_strErrorCaption, "Copy disk error!");
    EXPECT_EQ(g_nOpSourceDisk.load(), 0);
    EXPECT_EQ(fileHash(target.path()), before);
}

// A disk never initialised has no GPT for the copied partitions: the copy
// gives it one first.
TEST_F(OperationExecutorTest, GptDiskCopyOntoABlankDiskGivesTheTargetAGpt) {
    ImageCopy source(operationImage("gpt-intact.img"));
    ImageCopy target(operationImage("gpt-intact.img"));
    std::filesystem::resize_file(target.path(), 0);
    std::filesystem::resize_file(target.path(), 196608 * kSector);
    scan(source.path() + ";" + target.path());
    g_nSystemDisk = g_nProgramDisk = 5;
    const auto sectors = static_cast<std::uint64_t>(g_MyPartition.GetDiskSectorCount(0));
    std::uint8_t queued = 0;
    g_MyPartition.QueueCopyDisk(0, 1, kOperationCopyDisk, sectors, "64 MB", &queued);
    ASSERT_EQ(queued, 1);
    EXPECT_EQ(runQueued(), 1) << g_strErrorText;
    EXPECT_EQ(g_bOperationFailed.load(), 0);
    if (const auto verify = runTool("sgdisk -v '" + target.path() + "'")) {
        EXPECT_NE(verify->output.find("No problems found"), std::string::npos) << verify->output;
    }
    // The entries are made afresh: their GUIDs and names are the copy's own.
    const auto placed = [](const std::string& path) {
        std::string lines;
        std::istringstream entries(sfdiskEntries(path).value_or(""));
        for (std::string line; std::getline(entries, line);) lines += line.substr(0, line.find(",uuid=")) + "\n";
        return lines;
    };
    if (sfdiskEntries(source.path())) {
        EXPECT_NE(placed(source.path()), "");
        EXPECT_EQ(placed(target.path()), placed(source.path()));
    }
}

TEST_F(OperationExecutorTest, UnknownOperationKindIsAFailure) {
    ImageCopy copy(operationImage("mbr-intact.img"));
    const std::uint64_t before = fileHash(copy.path());
    scan(copy.path());
    setFoundList(0, {{2048, 16384, "FAT16"}});
    std::uint8_t queued = 0;
    g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "", &queued);
    newestOperation().kind = 7;
    EXPECT_EQ(runQueued(), 2);
    EXPECT_EQ(g_strErrorText, "Unknown operation.\r\n");
    EXPECT_EQ(g_bOperationFailed.load(), 1);
    EXPECT_EQ(fileHash(copy.path()), before);
}

TEST_F(OperationExecutorTest, ThreadThatCannotStartClearsTheBusyFlag) {
    ImageCopy copy(operationImage("mbr-intact.img"));
    scan(copy.path());
    platform::FailThreadStartsForTest(platform::kErrorNotEnoughMemory);
    g_bWorkerBusy = true;
    g_MyPartition.StartOperationThread(nullptr, nullptr, nullptr, nullptr, &g_bWorkerBusy, &g_nOperationResult);
    EXPECT_FALSE(g_bWorkerBusy);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              "Not enough storage is available to process this command.Please close some programs to get more "
              "memory and try again.'");
    EXPECT_EQ(g_MyPartition.ResetOperationThread(), 1) << "no thread to wait for";
}

TEST_F(OperationExecutorTest, PartitionCopyOnUnlockedDisksFailsWithTheLockLine) {
    ImageCopy copy(operationImage("mbr-intact.img"));
    scan(copy.path());
    std::uint8_t queued = 0;
    const PartitionRecord* gap = lastRecord(g_MyPartition.NewestBlock()->disks[0].partitionList.get());
    ASSERT_EQ(gap->kind, kKindUnallocated);
    g_MyPartition.QueueCopyPartition(0, kOperationCopyPartition, "FIRSTFAT", "C: FIRSTFAT", "", "FAT16", 2048, 4096, 0,
                                     gap->startSector, 4096, kKindPrimary, "", 0, "2 MB", &queued);
    ASSERT_EQ(queued, 1);
    EXPECT_EQ(startAndWait(), 2);
    EXPECT_EQ(g_strErrorText, "There are some error occurred while getting disk lock infomation.\r\n");
    EXPECT_EQ(g_strErrorCaption, "Copy partition error!");
    EXPECT_EQ(g_nOpSourceDisk.load(), 0);
    EXPECT_EQ(g_nOpTargetDisk.load(), 0);
}

TEST_F(OperationExecutorTest, DiscardAndUnlockWaitForARunningExecutor) {
    ImageCopy copy(operationImage("mbr-lost.img"));
    scan(copy.path());
    setFoundList(0, {{2048, 16384, "FAT16"}});
    std::uint8_t queued = 0;
    g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "", &queued);
    ASSERT_EQ(g_MyPartition.LockDisks(), 1);
    // The step's pauses hold the thread a while: the engine must wait for it.
    platform::OverrideSleepForTest(
        [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 20)); });
    g_bWorkerBusy = true;
    g_MyPartition.StartOperationThread(nullptr, nullptr, nullptr, nullptr, &g_bWorkerBusy, &g_nOperationResult);
    g_MyPartition.DiscardPendingOperations();
    EXPECT_FALSE(g_bWorkerBusy) << "the queue went only after the thread ended";
    EXPECT_EQ(g_nOperationResult.load(), 1) << g_strErrorText;
    g_MyPartition.UnlockDisks();
    EXPECT_EQ(g_MyPartition.NewestBlock(), g_MyPartition.BaseBlock());
}

}  // namespace
}  // namespace diskengine::testing
