// Room for the spare clusters through which a resize switches NTFS's own
// records (NtfsRecordSwitch.h). They lie in both the old and the new volume,
// so a shrink can go no lower than the clusters in use plus that room: the
// smallest size a shrink accepts, and the one the size query answers, leave
// it. One row of them where the volume has one; else one for those of
// $MFT's first clusters and one for the mirror's; else two short rows (the
// mirror's, and the first of $MFT's, each as long as the mirror) and the
// rest wherever free clusters lie.
#pragma once

#include <cstdint>
#include <optional>

#include "fs/ntfs/NtfsLcnBitmap.h"
#include "fs/ntfs/NtfsRecordSwitch.h"
#include "fs/ntfs/NtfsResizeConstraints.h"

namespace ntfs {

// The first cluster of `count` free clusters in a row in `bitmap`, from
// `first` (past cluster 0, the boot sector's) to below `limit`; -1 when there
// is no such room.
std::int64_t ntfs_find_free_run(const ntfs_lcn_bitmap& bitmap, std::int64_t count, std::int64_t first,
                                std::int64_t limit);

// The spare clusters of a switch of the records a resize switches, free in
// `bitmap` from `first` (past cluster 0) to below `limit`, marked used there;
// nullopt when there is no such room.
std::optional<ntfs_spare_clusters> ntfs_take_switch_spares(const ntfs_volume* vol, ntfs_lcn_bitmap& bitmap,
                                                           std::int64_t first, std::int64_t limit);

// Raises `min_last_cluster` so that the smallest size leaves room for the
// switch's spare clusters beside `used_clusters`, the room found in
// `cluster_bitmap` (or in $Bitmap when the context has none). A volume with
// no such room gets its own size as the smallest. 0, or -1 when $Bitmap
// cannot be read.
int ntfs_raise_min_for_switch(ntfs_resize_context& ctx, std::int64_t partition_offset);

}  // namespace ntfs
