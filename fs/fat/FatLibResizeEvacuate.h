// Moving clusters of the old file system to free clusters in place, while it
// keeps a single FAT copy, so that it stays whole after every write: the data
// is copied first, then the moved clusters are chained in the FAT (unowned
// until something points at them), then every pointer to a moved cluster is
// turned to its copy (FAT entries, directory entries, the root cluster in the
// boot sector), and last the clusters left behind are freed. Each pointer
// turns in a write of its own, so whatever must turn together lies in the
// moved clusters: a directory whose first cluster moves takes its whole chain
// along when it holds subdirectories, and their first clusters, since their
// ".." entries name it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fs/fat/FatError.h"
#include "fs/fat/FatLibResizeStages.h"
#include "fs/fat/FatLibVolume.h"

namespace fat {

// One file or directory of the old file system: its first cluster, the
// first cluster of the directory that lists it (0 for the root directory,
// as ".." says), and where its entry lies (a directory cluster, or 0 for the
// FAT16 root area; entry -1 for the FAT32 root directory, which the boot
// sector names).
struct FatChainRecord {
    std::int64_t first = 0;
    std::int64_t parent = 0;
    std::int64_t entry_cluster = 0;
    std::int64_t entry = 0;
    bool directory = false;
};

struct FatChainIndex {
    std::vector<FatChainRecord> chains;
};

// Every file and directory of the volume (only reads); nullopt when a
// directory cannot be read.
std::optional<FatChainIndex> fat_chain_index(FatVolume& volume, int sector_size);

// `clusters` and what must move with them, sorted: a directory whose first
// cluster moves and that holds subdirectories moves whole, and so do the
// first clusters of those subdirectories (their ".." names it).
std::vector<std::int64_t> fat_evacuation_closure(const FatChainIndex& index, const FatVolume& volume,
                                                 std::vector<std::int64_t> clusters);

// Moves `moved[i]` to the free or lost cluster `targets[i]` while the disk
// holds the OldOneFat stage; where a target is lost, every lost cluster is
// freed with the chains. None, or why a read or write failed (logged); the
// file system is whole either way, with at worst clusters that no file owns.
FatError fat_resize_evacuate(FatResizeStages& stages, const FatChainIndex& index,
                             const std::vector<std::int64_t>& moved, const std::vector<std::int64_t>& targets);

}  // namespace fat
