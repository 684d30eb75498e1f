// How far an NTFS volume could shrink: the highest cluster that a shrink
// cannot move, raised to what the clusters in use demand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fs/ntfs/NtfsLcnBitmap.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsRecordWindow.h"

namespace ntfs {

// A moved extent that its record had no room for: the runs of the
// attribute `type` named `name` from `lowest` on (absolute VCNs, real runs).
struct ntfs_crowded_extent {
    std::uint64_t record = 0;
    std::uint32_t type = 0;
    std::u16string name;
    std::int64_t lowest = 0;
    runlist runs;
};

// Records waiting to be written: their numbers in the order they came, and
// their bytes (fixed up) one after the other.
struct ntfs_pending_records {
    std::vector<std::uint64_t> numbers;
    std::vector<std::uint8_t> bytes;
    bool empty() const { return numbers.empty(); }
    void clear() {
        numbers.clear();
        bytes.clear();
    }
    void add(std::uint64_t number, std::span<const std::uint8_t> record) {
        numbers.push_back(number);
        const std::size_t at = bytes.size();
        bytes.resize(at + record.size());
        std::copy(record.begin(), record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

struct ntfs_resize_context {
    ntfs_volume* volume = nullptr;
    std::int64_t new_size = 0;  // clusters
    // The sectors the new boot sector gives the volume: all of the new size
    // but its last, which keeps the backup boot sector, as a format leaves it.
    std::int64_t new_sectors = 0;
    ntfs_attr_search_ctx* attr_ctx = nullptr;
    std::uint64_t move_clusters = 0;
    std::int64_t used_clusters = 0;
    runlist_element mirror_new_run{};
    std::int64_t mirror_old_lcn = 0;
    ntfs_inode* inode = nullptr;
    std::uint64_t record_no = 0;
    std::vector<std::uint8_t> record_buf;
    int record_dirty = 0;
    int shrinking = 0;
    std::int64_t bad_clusters = 0;
    std::int64_t mft_top_vcn = 0;
    ntfs_lcn_bitmap cluster_bitmap;  // the clusters in use, as the accounting found them
    std::int64_t min_last_cluster = 0;
    // Where the free-cluster search of this resize resumes, and the longest
    // free extent it knows to exist (0: none known yet).
    std::int64_t search_pos = 0;
    std::int64_t largest_free = 0;
    // The relocation pass only plans: it finds and marks the new clusters and
    // rebuilds the records in memory, but copies and writes nothing.
    int dry_run = 0;
    // Sizes are being tried: a plan that fails logs nothing of its own.
    bool trying_sizes = false;
    // The record whose moved runs its mapping pairs had no room for, when
    // that stopped the relocation, and why no new extension records could
    // take them (null: nothing more to say).
    std::optional<std::uint64_t> crowded_record;
    const char* crowded_why = nullptr;
    // Why the last plan that failed could not be made, in words a refusal
    // can give (empty: a crowded record, or nothing known).
    std::string refusal;
    // $MFT's first records (those $MFTMirr copies and the volume's own
    // files'), as the relocation pass changed them (fixed up): they are
    // written together when the new size is committed, never one by one.
    std::map<std::uint64_t, std::vector<std::uint8_t>> switched_records;
    // Records whose runs were copied, waiting for the copies to reach the
    // medium before they point to them.
    ntfs_pending_records pending_records;
    // $MFT's moved runs that their own record among the switched ones could
    // not hold, by the extent's lowest VCN: the commit spreads them over
    // $MFT's extension records (NtfsMftSpread.h).
    std::map<std::int64_t, runlist> mft_runs;
    // The relocation pass's reads of the records, a window at a time.
    ntfs_record_window records;
    // The bytes of the clusters being copied, kept from copy to copy.
    std::vector<std::uint8_t> copy_buffer;
    // Moved runs of files whose records could not list them, by base record:
    // the split spreads them over new extension records (NtfsExtentSplit.h).
    std::map<std::uint64_t, std::vector<ntfs_crowded_extent>> crowded_files;
    // Base records with an attribute list as the relocation pass rebuilt them.
    std::map<std::uint64_t, std::vector<std::uint8_t>> list_bases;
    // Extension records in use that their base record does not list, and the
    // records each base does list (with their sequence numbers), as read.
    std::vector<std::uint64_t> unlisted_records;
    std::map<std::uint64_t, std::set<std::uint64_t>> listed_records;
    // MFT records the split takes or frees in this pass; the clusters of the
    // attribute lists it wrote anew, which the resized volume frees.
    std::set<std::uint64_t> split_records;
    runlist freed_lists;
};

int ntfs_set_resize_constraints(ntfs_resize_context& ctx, std::int64_t partition_offset);
int ntfs_collect_all_constraints(ntfs_resize_context& ctx, std::int64_t partition_offset);
int ntfs_collect_inode_constraints(ntfs_resize_context& ctx, std::int64_t partition_offset);
int ntfs_collect_attr_constraints(ntfs_resize_context& ctx);
int ntfs_collect_run_constraint(ntfs_resize_context& ctx, const Attribute& a, const runlist& rl, std::size_t run);
int ntfs_count_run_relocation(ntfs_resize_context& ctx, const Attribute& a, const runlist_element& run);
// 1 for $BadClus's $Bad stream, 0 for any other attribute.
int ntfs_attr_is_bad_cluster_list(std::uint64_t record_no, const Attribute& a);
void ntfs_raise_min_cluster(ntfs_resize_context& ctx);
// 0 with the minimum size in units of `unit` bytes (rounded up), or -1.
int ntfs_advise_min_size(ntfs_resize_context& ctx, std::uint32_t unit, std::uint64_t& count);

// Why a shrink to `ctx.new_size` breaks the constraints, without a word logged.
enum class ntfs_constraint_fault { none, full, below_data, below_fixed };
ntfs_constraint_fault ntfs_resize_constraint_fault(const ntfs_resize_context& ctx);

// A plan that cannot be made keeps why in `ctx.refusal`, and logs
// `logged` (`why` when empty) unless sizes are being tried.
void ntfs_plan_refuse(ntfs_resize_context& ctx, const std::string& why, const std::string& logged = {});

}  // namespace ntfs
