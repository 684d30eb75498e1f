#include "engine/disk/LogicalDriveEbr.h"

#include <algorithm>

#include "engine/disk/DiskIo.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/RecoveryCheck.h"
#include "platform/part/Mbr.h"

namespace diskengine {

bool holdsChainEbr(platform::Bytes sector, bool drive) {
    using platform::part::isAnyExtendedType;
    const auto ebr = platform::part::decodeBootRecord(sector);
    if (!ebr || !ebr->bootMark) return false;
    const auto& [logical, link, third, fourth] = ebr->entries;
    const bool isDrive =
        logical.type != 0 && !isAnyExtendedType(logical.type) && logical.start != 0 && logical.sectors != 0;
    if (!(isDrive || (!drive && logical.unused()))) return false;
    const bool isLink = isAnyExtendedType(link.type) && link.start != 0;
    if (!isLink && !link.unused()) return false;
    return third.unused() && fourth.unused() && (isDrive || isLink);
}

namespace {

bool describesLogicalDrive(platform::Bytes sector, std::uint64_t distance) {
    const auto ebr = platform::part::decodeBootRecord(sector);
    return holdsChainEbr(sector, true) && ebr->entries[0].start == distance;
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
        if (describesLogicalDrive(all.subspan(k * bytesPerSector, bytesPerSector), window - k)) return first + k;
    }
    return std::nullopt;
}

void markLogicalDrives(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                       std::span<RecoveryEntry> entries) {
    for (RecoveryEntry& entry : entries)
        if (isUsedEntry(entry)) entry.logicalDrive = ebrBefore(device, bytesPerSector, entry.start).has_value();
}

}  // namespace diskengine
