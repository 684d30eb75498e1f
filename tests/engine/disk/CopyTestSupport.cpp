/*
 * Builds pattern-filled image files, resets the engine globals a copy reads or reports through,
 * and sets up disk and partition copies with optional injected faults. A test calls holdDisks
 * before running either kind of copy, since both work on the handles it opens. queueDiskCopy only
 * fills operation_, which runDiskCopy then hands to the engine, while runPartitionCopy passes its
 * sector ranges directly.
 */
#include "CopyTestSupport.h"

#include <fstream>
#include <functional>

#include "engine/common/ProgressState.h"
#include "engine/disk/DiskCopySteps.h"
#include "engine/disk/StartupFacts.h"
#include "fs/FsErrorLog.h"
#include "tests/support/TempPath.h"
#include "tests/support/TempFolderRemoval.h"

namespace diskengine::testing {

ScratchImage::ScratchImage(std::uint64_t bytes, std::uint8_t fill) {
    folder_ = testsupport::freshTempFolder("velmaris-copy");
    path_ = (folder_ / "target.img").string();
    std::ofstream out(path_, std::ios::binary);
    const std::vector<char> block(1 << 20, static_cast<char>(fill));
    // The last block is cut to what remains: 2.5 MiB goes out as 1 MiB, 1 MiB and 512 KiB. Zero
    // bytes leaves an empty file.
    for (std::uint64_t done = 0; done < bytes; done += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), bytes - done)));
}

ScratchImage::~ScratchImage() {
    testsupport::removeTempFolder(folder_);
}

void ExpectFirstSectorLast(const powercut::DiskHistory& history, std::uint64_t offset) {
    // Stops here on an empty history, because back() below needs at least one write.
    ASSERT_FALSE(history.writes.empty());
    EXPECT_TRUE(isFirstSector(history.writes.back(), offset)) << "the last write is at " << history.writes.back().offset;
    const auto first = [offset](const writesweep::Write& w) { return isFirstSector(w, offset); };
    EXPECT_TRUE(powercut::FlushedBetween(history, std::not_fn(first), first));
    EXPECT_TRUE(powercut::FlushedAtEnd(history));
}

void FailFlushesFrom(int n, std::uint32_t error) {
    // The count lives in the closure, so each call starts afresh: with n = 2 the first flush
    // succeeds and the second and later ones return the error.
    platform::InjectDeviceFlushFaultsForTest([n, error, seen = 0]() mutable {
        return ++seen >= n ? error : platform::kErrorSuccess;
    });
}

void CopyTest::SetUp() {
    WriterTest::SetUp();
    g_nSystemDisk = 63;
    g_nProgramDisk = 63;
    g_bGptSupported = 1;
    g_bStopRequested = false;
    g_dwLastWriteError = 0;
    fslog::ClearErrorLog();
    g_nWorkCounter = 0;
    g_nProgressDone = 0;
    g_nProgressTotal = 0;
}

void CopyTest::TearDown() {
    // Injected faults outlive the fixture object unless cleared, and would then hit the next
    // test's transfers.
    platform::InjectDeviceFaultsForTest({});
    platform::InjectDeviceFlushFaultsForTest({});
    g_bStopRequested = false;
    for (auto& disk : disks_) disk.close();
    WriterTest::TearDown();
}

void CopyTest::holdDisks() {
    for (int disk = 0; disk < 2; ++disk) {
        disks_[disk] =
            platform::OpenDevice(platform::physicalDriveName(disk), platform::kGenericRead | platform::kGenericWrite);
        ASSERT_TRUE(disks_[disk]) << disk;
        // The table borrows the handle by address; disks_ keeps ownership and closes it in
        // TearDown.
        params_.lockedDisks[disk] = {disk, &disks_[disk]};
    }
    params_.result = &result_;
}

void CopyTest::queueDiskCopy(std::int32_t style, std::uint64_t sectors) {
    operation_.kind = kOperationCopyDisk;
    operation_.sourceDisk = 0;
    operation_.targetDisk = 1;
    operation_.sourceStyle = style;
    operation_.targetStyle = style;
    operation_.sectorsToCopy = sectors;
    operation_.targetSize = sectors;
    operation_.wholeDisk = 1;
    g_nProgressTotal = sectors;
    g_nProgressRange = sectors;
}

int CopyTest::runPartitionCopy(std::uint64_t sourceStart, std::uint64_t targetStart, std::uint64_t sectors,
                               int* status) {
    g_nProgressTotal = sectors;
    g_nProgressRange = sectors;
    return CopyPartitionToPartition(&disks_[0], &disks_[1], 0, 1, status, sourceStart, targetStart, sectors, kSector);
}

void CopyTest::injectFault(bool write, std::uint64_t offset, platform::DeviceTransferFault fault, int times) {
    platform::InjectDeviceFaultsForTest(
        [=, left = times](bool isWrite, std::uint64_t at,
                          std::size_t) mutable -> std::optional<platform::DeviceTransferFault> {
            // Only a transfer starting exactly at the offset uses up a try; one that merely spans
            // it passes. With times = 2, the third matching transfer succeeds, and a negative
            // count practically never runs out.
            if (isWrite != write || at != offset || left == 0) return std::nullopt;
            --left;
            return fault;
        });
}

}  // namespace diskengine::testing
