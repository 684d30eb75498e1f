// Moving a fragmented volume up and down its disk by less than its own length,
// checked by cutting it out at the new place; failed transfers stop the move
// where they happen and never write what was not read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "NtfsLibWriteTestSupport.h"
#include "NtfsResizeTestSupport.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsVolumeMove.h"
#include "platform/Device.h"
#include "platform/DeviceFaults.h"

namespace {

using namespace ntfs;
using namespace ntfsresizetest;
using ntfswritetest::runTool;

// Sector 8192 is 4 MiB into the disk. The highest place a test moves to is sector 16384, so the 32
// MiB volume then ends at 40 MiB, inside the 44 MiB disk.
constexpr std::uint64_t kStart = 8192;                  // sectors
constexpr std::uint64_t kDiskBytes = 44 * 1024 * 1024;  // the 32 MiB volume and room to move
constexpr std::uint64_t kPartitionSectors = 32 * 1024 * 1024 / kSector;  // the volume's partition

// A short or failed read reports nothing: the bytes it did not reach stay zero, and the vector
// still has `count` of them.
std::vector<std::uint8_t> bytesAt(const std::string& path, std::uint64_t at, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    std::vector<std::uint8_t> bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    return bytes;
}

class VolumeMove : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ntfswritetest::toolsAvailable()) GTEST_SKIP() << "needs ntfs-3g's tools";
        // The tests search the log for messages, so one left by an earlier test would count as
        // theirs.
        fslog::ClearErrorLog();
    }
    // The fault hook outlives the test body, and AFailedWriteFailsTheMove leaves its own in place;
    // without this, the next test's transfers would fail too.
    void TearDown() override { platform::FailDeviceTransfersForTest(nullptr); }
};

TEST_F(VolumeMove, MovesUpAndDownAcrossItsOwnLength) {
    for (const char* name : {"frag512", "frag4096"}) {
        SCOPED_TRACE(name);
        const std::string fixture = resizeFixture(std::string(name) + ".img");
        const auto files = filesByPath(fixture, fileList(name));
        const std::uint64_t volumeBytes = std::filesystem::file_size(fixture);
        const std::uint32_t spc = clusterSectors(fixture);
        DiskCopy copy(fixture, kStart * kSector, kDiskBytes);
        // Up by 4 MiB, then down by 6 MiB: each time the old and new places overlap.
        std::uint64_t at = kStart;
        // The targets are sectors 16384 and 4096. The first move goes from 8192 to 16384, the
        // second from 16384 to 4096: 8192 and 12288 sectors, both far less than the volume's
        // 65536.
        for (const std::uint64_t to : {kStart + 8192, kStart + 8192 - 12288}) {
            SCOPED_TRACE(to);
            ntfs_move_progress progress;
            // Starts at 0 so that the -1 expected below must come from the move itself. The
            // failure tests start at -1 for the same reason.
            std::int64_t stopped = 0;
            // The new start comes before the old one in this call, both in sectors.
            ASSERT_EQ(ntfs_move_volume(copy.disk(), to, at, volumeBytes / kSector, kSector, spc, progress, &stopped),
                      NtfsError::None)
                << ntfswritetest::why();
            EXPECT_EQ(stopped, -1);
            // The step ends level with the accumulator, while the total also holds a fifth on top,
            // rounded down: a step of 40960 goes with a total of 49152.
            EXPECT_EQ(progress.step.load(), progress.accumulator.load());
            EXPECT_EQ(progress.total.load(), progress.step.load() + progress.step.load() / 5);
            // The tools work on a separate cut of the volume, taken while the disk is closed; it
            // is opened again for the next move.
            copy.close();
            const std::string cut = copy.cutOut(to * kSector, volumeBytes, "moved.img");
            const auto fix = runTool("ntfsfix -n '" + cut + "'");
            EXPECT_NE(fix.output.find("was processed successfully"), std::string::npos) << fix.output;
            EXPECT_EQ(infoNumber(cut, "Volume Size in Clusters"), infoNumber(fixture, "Volume Size in Clusters"));
            const auto listed = runTool("ntfsls -R -f '" + cut + "'");
            EXPECT_EQ(listed.status, 0) << listed.output;
            EXPECT_NE(listed.output.find("f399.bin"), std::string::npos);
            // Each file found in the fixture is read from the cut by the same path, so a cluster
            // that landed in the wrong place shows up as different content.
            EXPECT_EQ(filesByPath(cut, pathsOfFiles(files)), files);
            copy.reopen();
            at = to;
        }
    }
}

TEST_F(VolumeMove, AnUnreadableBatchStopsTheMoveBeforeItsWrite) {
    const std::string fixture = resizeFixture("frag4096.img");
    DiskCopy copy(fixture, kStart * kSector, kDiskBytes);
    // Down by 1024 sectors, 512 KiB: byte 4194304 becomes 3670016.
    const std::uint64_t oldAt = kStart * kSector, newAt = (kStart - 1024) * kSector;
    // The $MFT's first cluster, read at the old place.
    const std::uint64_t mft = *platform::le64(bytesAt(fixture, 0, 512), 48) * 4096;
    // The failing byte as an offset on the whole disk, which is how the fault hook sees transfers.
    const std::uint64_t failing = oldAt + mft;
    copy.close();
    // What lies at the cluster's new place before the move; the last check wants it unchanged.
    const auto before = bytesAt(copy.path(), newAt + mft, 4096);
    copy.reopen();
    // Mounting reads the cluster too; the failures start with the first batch
    // read over it and then take in the sector-by-sector retry.
    auto armed = std::make_shared<bool>(false);
    // The hook holds the flag through a shared pointer, so each copy of the callable sees the same
    // state.
    platform::FailDeviceTransfersForTest([failing, armed](bool write, std::uint64_t offset, std::size_t bytes) {
        // The end is exclusive: a read that stops exactly at `failing` does not cover it, one that
        // starts there does.
        const bool covers = !write && offset <= failing && failing < offset + bytes;
        // Only a read of at least half a batch sets the flag, and nothing clears it. From then on
        // even a one-sector read over that byte fails, so the retry cannot rescue the batch.
        if (covers && bytes >= kMoveBatchBytes / 2) *armed = true;
        return covers && *armed;
    });
    ntfs_move_progress progress;
    std::int64_t stopped = -1;
    EXPECT_EQ(ntfs_move_volume(copy.disk(), kStart - 1024, kStart, kPartitionSectors, kSector, 8, progress, &stopped),
              NtfsError::ReadFailed);
    platform::FailDeviceTransfersForTest(nullptr);
    EXPECT_GE(stopped, 0);
    // The reported cluster may lie before the unreadable one, since a batch can begin earlier, but
    // never past it: clusters beyond would have been skipped unnoticed.
    EXPECT_LE(static_cast<std::uint64_t>(stopped) * 4096, mft);
    // A read the disk refused is no failed write.
    EXPECT_NE(fslog::ErrorLogText().find(NtfsErrorText(NtfsError::ReadFailed)), std::string::npos);
    EXPECT_EQ(fslog::ErrorLogText().find(NtfsErrorText(NtfsError::WriteFailed)), std::string::npos);
    EXPECT_NE(fslog::ErrorLogText().find("The move stopped at cluster " + std::to_string(stopped)), std::string::npos)
        << fslog::ErrorLogText();
    copy.close();
    EXPECT_EQ(bytesAt(copy.path(), newAt + mft, 4096), before);
}

TEST_F(VolumeMove, AFailedWriteFailsTheMove) {
    DiskCopy copy(resizeFixture("frag4096.img"), kStart * kSector, kDiskBytes);
    // Reads still succeed, so the move gets as far as its first write and fails there.
    platform::FailDeviceTransfersForTest([](bool write, std::uint64_t, std::size_t) { return write; });
    ntfs_move_progress progress;
    std::int64_t stopped = -1;
    EXPECT_EQ(ntfs_move_volume(copy.disk(), kStart + 8192, kStart, kPartitionSectors, kSector, 8, progress, &stopped),
              NtfsError::WriteFailed);
    EXPECT_GE(stopped, 0);
    // The step counts only what was written, so it stays at zero here.
    EXPECT_EQ(progress.step.load(), 0u);
}

TEST_F(VolumeMove, TheEstimateIsTheUsedBytesAndAFifth) {
    DiskCopy copy(resizeFixture("frag4096.img"), kStart * kSector, kDiskBytes);
    // A start other than zero shows that the estimate is added to the accumulator and does not
    // replace it.
    std::uint64_t used = 0, accumulator = 5;
    ASSERT_EQ(ntfs_estimate_move(copy.disk(), kStart, kSector, 4096, used, accumulator), NtfsError::None);
    const std::uint64_t referenced =
        static_cast<std::uint64_t>(referencedClusters(copy.disk(), static_cast<std::int64_t>(kStart * kSector)));
    // The fifth is taken of the bytes and rounded down: 10 clusters give 40960 + 8192 = 49152, and
    // the accumulator then reads 49157.
    EXPECT_EQ(used, referenced * 4096 + referenced * 4096 / 5);
    EXPECT_EQ(accumulator, 5 + used);
}

}  // namespace
