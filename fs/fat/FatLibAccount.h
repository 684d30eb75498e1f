// Walking the directory tree of an open FAT volume and recording, for every
// cluster, who owns it (a file, a directory, the bad-cluster list or nobody)
// and how much of a file's last cluster its data uses. Only reads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "format/fat/FatDirEntry.h"
#include "fs/fat/FatLibVolume.h"

namespace fat {

// Owner bits (6 and 7) of a cluster-info word; bits 0-5 hold the used part of
// a file's last cluster in 64ths, 0 meaning all of it.
inline constexpr std::uint32_t kOwnerNone = 0, kOwnerFile = 1, kOwnerDirectory = 2, kOwnerBad = 3;
inline constexpr std::uint32_t kOwnerShift = 6, kUsedMask = 0x3F;

// A directory read one cluster (or the whole FAT16 root area) at a time.
struct FatDirCursor {
    FatVolume* volume = nullptr;
    std::string path;  // ends with '\'
    bool fixed_root = false;
    bool at_end = false;
    std::vector<std::uint8_t> buffer;
    std::int64_t entry = -1;
    std::uint64_t cluster = 0;
    std::uint64_t next_cluster = 0;
    std::int64_t clusters_read = 0;  // a chain never holds more than the volume
    bool failed = false;             // the walk ended on an error, not at the end
};
using FatDirCursorPtr = std::unique_ptr<FatDirCursor>;

// First cluster 0 on a FAT16 volume opens the root area; null (logged) when
// the first cluster cannot be read.
FatDirCursorPtr fat_dir_open(FatVolume& volume, std::uint64_t first_cluster, const std::string& path, int sector_size);
// The next 32-byte entry, or an empty span at the end or after an error.
std::span<const std::uint8_t> fat_dir_next(FatDirCursor& cursor);
int fat_dir_load_next(FatDirCursor& cursor);
FatDirCursorPtr fat_dir_open_sub(const FatDirCursor& cursor, const DirEntry& entry, int sector_size);
void fat_dir_close(FatDirCursorPtr& cursor);

// "NAME.EXT" from the raw 8.3 field, each part cut at its first blank or 0.
std::string fat_dir_entry_name(const DirEntry& entry);
std::int64_t fat_dir_entry_cluster(const DirEntry& entry, const FatVolume& volume);

// Records the chain from `first` for `owner`; `size_sectors` (0 for
// directories) is checked against the clusters found. 1 or 0 (logged).
int fat_account_chain(FatVolume& volume, const std::string& path, std::int64_t first, std::uint32_t owner,
                      std::int64_t size_sectors);
// Accounts every file and directory below the cursor's directory.
int fat_account_directory(FatDirCursorPtr cursor, int sector_size);
// Clears the cluster-info table, accounts the whole tree and the bad clusters.
int fat_account_all(FatVolume& volume, int sector_size);

std::uint32_t fat_cluster_owner(const FatVolume& volume, std::int64_t cluster);
std::int64_t fat_cluster_used_sectors(const FatVolume& volume, std::int64_t cluster);
std::uint32_t fat_fragment_owner(const FatVolume& volume, std::int64_t fragment);

}  // namespace fat
