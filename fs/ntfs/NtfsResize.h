// Changing the size of an NTFS volume in place: the requested size is checked
// against the partition and against what the metadata allows, the runs beyond
// a smaller size move below it, $BadClus and $Bitmap are fitted to the new
// cluster count, and the boot sectors get the new size.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsResizeConstraints.h"

namespace ntfs {

inline constexpr int kResizeStatusDone = 1;
inline constexpr int kResizeStatusFailed = 2;

struct ntfs_resize_request {
    std::int64_t largest_sectors = 0;    // the partition
    std::int64_t current_sectors = 0;    // the volume now
    std::int64_t requested_sectors = 0;  // the volume wanted
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t bytes_per_sector = 0;
    int shrink = 0;
    int force = 0;  // resize a volume marked dirty all the same
};

// Read by a progress window while the resize runs.
struct ntfs_resize_progress {
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> step{0};
    std::atomic<std::uint64_t> accumulator{0};
};

// None on success or when there is nothing to do (status 1), else why it
// failed (status 2). `min_size` receives the smallest size in sectors that a
// shrink accepts (a refused shrink: the size the query answers, the volume's
// own when it shrinks no further); `size` the current size when that could
// not be worked out.
NtfsError ntfs_resize_volume(ntfs_device dev, std::int64_t partition_offset, const ntfs_resize_request& request,
                             std::uint64_t& min_size, std::int64_t& size, ntfs_resize_progress& progress, int& status);
// What a shrink of a volume accepts.
struct ntfs_smallest_size {
    // No shrink is possible as the volume stands: `reason` says why, and
    // every shrink the resize refuses says so too.
    bool shrinks = false;
    std::string reason;
    // The smallest size a shrink accepts, in sectors with the one that keeps
    // the backup boot sector; the volume's own when it shrinks no further.
    // Never more than the partition.
    std::uint64_t sectors = 0;
};

// The smallest size a shrink of the volume accepts, found as the resize finds
// it and planned as it plans, nothing written. A volume the resize
// would refuse has none: the code of the refusal.
NtfsError ntfs_find_smallest_size(ntfs_device dev, std::int64_t partition_offset, std::int64_t partition_sectors,
                                  std::uint32_t sectors_per_cluster, std::uint32_t bytes_per_sector,
                                  ntfs_smallest_size& answer);
// Its sectors alone.
NtfsError ntfs_smallest_accepted_size(ntfs_device dev, std::int64_t partition_offset, std::int64_t partition_sectors,
                                      std::uint32_t sectors_per_cluster, std::uint32_t bytes_per_sector,
                                      std::uint64_t& sectors);
// Steps up to the constraints, writing nothing: only the progress total and
// the accumulator change.
NtfsError ntfs_estimate_resize(ntfs_device dev, std::int64_t partition_offset, const ntfs_resize_request& request,
                               ntfs_resize_progress& progress, int& status);

int ntfs_prepare_volume_fixup(ntfs_resize_context& ctx, ntfs_volume* vol, std::int64_t partition_offset);
int ntfs_set_volume_flags(ntfs_volume* vol, std::uint16_t flags, std::int64_t partition_offset);
int ntfs_reset_logfile(ntfs_volume* vol, std::int64_t partition_offset);
int ntfs_fill_logfile(ntfs_attr* na, std::int64_t partition_offset);

// "%.2f" and a unit (" bite", " KB" ... " EB") into `text` (256 bytes); from
// 2^60 on the text is left as it was.
void ntfs_format_size(double bytes, char* text);

}  // namespace ntfs
