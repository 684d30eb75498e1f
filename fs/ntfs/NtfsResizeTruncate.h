// Fitting the cluster bitmap ($Bitmap) and the bad-cluster list
// ($BadClus:$Bad) to a resized volume's new cluster count. Both records change
// in memory only, and the in-memory bitmap takes its new size: the resize
// writes them when it commits the new size, so whatever cannot fit fails
// before anything is written.
#pragma once

#include <cstdint>

#include "fs/ntfs/NtfsClusterAccount.h"
#include "fs/ntfs/NtfsResizeConstraints.h"

namespace ntfs {

// $Bitmap's record as it is to be written, and where its data goes.
struct ntfs_bitmap_plan {
    ntfs_system_attr sys;  // the record, changed in memory
    runlist rl;            // the runs of the new data
    runlist old_rl;        // and of the data the record names until it is written
    std::int64_t bytes = 0;
};

// Bytes of a $Bitmap for `clusters`: whole bytes, then 8, then 512 at a time.
std::int64_t ntfs_bitmap_bytes_for(std::int64_t clusters);
std::int64_t ntfs_div_round_up(std::int64_t n, std::int64_t d);

int ntfs_truncate_bitmap_file(ntfs_resize_context& ctx, ntfs_bitmap_plan& plan, std::int64_t partition_offset);
int ntfs_truncate_badclus_file(ntfs_resize_context& ctx, ntfs_system_attr& sys, std::int64_t partition_offset);
int ntfs_truncate_bitmap_attr(ntfs_resize_context& ctx, ntfs_bitmap_plan& plan);
int ntfs_truncate_badclus_attr(ntfs_resize_context& ctx);
int ntfs_realloc_bitmap_runs(ntfs_resize_context& ctx, ntfs_bitmap_plan& plan, std::int64_t clusters);
int ntfs_resize_cluster_bitmap(ntfs_resize_context& ctx, std::int64_t bytes);
int ntfs_truncate_badclus_runs(runlist& rl, std::int64_t new_size);
int ntfs_extend_badclus_runs(runlist& rl, std::int64_t new_size);

}  // namespace ntfs
