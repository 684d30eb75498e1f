/*
 * Decides whether a recognised boot sector is its volume's own or a backup copy, and prepares the
 * repair of a lost one from such a copy. lostBootSectorCopy tries the places where a copy can lie
 * and has placeBootSector check each against the disk; bootSectorsFromCopy turns a hit into a list
 * of sectors to write. restoreBootSector has to run before undoBootSectorRestore, because it
 * collects the old bytes that the undo writes back.
 */
#include "engine/disk/BootSectorCopy.h"

#include <algorithm>

#include "engine/disk/DiskIo.h"
#include "engine/disk/FatBootRegion.h"

namespace diskengine {
namespace {

// FAT32 keeps its copy among the reserved sectors; none lies further out.
constexpr std::uint64_t kFatCopyReach = 32;

bool anchoredAt(const platform::DeviceHandle& device, std::uint32_t bytesPerSector, std::uint64_t first,
                const RecognisedBootSector& boot) {
    const std::uint64_t anchor = volumeOnDisk(boot, bytesPerSector).anchorDistance;
    // A distance of 0 leaves nothing to check and counts as no match; the second test keeps first
    // + anchor from wrapping.
    if (anchor == 0 || first > UINT64_MAX - anchor) return false;
    const auto sector = readSector(device, bytesPerSector, first + anchor);
    return sector && anchorMatches(boot, *sector);
}

// A copy at `copy` that stands for the lost boot sector at `first` and fits
// the partition.
bool isLoneCopyFor(const platform::DeviceHandle& device, std::uint32_t bytesPerSector, std::uint64_t first,
                   std::uint64_t sectorCount, std::uint64_t copy) {
    const auto sector = readSector(device, bytesPerSector, copy);
    if (!sector) return false;
    const auto boot = recogniseBootSector(*sector);
    if (!boot || volumeOnDisk(*boot, bytesPerSector).partitionSectors > sectorCount) return false;
    const BootSectorPlace place = placeBootSector(device, bytesPerSector, copy, *boot);
    // The copy may describe a volume that starts elsewhere, so the start it leads to must be this
    // partition's: a copy at first + 6 passes only if its backup distance is 6.
    return place.kind == BootSectorPlace::LoneCopy && place.first == first;
}

}  // namespace

BootSectorPlace placeBootSector(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                std::uint64_t sector, const RecognisedBootSector& boot) {
    const std::uint64_t backup = volumeOnDisk(boot, bytesPerSector).backupDistance;
    // With fewer sectors before it than the backup distance, the volume would begin ahead of the
    // disk, so this cannot be a copy.
    if (backup == 0 || sector < backup) return {BootSectorPlace::Own, sector};
    const std::uint64_t first = sector - backup;
    if (const auto primary = readSector(device, bytesPerSector, first)) {
        const auto there = recogniseBootSector(*primary);
        if (there && sameVolume(*there, boot)) return {BootSectorPlace::CopyOfPresent, first};
    }
    // When the anchor is found from both starts, or from neither, the sector stays its volume's
    // own.
    if (!anchoredAt(device, bytesPerSector, sector, boot) && anchoredAt(device, bytesPerSector, first, boot))
        return {boot.endSignature ? BootSectorPlace::LoneCopy : BootSectorPlace::UnsignedCopy, first};
    return {BootSectorPlace::Own, sector};
}

std::optional<std::uint64_t> lostBootSectorCopy(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                                std::uint64_t first, std::uint64_t sectorCount) {
    // A single sector has no room for a copy beside the boot sector, and the second test keeps the
    // sums below from wrapping.
    if (sectorCount < 2 || first > UINT64_MAX - sectorCount) return std::nullopt;
    const auto own = readSector(device, bytesPerSector, first);
    // A first sector that cannot be read also ends the search: only one that was read and not
    // recognised counts as lost.
    if (!own || recogniseBootSector(*own)) return std::nullopt;
    if (isLoneCopyFor(device, bytesPerSector, first, sectorCount, first + sectorCount - 1))
        return first + sectorCount - 1;
    // Capped so that the search stays inside the partition: with 10 sectors, distances 1 to 9 are
    // tried.
    const std::uint64_t reach = std::min(kFatCopyReach, sectorCount - 1);
    for (std::uint64_t distance = 1; distance <= reach; ++distance)
        if (isLoneCopyFor(device, bytesPerSector, first, sectorCount, first + distance)) return first + distance;
    return std::nullopt;
}

std::vector<BootSectorRestore> bootSectorsFromCopy(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                                   std::uint64_t first, std::uint64_t sectorCount) {
    const auto copy = lostBootSectorCopy(device, bytesPerSector, first, sectorCount);
    if (!copy) return {};
    auto bytes = readSector(device, bytesPerSector, *copy);
    if (!bytes) return {};
    std::vector<BootSectorRestore> restores{{first, *bytes, {}}};
    for (BootSectorRestore& more : fatBootRegionFromCopy(device, bytesPerSector, first, *copy, *bytes))
        restores.push_back(std::move(more));
    return restores;
}

bool restoreBootSector(const platform::DeviceHandle& device, std::uint32_t bytesPerSector, BootSectorRestore& restore) {
    auto before = readSector(device, bytesPerSector, restore.sector);
    if (!before || restore.bytes.size() != bytesPerSector) return false;
    // Kept before the write begins, so that a write that fails part of the way can still be
    // undone.
    restore.before = std::move(*before);
    std::uint32_t done = 0;
    return platform::WriteAt(device, restore.sector * bytesPerSector, restore.bytes, done) &&
           done == restore.bytes.size();
}

bool undoBootSectorRestore(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                           const BootSectorRestore& restore) {
    // An empty `before`, left when the old sector could not be read, is refused here.
    if (restore.before.size() != bytesPerSector) return false;
    std::uint32_t done = 0;
    return platform::WriteAt(device, restore.sector * bytesPerSector, restore.before, done) &&
           done == restore.before.size();
}

}  // namespace diskengine
