// Moving an NTFS volume to another start sector of the same disk by copying
// only the clusters its files use, in an order that never overwrites a
// cluster before it has been copied.
#pragma once

#include <atomic>
#include <cstdint>

#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsLibTypes.h"

namespace ntfs {

// The most a batch of consecutive used clusters moves at once; a batch of one
// larger cluster moves in pieces of this size.
inline constexpr std::uint32_t kMoveBatchBytes = 409600;

// Read by a progress window while the move runs.
struct ntfs_move_progress {
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> step{0};
    std::atomic<std::uint64_t> accumulator{0};
};

// None when every used cluster (and the backup boot sector) was moved and is
// on the medium; else why not, with a message. The boot sector at the new
// place is written last, once every other cluster is on the medium. The volume is read only inside its partition of
// `partition_sectors` at the old start, and written only inside as many
// bytes at the new one. A volume that would not lie wholly on the disk at
// its new place, or whose clusters reach past its partition, is refused
// before anything is written. On a failed batch `stopped_at` receives the
// first cluster of that batch: the clusters visited before it are at the new
// position, the rest still at the old one (-1 when no batch failed). The
// message says whether the old place still holds the whole volume: it does
// unless a write reached a cluster the volume uses there (the two places
// overlap).
NtfsError ntfs_move_volume(ntfs_device dev, std::uint64_t new_start, std::uint64_t old_start,
                           std::uint64_t partition_sectors, std::uint32_t bytes_per_sector,
                           std::uint32_t sectors_per_cluster, ntfs_move_progress& progress,
                           std::int64_t* stopped_at = nullptr);

// Moves `bytes` (raised to whole sectors) from cluster `first` at the source
// offset, read through `from`, to the same cluster at the destination offset,
// written through `to` (the volume's windows at its old and new place), by way
// of `buffer`. The bytes moved, or 0 when the source could not be read (even
// sector by sector) or the destination not written; nothing is written from a
// failed read. The first `hold` bytes are read but not written: they stay at
// the start of `buffer`. `written`, when given, receives how many bytes
// reached the destination after them, even when the write failed part way.
std::uint64_t ntfs_move_chunk(const ntfs_device& from, const ntfs_device& to, std::uint64_t first,
                              std::uint32_t cluster_bytes, std::uint64_t bytes, std::uint64_t src_offset,
                              std::uint64_t dst_offset, std::span<std::uint8_t> buffer,
                              std::uint64_t* written = nullptr, std::uint64_t hold = 0);

// The used bytes plus a fifth, added to `accumulator`; None, or why not
// with a message.
NtfsError ntfs_estimate_move(ntfs_device dev, std::uint64_t start, std::uint32_t bytes_per_sector,
                             std::uint32_t bytes_per_cluster, std::uint64_t& used_bytes, std::uint64_t& accumulator);

}  // namespace ntfs
