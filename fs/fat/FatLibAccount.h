// Walking the directory tree of an open FAT volume and recording, for every
// cluster, who owns it (a file, a directory, the bad-cluster list or nobody)
// and how much of a file's last cluster its data uses. Only reads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "format/fat/FatDirEntry.h"
#include "fs/fat/FatLibDir.h"
#include "fs/fat/FatLibVolume.h"

namespace fat {

// Owner bits (6 and 7) of a cluster-info word; bits 0-5 hold the used part of
// a file's last cluster in 64ths, 0 meaning all of it.
inline constexpr std::uint32_t kOwnerNone = 0, kOwnerFile = 1, kOwnerDirectory = 2, kOwnerBad = 3;
inline constexpr std::uint32_t kOwnerShift = 6, kUsedMask = 0x3F;

// Records the chain from `first` for `owner`. A file's `size_sectors` must
// need exactly the clusters found: a chain shorter or longer than the size is
// reported with the file's path (directories have no size). 1 or 0 (logged).
int fat_account_chain(FatVolume& volume, const std::string& path, std::int64_t first, std::uint32_t owner,
                      std::int64_t size_sectors);
// Accounts every file and directory below the cursor's directory.
int fat_account_directory(FatDirCursorPtr cursor, int sector_size);
// Clears the cluster-info table, accounts the whole tree and the bad clusters,
// and counts the lost clusters (FatVolumeInfo::lost_clusters).
int fat_account_all(FatVolume& volume, int sector_size);

std::uint32_t fat_cluster_owner(const FatVolume& volume, std::int64_t cluster);
// A cluster the FAT holds in use that no file or directory reached: a chain
// that lost its entry, such as the marks of a resize that stopped part way.
// The accounting read every directory, so no file needs what it holds.
bool fat_cluster_is_lost(const FatVolume& volume, std::int64_t cluster);
std::int64_t fat_cluster_used_sectors(const FatVolume& volume, std::int64_t cluster);
std::uint32_t fat_fragment_owner(const FatVolume& volume, std::int64_t fragment);

}  // namespace fat
