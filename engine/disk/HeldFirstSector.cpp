#include "engine/disk/HeldFirstSector.h"

#include <algorithm>

#include "platform/part/Mbr.h"

namespace diskengine {

void HeldFirstSector::hold(std::uint64_t offset, platform::MutableBytes chunk) {
    if (offset != 0 || chunk.empty()) return;
    // At least one byte, even for a sector size of 0, and never more than the chunk holds.
    const std::size_t sector = std::min<std::size_t>(std::max<std::uint32_t>(bytesPerSector_, 1), chunk.size());
    firstSector_.assign(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(sector));
    standIn_(chunk.first(sector));
}

CopyOutcome HeldFirstSector::writeLast(const platform::DeviceHandle& target, std::uint64_t targetOffset,
                                       CopyOutcome copied) const {
    if (copied.failure != CopyFailure::None || firstSector_.empty()) return copied;
    if (const std::uint32_t error = FlushDevice(target)) return {CopyFailure::Flush, error, 0, copied.written};
    std::uint32_t written = 0;
    if (!platform::WriteAt(target, targetOffset, firstSector_, written) || written != firstSector_.size()) {
        const std::uint32_t error = platform::GetLastError();
        // A short write may leave no error code; an I/O error then stands in, so that a failure
        // never carries the success code.
        return {CopyFailure::Write, error == platform::kErrorSuccess ? platform::kErrorIoDevice : error, 0,
                copied.written};
    }
    copied.firstSectorWritten = true;
    if (const std::uint32_t error = FlushDevice(target)) return {CopyFailure::Flush, error, 0, copied.written, true};
    return copied;
}

void HeldFirstSector::BlankPartitionEntries(platform::MutableBytes sector) {
    if (sector.size() < platform::part::kBootRecordBytes) return;
    // The four entries fill the bytes from 446 up to the boot mark at 510.
    const auto entries = sector.subspan(platform::part::kMbrTableOffset,
                                        platform::part::kBootMarkOffset - platform::part::kMbrTableOffset);
    std::fill(entries.begin(), entries.end(), std::uint8_t{0});
}

void HeldFirstSector::Zeros(platform::MutableBytes sector) { std::fill(sector.begin(), sector.end(), std::uint8_t{0}); }

}  // namespace diskengine
