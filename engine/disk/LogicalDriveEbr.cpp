#include "engine/disk/LogicalDriveEbr.h"

#include <algorithm>

#include "engine/disk/DiskIo.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/RecoveryCheck.h"
#include "platform/part/Mbr.h"

namespace diskengine {
namespace {

bool describesLogicalDrive(const platform::part::BootRecord& ebr, std::uint64_t distance) {
    using platform::part::isExtendedType;
    const auto& [drive, link, third, fourth] = ebr.entries;
    if (!ebr.bootMark || drive.type == 0 || isExtendedType(drive.type) || drive.sectors == 0) return false;
    if (drive.start != distance) return false;
    return (link.unused() || isExtendedType(link.type)) && third.unused() && fourth.unused();
}

}  // namespace

std::optional<std::uint64_t> ebrBefore(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                       std::uint64_t start) {
    if (!device || !usableSectorSize(bytesPerSector) || start < 2) return std::nullopt;
    const std::uint64_t window = std::min<std::uint64_t>(start - 1, kEbrSearchBytes / bytesPerSector);
    const std::uint64_t first = start - window;
    const auto bytes =
        readBytes(device, first * bytesPerSector, static_cast<std::uint32_t>(window * bytesPerSector), bytesPerSector);
    if (!bytes) return std::nullopt;
    const platform::Bytes all(*bytes);
    for (std::uint64_t k = window; k-- > 0;) {
        const auto ebr = platform::part::decodeBootRecord(all.subspan(k * bytesPerSector, bytesPerSector));
        if (ebr && describesLogicalDrive(*ebr, window - k)) return first + k;
    }
    return std::nullopt;
}

void markLogicalDrives(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                       std::span<RecoveryEntry> entries) {
    for (RecoveryEntry& entry : entries)
        if (isUsedEntry(entry)) entry.logicalDrive = ebrBefore(device, bytesPerSector, entry.start).has_value();
}

}  // namespace diskengine
