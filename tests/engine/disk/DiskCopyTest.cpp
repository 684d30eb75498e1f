// Whole-disk copies onto larger disks: an MBR disk sector for sector with a
// new signature, a GPT disk into the target's own GPT at the same sectors;
// checked byte by byte and natively by sfdisk, sgdisk, fsck.fat and ntfsinfo.
// The refusals leave the target as it was; read and write faults and Cancel
// end the copy where they happen, never writing what was not read.
#include <functional>
#include <thread>

#include "CopyTestSupport.h"
#include "ToolChecks.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/CopyChunks.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "fs/FsErrorLog.h"
#include "tests/support/BoundedWait.h"

namespace diskengine::testing {
namespace {

constexpr std::uint64_t kSourceSectors = 131072;  // 64 MiB
constexpr std::uint64_t kSourceBytes = kSourceSectors * kSector;
constexpr std::uint64_t kTargetBytes = 96ull << 20;
constexpr std::uint64_t kTableOffset = 446;  // the MBR's four entries
constexpr std::uint64_t kTableBytes = 64;

bool allBytesAre(const std::vector<std::uint8_t>& bytes, std::uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [value](std::uint8_t b) { return b == value; });
}

// Offsets (at most 16) where two equally long byte runs differ.
std::vector<std::uint64_t> differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::vector<std::uint64_t> found;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()) && found.size() < 16; ++i)
        if (a[i] != b[i]) found.push_back(i);
    return found;
}

class DiskCopyTest : public CopyTest {
protected:
    // A copy that ended early left its first chunk on the target with a
    // table that claims nothing: no entry, and no partition for sfdisk.
    static void expectNoPartitionClaimed(const std::string& target) {
        EXPECT_TRUE(allBytesAre(fileBytes(target, kTableOffset, kTableBytes), 0)) << "the table claims partitions";
        EXPECT_FALSE(allBytesAre(fileBytes(target, kTableOffset + kTableBytes, 2), kFill)) << "no boot mark";
        if (const auto table = sfdiskEntries(target)) {
            EXPECT_EQ(*table, "");
        }
    }

    void startMbrCopy(const std::string& target) {
        scan(dataPath("diskcopy", "mbr-source.img") + ";" + target);
        holdDisks();
        queueDiskCopy(kStyleBasicMbr, kSourceSectors);
        operation_.entries[0] = {2048, 73728, kRecoveryFsFat32, 'R'};
        operation_.entries[1] = {77824, 20480, kRecoveryFsNtfs, 'S'};
    }
};

TEST_F(DiskCopyTest, MbrDiskIsCopiedWholeAndOnlyItsSignatureDiffers) {
    const std::string source = dataPath("diskcopy", "mbr-source.img");
    ScratchImage target(kTargetBytes, kFill);
    startMbrCopy(target.path());
    const powercut::DiskJournal journal;
    ASSERT_EQ(runDiskCopy(), 1) << g_strErrorText << fslog::ErrorLogText();
    EXPECT_EQ(g_nProgressDone.load(), kSourceSectors);
    EXPECT_EQ(g_bOperationFailed.load(), 0);
    // The table goes last, once the data is on the medium, and is flushed
    // before the copy says it is done.
    ExpectFirstSectorLast(journal.history(1), 0);
    // The lettered partitions wait for their volumes on the target.
    EXPECT_EQ(g_PendingVolumes[0].disk, 1);
    EXPECT_EQ(g_PendingVolumes[0].start, 2048u);
    EXPECT_EQ(g_PendingVolumes[0].letter, 'R');
    EXPECT_EQ(g_PendingVolumes[1].start, 77824u);
    EXPECT_EQ(g_PendingVolumes[1].letter, 'S');
    disks_[1].close();

    const auto diff = differences(fileBytes(source, 0, kSourceBytes), fileBytes(target.path(), 0, kSourceBytes));
    ASSERT_FALSE(diff.empty());
    for (const auto offset : diff) EXPECT_TRUE(offset >= 440 && offset < 444) << offset;
    EXPECT_TRUE(allBytesAre(fileBytes(target.path(), kSourceBytes, kTargetBytes - kSourceBytes), kFill));
    const auto sourceTable = sfdiskEntries(source);
    const auto targetTable = sfdiskEntries(target.path());
    if (sourceTable && targetTable) {
        EXPECT_EQ(*targetTable, *sourceTable);
    }
    if (const auto clean = volumeChecksClean(target.path(), 2048, 73728, false)) {
        EXPECT_TRUE(*clean);
    }
    if (const auto clean = volumeChecksClean(target.path(), 77824, 20480, true)) {
        EXPECT_TRUE(*clean);
    }
}

// The target's own GPT stays; sector k of the source is sector k of the
// target, so each partition made at its source sectors holds its data. The
// entries used are the last two of 128.
TEST_F(DiskCopyTest, GptDiskIsCopiedInPlaceAndEveryListedPartitionIsMade) {
    const std::string source = dataPath("diskcopy", "gpt-source.img");
    ScratchImage target(kTargetBytes, 0);
    scan(source + ";" + target.path());
    holdDisks();
    ASSERT_EQ(CMyPartition::InitializeDiskGpt(disks_[1], 1, 0), 1) << g_strErrorText;
    queueDiskCopy(kStyleBasicGpt, kSourceSectors);
    operation_.entries[126] = {2048, 73728, kRecoveryFsFat32, 'R'};
    operation_.entries[127] = {75776, 20480, kRecoveryFsNtfs, 0};
    const powercut::DiskJournal journal;
    ASSERT_EQ(runDiskCopy(), 1) << g_strErrorText << fslog::ErrorLogText();
    EXPECT_EQ(g_nProgressDone.load(), kSourceSectors);
    // The entries describe data already on the medium, and are flushed
    // before the copy says it is done.
    const auto history = journal.history(1);
    // The tables of the two GPTs lie before sector 34 and past the source's end.
    const auto data = [](const writesweep::Write& w) {
        return w.offset >= 34 * kSector && w.offset < (kSourceSectors - 33) * kSector;
    };
    ASSERT_TRUE(std::any_of(history.writes.begin(), history.writes.end(), std::not_fn(data)));
    EXPECT_TRUE(powercut::FlushedBetween(history, data, std::not_fn(data)));
    EXPECT_TRUE(powercut::FlushedAtEnd(history));

    platform::DriveLayoutInformationEx layout;
    ASSERT_TRUE(platform::DiskGetDriveLayoutEx(disks_[1], layout));
    ASSERT_EQ(layout.PartitionStyle, platform::kPartitionStyleGpt);
    ASSERT_EQ(layout.PartitionCount, 2u);
    EXPECT_EQ(layout.PartitionEntry[0].StartingOffset, 2048u * kSector);
    EXPECT_EQ(layout.PartitionEntry[0].PartitionLength, 73728u * kSector);
    EXPECT_EQ(layout.PartitionEntry[1].StartingOffset, 75776u * kSector);
    EXPECT_EQ(layout.PartitionEntry[1].PartitionLength, 20480u * kSector);
    disks_[1].close();

    // Both GPTs leave sectors 34 to the source's last usable one to data.
    const std::uint64_t first = 34 * kSector, last = (kSourceSectors - 34) * kSector;
    EXPECT_TRUE(
        differences(fileBytes(source, first, last - first), fileBytes(target.path(), first, last - first)).empty());
    if (const auto verify = runTool("sgdisk -v '" + target.path() + "'")) {
        EXPECT_NE(verify->output.find("No problems found"), std::string::npos) << verify->output;
    }
    if (const auto clean = volumeChecksClean(target.path(), 2048, 73728, false)) {
        EXPECT_TRUE(*clean);
    }
    if (const auto clean = volumeChecksClean(target.path(), 75776, 20480, true)) {
        EXPECT_TRUE(*clean);
    }
}

struct Refusal {
    const char* name;
    const char* source;
    std::uint64_t targetBytes;
    const char* targetSuffix;  // "@4096": other sector size
    std::int32_t style;
    bool targetLocked;
    const char* text;  // the report's lines
    const char* log;   // the log's lines
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

const Refusal kRefusals[] = {
    {"smaller target", "mbr-source.img", 32ull << 20, "", kStyleBasicMbr, true,
     "The destination disk is smaller than the source disk.\r\n", ""},
    {"other sector size", "mbr-source.img", kTargetBytes, "@4096", kStyleBasicMbr, true,
     "The source and destination disks have different sector sizes.\r\n", ""},
    {"dynamic source", "mbr-source.img", kTargetBytes, "", kStyleDynamicMbr, true,
     "Copy disk error,unknown source disk style.\r\n", ""},
    {"target without a GPT", "gpt-source.img", kTargetBytes, "", kStyleBasicGpt, true, "",
     "The is A BAD MAGIC found in GPT partition.\r\n"},
    {"target not locked", "mbr-source.img", kTargetBytes, "", kStyleBasicMbr, false,
     "Invalid destination disk handle.\r\n", ""},
};

class DiskCopyRefusalTest : public DiskCopyTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DiskCopyRefusalTest, TargetIsLeftAsItWas) {
    const Refusal& c = GetParam();
    ScratchImage target(c.targetBytes, kFill);
    scan(dataPath("diskcopy", c.source) + ";" + target.path() + c.targetSuffix);
    holdDisks();
    if (!c.targetLocked) params_.lockedDisks[1] = {};
    queueDiskCopy(c.style, kSourceSectors);
    const std::uint64_t before = fileHash(target.path());
    EXPECT_EQ(runDiskCopy(), 0);
    EXPECT_EQ(g_strErrorText, c.text);
    EXPECT_EQ(fslog::ErrorLogText(), c.log);
    EXPECT_EQ(g_strErrorTitle, "Copy disk to disk error!\r\n Description: \r\n");
    EXPECT_EQ(g_bOperationFailed.load(), 1);
    disks_[1].close();
    EXPECT_EQ(fileHash(target.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Refusals, DiskCopyRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return caseName(info.param.name); });

struct Fault {
    const char* name;
    bool write;
    std::uint64_t offset;  // of the faulty transfer
    platform::DeviceTransferFault fault;
    int times;         // how often it happens
    int result;        // of the copy
    const char* text;  // the report's lines
    const char* log;   // the log's lines
    std::uint32_t lastWriteError;
    bool reached;  // whether any byte of the source reached the target
};

void PrintTo(const Fault& c, std::ostream* out) { *out << c.name; }

constexpr std::uint64_t kChunk = kCopyChunkBytes;
// The line every copy that ended early closes its report with.
constexpr const char* kIncomplete =
    "The destination disk is incomplete and must not be used: it holds part of the source disk's data and no "
    "partitions.\r\n";
// ... or, when no write reached the target, this.
constexpr const char* kNothingCopied = "None of the source disk's data reached the destination disk.\r\n";
constexpr const char* kRefused = "The write was refused: the destination disk is write-protected.\r\n";
constexpr const char* kCutShort = "Writing to the destination disk failed (system error 38).\r\n";
constexpr std::uint64_t kLastChunk = kSourceBytes / kChunk * kChunk;

const Fault kFaults[] = {
    {"read fails once", false, kChunk, {platform::kErrorCrc, 0}, 1, 1, "", "", 0, true},
    {"read keeps failing", false, kChunk, {platform::kErrorCrc, 0}, 100, 0, "Device read error.\r\n", "", 0, true},
    {"read keeps coming back short",
     false,
     kChunk,
     {platform::kErrorSuccess, 512},
     100,
     0,
     "Device read error.\r\n",
     "",
     0,
     true},
    {"last chunk unreadable",
     false,
     kLastChunk,
     {platform::kErrorCrc, 0},
     100,
     0,
     "Device read error.\r\n",
     "",
     0,
     true},
    {"write fails",
     true,
     2 * kChunk,
     {platform::kErrorWriteProtect, 0},
     1,
     0,
     kRefused,
     "Write sector error.\r\n",
     platform::kErrorWriteProtect,
     true},
    {"first write refused",
     true,
     0,
     {platform::kErrorWriteProtect, 0},
     1,
     0,
     kRefused,
     "Write sector error.\r\n",
     platform::kErrorWriteProtect,
     false},
    {"first write cut short",
     true,
     0,
     {platform::kErrorSuccess, 512},
     1,
     0,
     kCutShort,
     "Write sector error.\r\n",
     platform::kErrorHandleEof,
     true},
    {"write cut short",
     true,
     kChunk,
     {platform::kErrorSuccess, 512},
     1,
     0,
     kCutShort,
     "Write sector error.\r\n",
     platform::kErrorHandleEof,
     true},
    {"last write cut short",
     true,
     kLastChunk,
     {platform::kErrorSuccess, 512},
     1,
     0,
     kCutShort,
     "Write sector error.\r\n",
     platform::kErrorHandleEof,
     true},
};

class DiskCopyFaultTest : public DiskCopyTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(DiskCopyFaultTest, FaultEndsTheCopyWhereItHappens) {
    const Fault& c = GetParam();
    ScratchImage target(kTargetBytes, kFill);
    startMbrCopy(target.path());
    injectFault(c.write, c.offset, c.fault, c.times);
    EXPECT_EQ(runDiskCopy(), c.result);
    platform::InjectDeviceFaultsForTest({});
    EXPECT_EQ(g_strErrorText,
              c.result == 1 ? std::string() : c.text + std::string(c.reached ? kIncomplete : kNothingCopied));
    EXPECT_EQ(fslog::ErrorLogText(), c.log);
    EXPECT_EQ(g_dwLastWriteError.load(), c.lastWriteError);
    EXPECT_EQ(boxes_.size(), c.write || c.result == 1 ? 0u : 1u);
    disks_[1].close();
    if (c.result == 1) return;
    EXPECT_EQ(g_PendingVolumes[0].letter, 0);
    if (!c.reached) {
        EXPECT_TRUE(allBytesAre(fileBytes(target.path(), 0, kTargetBytes), kFill)) << "the target was written";
        return;
    }
    // Nothing after the fault was written, and a chunk not read stays as it was.
    const std::uint64_t untouched = c.offset + (c.write ? 512 : 0);
    EXPECT_TRUE(allBytesAre(fileBytes(target.path(), untouched, kSourceBytes - untouched), kFill));
    expectNoPartitionClaimed(target.path());
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskCopyFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return caseName(info.param.name); });

// A flush the target refuses is a write that failed: the copy ends there, and
// its report says what the target then holds. The first flush comes before
// the table, the second after it.
TEST_F(DiskCopyTest, RefusedFlushEndsTheCopyWithWhatTheTargetHolds) {
    const std::string source = dataPath("diskcopy", "mbr-source.img");
    const struct {
        const char* name;
        int failingFlush;
        bool tableWritten;
        const char* holds;
    } cases[] = {
        {"before the table", 1, false, kIncomplete},
        {"after the table", 2, true,
         "All of the source disk's data reached the destination disk and its partition table was written last, but "
         "the disk did not confirm the table: it may show all, some or none of the source's partitions, and must not "
         "be used before it is checked.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchImage target(kTargetBytes, kFill);
        startMbrCopy(target.path());
        g_strErrorText.clear();
        fslog::ClearErrorLog();
        FailFlushesFrom(c.failingFlush, platform::kErrorIoDevice);
        EXPECT_EQ(runDiskCopy(), 0);
        platform::InjectDeviceFlushFaultsForTest({});
        EXPECT_EQ(g_strErrorText, std::string("The destination disk did not confirm that the data written to it "
                                              "reached the disk (system error 1117).\r\n") +
                                      c.holds);
        EXPECT_EQ(fslog::ErrorLogText(), "Write sector error.\r\n");
        EXPECT_EQ(g_dwLastWriteError.load(), platform::kErrorIoDevice);
        EXPECT_EQ(g_PendingVolumes[0].letter, 0) << "a volume of an unconfirmed copy is lettered";
        disks_[0].close();
        disks_[1].close();
        // The whole target: the source's bytes but for the signature, and,
        // unless the table was written, its entries blank; the rest as it was.
        auto expected = fileBytes(source, 0, kSourceBytes);
        const auto after = fileBytes(target.path(), 0, kTargetBytes);
        std::copy_n(after.begin() + 440, 4, expected.begin() + 440);
        if (!c.tableWritten) std::fill_n(expected.begin() + kTableOffset, kTableBytes, std::uint8_t{0});
        expected.resize(kTargetBytes, kFill);
        EXPECT_TRUE(differences(after, expected).empty());
        if (!c.tableWritten) expectNoPartitionClaimed(target.path());
    }
}

// The user's Cancel, pressed on another thread while chunk 1 is written: the
// copy ends before chunk 2 and says so.
TEST_F(DiskCopyTest, CancelStopsTheCopyAtTheNextChunk) {
    ScratchImage target(kTargetBytes, kFill);
    startMbrCopy(target.path());
    std::atomic<bool> reached{false};
    platform::InjectDeviceFaultsForTest(
        [&](bool write, std::uint64_t offset, std::size_t) -> std::optional<platform::DeviceTransferFault> {
            if (write && offset == kChunk) {
                reached = true;
                while (!g_bStopRequested) std::this_thread::yield();
            }
            return std::nullopt;
        });
    int result = -1;
    std::thread worker([&] { result = runDiskCopy(); });
    testsupport::waitOrDie("the copy to reach its second chunk", [&] { return reached.load(); });
    g_bStopRequested = true;
    worker.join();
    platform::InjectDeviceFaultsForTest({});
    EXPECT_EQ(result, 0);
    // A cancel is no error: no error heading, a caption of its own.
    EXPECT_EQ(g_strErrorText, std::string("The copy was cancelled.\r\n") + kIncomplete);
    EXPECT_EQ(g_strErrorTitle, "");
    EXPECT_EQ(g_strErrorCaption, kCopyCancelledCaption);
    EXPECT_TRUE(CopyWasCancelled());
    EXPECT_EQ(g_nProgressDone.load(), 2 * kChunk / kSector);
    disks_[1].close();
    EXPECT_TRUE(allBytesAre(fileBytes(target.path(), 2 * kChunk, kSourceBytes - 2 * kChunk), kFill));
    expectNoPartitionClaimed(target.path());
}

// The copy's estimate counts blocks: the rest at the average rate once a
// second has passed.
TEST(RemainingTimeTest, TheRestTakesTheAverageRate) {
    RemainingTime estimate(1000, 100);
    estimate.update(100, 100);
    EXPECT_EQ(g_strRemaining.get(), "Calculating...");
    estimate.update(10, 101);
    EXPECT_EQ(g_strTimeRemaining.get(), "Time Remaining: 0:1:39");
    estimate.update(130, 200);
    EXPECT_EQ(g_strRemaining.get(), "0:11:9");
    estimate.update(2000, 200);  // never below nothing left
    EXPECT_EQ(g_strRemaining.get(), "0:0:0");
}

}  // namespace
}  // namespace diskengine::testing
