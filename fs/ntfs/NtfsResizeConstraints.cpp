/*
 * Works out the smallest size a volume can shrink to and whether a wanted size breaks that limit.
 * Runs are read record by record; one that must stay in place raises min_last_cluster in the
 * shared context, and a shrink also adds up the clusters beyond the new size. The clusters in use
 * then raise the same limit, which is turned into the caller's units or tested against new_size.
 * ctx.inode and ctx.record_no must describe a record before it is walked, because the placement
 * rules read both.
 */
#include "fs/ntfs/NtfsResizeConstraints.h"

#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsAttrWalk.h"
#include "fs/ntfs/NtfsNameConversion.h"

namespace ntfs {

namespace {

constexpr std::uint64_t kMft = 0, kMftMirr = 1, kBitmap = 6, kBadClus = 8;

enum class Placement { Movable, Fixed, Refused };

// The order of the tests matters: $Bitmap and $MFT are settled before an attribute list or a
// sparse flag is looked at.
Placement classify(const ntfs_resize_context& ctx, const Attribute& a, const runlist& rl, std::size_t run) {
    const std::uint64_t n = ctx.record_no;
    const bool data = a.type == attr::kData;
    const bool listed = ctx.inode != nullptr && (ctx.inode->state & kInodeAttrList) != 0;
    if (n == kBitmap) return data && listed ? Placement::Refused : Placement::Movable;
    // Only the run at VCN 0, with $MFT's first records, is held in place; one at VCN 64 can move.
    if (n == kMft) return data && rl[run].vcn == 0 ? Placement::Fixed : Placement::Movable;
    if (listed) return n == kMftMirr ? Placement::Fixed : Placement::Movable;
    if (a.isSparse() || a.isCompressed()) return Placement::Movable;
    // A mirror in several pieces stays put. With two runs of 2 clusters, the first is caught by
    // the nonzero length after it, the second by its VCN of 2.
    if (n == kMftMirr && data && (rl[run].vcn != 0 || (run + 1 < rl.size() && rl[run + 1].length != 0)))
        return Placement::Fixed;
    return Placement::Movable;
}

}  // namespace

// The name decides, since $BadClus also has an unnamed data attribute. A failed conversion gives
// -1, so the result is not a plain yes or no.
int ntfs_attr_is_bad_cluster_list(std::uint64_t record_no, const Attribute& a) {
    if (record_no != kBadClus || a.type != attr::kData) return 0;
    const auto bad = ntfs_name_to_ucs("$Bad");
    if (!bad) {
        fslog::LogMessage("Couldn't convert '$Bad' to Unicode.");
        return -1;
    }
    return ntfs_names_are_equal(utf16FromBytes(a.name), *bad, false, {}) ? 1 : 0;
}

int ntfs_collect_run_constraint(ntfs_resize_context& ctx, const Attribute& a, const runlist& rl, std::size_t run) {
    const int bad = ntfs_attr_is_bad_cluster_list(ctx.record_no, a);
    // Bad clusters are places on the medium with no file data to move, so their runs set no limit
    // here.
    if (bad != 0) return bad < 0 ? -1 : 0;
    const Placement placement = classify(ctx, a, rl, run);
    if (placement == Placement::Refused) return -1;
    const std::int64_t last = rl[run].lcn + rl[run].length - 1;
    if (placement == Placement::Fixed && last > ctx.min_last_cluster) ctx.min_last_cluster = last;
    return 0;
}

int ntfs_count_run_relocation(ntfs_resize_context& ctx, const Attribute& a, const runlist_element& run) {
    if (run.lcn + run.length <= ctx.new_size) return 0;
    if (ctx.record_no == kBitmap && a.type == attr::kData) return 0;
    std::int64_t counted = run.length;
    // Only the tail past the new end counts: with new_size 1000, a run of 30 clusters at LCN 990
    // adds 20.
    if (run.lcn < ctx.new_size) {
        counted = run.length - (ctx.new_size - run.lcn);
        if (ctx.record_no == kMftMirr) {
            fslog::LogMessage("$MFTMirr can't be split up yet. Please try a different size.");
            return -1;
        }
    }
    ctx.move_clusters += static_cast<std::uint64_t>(counted);
    return ctx.new_size == 0 ? -1 : 0;
}

int ntfs_collect_attr_constraints(ntfs_resize_context& ctx) {
    const auto a = ntfs_attr_current(*ctx.attr_ctx);
    if (!a) return -1;
    if (!a->nonResident) return 0;
    const auto rl = ntfs_runpairs_to_runlist(ctx.volume, *a, nullptr);
    if (!rl) return -1;
    for (std::size_t i = 0; i < rl->size() && (*rl)[i].length != 0; ++i) {
        if ((*rl)[i].lcn == LCN_HOLE || (*rl)[i].lcn == LCN_RL_NOT_MAPPED) continue;
        if (ntfs_collect_run_constraint(ctx, *a, *rl, i) < 0) return -1;
        if (ctx.shrinking && ntfs_count_run_relocation(ctx, *a, (*rl)[i]) != 0) return -1;
    }
    return 0;
}

int ntfs_collect_inode_constraints(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    auto search = ntfs_attr_get_search_ctx(ctx.inode);
    if (!search) return -1;
    ctx.attr_ctx = search.get();
    const int result = ntfs_walk_attributes(
        *search, [&ctx](const Attribute&) { return ntfs_collect_attr_constraints(ctx); }, partition_offset);
    // The search context dies with this function, so the shared pointer to it must not outlive the
    // walk.
    ctx.attr_ctx = nullptr;
    return result;
}

int ntfs_set_resize_constraints(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    ntfs_inode_ptr ni = ntfs_inode_open(ctx.volume, kMft, partition_offset);
    if (!ni) return -1;
    const auto header = decodeRecordHeader(ni->mrec);
    int result = 0;
    if (header && header->baseReference == 0) {
        ctx.inode = ni.get();
        ctx.record_no = kMft;
        result = ntfs_collect_inode_constraints(ctx, partition_offset);
    }
    ctx.inode = nullptr;
    ntfs_inode_close(ni, partition_offset);
    return result;
}

int ntfs_collect_all_constraints(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    const std::int64_t records = ctx.volume->mft_na->initialized_size / ctx.volume->mft_record_size;
    ntfs_record_window window;
    for (std::int64_t n = 0; n < records; ++n) {
        if (!window.is_file(ctx.volume, static_cast<std::uint64_t>(n), partition_offset)) continue;
        ntfs_inode_ptr ni = window.open_inode(ctx.volume, static_cast<std::uint64_t>(n), partition_offset);
        if (!ni) {
            if (g_ntfs_errno == kErrIo || g_ntfs_errno == kErrNotFound) continue;
            return -1;
        }
        // An extension record names its base here; only base records are walked in their own
        // right.
        const auto header = decodeRecordHeader(ni->mrec);
        if (header && header->baseReference == 0) {
            ctx.inode = ni.get();
            ctx.record_no = static_cast<std::uint64_t>(n);
            const int result = ntfs_collect_inode_constraints(ctx, partition_offset);
            ctx.inode = nullptr;
            if (result != 0) return -1;
        }
    }
    return 0;
}

void ntfs_raise_min_cluster(ntfs_resize_context& ctx) {
    // N clusters in use need at least clusters 0 to N-1, so 5000 of them put the limit at 4999.
    if (ctx.min_last_cluster < ctx.used_clusters - 1) ctx.min_last_cluster = ctx.used_clusters - 1;
}

// Turns the highest cluster number into a size in place, so call it once, after the limit is
// final. From 4999 it makes 5001 clusters; at 4096 bytes each that is 20,484,096 bytes, or 21
// units of 1,000,000.
int ntfs_advise_min_size(ntfs_resize_context& ctx, std::uint32_t unit, std::uint64_t& count) {
    ctx.min_last_cluster += 2;
    if (ctx.min_last_cluster > ctx.volume->nr_clusters) {
        fslog::LogMessage(
            "Very rare, unsupported fragmentation type detected. \nTry to defragment your NTFS and retry the "
            "operation.");
        return -1;
    }
    if (unit == 0) return -1;
    const auto bytes = static_cast<std::uint64_t>(ctx.min_last_cluster) * ctx.volume->cluster_size;
    count = bytes / unit + (bytes % unit != 0 ? 1 : 0);
    return 0;
}

ntfs_constraint_fault ntfs_resize_constraint_fault(const ntfs_resize_context& ctx) {
    if (ctx.shrinking == 0) return ntfs_constraint_fault::none;
    if (ctx.used_clusters == ctx.volume->nr_clusters) return ntfs_constraint_fault::full;
    if (ctx.new_size < ctx.used_clusters) return ntfs_constraint_fault::below_data;
    // The limit is a cluster number, counted from 0: a limit of 4999 needs a size of at least
    // 5000, so equality fails too.
    if (ctx.new_size <= ctx.min_last_cluster) return ntfs_constraint_fault::below_fixed;
    return ntfs_constraint_fault::none;
}

void ntfs_plan_refuse(ntfs_resize_context& ctx, const std::string& why, const std::string& logged) {
    ctx.refusal = why;
    // The text is passed as an argument to %s, so a percent sign in it is not read as a format.
    if (!ctx.trying_sizes) fslog::LogMessage("%s", logged.empty() ? why.c_str() : logged.c_str());
}

}  // namespace ntfs
