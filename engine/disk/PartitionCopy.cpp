// The data step of a partition copy: the partition's sectors, chunk by chunk,
// into the gap of the target disk, with a new volume serial number and the
// copy's own start in the copy's boot sector and in its backup. The boot
// sector goes last, once the rest is on the target's medium:
// until then the copy holds no file system that a search could take for a
// whole volume.
#include <limits>
#include <optional>
#include <string>

#include "engine/common/ProgressState.h"
#include "engine/disk/CopiedBootSector.h"
#include "engine/disk/CopyChunks.h"
#include "engine/disk/DiskCopySteps.h"
#include "engine/disk/HeldFirstSector.h"
#include "engine/disk/OperationErrors.h"

namespace diskengine {
namespace {

constexpr const char* kTitle = "Copy partition to partition error!\r\n Description: \r\n";

void failPartitionCopy(std::string_view line) {
    g_strErrorTitle.assign(kTitle);
    appendErrorLine(line);
}

// start x bytes per sector, or nullopt when it does not fit in 64 bits.
std::optional<std::uint64_t> byteOffset(std::uint64_t sector, std::uint32_t bytesPerSector) {
    if (bytesPerSector == 0 || sector > std::numeric_limits<std::uint64_t>::max() / bytesPerSector) return std::nullopt;
    return sector * bytesPerSector;
}

int copyWithBuffer(const platform::DeviceHandle* source, const platform::DeviceHandle* target, int& statusWord,
                   std::uint64_t sourceStart, std::uint64_t targetStart, std::uint64_t sectorCount,
                   std::uint32_t bytesPerSector, const CopyBuffer& buffer) {
    if (!usableHandle(target)) {
        statusWord = 2;
        g_nProgressDone = g_nWorkCounter.load();
        failPartitionCopy("Invalid destination disk ID.");
        return 0;
    }
    if (!usableHandle(source)) {
        failPartitionCopy("Invalid source disk handle.");
        return 0;
    }
    const auto from = byteOffset(sourceStart, bytesPerSector);
    const auto to = byteOffset(targetStart, bytesPerSector);
    const auto length = byteOffset(sectorCount, bytesPerSector);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (!from || !to || !length || *length > kMax - *from || *length > kMax - *to) {
        statusWord = 2;
        failPartitionCopy("Invalid write position.");
        return 0;
    }
    CopiedBootSector copied(*length, bytesPerSector, targetStart);
    HeldFirstSector bootSector(bytesPerSector, HeldFirstSector::Zeros);
    const CopyRange range{*from, *to, *length, bytesPerSector};
    const auto patch = [&](std::uint64_t offset, platform::MutableBytes chunk) {
        copied.apply(offset, chunk);
        bootSector.hold(offset, chunk);
    };
    const CopyOutcome outcome = bootSector.writeLast(*target, *to, CopyChunks(*source, *target, range, buffer, patch));
    if (outcome.failure == CopyFailure::None) return 1;
    ReportCopyFailure(kTitle, outcome);
    if (outcome.written > 0) {
        const std::uint64_t last = targetStart + (outcome.written + bytesPerSector - 1) / bytesPerSector - 1;
        const bool whole = outcome.written >= *length && outcome.firstSectorWritten;
        appendErrorLine(std::string(whole ? "The" : "Part of the") + " copy's data was written to sectors " +
                        std::to_string(targetStart) + "-" + std::to_string(last) +
                        " of the destination disk, free space until then.");
    }
    // The partition entry is made only after a complete copy.
    appendErrorLine("No partition was made for the copy on the destination disk.");
    return 0;
}

}  // namespace

int CopyPartitionToPartition(const platform::DeviceHandle* source, const platform::DeviceHandle* target, int sourceDisk,
                             int targetDisk, int* status, std::uint64_t sourceStart, std::uint64_t targetStart,
                             std::uint64_t sectorCount, std::uint32_t bytesPerSector) {
    int ignored = 0;
    int& statusWord = status != nullptr ? *status : ignored;
    statusWord = 0;
    g_nProgressDone = 0;
    if (sourceDisk < 0) {
        failPartitionCopy("Invalid source disk ID.");
        return 0;
    }
    if (targetDisk < 0) {
        failPartitionCopy("Invalid destination disk ID.");
        return 0;
    }
    if (targetStart == 0) {
        // Keeps sector 0 of the target, its partition table, out of reach.
        g_strErrorTitle.assign(kTitle);
        setErrorLine("First offset of the partition error.");
        return 0;
    }
    const CopyBuffer buffer = StartCopy();
    if (!buffer) return 0;
    const int result =
        copyWithBuffer(source, target, statusWord, sourceStart, targetStart, sectorCount, bytesPerSector, buffer);
    g_strDetailStatus.set("Updating system.");
    return result;
}

}  // namespace diskengine
