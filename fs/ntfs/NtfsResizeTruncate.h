// Fitting the cluster bitmap ($Bitmap) and the bad-cluster list
// ($BadClus:$Bad) to a resized volume's new cluster count.
#pragma once

#include <cstdint>

#include "fs/ntfs/NtfsResizeConstraints.h"

namespace ntfs {

// Bytes of a $Bitmap for `clusters`: whole bytes, then 8, then 512 at a time.
std::int64_t ntfs_bitmap_bytes_for(std::int64_t clusters);
std::int64_t ntfs_div_round_up(std::int64_t n, std::int64_t d);

int ntfs_truncate_bitmap_file(ntfs_resize_context& ctx, std::int64_t partition_offset);
int ntfs_truncate_badclus_file(ntfs_resize_context& ctx, std::int64_t partition_offset);
int ntfs_truncate_bitmap_attr(ntfs_resize_context& ctx, std::int64_t partition_offset);
int ntfs_truncate_badclus_attr(ntfs_resize_context& ctx);
int ntfs_realloc_bitmap_runs(ntfs_resize_context& ctx, runlist& rl, std::int64_t clusters);
int ntfs_resize_cluster_bitmap(ntfs_resize_context& ctx, std::int64_t bytes);
int ntfs_truncate_badclus_runs(runlist& rl, std::int64_t new_size);
int ntfs_extend_badclus_runs(runlist& rl, std::int64_t new_size);

}  // namespace ntfs
