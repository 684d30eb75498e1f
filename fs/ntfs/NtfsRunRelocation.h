// Moving the runs that lie at or beyond a shrinking volume's new end to free
// clusters below it: the clusters are copied on the disk first, then the
// runlist and the attribute's mapping pairs in its MFT record change, and the
// record is written back. The $MFT's own data runs move last, from the
// highest VCN down.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "fs/ntfs/NtfsResizeConstraints.h"

namespace ntfs {

// The relocation pass's record state.
inline constexpr int kRecordUnchanged = 0;
inline constexpr int kRecordWrite = 1;      // the record changed and must be written
inline constexpr int kRecordRebuildMp = 2;  // a runlist changed: rebuild its mapping pairs

inline constexpr int kOrdinaryPass = 0;
inline constexpr int kMftPass = 1;

// Progress of a copy: both grow by one per cluster copied. A progress window
// may read them while the copy runs.
struct ntfs_progress {
    std::atomic<std::uint64_t>* step = nullptr;
    std::atomic<std::uint64_t>* accumulator = nullptr;
};

int ntfs_relocate_all_inodes(ntfs_resize_context& ctx, ntfs_progress progress, std::int64_t partition_offset);
// Flushes the device, so that the clusters copied so far are on the medium,
// then writes the records that point to them. 0, or -1 at the first failure.
int ntfs_write_pending_records(ntfs_resize_context& ctx, std::int64_t partition_offset);
int ntfs_relocate_record(ntfs_resize_context& ctx, std::uint64_t record_no, int pass, ntfs_progress progress,
                         std::int64_t partition_offset);
int ntfs_relocate_record_attrs(ntfs_resize_context& ctx, int pass, ntfs_progress progress,
                               std::int64_t partition_offset);
int ntfs_relocate_attr_runs(ntfs_resize_context& ctx, ntfs_progress progress, std::int64_t partition_offset);
int ntfs_relocate_run(ntfs_resize_context& ctx, runlist& rl, std::size_t i, ntfs_progress progress,
                      std::int64_t partition_offset);
int ntfs_copy_run_to(ntfs_resize_context& ctx, const runlist& new_rl, std::int64_t source_lcn, ntfs_progress progress,
                     std::int64_t partition_offset);
// Copies `count` clusters; every read and write must go through whole, or -1.
int ntfs_copy_clusters(ntfs_resize_context& ctx, std::int64_t dest_lcn, std::int64_t src_lcn, std::int64_t count,
                       ntfs_progress progress, std::int64_t partition_offset);

int ntfs_attr_in_pass(ntfs_resize_context& ctx, int pass);
int ntfs_is_mft_data_attr(const ntfs_resize_context& ctx);

// ---- Runlist editing (NtfsRunEdit.cpp) ----
int ntfs_split_run(runlist& rl, std::size_t i, std::int64_t at);
int ntfs_replace_run(runlist& rl, std::size_t i, const runlist& new_runs);
int ntfs_normalize_runlist(runlist& rl);
// Joins each run to the one before it where it goes on where that one ends
// (and a hole to a hole before it): a moved run placed just past the one
// moved before it takes no mapping pair of its own.
void ntfs_merge_runs(runlist& rl);
std::size_t ntfs_rl_count(const runlist& rl);
void ntfs_rl_set(runlist_element& e, std::int64_t vcn, std::int64_t lcn, std::int64_t length);
// Re-encodes the mapping pairs of the attribute under `search` from `rl`,
// growing the attribute record into the record's free room when needed.
int ntfs_replace_mapping_pairs(ntfs_volume* vol, ntfs_attr_search_ctx& search, runlist rl);
int ntfs_write_record(ntfs_volume* vol, std::uint64_t record_no, std::span<std::uint8_t> record,
                      std::int64_t partition_offset);

// ---- Free-cluster search (NtfsFreeClusterSearch.cpp) ----
// `count` clusters below `limit` as a runlist ending (VCN, -1, 0), marked used
// in `bitmap`; nullopt with a code when there is no room.
std::optional<runlist> ntfs_alloc_cluster_runs(ntfs_resize_context& ctx, ntfs_lcn_bitmap& bitmap, std::int64_t count,
                                               std::int64_t limit, bool hint);
int ntfs_find_free_extent(ntfs_resize_context& ctx, ntfs_lcn_bitmap& bitmap, runlist_element& e, std::int64_t limit,
                          bool hint);
void ntfs_note_free_extent(std::int64_t run, std::int64_t end, runlist_element& e);
// The old runs become free; what the search knew of free extents is forgotten.
void ntfs_free_runs_in_bitmap(ntfs_resize_context& ctx, const runlist& rl);

}  // namespace ntfs
