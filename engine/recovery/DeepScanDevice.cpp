/*
 * Reads a device in whole sectors and copes with bad ones by halving a failed read until single
 * sectors remain. ReadAt looks first in the served chunk, then in the walk's window, then on the
 * device, and returns an unbroken prefix. ReadSectors skips the served chunk and goes on past bad
 * sectors, flagging each one. A caller fills its buffer with ReadSectors and then passes it to
 * ServeFrom, and must do so again whenever it refills that buffer.
 */
#include "engine/recovery/DeepScanDevice.h"

#include <algorithm>
#include <cstring>

#include "engine/carve/DeepScanTypes.h"

namespace {

constexpr std::size_t kSector = engine::kSectorBytes;

// Whole sectors in the first half of `bytes` (at least one).
std::size_t FirstHalf(std::size_t bytes) { return std::max<std::size_t>(1, bytes / kSector / 2) * kSector; }

}  // namespace

DeepScanDevice::DeepScanDevice(std::string_view devicePath, std::function<void()> onWalk,
                               std::function<bool()> stopping)
    : device_(platform::OpenDevice(devicePath, platform::kGenericRead)),
      onWalk_(std::move(onWalk)),
      stopping_(std::move(stopping)) {
    if (!device_) return;
    // On a volume handle the volume, on a disk handle the whole disk. A
    // dynamic disk's volume answers no partition query, only the length one.
    std::uint64_t length = 0;
    platform::PartitionInformationEx info;
    if (!platform::DiskGetLengthInfo(device_, length) && platform::DiskGetPartitionInfoEx(device_, info))
        length = info.PartitionLength;
    // When neither query gives a length, sizeBytes_ stays UINT64_MAX and failing reads mark the
    // end instead. A trailing part of a sector is cut off, since reads go by whole sectors.
    if (length > 0) sizeBytes_ = length - length % kSector;
}

std::size_t DeepScanDevice::Clamp(std::uint64_t offset, std::size_t length) const {
    if (offset >= sizeBytes_) return 0;
    // Subtracting from the size, after the check above, avoids offset + length, which could
    // overflow.
    return static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeBytes_ - offset));
}

bool DeepScanDevice::ReadWhole(std::uint64_t offset, std::span<std::uint8_t> out) {
    std::uint32_t got = 0;
    // A short read counts as a failure, so that the callers narrow it down like an error.
    return platform::ReadAt(device_, offset, out, got) && got == out.size();
}

// Keeps the spans without copying. The flags are indexed by sector from `offset`, one for each
// sector of `bytes`.
void DeepScanDevice::ServeFrom(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                               std::span<const std::uint8_t> readable) {
    servedOffset_ = offset;
    served_ = bytes;
    servedReadable_ = readable;
}

// How much of [offset, offset + length) the served chunk holds, from offset
// on, in readable sectors.
std::size_t DeepScanDevice::ServedLength(std::uint64_t offset, std::size_t length) const {
    if (offset < servedOffset_ || offset - servedOffset_ >= served_.size()) return 0;
    const auto first = static_cast<std::size_t>(offset - servedOffset_);
    std::size_t held = std::min(length, served_.size() - first);
    // Stops at the first unreadable sector. With 512-byte sectors, first = 1024, length 2048 and
    // sector 4 bad, held becomes 4 * 512 - 1024 = 1024.
    for (std::size_t sector = first / kSector; sector * kSector < first + held; ++sector) {
        if (!servedReadable_[sector]) {
            held = sector * kSector - first;
            break;
        }
    }
    return held;
}

platform::Bytes DeepScanDevice::View(std::uint64_t offset, std::size_t length) const {
    // All or nothing: a partly held range gives an empty view. The view points into the served
    // buffer, so it is good only until that buffer is refilled.
    if (length == 0 || ServedLength(offset, length) != length) return {};
    return served_.subspan(static_cast<std::size_t>(offset - servedOffset_), length);
}

// Whole sectors from `offset` on that a walk's window still holds.
std::size_t DeepScanDevice::HeldSectors(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // CopyHeld may end inside a sector; that remainder is not counted, so the next read starts on
    // a sector boundary.
    return CopyHeld(offset, out) / kSector * kSector;
}

std::size_t DeepScanDevice::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    // An offset inside a sector gives 0, the same result as an unreadable one.
    if (!device_ || offset % kSector != 0) return 0;
    const std::size_t length = Clamp(offset, out.size() - out.size() % kSector);
    if (length == 0) return 0;
    if (const std::size_t held = ServedLength(offset, length); held != 0) {
        std::memcpy(out.data(), served_.data() + (offset - servedOffset_), held);
        // The rest goes through the same three sources again, so one result can be pieced together
        // from several.
        return held == length ? held : held + ReadAt(offset + held, out.subspan(held, length - held));
    }
    if (const std::size_t held = HeldSectors(offset, out.first(length)); held != 0)
        return held == length ? held : held + ReadAt(offset + held, out.subspan(held, length - held));
    if (ReadWhole(offset, out.first(length))) return length;
    if (length == kSector) return 0;
    const std::size_t half = FirstHalf(length);
    const std::size_t first = ReadAt(offset, out.first(half));
    // The second half is tried only after a complete first half, or the result would have a gap.
    // For 8 sectors with sector 5 bad: 0 to 3 arrive, 4 arrives, 5 fails, and 5 sectors are
    // returned.
    if (first < half) return first;
    return half + ReadAt(offset + half, out.subspan(half, length - half));
}

void DeepScanDevice::OnWalkProgress() {
    if (onWalk_) onWalk_();
}

std::uint64_t DeepScanDevice::ReadSectors(std::uint64_t offset, std::span<std::uint8_t> out,
                                          std::span<std::uint8_t> readable) {
    const std::size_t sectors = out.size() / kSector;
    if (sectors == 0) return 0;
    // Sectors the window holds are flagged as readable without touching the device; the call then
    // goes on with the rest and ends at once when none is left.
    if (const std::size_t held = HeldSectors(offset, out); held != 0) {
        std::fill_n(readable.begin(), held / kSector, std::uint8_t{1});
        return ReadSectors(offset + held, out.subspan(held), readable.subspan(held / kSector));
    }
    // A range that crosses the device's end is not tried whole but halved, so the sectors before
    // the end still arrive and those beyond it count as bad.
    if (device_ && Clamp(offset, out.size()) == out.size() && ReadWhole(offset, out)) {
        std::fill_n(readable.begin(), sectors, std::uint8_t{1});
        return 0;
    }
    if (sectors == 1) {
        // The bytes in `out` for this sector are not cleared, so the flag must be checked before
        // they are used.
        readable[0] = 0;
        return 1;
    }
    const std::size_t half = FirstHalf(out.size());
    // Both halves are read whatever the first one gives, unlike in ReadAt. For 8 sectors with
    // sector 5 bad, the flags are 1 1 1 1 1 0 1 1 and the result is 1.
    return ReadSectors(offset, out.first(half), readable.first(half / kSector)) +
           ReadSectors(offset + half, out.subspan(half), readable.subspan(half / kSector));
}
