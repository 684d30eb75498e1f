// Changing an attribute's size: resident ones through their record, non-resident
// ones by adding a hole or clusters at the end, or by freeing the clusters past
// the new end.
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsLibWriteInternal.h"

namespace ntfs {

namespace {

using edit::fail;


// Resizes an attribute and keeps its runlist, its sizes in memory and its record in step.
// ntfs_attr_truncate refuses what it cannot handle and passes the rest to the resident, shrinking
// or expanding path. Expanding maps the whole runlist, merges a hole or new clusters, rewrites the
// mapping pairs and then stores the data size; a failure after the merge goes to rollbackExpand.
// Shrinking frees the clusters, cuts the list and follows the same last two steps.
int boundsCheck(ntfs_attr* na, std::int64_t newsize) {
    if (ntfs_attr_size_bounds_check(na->ni->vol, na->type, newsize) == 0) return 0;
    if (g_ntfs_errno == kErrNotFound) g_ntfs_errno = kErrIo;
    return -1;
}

// The search context on the attribute's first extent.
ntfs_attr_search_ctx_ptr firstExtent(ntfs_attr* na, std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(na->ni);
    if (ntfs_attr_lookup(na->type, na->name, false, 0, {}, *ctx, partition_offset) != 0) {
        // The attribute is already open, so not finding it means damaged metadata rather than an
        // ordinary miss.
        if (g_ntfs_errno == kErrNotFound) g_ntfs_errno = kErrIo;
        return nullptr;
    }
    return ctx;
}

// The cluster after the last real run, or -1.
std::int64_t clusterAfterLastRun(const runlist& rl) {
    // Scans backwards over the terminator and holes: {0, 100, 8}, {8, LCN_HOLE, 4}, {12,
    // LCN_ENOENT, 0} gives 108. growRunlist passes this to the allocator as the place to continue.
    for (std::size_t i = rl.size(); i-- > 0;)
        if (rl[i].length > 0 && rl[i].lcn >= 0) return rl[i].lcn + rl[i].length;
    return -1;
}

// Gives back what the expansion added after old_end and restores the runlist.
void rollbackExpand(ntfs_attr* na, std::int64_t old_end, std::int64_t old_allocated, std::int64_t partition_offset) {
    ntfs_volume* vol = na->ni->vol;
    // The steps below can overwrite the error that caused the rollback, so it is saved and
    // reported unless freeing the clusters fails too.
    const int code = g_ntfs_errno;
    if (ntfs_cluster_free(vol, na, old_end, -1, partition_offset) < 0) {
        fslog::LogMessage("Eeek!  Leaking clusters. %s", edit::kCheckAdvice);
        g_ntfs_errno = kErrIo;
    } else {
        g_ntfs_errno = code;
    }
    const int keep = g_ntfs_errno;
    // Cut only after the clusters were freed, since the runs past old_end are what names them.
    if (ntfs_rl_truncate(&na->rl, old_end) != 0) {
        na->rl.clear();  // mapped afresh from the records when next needed
    } else {
        na->allocated_size = old_allocated;
        ntfs_attr_update_mapping_pairs(na, 0, partition_offset);
    }
    g_ntfs_errno = keep;
}

// New clusters (or a hole) for VCNs [old_end, first_free), merged into the runlist.
int growRunlist(ntfs_attr* na, std::int64_t old_end, std::int64_t first_free, std::int64_t partition_offset) {
    ntfs_volume* vol = na->ni->vol;
    std::optional<runlist> fresh;
    if (na->type == attr::kData && vol->major_ver >= 3) {
        // $DATA on these volumes grows by a hole and takes no clusters: growing from 10 to 16
        // clusters adds {10, LCN_HOLE, 6}. The LCN_ENOENT end makes the merge close the list at
        // 16.
        fresh = runlist{{old_end, LCN_HOLE, first_free - old_end}, {first_free, LCN_ENOENT, 0}};
    } else {
        fresh = ntfs_cluster_alloc(vol, old_end, first_free - old_end, clusterAfterLastRun(na->rl), kDataZone,
                                   partition_offset);
        if (!fresh) return edit::failKeep("Eeek! Cluster allocation failed.\n");
    }
    auto merged = ntfs_runlists_merge(na->rl, *fresh);
    if (!merged) {
        const int code = g_ntfs_errno;
        fslog::LogMessage("Eeek! Run list merge failed.\n");
        // The merge failed, so na->rl does not know the new clusters; they are freed through their
        // own list.
        ntfs_cluster_free_from_rl(vol, *fresh, partition_offset);
        return fail(code);
    }
    na->rl = std::move(*merged);
    closeRunlist(na);
    return 0;
}

// Stores the new data size in the first extent and in the inode.
int storeDataSize(ntfs_attr* na, std::int64_t newsize, bool lowerInit, std::int64_t partition_offset) {
    auto ctx = firstExtent(na, partition_offset);
    if (!ctx) return -1;
    // Changed only after the first extent was found, so a failed lookup leaves the sizes as they
    // were.
    na->data_size = newsize;
    edit::wr64(ctx->mrec, ctx->attr + afield::kDataSize, newsize);
    // The initialized size must not exceed the data size, so shrinking lowers it. Expanding leaves
    // it alone, and the bytes beyond it read as zeros.
    if (lowerInit && newsize < na->initialized_size) {
        na->initialized_size = newsize;
        edit::wr64(ctx->mrec, ctx->attr + afield::kInitializedSize, newsize);
    }
    if (edit::isUnnamedData(na)) {
        // The inode holds its own copy of the unnamed data size, which has to change together with
        // the attribute.
        na->ni->data_size = newsize;
        na->ni->state |= kInodeFileNameDirty;
    }
    // Marks the inode of the record that was edited, which can be an extent and not na->ni.
    ntfs_inode_mark_dirty(ctx->ntfs_ino);
    return 0;
}

}  // namespace

// Marks the end as final only where the terminator stands exactly at the allocated size: 40960
// bytes at 12 bits need it at VCN 10. Elsewhere the list may still lack extents and stays as it
// is.
void closeRunlist(ntfs_attr* na) {
    if (na->rl.empty()) return;
    runlist_element& end = na->rl.back();
    if (end.length == 0 && end.vcn == na->allocated_size >> na->ni->vol->cluster_size_bits) end.lcn = LCN_ENOENT;
}

int ntfs_non_resident_attr_expand(ntfs_attr* na, std::int64_t newsize, std::int64_t partition_offset) {
    if (boundsCheck(na, newsize) != 0) return -1;
    ntfs_volume* vol = na->ni->vol;
    const int bits = vol->cluster_size_bits;
    // Rounds up to whole clusters: 10000 bytes with 4096-byte clusters need 3. If that many are
    // already allocated, only the data size changes.
    const std::int64_t first_free = (newsize + vol->cluster_size - 1) >> bits;
    const std::int64_t old_end = na->allocated_size >> bits, old_allocated = na->allocated_size;
    const bool grows = old_end < first_free;
    if (grows) {
        if (ntfs_attr_map_whole_runlist(na, partition_offset) != 0)
            return edit::failKeep("Eeek! ntfs_attr_map_whole_runlist failed.\n");
        if (growRunlist(na, old_end, first_free, partition_offset) != 0) return -1;
        // Must be set before closeRunlist, which compares the terminator with it.
        na->allocated_size = first_free << bits;
        closeRunlist(na);
        if (ntfs_attr_update_mapping_pairs(na, 0, partition_offset) != 0) {
            fslog::LogMessage("Eeek! Mapping pairs update failed.\n");
            rollbackExpand(na, old_end, old_allocated, partition_offset);
            return -1;
        }
    }
    if (storeDataSize(na, newsize, false, partition_offset) != 0) {
        if (grows) rollbackExpand(na, old_end, old_allocated, partition_offset);
        return -1;
    }
    return 0;
}

int ntfs_non_resident_attr_shrink(ntfs_attr* na, std::int64_t newsize, std::int64_t partition_offset) {
    if (boundsCheck(na, newsize) != 0) return -1;
    ntfs_volume* vol = na->ni->vol;
    const int bits = vol->cluster_size_bits;
    const std::int64_t first_free = (newsize + vol->cluster_size - 1) >> bits;
    if (first_free != na->allocated_size >> bits) {
        // The clusters to free are found through the runlist, so it has to be complete before
        // anything is released.
        if (ntfs_attr_map_whole_runlist(na, partition_offset) != 0) return -1;
        if (ntfs_cluster_free(vol, na, first_free, -1, partition_offset) < 0) return -1;
        if (ntfs_rl_truncate(&na->rl, first_free) != 0) {
            // Drops the list instead of keeping one that no longer matches; it can be mapped again
            // from the records.
            na->rl.clear();
            return -1;
        }
        na->allocated_size = first_free << bits;
        if (ntfs_attr_update_mapping_pairs(na, 0, partition_offset) != 0)
            return edit::failKeep("Eeek! Mapping pairs update failed. Leaving inconstant metadata. " +
                                  std::string(edit::kCheckAdvice));
    }
    if (storeDataSize(na, newsize, true, partition_offset) != 0) return -1;
    if (newsize == 0) {
        // Back to resident when the record has room; staying non-resident is fine too.
        const int code = g_ntfs_errno;
        // The result is ignored and the error code restored, so a refused conversion does not look
        // like a failed shrink.
        if (auto ctx = firstExtent(na, partition_offset)) ntfs_attr_make_resident(na, *ctx, partition_offset);
        g_ntfs_errno = code;
    }
    return 0;
}

int ntfs_attr_truncate(ntfs_attr* na, std::int64_t newsize, std::int64_t partition_offset) {
    // The data of record 0, $MFT itself, is refused here along with negative sizes.
    if (na == nullptr || na->ni == nullptr || newsize < 0 || (na->ni->mft_no == 0 && na->type == attr::kData))
        return fail(kErrInvalid);
    // An unchanged size succeeds before the encrypted and compressed checks and leaves the times
    // alone.
    if (newsize == na->data_size) return 0;
    if (na->encrypted()) return fail(kErrNotPermitted);
    if (na->compressed()) return fail(kErrNotSupported);
    int result = 0;
    if (!na->nonResident()) result = ntfs_resident_attr_resize(na, newsize, partition_offset);
    else if (newsize <= na->data_size) result = ntfs_non_resident_attr_shrink(na, newsize, partition_offset);
    else result = ntfs_non_resident_attr_expand(na, newsize, partition_offset);
    if (edit::stampsTimes(na->type)) ntfs_inode_update_time(na->ni);
    return result;
}

}  // namespace ntfs
