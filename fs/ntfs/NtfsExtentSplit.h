// A file's runs that its own records can no longer list once a shrink moves
// them into small free holes: they go into new extension records, taken from
// free MFT records, which the file's attribute list names. The list is
// written anew in new clusters, and the new records before it, where the
// volume as it stands reads neither; the file's base record, which names the
// new list, is the one write that switches the file over. An extension
// record whose runs went into the new ones is freed after it. A stop before
// that leaves extension records in use that no base record lists: nothing
// reads them, and the next resize frees them (and their clusters).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "format/ntfs/NtfsRecord.h"
#include "fs/ntfs/NtfsResizeConstraints.h"

namespace ntfs {

// Takes over the moved runs `rl` of the attribute under `ctx.attr_ctx`,
// which its record had no room for, when the split can place them: false
// when it cannot (the resize is then refused naming the record).
bool ntfs_stash_crowded_extent(ntfs_resize_context& ctx, const runlist& rl);
// Whether `record_no`, an extension record in use (its header `header`) of a
// file of its own, is one its base record does not list: a split that
// stopped left it. False where that cannot be told.
bool ntfs_is_unlisted_extension(ntfs_resize_context& ctx, std::uint64_t record_no, const RecordHeader& header,
                                std::int64_t partition_offset);
// The references the attribute list of `base_record` (fixed up) names, where
// it is the base record `reference` names (an empty set where it is not);
// nullopt when its list cannot be read.
std::optional<std::set<std::uint64_t>> ntfs_listed_references(ntfs_volume* vol,
                                                              std::span<const std::uint8_t> base_record,
                                                              std::uint64_t reference, std::int64_t partition_offset);
// Notes a base record with an attribute list as the relocation pass leaves it.
void ntfs_note_list_base(ntfs_resize_context& ctx);
// After the relocation pass has written its records: spreads each crowded
// file's runs over new extension records, then frees the unlisted ones. In
// a dry run nothing is written, but the clusters and records are taken just
// the same. 0, or -1 (with `ctx.crowded_record` set where a file's runs
// found no place).
int ntfs_split_crowded_files(ntfs_resize_context& ctx, std::int64_t partition_offset);

}  // namespace ntfs
