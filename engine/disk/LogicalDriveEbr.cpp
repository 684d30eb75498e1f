#include "engine/disk/LogicalDriveEbr.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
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

// The MBR types of each file system: the visible ones, then the hidden ones
// (the visible type with 0x10 set), the first of each its usual form.
struct FileSystemTypes {
    std::int32_t fileSystem;
    std::array<std::uint8_t, 4> visible;
    std::array<std::uint8_t, 4> hidden;
};
constexpr FileSystemTypes kFileSystemTypes[] = {
    {kRecoveryFsNtfs, {0x07}, {0x17}},
    {kRecoveryFsFat32, {0x0B, 0x0C}, {0x1B, 0x1C}},
    {kRecoveryFsFat, {0x06, 0x0E, 0x04, 0x01}, {0x16, 0x1E, 0x14, 0x11}},
};

bool listed(const std::array<std::uint8_t, 4>& types, std::uint8_t type) {
    return type != 0 && std::find(types.begin(), types.end(), type) != types.end();
}

// The EBR of a logical drive `distance` sectors behind it: that drive's type.
std::optional<std::uint8_t> describesLogicalDrive(platform::Bytes sector, std::uint64_t distance) {
    const auto ebr = platform::part::decodeBootRecord(sector);
    if (!holdsChainEbr(sector, true) || ebr->entries[0].start != distance) return std::nullopt;
    return ebr->entries[0].type;
}

// The type the EBR of a logical drive at `start` gives it, read into
// `window`, whose storage serves the next look too: a recovery looks behind
// each of its entries, and a fresh megabyte for each look costs more than
// the reads. Nullopt when no EBR describes it.
std::optional<std::uint8_t> ebrBefore(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                      std::uint64_t start, std::vector<std::uint8_t>& window) {
    if (!device || !usableSectorSize(bytesPerSector) || start < 2) return std::nullopt;
    const std::uint64_t sectors = std::min<std::uint64_t>(start - 1, kEbrSearchBytes / bytesPerSector);
    const std::uint64_t first = start - sectors;
    if (first > UINT64_MAX / bytesPerSector) return std::nullopt;
    window.resize(static_cast<std::size_t>(sectors * bytesPerSector));
    std::uint32_t done = 0;
    if (!platform::ReadAt(device, first * bytesPerSector, window, done) || done != window.size()) return std::nullopt;
    const platform::Bytes all(window);
    for (std::uint64_t k = sectors; k-- > 0;)
        if (const auto type = describesLogicalDrive(all.subspan(k * bytesPerSector, bytesPerSector), sectors - k))
            return type;
    return std::nullopt;
}

}  // namespace

std::uint8_t restoredMbrType(std::uint8_t shown, std::int32_t fileSystem) {
    for (const FileSystemTypes& types : kFileSystemTypes) {
        if (types.fileSystem != fileSystem) continue;
        if (listed(types.visible, shown) || listed(types.hidden, shown)) return shown;
        const bool hidden = std::any_of(std::begin(kFileSystemTypes), std::end(kFileSystemTypes),
                                        [shown](const FileSystemTypes& t) { return listed(t.hidden, shown); });
        return hidden ? types.hidden[0] : 0;
    }
    return 0;
}

void markLogicalDrives(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                       std::span<RecoveryEntry> entries) {
    std::vector<std::uint8_t> window;
    for (RecoveryEntry& entry : entries) {
        if (!isUsedEntry(entry)) continue;
        const auto type = ebrBefore(device, bytesPerSector, entry.start, window);
        entry.logicalDrive = type.has_value();
        entry.mbrType = type ? restoredMbrType(*type, entry.fileSystem) : 0;
    }
}

}  // namespace diskengine
