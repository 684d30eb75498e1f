// Addressing and reading the data area of an open FAT volume by cluster and by
// fragment (the resize code's copy unit). Only reads: writers live elsewhere.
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

}  // namespace fat
