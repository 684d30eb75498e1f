/*
 * Hands out free clusters from a bitmap in which a set bit means in use. An allocation searches
 * for one extent after another until its count is met, each marked used before the next search.
 * The context keeps where the next scan starts and the free length that ends a scan early, so
 * results depend on earlier calls.
 */
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsRunRelocation.h"

namespace ntfs {

void ntfs_note_free_extent(std::int64_t run, std::int64_t end, runlist_element& e) {
    if (run > e.length) {
        e.lcn = end - run;
        e.length = run;
    }
}

int ntfs_find_free_extent(ntfs_resize_context& ctx, ntfs_lcn_bitmap& bitmap, runlist_element& e, std::int64_t limit,
                          bool hint) {
    const std::int64_t wanted = e.length;
    if (limit <= 0 || wanted <= 0) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    if (ctx.search_pos >= limit) ctx.search_pos = 0;
    if (ctx.largest_free == 0) ctx.largest_free = limit;
    e.lcn = e.length = 0;
    if (hint) ctx.search_pos = limit / 2;
    std::int64_t i = ctx.search_pos, run = 0;
    for (;;) {
        // A bit outside the array reads as -1, not 0, so it counts as in use.
        if (ntfs_lcn_bit_get(bitmap.bm, static_cast<std::uint64_t>(i)) == 0) {
            if (++run == wanted) {
                ntfs_note_free_extent(run, i + 1, e);
                break;
            }
        } else {
            ntfs_note_free_extent(run, i, e);
            run = 0;
        }
        // An extent cannot wrap: with limit 100 and clusters 95 to 99 free, the run is noted as 5
        // clusters at 95 and counting restarts at 0.
        if (++i == limit) {
            ntfs_note_free_extent(run, limit, e);
            run = 0;
            i = 0;
        }
        if (e.length == ctx.largest_free || i == ctx.search_pos) break;
    }
    if (i != 0) ntfs_note_free_extent(run, i, e);
    // Cluster 0 holds the boot sector, so an empty result is the only "none".
    if (e.length == 0) {
        g_ntfs_errno = kErrNoSpace;
        return -1;
    }
    if (e.length < wanted && e.length < ctx.largest_free) ctx.largest_free = e.length;
    ctx.search_pos = e.lcn + e.length == limit ? 0 : e.lcn + e.length;
    ntfs_lcn_bits_put(bitmap, e.lcn, e.length, 1);
    return 0;
}

std::optional<runlist> ntfs_alloc_cluster_runs(ntfs_resize_context& ctx, ntfs_lcn_bitmap& bitmap, std::int64_t count,
                                               std::int64_t limit, bool hint) {
    if (count <= 0) {
        g_ntfs_errno = kErrInvalid;
        return std::nullopt;
    }
    runlist rl;
    std::int64_t vcn = 0;
    for (bool first = true; count > 0; first = false) {
        runlist_element e{0, 0, count};
        if (ntfs_find_free_extent(ctx, bitmap, e, limit, hint && first) != 0) return std::nullopt;
        rl.push_back({vcn, e.lcn, e.length});
        vcn += e.length;
        count -= e.length;
    }
    // A count of 10 met by extents of 6 and 4 gives runs at vcn 0 and 6, then this terminator at
    // vcn 10.
    rl.push_back({vcn, LCN_HOLE, 0});
    return rl;
}

void ntfs_free_runs_in_bitmap(ntfs_resize_context& ctx, const runlist& rl) {
    ntfs_lcn_bits_clear_runs(ctx.cluster_bitmap, rl);
    // Freed runs may join into an extent longer than the old bound; 0 makes the next search start
    // again from its limit.
    ctx.largest_free = 0;
}

}  // namespace ntfs
