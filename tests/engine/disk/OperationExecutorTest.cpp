// The executor thread: how each kind of operation begins and ends, what it
// refuses before it touches a disk, and that its end is awaited before the
// queue and the locked disks are let go.
#include <filesystem>
#include <functional>
#include <sstream>

#include "CopyTestSupport.h"
#include "OperationTestSupport.h"
#include "ToolChecks.h"
#include "engine/disk/CopyChunks.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/StartupFacts.h"
#include "fs/FsErrorLog.h"
#include "tests/support/WorkerEnd.h"

namespace diskengine::testing {
namespace {

class OperationExecutorTest : public OperationTest {
protected:
    // The lost FAT16 volume of mbr-lost.img, chosen or not.
    static void queueRecovery(bool chosen) {
        setFoundList(0, {{2048, 16384, "FAT16", chosen}});
        std::uint8_t queued = 0;
        g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "", &queued);
        ASSERT_EQ(queued, 1);
    }
    // FIRSTFAT of mbr-intact.img into the gap at the disk's end.
    static void queuePartitionCopy() {
        const PartitionRecord* gap = lastRecord(g_MyPartition.NewestBlock()->disks[0].partitionList.get());
        std::uint8_t queued = 0;
        g_MyPartition.QueueCopyPartition(0, kOperationCopyPartition, "FIRSTFAT", "C: FIRSTFAT", "", "FAT16", 2048, 4000,
                                         0, gap->startSector, 4000, kKindLogical, "", 0, "2 MB", &queued);
        ASSERT_EQ(queued, 1);
    }
    // Copies of the named images, and their list as the image set takes it.
    struct Copies {
        std::vector<std::unique_ptr<ImageCopy>> images;
        std::string list;
        const std::string& last() const { return images.back()->path(); }
    };
    static Copies copyImages(const std::vector<const char*>& names) {
        Copies copies;
        for (const char* name : names) {
            copies.images.push_back(std::make_unique<ImageCopy>(operationImage(name)));
            copies.list += (copies.list.empty() ? "" : ";") + copies.images.back()->path();
        }
        return copies;
    }
    // A disk never initialised, larger than the copies' sources.
    static void blankDisk(const std::string& path) {
        std::filesystem::resize_file(path, 0);
        std::filesystem::resize_file(path, 196608 * kSector);
    }
    static void queueDiskCopy() {
        std::uint8_t queued = 0;
        g_MyPartition.QueueCopyDisk(0, 1, kOperationCopyDisk, g_MyPartition.GetDiskSectorCount(0), "64 MB", &queued);
        ASSERT_EQ(queued, 1);
    }
};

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

// A disk that became write-protected after it was chosen: the copy says so
// and writes nothing, not even the deletion of the target's partitions.
TEST_F(OperationExecutorTest, CopyOntoAWriteProtectedDiskIsRefusedBeforeAnyWrite) {
    g_nSystemDisk = g_nProgramDisk = 5;
    const struct {
        const char* name;
        std::vector<const char*> images;  // the last is written to
        bool blankTarget;
        void (*queue)();
        const char* caption;
    } cases[] = {
        {"disk copy onto a blank disk", {"mbr-intact.img", "gpt-intact.img"}, true, queueDiskCopy, "Copy disk error!"},
        {"disk copy onto a disk with partitions",
         {"mbr-intact.img", "gpt-intact.img"},
         false,
         queueDiskCopy,
         "Copy disk error!"},
        {"partition copy", {"mbr-intact.img"}, false, queuePartitionCopy, "Copy partition error!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Copies copies = copyImages(c.images);
        const std::string& target = copies.last();
        if (c.blankTarget) blankDisk(target);
        scan(copies.list);
        c.queue();
        namespace fs = std::filesystem;
        fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        const std::uint64_t before = fileHash(target);
        EXPECT_EQ(runQueued(), 2);
        EXPECT_EQ(g_strErrorText, "The destination disk is write-protected: nothing was written to it.\r\n");
        EXPECT_EQ(g_strErrorCaption, c.caption);
        EXPECT_EQ(fileHash(target), before);
    }
}

// A copy that fails after the target's partitions were deleted says so: what
// the copy's own lines say of the target is said of its data.
TEST_F(OperationExecutorTest, DiskCopyFailingAfterTheTargetWasEmptiedSaysItsPartitionsWentFirst) {
    g_nSystemDisk = g_nProgramDisk = 5;
    ImageCopy source(operationImage("mbr-intact.img"));
    ImageCopy target(operationImage("gpt-intact.img"));
    scan(source.path() + ";" + target.path());
    queueDiskCopy();
    platform::FailDiskWritesForTest(
        [](int disk, std::uint64_t offset) { return disk == 1 && offset == kCopyChunkBytes; });
    const powercut::DiskJournal journal;
    EXPECT_EQ(runQueued(), 2);
    // The old table left the medium before the copy's data came over what its
    // partitions held.
    const auto chunk = [](const writesweep::Write& w) { return w.bytes.size() == kCopyChunkBytes; };
    const auto history = journal.history(1);
    ASSERT_TRUE(!history.writes.empty() && !chunk(history.writes.front()));
    EXPECT_TRUE(powercut::FlushedBetween(history, std::not_fn(chunk), chunk));
    EXPECT_EQ(g_strErrorText,
              "Writing to the destination disk failed (system error 1117).\r\n"
              "The destination disk is incomplete and must not be used: it holds part of the source disk's data and "
              "no partitions.\r\n"
              "The destination disk's partitions were deleted before the copy began.\r\n");
    if (const auto entries = sfdiskEntries(target.path())) {
        EXPECT_EQ(*entries, "");
    }
}

// The copy's entry is written once its boot sector is on the medium, and
// flushed before the copy is called done.
TEST_F(OperationExecutorTest, PartitionCopyMakesItsEntryOnceTheCopyIsOnTheMedium) {
    g_nSystemDisk = g_nProgramDisk = 5;
    ImageCopy copy(operationImage("mbr-intact.img"));
    scan(copy.path());
    queuePartitionCopy();
    const std::uint64_t bootSector = g_MyPartition.NewestBlock()->operation->targetStart * kSector;
    const powercut::DiskJournal journal;
    ASSERT_EQ(runQueued(), 1) << g_strErrorText;
    const auto history = journal.history(0);
    const auto first = [bootSector](const writesweep::Write& w) { return isFirstSector(w, bootSector); };
    ASSERT_TRUE(std::any_of(history.writes.begin(), history.writes.end(), first));
    ASSERT_FALSE(first(history.writes.back())) << "no entry was written after the copy";
    EXPECT_TRUE(powercut::FlushedBetween(history, first, std::not_fn(first)));
    EXPECT_TRUE(powercut::FlushedAtEnd(history));
}

// A flush refused after the entry was written: the copy is not called done,
// and the report says the entry may or may not be there.
TEST_F(OperationExecutorTest, PartitionCopyWhoseEntryIsNotConfirmedFails) {
    g_nSystemDisk = g_nProgramDisk = 5;
    ImageCopy copy(operationImage("mbr-intact.img"));
    scan(copy.path());
    queuePartitionCopy();
    // The copy's own two flushes pass; the third, after the entry, fails.
    FailFlushesFrom(3, platform::kErrorIoDevice);
    EXPECT_EQ(runQueued(), 2);
    platform::InjectDeviceFlushFaultsForTest({});
    EXPECT_EQ(g_strErrorCaption, "Copy partition error!");
    EXPECT_EQ(g_strErrorText,
              "The partition of the copy was made on the destination disk, but the disk did not confirm that its "
              "entry reached it (system error 1117): the disk may show the copy's partition or not.\r\n");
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

// What one run of the executor left: the result and the report as the wizard
// read them the moment the busy flag cleared, and the result once the thread
// had returned.
struct ExecutorEnd {
    int resultAtEnd = -1;
    int result = -1;
    std::string textAtEnd;
};

// The wizards' Finish with the executor's end watched as the progress dialog
// watches it; with `stopFirst`, Cancel is pressed before the thread's first step.
ExecutorEnd runExecutorToItsEnd(bool stopFirst) {
    ExecutorEnd ended;
    EXPECT_EQ(g_MyPartition.LockDisks(), 1);
    g_bStopRequested = false;
    g_bWorkerBusy = true;
    const auto start = [] {
        g_MyPartition.StartOperationThread(&g_nProgressDone, &g_nProgressRange, &g_nCopyProgress, &g_nCopyProgressRange,
                                           &g_bWorkerBusy, &g_nOperationResult);
    };
    if (stopFirst) {
        testsupport::startHeld(start, [] { g_bStopRequested = true; });
    } else {
        start();
    }
    testsupport::expectSingleEnd("the disk operation", g_bWorkerBusy, [&] {
        ended.resultAtEnd = g_nOperationResult;
        ended.textAtEnd = g_strErrorText;
    });
    ended.result = g_nOperationResult;
    g_MyPartition.DiscardPendingOperations();
    g_MyPartition.ResetOperationThread();
    g_MyPartition.UnlockDisks();
    return ended;
}

// The start-up scan over `images` without the fixture's digests: the runs
// below change the images on purpose.
void loadDisks(const std::string& images) {
    ASSERT_TRUE(platform::UseDiskImages(images));
    g_MyPartition.ReadOsVersion();
    g_MyPartition.DetectGptSupport();
    DiskScanParams params{g_MyPartition.BaseBlock()};
    g_MyPartition.ScanDisksThread(&params);
}

// Each kind of operation, and none at all, ends once with its result stored
// before the busy flag clears, whether Cancel comes before the thread's first
// step or after its end: each case is run with Cancel pressed first, then as
// it is, then once more after a Cancel pressed when it had ended, and the
// last two end alike. Copies obey Cancel before their first chunk and leave
// the disks for the next run; a partition recovery runs to its end.
TEST_F(OperationExecutorTest, EveryOperationEndsOnceWhetherCancelledBeforeItsStartOrAfterItsEnd) {
    g_nSystemDisk = g_nProgramDisk = 5;
    const struct {
        const char* name;
        std::vector<const char*> images;
        void (*queue)();
        int result;
        const char* cancelledText;  // nullptr: the operation runs to its end whatever
    } cases[] = {
        {"nothing queued", {"mbr-intact.img"}, [] {}, 2, nullptr},
        {"recovery of nothing chosen", {"mbr-lost.img"}, [] { queueRecovery(false); }, 2, nullptr},
        {"partition recovery", {"mbr-lost.img"}, [] { queueRecovery(true); }, 1, nullptr},
        {"partition copy",
         {"mbr-intact.img"},
         queuePartitionCopy,
         1,
         "The copy was cancelled.\r\nNo partition was made for the copy on the destination disk.\r\n"},
        // Nothing was written yet, so the target is not called incomplete.
        {"disk copy",
         {"gpt-intact.img", "gpt-intact.img"},
         queueDiskCopy,
         1,
         "The copy was cancelled.\r\nNone of the source disk's data reached the destination disk.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Copies copies = copyImages(c.images);
        if (c.images.size() == 2) blankDisk(copies.last());
        for (const testsupport::StopCase stop :
             {testsupport::StopCase::BeforeStart, testsupport::StopCase::None, testsupport::StopCase::AfterEnd}) {
            SCOPED_TRACE(testsupport::stopCaseName(stop));
            loadDisks(copies.list);
            c.queue();
            const ExecutorEnd ended = runExecutorToItsEnd(stop == testsupport::StopCase::BeforeStart);
            EXPECT_EQ(ended.resultAtEnd, ended.result);
            const bool cancelled = stop == testsupport::StopCase::BeforeStart && c.cancelledText != nullptr;
            EXPECT_EQ(ended.result, cancelled ? 2 : c.result) << ended.textAtEnd;
            if (cancelled) {
                EXPECT_EQ(ended.textAtEnd, c.cancelledText);
            }
            // A Cancel pressed once the run has ended is for no one: the next run clears it.
            if (stop == testsupport::StopCase::None) g_bStopRequested = true;
        }
    }
}

}  // namespace
}  // namespace diskengine::testing
