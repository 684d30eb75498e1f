/*
 * Works out where the data of $Bitmap and $BadClus:$Bad lies at a new cluster count and edits
 * their records to match. For each, the file-level call looks the attribute up and lends it to the
 * context through `ctx.attr_ctx`; the attribute-level call then picks the runs, sets the sizes and
 * rewrites the mapping pairs. The $Bitmap half also takes and frees clusters in
 * `ctx.cluster_bitmap`, whose array must cover every bit touched, and that decides the order of
 * its steps. A call that fails can leave the record and the bitmap partly changed.
 */
#include "fs/ntfs/NtfsResizeTruncate.h"

#include <algorithm>
#include <new>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsClusterAccount.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsRunRelocation.h"
#include "fs/ntfs/NtfsSystemFiles.h"

namespace ntfs {

using namespace edit;

namespace {

// The count includes the terminator, so the last real run sits two below it. Callers check for a
// count of at least 2 first, since the unsigned subtraction would wrap.
std::size_t lastRunIndex(const runlist& rl) { return ntfs_rl_count(rl) - 2; }
// The terminator's VCN is the number of clusters the list covers.
std::int64_t runlistEnd(const runlist& rl) { return rl[ntfs_rl_count(rl) - 1].vcn; }

// Leaves the initialized size alone; the $Bitmap path writes that itself.
void setSizes(Record m, std::size_t a, std::int64_t highest, std::int64_t allocated, std::int64_t data) {
    wr64(m, a + afield::kHighestVcn, highest);
    wr64(m, a + afield::kAllocatedSize, allocated);
    wr64(m, a + afield::kDataSize, data);
}

std::optional<runlist> currentRunlist(const ntfs_resize_context& ctx) {
    const auto a = ntfs_attr_current(*ctx.attr_ctx);
    if (!a || !a->nonResident) return std::nullopt;
    return ntfs_runpairs_to_runlist(ctx.volume, *a, nullptr);
}

std::int64_t freeBelow(const ntfs_lcn_bitmap& bitmap, std::int64_t limit) {
    std::int64_t free = 0;
    for (std::int64_t c = 0; c < limit; ++c) free += ntfs_lcn_bit_get(bitmap.bm, static_cast<std::uint64_t>(c)) == 0;
    return free;
}

// True when the first `clusters` clusters of `rl` are real clusters below `limit`.
bool prefixBelow(const runlist& rl, std::int64_t clusters, std::int64_t limit) {
    // Only the part of a run inside the prefix counts: with 10 clusters wanted, a run at VCN 6,
    // LCN 200, length 8 needs just 200 to 203, so a limit of 204 passes. Reaching the terminator
    // early means the list is too short.
    for (const runlist_element& r : rl) {
        if (r.vcn >= clusters || r.length == 0) return r.vcn >= clusters;
        if (r.lcn < 0 || r.lcn + std::min(r.length, clusters - r.vcn) > limit) return false;
    }
    return false;
}

// A grow keeps the old runs and adds the clusters the larger bitmap needs,
// inside the old volume while it has room, else where the volume grows to.
int extendRuns(ntfs_resize_context& ctx, const runlist& old, std::int64_t clusters, runlist& rl) {
    const std::size_t count = ntfs_rl_count(old);
    // Copies the runs without their terminator, so that new ones can follow directly.
    rl.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(count - 1));
    const std::int64_t have = runlistEnd(old);
    if (clusters <= have) {
        rl.push_back(old[count - 1]);
        return 0;
    }
    const std::int64_t current = ctx.volume->nr_clusters;
    // All or nothing: unless the old volume has room for all the added clusters, the search may
    // run up to the new end.
    const std::int64_t limit = freeBelow(ctx.cluster_bitmap, current) >= clusters - have ? current : ctx.new_size;
    const auto extra = ntfs_alloc_cluster_runs(ctx, ctx.cluster_bitmap, clusters - have, limit, false);
    if (!extra) return -1;
    // The allocated runs count their VCNs from 0, so they shift up by what the old runs cover; the
    // last element becomes the new terminator.
    for (const runlist_element& r : *extra) rl.push_back({r.vcn + have, r.length == 0 ? LCN_ENOENT : r.lcn, r.length});
    return 0;
}

}  // namespace

std::int64_t ntfs_div_round_up(std::int64_t n, std::int64_t d) { return (n + d - 1) / d; }

// For example, 10,000 clusters take 1,250 bytes, which become 1,256 and then 1,536.
std::int64_t ntfs_bitmap_bytes_for(std::int64_t clusters) {
    std::int64_t bytes = ntfs_div_round_up(clusters, 8);
    bytes = (bytes + 7) & ~std::int64_t{7};
    return (bytes + 511) & ~std::int64_t{511};
}

int ntfs_resize_cluster_bitmap(ntfs_resize_context& ctx, std::int64_t bytes) {
    try {
        // Bytes added here start as zero, which means free. If memory runs out, `size` keeps its
        // old value.
        ctx.cluster_bitmap.bm.resize(static_cast<std::size_t>(bytes), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    ctx.cluster_bitmap.size = bytes;
    ntfs_lcn_bitmap_pad(ctx.new_size, ctx.cluster_bitmap);
    return 0;
}

int ntfs_realloc_bitmap_runs(ntfs_resize_context& ctx, ntfs_bitmap_plan& plan, std::int64_t clusters) {
    const auto old = currentRunlist(ctx);
    if (!old || ntfs_rl_count(*old) < 2) return -1;
    const std::int64_t current = ctx.volume->nr_clusters;
    plan.old_rl = *old;
    // Clears the bits of the whole added range, so the array must already have its new length.
    if (ctx.new_size > current) {
        // The first cluster past the old end holds the old volume's backup
        // boot sector, which it keeps until the new size is committed: the
        // new runs, written before, never take it.
        ntfs_lcn_bits_put(ctx.cluster_bitmap, current, ctx.new_size - current, 0);
        ntfs_lcn_bits_put(ctx.cluster_bitmap, current, 1, 1);
        const int extended = extendRuns(ctx, *old, clusters, plan.rl);
        // Cleared before the result is looked at, so the temporary mark goes whether or not the
        // allocation worked.
        ntfs_lcn_bits_put(ctx.cluster_bitmap, current, 1, 0);
        if (extended != 0) return -1;
    } else if (prefixBelow(*old, clusters, ctx.new_size)) {
        // The tail the smaller bitmap no longer needs becomes free.
        plan.rl = *old;
        if (runlistEnd(*old) > clusters && ntfs_rl_truncate(&plan.rl, clusters) != 0) return -1;
        runlist tail;
        for (const runlist_element& r : *old)
            if (r.length != 0 && r.vcn + r.length > clusters && r.lcn >= 0) {
                // A run that straddles the cut gives up only its end: with 4 clusters kept, a run
                // at VCN 2, LCN 50, length 6 skips 2 and frees 52 to 55.
                const std::int64_t skip = std::max<std::int64_t>(0, clusters - r.vcn);
                tail.push_back({r.vcn + skip, r.lcn + skip, r.length - skip});
            }
        tail.push_back({0, LCN_ENOENT, 0});
        ntfs_free_runs_in_bitmap(ctx, tail);
    } else {
        // New runs below the new end first, so they never take the old ones,
        // which stay in use until the record points elsewhere.
        auto fresh = ntfs_alloc_cluster_runs(ctx, ctx.cluster_bitmap, clusters, ctx.new_size, false);
        if (!fresh) return -1;
        plan.rl = std::move(*fresh);
        // Reached only once the new runs are taken, so a failed allocation leaves the old ones
        // marked.
        ntfs_free_runs_in_bitmap(ctx, *old);
    }
    return 0;
}

int ntfs_truncate_bitmap_attr(ntfs_resize_context& ctx, ntfs_bitmap_plan& plan) {
    Record m = ctx.attr_ctx->mrec;
    const std::size_t a = ctx.attr_ctx->attr;
    if (!attrNonResident(m, a)) return -1;
    ntfs_volume* vol = ctx.volume;
    const std::int64_t bytes = ntfs_bitmap_bytes_for(ctx.new_size);
    // For example, 100,000 clusters need 12,800 bytes; at 4,096 bytes a cluster that is 4
    // clusters, so the highest VCN is 3 and the allocated size 16,384.
    const std::int64_t clusters = ntfs_div_round_up(bytes, vol->cluster_size);
    // Growing makes the array longer before the new clusters' bits are cleared
    // in it; shrinking cuts it only once the new runs lie below the new end.
    const bool growing = ctx.new_size > vol->nr_clusters;
    if (growing && (ntfs_resize_cluster_bitmap(ctx, bytes) != 0 || ntfs_realloc_bitmap_runs(ctx, plan, clusters) != 0))
        return -1;
    // The old runs may lie past the new end, and their bits can be cleared only while the array
    // still reaches them.
    if (!growing && (ntfs_realloc_bitmap_runs(ctx, plan, clusters) != 0 || ntfs_resize_cluster_bitmap(ctx, bytes) != 0))
        return -1;
    setSizes(m, a, clusters - 1, clusters * vol->cluster_size, bytes);
    // NTFS reads data past the initialized size as zeros, which in this file would mean free
    // clusters, so it has to cover all the bytes.
    wr64(m, a + afield::kInitializedSize, bytes);
    plan.bytes = bytes;
    return ntfs_replace_mapping_pairs(vol, *ctx.attr_ctx, plan.rl) != 0 ? -1 : 0;
}

int ntfs_truncate_bitmap_file(ntfs_resize_context& ctx, ntfs_bitmap_plan& plan, std::int64_t partition_offset) {
    if (ntfs_lookup_system_attr(ctx.volume, kBitmapRecord, "", plan.sys, partition_offset) != 0) {
        fslog::LogMessage("Locate $Bitmap data attribute failed.");
        return -1;
    }
    // Borrowed from `plan.sys`, which keeps the changed record after the call; the pointer is
    // reset on success and failure alike, so the context never outlives what it points to.
    ctx.attr_ctx = plan.sys.ctx.get();
    const int result = ntfs_truncate_bitmap_attr(ctx, plan);
    ctx.attr_ctx = nullptr;
    if (result < 0) {
        fslog::LogMessage("truncate $Bitmap data attribute failed.");
        return -1;
    }
    return 0;
}

int ntfs_extend_badclus_runs(runlist& rl, std::int64_t new_size) {
    if (ntfs_rl_count(rl) < 2 || runlistEnd(rl) > new_size) return -1;
    const std::size_t last = lastRunIndex(rl);
    const std::int64_t end = runlistEnd(rl);
    // A hole at the end just grows: from 1,000 clusters to 1,200, its length gains 200 and the
    // terminator moves to VCN 1,200.
    if (rl[last].lcn == LCN_HOLE) {
        rl[last].length += new_size - end;
        rl[last + 1].vcn = new_size;
        return 0;
    }
    if (rl[last].lcn < 0) return -1;
    // The list ends in a real run, a bad cluster, so a hole for the added clusters goes where the
    // terminator was and a new terminator follows it.
    rl.resize(last + 3);
    rl[last + 1] = {end, LCN_HOLE, new_size - end};
    rl[last + 2] = {new_size, LCN_ENOENT, 0};
    return 0;
}

// Grows, cuts or keeps the list so that it covers exactly `new_size` clusters.
int ntfs_truncate_badclus_runs(runlist& rl, std::int64_t new_size) {
    if (ntfs_rl_count(rl) < 2) return -1;
    const std::int64_t end = runlistEnd(rl);
    if (end < new_size) return ntfs_extend_badclus_runs(rl, new_size);
    if (end > new_size) return ntfs_rl_truncate(&rl, new_size) == 0 ? 0 : -1;
    return 0;
}

int ntfs_truncate_badclus_attr(ntfs_resize_context& ctx) {
    auto rl = currentRunlist(ctx);
    if (!rl || ntfs_truncate_badclus_runs(*rl, ctx.new_size) != 0) return -1;
    // The stream spans the whole volume, so both sizes are the volume's bytes even where its runs
    // are holes.
    const std::int64_t bytes = ctx.new_size * ctx.volume->cluster_size;
    setSizes(ctx.attr_ctx->mrec, ctx.attr_ctx->attr, ctx.new_size - 1, bytes, bytes);
    return ntfs_replace_mapping_pairs(ctx.volume, *ctx.attr_ctx, *rl) != 0 ? -1 : 0;
}

int ntfs_truncate_badclus_file(ntfs_resize_context& ctx, ntfs_system_attr& sys, std::int64_t partition_offset) {
    if (ntfs_lookup_system_attr(ctx.volume, kBadClusRecord, "$Bad", sys, partition_offset) != 0) return -1;
    ctx.attr_ctx = sys.ctx.get();
    const int result = ntfs_truncate_badclus_attr(ctx);
    ctx.attr_ctx = nullptr;
    return result < 0 ? -1 : 0;
}

}  // namespace ntfs
