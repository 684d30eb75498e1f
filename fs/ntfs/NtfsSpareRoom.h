// Room for the spare clusters through which a resize switches NTFS's own
// records (NtfsRecordSwitch.h). They lie in both the old and the new volume,
// so a shrink can go no lower than the clusters in use plus that room, with
// the room itself in one piece below the new end: the smallest size a shrink
// accepts, and the one the size query answers, leave it.
#pragma once

#include <cstdint>

#include "fs/ntfs/NtfsLcnBitmap.h"
#include "fs/ntfs/NtfsResizeConstraints.h"

namespace ntfs {

// The first cluster of `count` free clusters in a row in `bitmap`, from
// `first` (past cluster 0, the boot sector's) to below `limit`; -1 when there
// is no such room.
std::int64_t ntfs_find_free_run(const ntfs_lcn_bitmap& bitmap, std::int64_t count, std::int64_t first,
                                std::int64_t limit);

// The same, read from the volume's $Bitmap a piece at a time. 0 with the
// first cluster in `found` (-1: no room), or -1 when $Bitmap cannot be read.
int ntfs_find_free_run_on_disk(ntfs_volume* vol, std::int64_t count, std::int64_t& found,
                               std::int64_t partition_offset);

// Raises `min_last_cluster` so that the smallest size leaves room for the
// switch's spare clusters beside `used_clusters`, the room found in
// `cluster_bitmap` (or in $Bitmap when the context has none). A volume with
// no such room gets its own size as the smallest. 0, or -1 when $Bitmap
// cannot be read.
int ntfs_raise_min_for_switch(ntfs_resize_context& ctx, std::int64_t partition_offset);

}  // namespace ntfs
