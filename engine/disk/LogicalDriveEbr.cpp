#include "engine/disk/LogicalDriveEbr.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/RecoveryCheck.h"
#include "platform/Device.h"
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

// The sector of the EBR of a logical drive at `start`, read into `window`,
// whose storage serves the next look too: a recovery looks behind each of
// its entries, and a fresh megabyte for each look costs more than the reads.
std::optional<std::uint64_t> ebrBefore(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                       std::uint64_t start, std::vector<std::uint8_t>& window) {
    if (!device || !usableSectorSize(bytesPerSector) || start < 2) return std::nullopt;
    const std::uint64_t sectors = std::min<std::uint64_t>(start - 1, kEbrSearchBytes / bytesPerSector);
    const std::uint64_t first = start - sectors;
    if (first > UINT64_MAX / bytesPerSector) return std::nullopt;
    window.resize(static_cast<std::size_t>(sectors * bytesPerSector));
    std::uint32_t done = 0;
    if (!platform::ReadAt(device, first * bytesPerSector, window, done) || done != window.size()) return std::nullopt;
    const platform::Bytes all(window);
    for (std::uint64_t k = sectors; k-- > 0;) {
        if (describesLogicalDrive(all.subspan(k * bytesPerSector, bytesPerSector), sectors - k)) return first + k;
    }
    return std::nullopt;
}

}  // namespace

void markLogicalDrives(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                       std::span<RecoveryEntry> entries) {
    std::vector<std::uint8_t> window;
    for (RecoveryEntry& entry : entries)
        if (isUsedEntry(entry))
            entry.logicalDrive = ebrBefore(device, bytesPerSector, entry.start, window).has_value();
}

}  // namespace diskengine
