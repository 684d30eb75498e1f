/*
 * Works out how large a FAT volume and its clusters may be, in sectors, and returns size
 * constraints that creating or resizing a volume must meet. Everything on cluster size goes
 * through one layout calculation, which turns a size and a cluster size into a cluster count and
 * FAT length, or refuses them; the choosers differ only in which cluster sizes they try, and in
 * what order. The constraint builders set a minimum and maximum size over a range of the device.
 * An empty optional means that no layout or constraint exists.
 */
#include "fs/fat/FatLibSizes.h"

#include <algorithm>
#include <cstdlib>

#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibResize.h"
#include "fs/fat/FatLibVolume.h"

namespace fat {

namespace {

constexpr std::int64_t kSectorsPerStartingStep = 2000000;
constexpr std::int64_t kSmallMoveSectors = 20480;

std::int64_t entriesPerSector(FatType kind, int b) {
    return kind == FatType::Fat12 ? b * 3 / 2 : kind == FatType::Fat16 ? b / 2 : b / 4;
}


}  // namespace

// A FAT32 layout needs 65,525 clusters at least: with fewer, readers that go
// by the cluster count (Windows among them) take the volume for FAT16.
constexpr std::int64_t kFewestFat32Clusters = 65525;

// The limits hold cluster sizes in units of 512-byte sectors; fat_smallest_cluster rescales the
// lower one for larger sectors.
FatKindLimits fat_kind_limits(FatType kind) {
    switch (kind) {
        case FatType::Fat12: return {1, 1, 1, 2040, 4080};
        case FatType::Fat16: return {1, 2, 64, 32760, 65520};
        case FatType::Fat32: return {32, 1, 128, kFewestFat32Clusters, 268435440};
    }
    // Reached only by a value outside the enum; with no clusters permitted, a layout that has any
    // is refused.
    return {1, 1, 1, 0, 0};
}

// Keeps the smallest cluster at the same number of bytes where it can. FAT16 starts at 2 sectors
// of 512 bytes, which becomes 1 sector of 1,024 bytes; at 4,096 bytes the division gives 0, and
// the floor of 1 applies.
std::int64_t fat_smallest_cluster(FatType kind, int sector_size) {
    constexpr std::int64_t kLimitSectorBytes = 512;
    if (sector_size <= 0) return fat_kind_limits(kind).smallest_cluster;
    return std::max<std::int64_t>(1, fat_kind_limits(kind).smallest_cluster * kLimitSectorBytes / sector_size);
}

// Only FAT32 looks at the size: 5,000,000 sectors give 4, since 2 x 2,000,000 still falls short,
// while exactly 2,000,000 give 1.
std::int64_t fat_starting_cluster_size(FatType kind, std::int64_t size) {
    if (kind == FatType::Fat16) return fat_kind_limits(kind).smallest_cluster;
    if (kind != FatType::Fat32) return 1;
    // The smallest power of two not below size / 2,000,000.
    std::int64_t c = 1;
    while (c * kSectorsPerStartingStep < size) c *= 2;
    return c;
}

// The FAT length depends on the cluster count and the count on the space the FATs leave, so the
// two are refined in turn. FAT16 with 100,000 sectors of 512 bytes, no alignment loss, 32 root
// sectors and 2-sector clusters has 99,967 sectors to share: the passes give FATs of 196, then 195
// sectors, and the result is 49,788 clusters.
std::optional<FatSizeLayout> fat_layout_for_size(std::int64_t size, std::int64_t align, FatType kind,
                                                 std::int64_t root_sectors, std::int64_t cluster_size,
                                                 int sector_size) {
    const FatKindLimits k = fat_kind_limits(kind);
    const std::int64_t eps = entriesPerSector(kind, sector_size);
    if (cluster_size <= 0 || eps <= 0) return std::nullopt;
    std::int64_t space = size - k.reserved - align;
    if (kind == FatType::Fat16) space -= root_sectors;
    std::int64_t fat = 0, clusters = 0;
    for (int pass = 0; pass < 2; ++pass) {
        clusters = (space - (kind == FatType::Fat32 ? fat : 2 * fat)) / cluster_size;
        // The two extra entries are the reserved ones at the start of a FAT, which stand for no
        // cluster.
        fat = ceilDiv(clusters + 2, eps);
    }
    clusters = (space - 2 * fat) / cluster_size;
    // The last pass may have shortened the FAT and so freed room for more clusters than it was
    // sized for; this keeps an entry for each of them.
    fat = std::max(fat, ceilDiv(clusters + 2, eps));
    // Sizes too small for the fixed areas also end here, with a count below the minimum.
    if (clusters > k.most || clusters < k.fewest) return std::nullopt;
    return FatSizeLayout{clusters, fat};
}

std::optional<FatFit> fat_fit_cluster_size(const FatRange& range, std::int64_t align, FatType kind,
                                           std::int64_t root_sectors, std::int64_t cluster_size, int sector_size) {
    if (sector_size <= 0 || sector_size % 512 != 0) return std::nullopt;
    // On sectors of 4,096 bytes a FAT16 layout of one-sector clusters is
    // the only one between 128 and 256 MiB: two sectors would count too
    // few clusters.
    const std::int64_t smallest = fat_smallest_cluster(kind, sector_size);
    // Halving only raises the cluster count, so this helps a volume with too few clusters, never
    // one with too many. The first fit is the largest one reached from the given size.
    for (std::int64_t c = cluster_size; c >= smallest && c > 0; c /= 2) {
        const auto layout =
            fat_layout_for_size(static_cast<std::int64_t>(range.length), align, kind, root_sectors, c, sector_size);
        if (layout) return FatFit{c, *layout};
    }
    return std::nullopt;
}

std::optional<FatFit> fat_choose_cluster_size(std::int64_t size, std::int64_t align, FatType kind,
                                              std::int64_t root_sectors, int sector_size) {
    const FatKindLimits k = fat_kind_limits(kind);
    const std::int64_t start = fat_starting_cluster_size(kind, size);
    const auto attempt = [&](std::int64_t c) -> std::optional<FatFit> {
        if (const auto layout = fat_layout_for_size(size, align, kind, root_sectors, c, sector_size))
            return FatFit{c, *layout};
        return std::nullopt;
    };
    // Larger clusters come first, to bring down a count above the maximum: FAT16 on 1,000,000
    // sectors of 512 bytes passes over 2, 4 and 8 and settles on 16.
    for (std::int64_t c = start; c <= k.largest_cluster; c *= 2)
        if (const auto fit = attempt(c)) return fit;
    for (std::int64_t c = start; c >= fat_smallest_cluster(kind, sector_size) && c > 0; c /= 2)
        if (const auto fit = attempt(c)) return fit;
    // Last resort, which ignores the smallest cluster limit: FAT16 on 40,000 sectors of 512 bytes
    // has too few clusters at 2 sectors, but fits at 1.
    for (const std::int64_t c : {4, 2, 1})
        if (const auto fit = attempt(c)) return fit;
    return std::nullopt;
}

std::optional<FatFit> CFatEngine::ChooseClusterSize(std::int64_t size, std::int64_t align, FatType kind,
                                                    std::int64_t root_sectors, std::int64_t requested,
                                                    int sector_size) {
    // A request of 1 means "choose for me"; other sizes are taken exactly as given or refused,
    // with no fallback.
    if (requested == 1) return fat_choose_cluster_size(size, align, kind, root_sectors, sector_size);
    if (const auto layout = fat_layout_for_size(size, align, kind, root_sectors, requested, sector_size))
        return FatFit{requested, *layout};
    return std::nullopt;
}

std::int64_t fat_min_size_of_volume(const FatVolume& volume, std::int64_t needed) {
    const FatVolumeInfo& info = volume.info;
    if (volume.range.device == nullptr || info.cluster_sectors <= 0) return 0;
    const int sectorSize = info.cluster_size / static_cast<int>(info.cluster_sectors);
    // The search weighs the FAT sectors of two copies. A resize stopped part
    // way leaves a stage that keeps one copy and names a FAT as large as
    // both: its FAT sectors, all of them, stand for the two.
    const std::int64_t perCopy = info.fat_count * info.fat_sectors / 2;
    return static_cast<std::int64_t>(CFatEngine::SearchMinimumSize(*volume.range.device, volume.range.start,
                                                                   volume.range.length, info.cluster_sectors,
                                                                   info.root_dir_sectors, perCopy, needed, sectorSize));
}

std::optional<FatAlignment> fat_alignment_new(std::int64_t offset, std::int64_t grain) {
    if (grain < 0) return std::nullopt;
    // The remainder of a negative offset is negative in C++, so the grain is added before a second
    // remainder: offset -3 with grain 8 becomes 5. A grain of 0 leaves the offset as given.
    if (grain > 0) offset = ((offset % grain) + grain) % grain;
    return FatAlignment{offset, grain};
}

std::optional<FatSizeConstraint> fat_constraint_new(const FatAlignment& start_align, const FatAlignment& end_align,
                                                    const FatRange& start_range, const FatRange& end_range,
                                                    std::int64_t min_size, std::int64_t max_size) {
    const auto start = fat_alignment_new(start_align.offset, start_align.grain);
    const auto end = fat_alignment_new(end_align.offset, end_align.grain);
    if (!start || !end || min_size <= 0 || max_size <= 0) return std::nullopt;
    return FatSizeConstraint{*start, *end, start_range, end_range, min_size, max_size};
}

namespace {

// Start and end anywhere in the device's first `sectors` sectors.
std::optional<FatSizeConstraint> constraintOver(FatDevice& device, std::int64_t sectors, std::int64_t min_size,
                                                std::int64_t max_size) {
    FatRange range;
    if (!fat_range_init(&range, &device, 0, sectors)) return std::nullopt;
    return fat_constraint_new(fat_any_alignment, fat_any_alignment, range, range, min_size, max_size);
}

}  // namespace

std::optional<FatSizeConstraint> fat_any_constraint(FatDevice& device) {
    const auto length = static_cast<std::int64_t>(device.length);
    // An empty device gets no constraint, because a maximum size of 0 is refused.
    return constraintOver(device, length, 1, length);
}

std::optional<FatSizeConstraint> fat_create_constraint_fat16(FatDevice& device) {
    return constraintOver(device, static_cast<std::int64_t>(device.length) - 1, 65794, 2097153);
}

std::optional<FatSizeConstraint> fat_create_constraint_fat32(FatDevice& device) {
    const auto length = static_cast<std::int64_t>(device.length);
    // The maximum is the full length, though start and end must lie before the device's last
    // sector.
    return constraintOver(device, length - 1, 525224, length);
}

std::optional<FatSizeConstraint> fat_resize_constraint(FatVolume& volume, FatResizeKind kind) {
    const FatVolumeInfo& info = volume.info;
    if (!info.table || volume.range.device == nullptr || info.cluster_sectors <= 0) return std::nullopt;
    // Lost clusters are not counted as needed, and directory clusters are added on top of those in
    // use: 10,000 clusters with 4,000 free, 100 lost and 50 for directories make 5,950.
    const std::int64_t clusters =
        info.cluster_count - info.table->free_count - info.lost_clusters + static_cast<std::int64_t>(info.dir_clusters);
    const std::int64_t holding = fat_min_size_of_volume(volume, clusters * info.cluster_sectors);
    FatDevice& device = *volume.range.device;
    const std::int64_t smallest = fat_resize_smallest_size(volume, device.sector_size, holding, kind);
    return constraintOver(device, static_cast<std::int64_t>(device.length) - 1, smallest,
                          static_cast<std::int64_t>(device.length));
}

std::optional<FatSizeConstraint> fat_resize_constraint(FatVolume& volume) {
    return fat_resize_constraint(volume, FatResizeKind::Keep);
}

// Adds up how far both ends move; the ends are inclusive, hence the + 1. Beyond the fixed
// allowance, the sum may be at most a tenth of each length: moving 1,000,000 sectors by 50,000
// shifts 100,000 in total and still counts as small, by 50,001 it does not.
int fat_small_move(std::int64_t start_a, std::int64_t end_a, std::int64_t start_b, std::int64_t end_b) {
    const std::int64_t shift = std::llabs(start_b - start_a) + std::llabs(end_b - end_a);
    if (shift <= kSmallMoveSectors) return 1;
    return shift <= (end_a - start_a + 1) / 10 && shift <= (end_b - start_b + 1) / 10 ? 1 : 0;
}

}  // namespace fat
