/*
 * Turns cluster and fragment numbers into places in the data area and moves runs of them between
 * the disk and the caller's buffer. The public functions check a run and express it in file-system
 * sectors; two local helpers turn that into range sectors and bytes. Clusters count from 2 and
 * fragments from 0, though both start at data_start. The FAT is not consulted, so a run means
 * neighbours on the disk and following a chain is the caller's work.
 */
#include "fs/fat/FatLibClusters.h"

#include <vector>

namespace fat {

namespace {

// Reads `sectors` file-system sectors from file-system sector `first`.
int readSectors(const FatVolume& volume, std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t sectors) {
    const std::int64_t factor = volume.info.logical_factor;
    // Multiplied before dividing: 3 sectors of a 4096-byte cluster with 8 sectors are 12288 / 8 =
    // 1536 bytes. A larger buffer is accepted and only its front is used.
    const std::int64_t bytes = sectors * volume.info.cluster_size / volume.info.cluster_sectors;
    if (sectors < 1 || bytes <= 0 || static_cast<std::uint64_t>(bytes) > buffer.size()) return 0;
    return fat_range_read(volume.range, buffer.first(static_cast<std::size_t>(bytes)), first * factor,
                          sectors * factor);
}

// Writes `sectors` file-system sectors at file-system sector `first`.
int writeSectors(const FatVolume& volume, std::span<const std::uint8_t> buffer, std::int64_t first,
                 std::int64_t sectors) {
    const std::int64_t factor = volume.info.logical_factor;
    const std::int64_t bytes = sectors * volume.info.cluster_size / volume.info.cluster_sectors;
    if (sectors < 1 || bytes <= 0 || static_cast<std::uint64_t>(bytes) > buffer.size()) return 0;
    const auto span = buffer.first(static_cast<std::size_t>(bytes));
    // fat_range_write answers a byte count, so a short write becomes 0 here.
    return fat_range_write(volume.range, span, first * factor, sectors * factor) == bytes ? 1 : 0;
}

bool clustersValid(const FatVolumeInfo& info, std::int64_t first, std::int64_t count) {
    // With 100 clusters the valid numbers are 2 to 101: first 100 with count 2 ends at 101 and
    // passes, count 3 does not.
    return count >= 1 && first >= 2 && first + count - 1 < info.cluster_count + 2;
}

bool fragmentsValid(const FatVolumeInfo& info, std::int64_t first, std::int64_t count) {
    // The end is exclusive: of 10 fragments, first 8 with count 2 passes.
    return info.fragment_sectors > 0 && count >= 1 && first >= 0 && first < info.fragment_count &&
           first + count <= info.fragment_count;
}

}  // namespace

std::int64_t fat_cluster_first_sector(const FatVolume& volume, std::int64_t cluster) {
    const FatVolumeInfo& info = volume.info;
    if (cluster < 2 || cluster >= info.cluster_count + 2) return 0;
    // With data_start 600 and 8 sectors per cluster, cluster 5 starts at 600 + 3 * 8 = 624.
    return info.data_start + (cluster - 2) * info.cluster_sectors;
}

std::int64_t fat_sector_owner_cluster(const FatVolume& volume, std::int64_t sector) {
    const FatVolumeInfo& info = volume.info;
    if (sector < info.data_start || info.cluster_sectors <= 0) return 0;
    // Rounds down, so sectors 624 to 631 of that volume all give cluster 5. There is no upper
    // bound: a sector behind the last cluster gives a number past the valid ones.
    return (sector - info.data_start) / info.cluster_sectors + 2;
}

int fat_clusters_read(const FatVolume& volume, std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t count) {
    const FatVolumeInfo& info = volume.info;
    if (!clustersValid(info, first, count)) return 0;
    return readSectors(volume, buffer, fat_cluster_first_sector(volume, first), count * info.cluster_sectors);
}

int fat_cluster_read(const FatVolume& volume, std::span<std::uint8_t> buffer, std::int64_t cluster) {
    return fat_clusters_read(volume, buffer, cluster, 1);
}

int fat_fragments_read(const FatVolume& volume, std::span<std::uint8_t> buffer, std::int64_t first,
                       std::int64_t count) {
    const FatVolumeInfo& info = volume.info;
    if (!fragmentsValid(info, first, count)) return 0;
    return readSectors(volume, buffer, info.data_start + first * info.fragment_sectors, count * info.fragment_sectors);
}

int fat_clusters_write(const FatVolume& volume, std::span<const std::uint8_t> buffer, std::int64_t first,
                       std::int64_t count) {
    const FatVolumeInfo& info = volume.info;
    // Must come first: for a bad number fat_cluster_first_sector answers 0, which as an address is
    // the boot sector.
    if (!clustersValid(info, first, count)) return 0;
    return writeSectors(volume, buffer, fat_cluster_first_sector(volume, first), count * info.cluster_sectors);
}

int fat_cluster_write(const FatVolume& volume, std::span<const std::uint8_t> buffer, std::int64_t cluster) {
    return fat_clusters_write(volume, buffer, cluster, 1);
}

int fat_zero_cluster(const FatVolume& volume, std::int64_t cluster) {
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(volume.info.cluster_size), 0);
    return fat_cluster_write(volume, zeros, cluster);
}

int fat_fragments_write(const FatVolume& volume, std::span<const std::uint8_t> buffer, std::int64_t first,
                        std::int64_t count) {
    const FatVolumeInfo& info = volume.info;
    if (!fragmentsValid(info, first, count)) return 0;
    return writeSectors(volume, buffer, info.data_start + first * info.fragment_sectors, count * info.fragment_sectors);
}

}  // namespace fat
