/*
 * Checks how the recovery engine finds a file's clusters through the MFT's run list, how its block
 * cache and index block check treat awkward reads, and how the drive table names volumes. The run
 * list tests share one fixture, which attaches a disk image, reads the boot fields and then loads
 * the run list those fields locate. The cache, index block and scan tests need no image, since an
 * in-memory source plays the device. The tests that attach an image go through the global
 * g_FileRecovery, so each sets the state it depends on first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RecoveryTestSupport.h"
#include "engine/common/BlockCacheSource.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/MftRuns.h"
#include "engine/recovery/MftScan.h"
#include "platform/DiskImages.h"
#include "platform/Volumes.h"
#include "tests/format/ntfs/NtfsTestSupport.h"

namespace {

using recoverytest::fixture;

using recoverytest::kPartitionOffset;

// Takes the record of the first fls line whose path matches exactly, case included, and gives 0
// when no line does.
std::uint64_t RecordOf(const std::string& path) {
    for (const auto& fls : ntfstest::readFls(fixture("disk.all.fls")))
        if (fls.path == path) return fls.record;
    return 0;
}

class MftRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::UseDiskImages(fixture("disk.img")));
        // The order matters: the target tells the boot sector read where to look, and
        // LoadMftRunList needs the boot fields from that read.
        g_FileRecovery.SetScanTarget(platform::physicalDriveName(0), "", kPartitionOffset, 0);
        ASSERT_EQ(g_FileRecovery.ReadNtfsBootSectorFullScan(), 0);
        boot_ = g_FileRecovery.GetNtfsBootFields();
        DeviceByteSource device(platform::physicalDriveName(0));
        ASSERT_EQ(LoadMftRunList(device, boot_, kPartitionOffset, runs_), 1);
    }
    int read(std::uint64_t record, DataRunList& dataRuns, std::uint8_t& nonResident, int& offset) {
        return ReadFileDataRunsFullScan(platform::physicalDriveName(0), kPartitionOffset, dataRuns, record, nonResident,
                                        runs_, boot_, offset);
    }
    NtfsBootFields boot_;
    MftRunList runs_;
};

TEST_F(MftRunsTest, SparseRunsAreHolesNotThePreviousClusters) {
    DataRunList dataRuns;
    std::uint8_t nonResident = 0;
    int offset = 0;
    ASSERT_EQ(read(RecordOf("sparse-kept.bin"), dataRuns, nonResident, offset), 2);
    EXPECT_EQ(nonResident, 1);
    EXPECT_GT(offset, 0);
    // The sum is kept in 64 bits because the file spans at least 5,000,000,000 bytes, more than 32
    // bits can count. Equal totals mean that no run of the file claims real clusters.
    std::uint64_t clusters = 0, holeClusters = 0;
    for (const DataRunCell& run : dataRuns) {
        clusters += run.clusterCount;
        if (run.hole) holeClusters += run.clusterCount;
    }
    EXPECT_GE(clusters * boot_.clusterBytes(), 5000000000u);
    EXPECT_EQ(holeClusters, clusters);
}

TEST_F(MftRunsTest, ResidentDataMissingRecordsAndIndexBlocks) {
    DataRunList dataRuns;
    // Starts at 7, a value the test never expects, so the 0 below must have been written by the
    // call.
    std::uint8_t nonResident = 7;
    int offset = 0;
    ASSERT_EQ(read(RecordOf("Docs/hello.txt"), dataRuns, nonResident, offset), 2);
    EXPECT_EQ(nonResident, 0);
    EXPECT_GT(offset, 0);
    EXPECT_TRUE(dataRuns.empty());

    // The read above left a positive offset, which would otherwise still stand here after a read
    // that finds nothing.
    offset = 0;
    EXPECT_EQ(read(EstimateMftRecordCount(runs_) + 10, dataRuns, nonResident, offset), 0);
    EXPECT_EQ(offset, 0);
}

// A device held in memory that counts the calls made to it, refused ones included. A read that
// would pass the end fails whole and leaves the output untouched.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool read(std::uint64_t offset, platform::MutableBytes out) override {
        ++reads;
        if (offset + out.size() > bytes_.size()) return false;
        std::memcpy(out.data(), bytes_.data() + offset, out.size());
        return true;
    }

    int reads = 0;

private:
    std::vector<std::uint8_t> bytes_;
};

// The records a save reads lie close together: each block is read once, and
// a read across blocks, beyond the block size or near the device's end (whose
// last block cannot be read whole) still gives exactly the device's bytes.
TEST(BlockCacheTest, GivesTheDeviceBytesAndReadsEachBlockOnce) {
    std::vector<std::uint8_t> bytes(10000);
    // The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 4096
    // is 16, so data taken from the wrong block shows up as a mismatch.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    MemorySource device(bytes);
    BlockCacheSource cache(device, 4096, 2);
    struct Read {
        std::uint64_t offset;
        std::size_t size;
        bool readable;
    };
    // With 4096-byte blocks the device ends 1808 bytes into its third. 4090+12 crosses the first
    // boundary, 100+5000 exceeds a block, 9000+1000 stops exactly at the end and 9990+20 passes it
    // by ten. The last read shows that the failures before it did no harm to the short block.
    for (const Read& r : std::vector<Read>{{0, 1024, true},
                                           {1024, 1024, true},
                                           {4090, 12, true},
                                           {100, 5000, true},
                                           {9000, 1000, true},
                                           {9990, 20, false},
                                           {20000, 16, false},
                                           {8192, 1024, true}}) {
        SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.size));
        std::vector<std::uint8_t> out(r.size);
        ASSERT_EQ(cache.read(r.offset, out), r.readable);
        if (r.readable) {
            EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r.offset)));
        }
    }
    // The five reads below all lie in the first 4096 bytes, so one device read can serve them, or
    // none if that block is still held.
    device.reads = 0;
    std::vector<std::uint8_t> record(1024);
    for (std::uint64_t offset : {0, 1024, 2048, 3072, 0}) ASSERT_TRUE(cache.read(offset, record));
    EXPECT_LE(device.reads, 1);
}

TEST(IndexBlockTest, SignatureComparedWithoutRegardToCase) {
    std::vector<std::uint8_t> block(2048);
    std::memcpy(block.data(), "indx", 4);
    std::memcpy(block.data() + 1024, "INDY", 4);
    MemorySource source(block);
    EXPECT_FALSE(IsIndexBlockLost(source, 0));
    EXPECT_TRUE(IsIndexBlockLost(source, 1024));
    EXPECT_TRUE(IsIndexBlockLost(source, 4096));  // unreadable
}

TEST(IndexBlockTest, UnreadableMftRecordLeavesNoRunsAndTheScanGivesUp) {
    // The MFT is placed at cluster 4, byte 4 * 8 * 512 = 16384. That is inside this 1 MiB, so the
    // bytes can be read but hold no file record.
    MemorySource zeros(std::vector<std::uint8_t>(1 << 20));
    NtfsBootFields boot;
    boot.bytesPerSector = 512;
    boot.sectorsPerCluster = 8;
    boot.fileRecordSize = 1024;
    boot.mftStartCluster = 4;
    // Starts with one cell, so that an empty list afterwards shows the scan cleared it.
    MftRunList runs{MftRunCell{}};
    std::unique_ptr<NtfsEntryTable> table;
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> busy{true};
    ScanThreadParams params;
    params.mftRuns = &runs;
    params.entryTable = &table;
    params.progress = &progress;
    params.busy = &busy;
    params.boot = boot;
    EXPECT_EQ(ScanMft(zeros, params), MftScanEnd::GaveUp);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(table, nullptr);
}

TEST(DriveTableTest, VolumesWithoutLabelAndLettersWithoutVolume) {
    ASSERT_TRUE(platform::UseDiskImages(fixture("disk.img")));
    const char letter = recoverytest::ntfsVolumeLetter();
    ASSERT_NE(letter, 0);
    g_FileRecovery.ClearDriveTable();
    // Adding 32 turns the ASCII capital into its small letter, so the device name and the root
    // path differ in case and the test can tell which one the letter text came from.
    g_FileRecovery.AddDrive(0, std::string("\\\\.\\") + char(letter + 32) + ":", std::string(1, letter) + ":\\");
    std::string text, label;
    g_FileRecovery.GetDriveLetter(0, text);
    g_FileRecovery.GetDriveLabel(0, label);
    EXPECT_EQ(text, std::string(1, char(letter + 32)) + ":");  // as the device name gives it
    platform::VolumeInformation info;
    ASSERT_TRUE(platform::GetVolumeInformationA(std::string(1, letter) + ":\\", info));
    EXPECT_EQ(label, info.VolumeName.empty() ? "Local Disk" : info.VolumeName);

    g_FileRecovery.AddDrive(1, "\\\\.\\q:", "Q:\\");
    g_FileRecovery.GetDriveLetter(1, text);
    EXPECT_EQ(text, "  ");
}

}  // namespace
