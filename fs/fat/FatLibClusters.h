// Addressing, reading and writing the data area of an open FAT volume by
// cluster and by fragment (the resize code's copy unit).
#pragma once

#include <cstdint>
#include <span>

#include "fs/fat/FatLibVolume.h"

namespace fat {

// First sector of a data cluster, counted from the range's start in
// file-system sectors; 0 for a number that names no data cluster.
std::int64_t fat_cluster_first_sector(const FatVolume& volume, std::int64_t cluster);
// The cluster that holds `sector`; 0 in front of the data area.
std::int64_t fat_sector_owner_cluster(const FatVolume& volume, std::int64_t sector);

// Reads `count` clusters from `first` into `buffer`; 0 when one of them is
// no data cluster or the buffer is too small.
int fat_clusters_read(const FatVolume& volume, std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t count);
int fat_cluster_read(const FatVolume& volume, std::span<std::uint8_t> buffer, std::int64_t cluster);
// Reads `count` fragments from `first`; 0 before the resize code chose them.
int fat_fragments_read(const FatVolume& volume, std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t count);

// The writers answer 1 when every sector was written, 0 otherwise (a number
// that names no data cluster or fragment writes nothing).
int fat_clusters_write(const FatVolume& volume, std::span<const std::uint8_t> buffer, std::int64_t first,
                       std::int64_t count);
int fat_cluster_write(const FatVolume& volume, std::span<const std::uint8_t> buffer, std::int64_t cluster);
// Writes zeros over one cluster.
int fat_zero_cluster(const FatVolume& volume, std::int64_t cluster);
int fat_fragments_write(const FatVolume& volume, std::span<const std::uint8_t> buffer, std::int64_t first,
                        std::int64_t count);

}  // namespace fat
