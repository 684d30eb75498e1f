// The disk listing's question about a FAT partition's smallest size. It is
// asked of every FAT partition whenever the disks are listed (at start-up,
// after every operation), and the listing keeps only whether the answer is
// sane, so it is worked out from the boot sector and the FSInfo sector alone:
// no directory is walked and nothing of a resize is planned.
#include <algorithm>

#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibSizes.h"

namespace fat {

namespace {

// The clusters in use: FSInfo's count when it keeps one, else what the
// caller measured, less the reserved sectors and the FATs.
std::int64_t clustersInUse(const FatBootView& view, std::int64_t clusters, std::uint64_t used_bytes, std::int64_t F) {
    const BootSector& b = view.boot;
    if (view.fsinfo && view.fsinfo->signaturesValid())
        if (const auto free = view.fsinfo->freeClusters(static_cast<std::uint64_t>(clusters)))
            return clusters - static_cast<std::int64_t>(*free);
    const auto usedSectors = static_cast<std::int64_t>(used_bytes / b.bytesPerSector);
    const std::int64_t data = std::max<std::int64_t>(usedSectors - b.reservedSectors - 2 * F, 0);
    return std::clamp<std::int64_t>(ceilDiv(data, b.sectorsPerCluster), 0, clusters);
}

}  // namespace

FatSizeEstimate CFatEngine::EstimateMinimumSize(const FatDevice& device, const platform::DeviceHandle& handle,
                                                std::uint64_t offset, std::uint64_t used_bytes, std::uint64_t start,
                                                std::uint64_t count) const {
    FatSizeEstimate estimate;
    const auto view = fat_read_boot_view(handle, offset);
    if (!view) return estimate;
    const BootSector& b = view->boot;
    estimate.total = b.totalSectors();
    const std::int64_t B = b.bytesPerSector, S = b.sectorsPerCluster, T = b.totalSectors();
    const std::int64_t F = b.hasFat32Extension() ? b.sectorsPerFat32 : b.sectorsPerFat16;
    if (!b.hasEndSignature() || B == 0 || B % 512 != 0 || S == 0) return estimate;
    const std::int64_t clusters = (T - b.reservedSectors - 2 * F) / S;
    if (clusters <= 0) return estimate;
    const std::int64_t used = clustersInUse(*view, clusters, used_bytes, F);
    FatDevice sizes = device;
    const std::uint64_t fits =
        SearchMinimumSize(sizes, start, count, S, b.rootEntries, F, (used + used / 3) * S, device.sector_size);
    const std::uint64_t measured = used_bytes / static_cast<std::uint64_t>(B);
    estimate.minimum = std::min(std::max(fits, measured), static_cast<std::uint64_t>(T));
    return estimate;
}

}  // namespace fat
