// The smallest size a shrink of an NTFS volume accepts, found by planning
// sizes as the resize plans them, and why a volume shrinks no further: what
// the size query answers, and what a refused shrink says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fs/ntfs/NtfsResizeConstraints.h"

namespace ntfs {

struct ntfs_shrink_limit {
    bool shrinks = false;  // some size below the volume's own is accepted
    // The smallest size accepted, in sectors with the backup boot sector's;
    // the volume's own when it shrinks no further.
    std::uint64_t sectors = 0;
    std::string reason;  // why it shrinks no further, when it does not
};

// The size in sectors the constraints allow a shrink: two clusters past the
// last one they need (the last keeps the backup boot sector); none when they
// leave no smaller size. ntfs_advise_min_size without changing the context.
std::optional<std::uint64_t> ntfs_constraint_size(const ntfs_resize_context& ctx);

// Sectors of a volume of `clusters`, its backup boot sector's among them.
std::int64_t ntfs_sectors_for(const ntfs_volume* vol, std::int64_t clusters);

// Whether a shrink to `clusters` would go ahead, planned as the resize plans
// it, nothing written or logged; the context is left as it was.
bool ntfs_accepts_shrink_to(ntfs_resize_context& ctx, std::int64_t clusters, std::int64_t partition_offset);

// For a context whose constraints are collected and raised as the resize
// raises them (ntfs_raise_min_cluster, ntfs_raise_min_for_switch), left as
// it was: the first size from the one the constraints allow up at which a
// shrink is accepted, the larger the fewer runs move.
ntfs_shrink_limit ntfs_find_shrink_limit(ntfs_resize_context& ctx, std::int64_t partition_offset);

// A shrink to `requested` sectors refused for its size (by the constraints,
// or by a plan that failed, whose `crowded_record` and `refusal` say why):
// logs why, with the smallest size the volume shrinks to, or why it shrinks
// no further; `min_size` gets that size (the volume's own when none).
void ntfs_refuse_shrink(ntfs_resize_context& ctx, std::int64_t requested, std::uint64_t& min_size,
                        std::int64_t partition_offset);

}  // namespace ntfs
