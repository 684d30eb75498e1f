// What the disk engine asks of NTFS partitions: the sectors in use, whether
// the volume mounts, and how small it could be made.
#pragma once

#include <cstdint>

#include "fs/ntfs/NtfsLibTypes.h"

namespace ntfs {

inline constexpr int kVolumeStatusMounted = 1;
inline constexpr int kVolumeStatusFailed = 2;
// GetMinimumSize's answer when it could not even start (no handle).
inline constexpr std::int64_t kMinimumSizeNoStart = 9;

class CNtfsEngine {
public:
    CNtfsEngine() = default;
    virtual ~CNtfsEngine() = default;
    CNtfsEngine(const CNtfsEngine&) = delete;
    CNtfsEngine& operator=(const CNtfsEngine&) = delete;

    // Sectors the file system uses: its own sector count less the clusters
    // its bitmap marks free. A partition that is not NTFS, or claims more
    // sectors than it has, counts as fully used (partition_sectors); a bitmap
    // that cannot be read in full counts as fully used by the file system.
    // `fs_sectors` receives the boot sector's count. Positions come from the
    // boot sector's own cluster size, so the disk's sector size is not needed.
    std::int64_t GetUsedSectors(ntfs_device dev, int disk, std::int64_t partition_offset,
                                std::int64_t partition_sectors, std::uint32_t sectors_per_cluster,
                                std::uint32_t bytes_per_sector, std::int64_t& fs_sectors) const;

    // True when the volume mounts; status 1 then, else 2.
    bool CanOpenVolume(ntfs_device dev, std::int64_t size_a, std::int64_t size_b, std::int64_t used_clusters,
                       std::uint32_t sectors_per_cluster, std::uint32_t bytes_per_sector, int flag,
                       std::uint64_t& min_units, std::int64_t& fallback_size, int& status,
                       std::int64_t partition_offset) const;

    // The highest cluster the file system needs + 2 (status 1), with the
    // minimum size in units of bytes_per_sector in `min_units`; 0 (or 9 without
    // a handle) and status 2 on failure.
    std::int64_t GetMinimumSize(ntfs_device dev, std::int64_t size_a, std::int64_t size_b, std::int64_t used_clusters,
                                std::uint32_t sectors_per_cluster, std::uint32_t bytes_per_sector, int flag,
                                std::uint64_t& min_units, std::int64_t& fallback_size, int& status,
                                std::int64_t partition_offset) const;
};

extern CNtfsEngine g_NtfsEngine;

}  // namespace ntfs
