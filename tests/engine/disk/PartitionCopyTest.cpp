// Partition copies into the free space of another disk: the copy equals its
// source but for a new serial number and its own start in its boot sector and
// backup boot sector, checks clean with fsck.fat or ntfsinfo, and leaves the rest of the
// target alone. Refusals, faults and Cancel write nothing that was not read.
// A mounted source is held locked while it is copied.
#include <set>

#include "CopyTestSupport.h"
#include "ToolChecks.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/CopiedBootSector.h"
#include "engine/disk/CopyChunks.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/SourceVolumeLock.h"
#include "format/fat/FatBootSector.h"
#include "fs/FsErrorLog.h"

namespace diskengine::testing {
namespace {

constexpr const char* kTitle = "Copy partition to partition error!\r\n Description: \r\n";

struct Copied {
    const char* name;
    const char* source;
    std::uint64_t sourceStart, sectors;
    const char* target;
    std::uint64_t targetStart;
    bool ntfs;
    std::size_t serialOffset, serialBytes;
    std::uint64_t backupSector;  // 0: none
};

void PrintTo(const Copied& c, std::ostream* out) { *out << c.name; }

const Copied kCopies[] = {
    {"FAT32 into an MBR gap", "mbr-source.img", 2048, 73728, "mbr-gap.img", 20480, false, 67, 4, 6},
    {"NTFS into a GPT gap", "gpt-source.img", 75776, 20480, "gpt-gap.img", 20480, true, 72, 8, 20479},
    {"FAT16 logical into a GPT gap", "mbr-source.img", 100352, 16384, "gpt-gap.img", 40960, false, 39, 4, 0},
};

class PartitionCopyTest : public CopyTest, public ::testing::WithParamInterface<Copied> {};

std::vector<std::uint8_t> field(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t length) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + length)};
}

// The hidden sectors of a FAT or NTFS boot sector: the sectors before the
// volume on its disk.
constexpr std::size_t kHiddenSectors = 28;

std::vector<std::uint8_t> le32Bytes(std::uint64_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

TEST_P(PartitionCopyTest, CopyDiffersOnlyInItsSerialNumberAndStart) {
    const Copied& c = GetParam();
    const std::string source = dataPath("diskcopy", c.source);
    ImageCopy target(dataPath("diskcopy", c.target));
    const auto before = fileBytes(target.path(), 0, std::filesystem::file_size(target.path()));
    scan(source + ";" + target.path());
    holdDisks();
    int status = -1;
    const powercut::DiskJournal journal;
    ASSERT_EQ(runPartitionCopy(c.sourceStart, c.targetStart, c.sectors, &status), 1) << g_strErrorText;
    EXPECT_EQ(status, 0);
    // The boot sector goes last, once the rest is on the medium.
    ExpectFirstSectorLast(journal.history(1), c.targetStart * kSector);
    EXPECT_EQ(g_nProgressDone.load(), c.sectors);
    EXPECT_EQ(g_strDetailStatus.get(), "Updating system.");
    disks_[1].close();

    const auto after = fileBytes(target.path(), 0, before.size());
    const auto original = fileBytes(source, c.sourceStart * kSector, c.sectors * kSector);
    const std::uint64_t start = c.targetStart * kSector, end = start + c.sectors * kSector;
    // Around the copy nothing changed.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start), after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(end), before.end(),
                           after.begin() + static_cast<std::ptrdiff_t>(end)));
    const std::vector<std::uint8_t> copy(after.begin() + static_cast<std::ptrdiff_t>(start),
                                         after.begin() + static_cast<std::ptrdiff_t>(end));
    const auto serial = field(copy, c.serialOffset, c.serialBytes);
    EXPECT_NE(serial, field(original, c.serialOffset, c.serialBytes));
    EXPECT_EQ(field(original, kHiddenSectors, 4), le32Bytes(c.sourceStart)) << "the source names its own start";
    // The boot sector and its backup carry the new number and the copy's own
    // start; nothing else differs from the source.
    std::vector<std::size_t> changed;
    for (const std::uint64_t sector : {std::uint64_t{0}, c.backupSector}) {
        if (sector == 0 && !changed.empty()) continue;
        const std::size_t at = sector * kSector;
        EXPECT_EQ(field(copy, at + c.serialOffset, c.serialBytes), serial) << sector;
        EXPECT_EQ(field(copy, at + kHiddenSectors, 4), le32Bytes(c.targetStart)) << sector;
        for (std::size_t k = 0; k < c.serialBytes; ++k) changed.push_back(at + c.serialOffset + k);
        for (std::size_t k = 0; k < 4; ++k) changed.push_back(at + kHiddenSectors + k);
        if (const auto seen = fileDescription(target.path(), c.targetStart + sector)) {
            EXPECT_NE(seen->find("hidden sectors " + std::to_string(c.targetStart) + ","), std::string::npos)
                << sector << ": " << *seen;
        }
    }
    for (std::size_t i = 0; i < copy.size(); ++i) {
        if (copy[i] == original[i]) continue;
        EXPECT_NE(std::find(changed.begin(), changed.end(), i), changed.end()) << i;
    }
    if (const auto clean = volumeChecksClean(target.path(), c.targetStart, c.sectors, c.ntfs)) {
        EXPECT_TRUE(*clean);
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, PartitionCopyTest, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return caseName(info.param.name); });

// The boot sector a copy rewrites is known by its BPB, not by its type text:
// FAT12, a FAT16 or FAT32 volume whose text reads "FAT     ", volumes of
// 512-byte sectors on a disk of 4,096-byte ones (the start and the backup's
// place in the volume's sectors), a record without a boot signature (no
// serial number to change). Only the serial number and the hidden sectors of
// the boot sector and its backup change.
struct CopiedBoot {
    const char* name;
    std::vector<std::uint8_t> volume;  // 1 MiB: the boot sector and its backup
    std::uint32_t diskSector;
    std::size_t serialOffset, serialBytes;  // serialBytes 0: none
    std::uint64_t backupOffset;             // 0: none
    std::uint32_t hidden;                   // expected, in the volume's sectors
};

constexpr std::uint64_t kCopiedVolumeBytes = 1 << 20;
constexpr std::uint64_t kCopiedStart = 20480;  // in the disk's sectors

std::vector<std::uint8_t> fatVolume(std::uint16_t sectorsPerFat16, const char* type, std::uint8_t signature) {
    fat::BootSector boot;
    boot.jump = {0xEB, 0x3C, 0x90};
    boot.bytesPerSector = 512;
    boot.sectorsPerCluster = 1;
    boot.reservedSectors = sectorsPerFat16 == 0 ? 32 : 1;
    boot.numberOfFats = 2;
    boot.rootEntries = sectorsPerFat16 == 0 ? 0 : 512;
    boot.media = 0xF8;
    boot.sectorsPerFat16 = sectorsPerFat16;
    boot.hiddenSectors = 2048;
    // FAT12 by its 2,048 sectors; FAT16 and FAT32 by the counts they claim.
    boot.totalSectors32 = sectorsPerFat16 == 6 ? 2048 : sectorsPerFat16 != 0 ? 32768 : 1048576;
    boot.sectorsPerFat32 = sectorsPerFat16 == 0 ? 8192 : 0;
    boot.rootCluster = sectorsPerFat16 == 0 ? 2 : 0;
    boot.backupBootSector = sectorsPerFat16 == 0 ? 6 : 0;
    boot.extended = {0x80, 0, signature, 0x12345678, {}, {}};
    std::copy_n(type, 8, boot.extended.fileSystemType.begin());
    boot.endSignature = fat::kBootEndSignature;
    std::vector<std::uint8_t> volume(kCopiedVolumeBytes);
    fat::encodeBootSector(boot, volume);
    if (sectorsPerFat16 == 0) std::copy_n(volume.begin(), 512, volume.begin() + 6 * 512);
    return volume;
}

// NTFS of 512-byte sectors: its backup in the volume's last sector.
std::vector<std::uint8_t> ntfsVolume() {
    std::vector<std::uint8_t> volume(kCopiedVolumeBytes);
    const std::string oem = "NTFS    ";
    std::copy(oem.begin(), oem.end(), volume.begin() + 3);
    platform::putLe16(volume, 0x0B, 512);
    volume[0x0D] = 8;
    platform::putLe32(volume, 0x1C, 2048);
    platform::putLe64(volume, 0x28, kCopiedVolumeBytes / 512 - 1);
    platform::putLe64(volume, 0x48, 0x1122334455667788);
    volume[510] = 0x55, volume[511] = 0xAA;
    std::copy_n(volume.begin(), 512, volume.end() - 512);
    return volume;
}

TEST(CopiedBootSectorTest, TheBpbSaysWhatChanges) {
    const CopiedBoot boots[] = {
        {"FAT12", fatVolume(6, "FAT12   ", 0x29), 512, 39, 4, 0, kCopiedStart},
        {"FAT16 whose type text reads FAT", fatVolume(128, "FAT     ", 0x29), 512, 39, 4, 0, kCopiedStart},
        {"FAT32 whose type text reads FAT", fatVolume(0, "FAT     ", 0x29), 512, 67, 4, 6 * 512, kCopiedStart},
        {"FAT16 of 512-byte sectors on a 4096-byte disk", fatVolume(128, "FAT16   ", 0x29), 4096, 39, 4, 0,
         kCopiedStart * 8},
        {"FAT16 without a boot signature", fatVolume(128, "FAT16   ", 0), 512, 39, 0, 0, kCopiedStart},
        {"NTFS of 512-byte sectors on a 4096-byte disk", ntfsVolume(), 4096, 72, 8, kCopiedVolumeBytes - 512,
         kCopiedStart * 8},
    };
    for (const CopiedBoot& c : boots) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> copy = c.volume;
        CopiedBootSector(kCopiedVolumeBytes, c.diskSector, kCopiedStart).apply(0, copy);
        std::vector<std::uint64_t> places = {0};
        if (c.backupOffset != 0) places.push_back(c.backupOffset);
        std::set<std::size_t> allowed;
        for (const std::uint64_t at : places) {
            EXPECT_EQ(field(copy, at + kHiddenSectors, 4), le32Bytes(c.hidden)) << at;
            EXPECT_EQ(
                field(copy, at + c.serialOffset, c.serialBytes) != field(c.volume, at + c.serialOffset, c.serialBytes),
                c.serialBytes != 0)
                << "the serial number at " << at;
            for (std::size_t k = 0; k < c.serialBytes; ++k) allowed.insert(at + c.serialOffset + k);
            for (std::size_t k = 0; k < 4; ++k) allowed.insert(at + kHiddenSectors + k);
        }
        std::vector<std::size_t> stray;
        for (std::size_t i = 0; i < copy.size(); ++i)
            if (copy[i] != c.volume[i] && allowed.count(i) == 0) stray.push_back(i);
        EXPECT_EQ(stray, std::vector<std::size_t>{});
    }
}

class PartitionCopyFaultTest : public CopyTest {
protected:
    // The FAT32 partition of the MBR source onto a patterned disk at 20480.
    static constexpr std::uint64_t kSourceStart = 2048, kTargetStart = 20480, kSectors = 73728;
    void SetUp() override {
        CopyTest::SetUp();
        freshTarget();
    }
    void freshTarget() {
        for (auto& disk : disks_) disk.close();
        target_ = std::make_unique<ScratchImage>(96ull << 20, kFill);
        scan(dataPath("diskcopy", "mbr-source.img") + ";" + target_->path());
        holdDisks();
    }
    void TearDown() override {
        CopyTest::TearDown();
        target_.reset();
    }
    // The target's bytes from `offset` into the copy on to its end.
    std::vector<std::uint8_t> targetFrom(std::uint64_t offset) {
        return fileBytes(target_->path(), kTargetStart * kSector + offset, kSectors * kSector - offset);
    }
    static bool untouched(const std::vector<std::uint8_t>& bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kFill; });
    }
    // The whole target after a complete copy of `source`: its sectors with
    // the copy's serial number (taken from `after`) and its own start in the
    // boot sector and its backup (FAT32: sector 6); around them nothing
    // changed.
    static std::vector<std::uint8_t> wholeCopy(const std::vector<std::uint8_t>& source,
                                               const std::vector<std::uint8_t>& after) {
        std::vector<std::uint8_t> expected(after.size(), kFill);
        const auto copyAt = expected.begin() + static_cast<std::ptrdiff_t>(kTargetStart * kSector);
        std::copy(source.begin(), source.end(), copyAt);
        for (const std::size_t boot : {std::size_t{0}, std::size_t{6 * kSector}}) {
            std::copy_n(after.begin() + static_cast<std::ptrdiff_t>(kTargetStart * kSector + boot + 67), 4,
                        copyAt + static_cast<std::ptrdiff_t>(boot + 67));
            const auto start = le32Bytes(kTargetStart);
            std::copy(start.begin(), start.end(), copyAt + static_cast<std::ptrdiff_t>(boot + kHiddenSectors));
        }
        return expected;
    }
    std::unique_ptr<ScratchImage> target_;
};

// A copy no larger than one 409,600-byte block keeps the serial number.
// The line every copy that ended early closes its report with: the entry is
// made only for a complete copy.
constexpr const char* kNoPartitionMade = "No partition was made for the copy on the destination disk.\r\n";

// The line before it once the copy wrote anything: where its data went.
std::string dataLine(const char* sectors, bool whole = false) {
    return std::string(whole ? "The" : "Part of the") + " copy's data was written to sectors " + sectors +
           " of the destination disk, free space until then.\r\n";
}

TEST_F(PartitionCopyFaultTest, SmallCopyIsExact) {
    ASSERT_EQ(runPartitionCopy(kSourceStart, kTargetStart, 100), 1);
    EXPECT_EQ(g_nProgressDone.load(), 100u);
    EXPECT_EQ(fileBytes(target_->path(), kTargetStart * kSector, 100 * kSector),
              fileBytes(dataPath("diskcopy", "mbr-source.img"), kSourceStart * kSector, 100 * kSector));
}

TEST_F(PartitionCopyFaultTest, TargetStartZeroIsRefused) {
    EXPECT_EQ(runPartitionCopy(kSourceStart, 0, kSectors), 0);
    EXPECT_EQ(g_strErrorText, "First offset of the partition error.\r\n");
    EXPECT_TRUE(untouched(fileBytes(target_->path(), 0, kSectors * kSector)));
}

TEST_F(PartitionCopyFaultTest, TargetWithoutHandleIsRefused) {
    int status = 0;
    EXPECT_EQ(
        CopyPartitionToPartition(&disks_[0], nullptr, 0, 1, &status, kSourceStart, kTargetStart, kSectors, kSector), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(g_strErrorTitle, kTitle);
    EXPECT_EQ(g_strErrorText, "Invalid destination disk ID.\r\n");
    EXPECT_TRUE(untouched(targetFrom(0)));
}

// A read that fails once is tried again; one that keeps failing ends the
// copy without writing that chunk; a write cut short ends it too. The report
// says which sectors the copy wrote.
TEST_F(PartitionCopyFaultTest, FaultsEndTheCopyVisibly) {
    const std::uint64_t second = kSourceStart * kSector + kCopyChunkBytes;
    struct Case {
        bool write;
        std::uint64_t offset;
        platform::DeviceTransferFault fault;
        int times, result;
        const char *text, *log, *written;
    };
    const Case cases[] = {
        {false, second, {platform::kErrorCrc, 0}, 1, 1, "", "", ""},
        {false, second, {platform::kErrorCrc, 0}, 100, 0, "Device read error.\r\n", "", "20480-21279"},
        {true,
         kTargetStart * kSector + kCopyChunkBytes,
         {platform::kErrorSuccess, 1024},
         1,
         0,
         "Writing to the destination disk failed (system error 38).\r\n",
         "Write sector error.\r\n",
         "20480-21281"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times);
        freshTarget();
        g_strErrorText.clear();
        fslog::ClearErrorLog();
        injectFault(c.write, c.offset, c.fault, c.times);
        EXPECT_EQ(runPartitionCopy(kSourceStart, kTargetStart, kSectors), c.result);
        platform::InjectDeviceFaultsForTest({});
        EXPECT_EQ(g_strErrorText,
                  c.result == 1 ? std::string() : c.text + dataLine(c.written) + std::string(kNoPartitionMade));
        EXPECT_EQ(fslog::ErrorLogText(), c.log);
        if (c.result == 0) {
            EXPECT_TRUE(untouched(targetFrom(kCopyChunkBytes + (c.write ? 1024 : 0))));
        }
    }
}

// A flush the target refuses ends the copy: refused before the boot sector,
// the copy holds none; refused after it, the boot sector is there but not
// confirmed. No partition is made for it either way, and the report says
// where its data went.
TEST_F(PartitionCopyFaultTest, RefusedFlushEndsTheCopyWithoutAPartition) {
    const auto source = fileBytes(dataPath("diskcopy", "mbr-source.img"), kSourceStart * kSector, kSectors * kSector);
    for (const int failingFlush : {1, 2}) {
        SCOPED_TRACE(failingFlush);
        freshTarget();
        g_strErrorText.clear();
        fslog::ClearErrorLog();
        FailFlushesFrom(failingFlush, platform::kErrorIoDevice);
        EXPECT_EQ(runPartitionCopy(kSourceStart, kTargetStart, kSectors), 0);
        platform::InjectDeviceFlushFaultsForTest({});
        EXPECT_EQ(g_strErrorText,
                  "The destination disk did not confirm that the data written to it reached the disk (system error "
                  "1117).\r\n" +
                      dataLine("20480-94207", failingFlush == 2) + std::string(kNoPartitionMade));
        EXPECT_EQ(fslog::ErrorLogText(), "Write sector error.\r\n");
        disks_[1].close();
        // The boot sector blank unless it was written.
        const auto after = fileBytes(target_->path(), 0, 96ull << 20);
        std::vector<std::uint8_t> expected = wholeCopy(source, after);
        const auto copyAt = expected.begin() + static_cast<std::ptrdiff_t>(kTargetStart * kSector);
        if (failingFlush == 1) std::fill_n(copyAt, kSector, std::uint8_t{0});
        EXPECT_TRUE(after == expected);
        EXPECT_NE(std::vector<std::uint8_t>(copyAt + 6 * kSector + 67, copyAt + 6 * kSector + 71),
                  std::vector<std::uint8_t>(source.begin() + 6 * kSector + 67, source.begin() + 6 * kSector + 71));
    }
}

TEST_F(PartitionCopyFaultTest, CancelBeforeAChunkStopsTheCopy) {
    g_strErrorCaption.clear();
    platform::InjectDeviceFaultsForTest(
        [](bool write, std::uint64_t, std::size_t) -> std::optional<platform::DeviceTransferFault> {
            if (write) g_bStopRequested = true;
            return std::nullopt;
        });
    EXPECT_EQ(runPartitionCopy(kSourceStart, kTargetStart, kSectors), 0);
    EXPECT_EQ(g_strErrorText, std::string("The copy was cancelled.\r\n") + dataLine("20480-21279") + kNoPartitionMade);
    EXPECT_EQ(g_strErrorCaption, kCopyCancelledCaption);
    EXPECT_EQ(g_nProgressDone.load(), kCopyChunkBytes / kSector);
    EXPECT_TRUE(untouched(targetFrom(kCopyChunkBytes)));
}

// The user's stop once the last chunk is under way finds no check left: the
// copy runs to its end and is whole, which the message after it then says.
TEST_F(PartitionCopyFaultTest, AStopOnceTheLastChunkIsUnderWayComesTooLate) {
    // The partition's first three chunks and a part: enough to have a last one.
    constexpr std::uint64_t kCopied = 3 * 800 + 100;
    const auto source = fileBytes(dataPath("diskcopy", "mbr-source.img"), kSourceStart * kSector, kCopied * kSector);
    SetLastChunkHoldForTest([] { g_bStopRequested = true; });
    const int result = runPartitionCopy(kSourceStart, kTargetStart, kCopied);
    SetLastChunkHoldForTest({});
    EXPECT_EQ(result, 1) << g_strErrorText;
    EXPECT_TRUE(g_bStopRequested.load());
    EXPECT_EQ(g_nProgressDone.load(), kCopied);
    disks_[1].close();
    const auto after = fileBytes(target_->path(), 0, 96ull << 20);
    EXPECT_TRUE(after == wholeCopy(source, after));
}

TEST(SourceVolumeLockTest, AMountedSourceIsLockedAndAnUnusedLetterIsRefused) {
    EXPECT_TRUE(SourceVolumeLock(0).held()) << "a partition without a letter needs no lock";
    ASSERT_TRUE(platform::UseDiskImages(dataPath("diskcopy", "mbr-source.img")));
    EXPECT_TRUE(SourceVolumeLock('D').held()) << "the FAT32 volume";
    EXPECT_FALSE(SourceVolumeLock('Q').held());
    ASSERT_TRUE(platform::UseDiskImages(""));
}

}  // namespace
}  // namespace diskengine::testing
