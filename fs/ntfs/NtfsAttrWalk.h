// Every attribute of a record, or of an inode through its attribute list, one
// after the other. The maintenance code's walks (cluster accounting, resize
// constraints, run relocation) go through here, so each is bounded and tells a
// corrupt record from the end of its attributes.
#pragma once

#include <cstdint>
#include <functional>

#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

// Hands each attribute to `visit` with the search context standing on it,
// from where the context stands. A walk that yields more attributes than the
// record and its list can hold is corrupt. 0 at the end; -1 when `visit`
// fails (its code kept) or the search meets corruption (kErrIo).
int ntfs_walk_attributes(ntfs_attr_search_ctx& ctx, const std::function<int(const Attribute&)>& visit,
                         std::int64_t partition_offset);

}  // namespace ntfs
