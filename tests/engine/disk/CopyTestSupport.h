// What the copy tests share: a fresh engine with an empty report, scratch
// images in a temporary folder, the disks opened as the executor holds them,
// and injected transfer faults that are taken away after each test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "WriterTestSupport.h"
#include "engine/disk/DiskCopySteps.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/DiskTable.h"
#include "platform/Device.h"
#include "tests/support/PowerCut.h"

namespace diskengine::testing {

// What the target disks are filled with before a copy.
inline constexpr std::uint8_t kFill = 0xEE;

// An image of `bytes` bytes, every byte `fill`, in a fresh temporary folder
// removed with it. A pattern other than 0 shows where anything was written.
class ScratchImage {
public:
    ScratchImage(std::uint64_t bytes, std::uint8_t fill);
    ScratchImage(const ScratchImage&) = delete;
    ScratchImage& operator=(const ScratchImage&) = delete;
    ~ScratchImage();
    const std::string& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::string path_;
};

// Whether `write` is the copy's first sector, written on its own at `offset`.
inline bool isFirstSector(const writesweep::Write& write, std::uint64_t offset) {
    return write.offset == offset && write.bytes.size() == kSector;
}

// The target's history shows the copy's first sector (at byte `offset`)
// written last, after a flush that put everything else on the medium, and
// flushed in turn.
void ExpectFirstSectorLast(const powercut::DiskHistory& history, std::uint64_t offset);

// The `n`-th flush from now on, and every one after it, fails with
// `error`; the earlier ones succeed.
void FailFlushesFrom(int n, std::uint32_t error);

class CopyTest : public WriterTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens disks 0 and 1 for reading and writing, as the locked-disk table
    // holds them, and points the parameter block at them.
    void holdDisks();
    // A disk copy of disk 0 onto disk 1 as the queue records it.
    void queueDiskCopy(std::int32_t style, std::uint64_t sectors);
    // Copies the queued disk copy (operation_) into the table block and runs it.
    int runDiskCopy() {
        block_.operation = std::make_unique<DiskOperation>(operation_);
        return CopyDiskToDisk(params_, block_);
    }
    int runPartitionCopy(std::uint64_t sourceStart, std::uint64_t targetStart, std::uint64_t sectors,
                         int* status = nullptr);

    // The transfer of that direction at that byte offset fails (or comes
    // back short) the next `times` times it is tried.
    void injectFault(bool write, std::uint64_t offset, platform::DeviceTransferFault fault, int times);

    platform::DeviceHandle disks_[2];
    DiskOperation operation_;
    DiskTableBlock block_;
    OperationParams params_;
    std::atomic<std::int32_t> result_{0};
};

}  // namespace diskengine::testing
