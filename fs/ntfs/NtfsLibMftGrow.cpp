// Growing the master file table: more clusters for $MFT's data, one more
// cluster for its bitmap, and eight more initialised bytes of that bitmap.
#include <vector>

#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsLibWriteInternal.h"

namespace ntfs {

namespace {

using edit::fail;

// Messages of a growth step; null ones are not logged.
struct GrowthText {
    const char* lastExtent = nullptr;
    const char* lastRun = nullptr;
    const char* mappingPairsSize = nullptr;
    const char* noRoom = nullptr;
    const char* resize = nullptr;
    const char* build = nullptr;
    const char* firstExtent = nullptr;
};

// The strings fill the fields by position, so their order must follow GrowthText.
const GrowthText kDataText{
    "Failed to find last attribute extent of mft data attribute.\n",
    "Failed to determine previous last allocated cluster of mft data attribute.\n",
    "Get size for mapping pairs failed for mft data attribute extent.\n",
    "Not enough space in this mft record to accommodate extended mft data attribute extent.  Cannot handle this "
    "yet.\n",
    "Failed to resize attribute record for mft data attribute.\n",
    "Failed to build mapping pairs array of mft data attribute.\n",
    "Failed to find first attribute extent of mft data attribute.\n"};
const GrowthText kBitmapText{};

int failWith(int code, const char* message) { return message != nullptr ? fail(code, message) : fail(code); }

// The last extent record as it was before the growth, for the undo.
struct LastExtent {
    // A view into the live record, not a copy: undoGrowth writes through it after storeGrowth's
    // search context is gone. The earlier values are kept in oldLength and lowest.
    edit::Record m;
    std::size_t a = 0;
    std::uint32_t oldLength = 0;
    std::int64_t lowest = 0;
    // Turns true once the attribute record has been resized; until then undoGrowth leaves the
    // record alone.
    bool resized = false;
};

// Rewrites the mapping pairs of the extent that held the runlist's old end
// and stores the grown allocated size in the first extent.
int storeGrowth(ntfs_volume* vol, ntfs_attr* na, std::int64_t old_end, std::int64_t new_end, std::int64_t added,
                const GrowthText& text, LastExtent& last, std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(vol->mft_ni.get());
    // No extent record covers the new clusters yet, so the lookup uses the last old VCN, old_end -
    // 1.
    if (ntfs_attr_lookup(na->type, na->name, false, old_end - 1, {}, *ctx, partition_offset) != 0)
        return failWith(kErrIo, text.lastExtent);
    last.m = ctx->mrec;
    last.a = ctx->attr;
    last.oldLength = edit::attrLength(last.m, last.a);
    last.lowest = edit::lowestVcn(last.m, last.a);
    if (!ntfs_attr_find_vcn(na, last.lowest, partition_offset)) return failWith(kErrIo, text.lastRun);
    const std::int64_t mp_size = ntfs_get_size_for_mapping_pairs(vol, na->rl, last.lowest);
    if (mp_size <= 0) return failWith(kErrIo, text.mappingPairsSize);
    const std::uint16_t mpOffset = edit::mappingPairsOffset(last.m, last.a);
    // The resize comes before the build because `pairs` is a view of the space it provides. A full
    // MFT record is reported as kErrNotSupported, so it is not mistaken for a full volume.
    if (ntfs_attr_record_resize(last.m, last.a, static_cast<std::uint32_t>(mpOffset + mp_size)) != 0)
        return g_ntfs_errno == kErrNoSpace ? failWith(kErrNotSupported, text.noRoom) : failWith(kErrIo, text.resize);
    last.resized = true;
    const auto pairs = last.m.subspan(last.a + mpOffset, static_cast<std::size_t>(mp_size));
    if (ntfs_mapping_pairs_build(vol, pairs, na->rl, last.lowest, nullptr) != 0) return failWith(kErrIo, text.build);
    // The highest VCN is inclusive: old_end 1000 with 4 clusters added gives 1003.
    edit::wr64(last.m, last.a + afield::kHighestVcn, new_end - 1);
    ntfs_inode_mark_dirty(ctx->ntfs_ino);
    // The allocated size is kept in the first extent, the one with lowest VCN 0. If the extent
    // just rewritten is a later one, the context must be moved to the first.
    if (last.lowest != 0) {
        ntfs_attr_reinit_search_ctx(*ctx);
        if (ntfs_attr_lookup(na->type, na->name, false, 0, {}, *ctx, partition_offset) != 0) {
            edit::wr64(last.m, last.a + afield::kHighestVcn, old_end - 1);
            return failWith(kErrIo, text.firstExtent);
        }
    }
    // Raised after the last step that can fail, so undoGrowth need not reset it.
    na->allocated_size += added << vol->cluster_size_bits;
    edit::wr64(ctx->mrec, ctx->attr + afield::kAllocatedSize, na->allocated_size);
    ntfs_inode_mark_dirty(ctx->ntfs_ino);
    closeRunlist(na);
    return 0;
}

// Puts the runlist and the last extent back as they were before the growth.
void undoGrowth(ntfs_volume* vol, ntfs_attr* na, std::int64_t old_end, const LastExtent& last) {
    const int code = g_ntfs_errno;
    // Must come before the rebuild below, which encodes what na->rl holds. Cutting at old_end also
    // takes back a last run that was lengthened in place.
    ntfs_rl_truncate(&na->rl, old_end);
    if (last.resized) {
        if (ntfs_attr_record_resize(last.m, last.a, last.oldLength) != 0)
            fslog::LogMessage("Failed to restore attribute record \n");
        const std::uint16_t mpOffset = edit::mappingPairsOffset(last.m, last.a);
        const auto pairs = last.m.subspan(last.a + mpOffset, last.oldLength - mpOffset);
        if (ntfs_mapping_pairs_build(vol, pairs, na->rl, last.lowest, nullptr) != 0)
            fslog::LogMessage("Failed to restore mapping pairs array");
        edit::wr64(last.m, last.a + afield::kHighestVcn, old_end - 1);
        ntfs_inode_mark_dirty(vol->mft_ni.get());
    }
    g_ntfs_errno = code;
}

// The run of the attribute's last allocated cluster; nullopt with a code.
std::optional<runlist_element> lastRun(ntfs_attr* na, std::int64_t partition_offset) {
    // The - 1 keeps a size on a cluster boundary in its last cluster: 16384 bytes in 4096-byte
    // clusters give 16383 >> 12 = 3.
    const std::int64_t last_vcn = (na->allocated_size - 1) >> na->ni->vol->cluster_size_bits;
    const auto index = ntfs_attr_find_vcn(na, last_vcn, partition_offset);
    if (!index) return std::nullopt;
    const runlist_element r = na->rl[*index];
    // A zero length is the terminator and a negative LCN is no real cluster, so neither gives a
    // place to extend from.
    if (r.length == 0 || r.lcn < 0) {
        fail(kErrIo);
        return std::nullopt;
    }
    return r;
}

// Merges new clusters into the attribute's runlist; gives them back on failure.
int mergeNew(ntfs_volume* vol, ntfs_attr* na, const runlist& fresh, std::int64_t partition_offset) {
    auto merged = ntfs_runlists_merge(na->rl, fresh);
    if (merged) {
        na->rl = std::move(*merged);
        return 0;
    }
    // na->rl has not been replaced at this point, so callers return -1 without undoing anything
    // themselves.
    const int code = g_ntfs_errno;
    ntfs_cluster_free_from_rl(vol, fresh, partition_offset);
    return fail(code);
}

// Takes the cluster right after the bitmap's last run when it is free.
bool extendLastRunInPlace(ntfs_volume* vol, ntfs_attr* na, std::int64_t lcn, std::int64_t partition_offset,
                          int& failed) {
    std::size_t last = 0;
    while (last + 1 < na->rl.size() && na->rl[last + 1].length != 0) ++last;
    // Growing in place needs a terminator after the last run, a run that ends right at `lcn`, and
    // an `lcn` inside the volume.
    if (last + 1 >= na->rl.size() || na->rl[last].lcn + na->rl[last].length != lcn || lcn >= vol->nr_clusters)
        return false;
    std::uint8_t byte = 0;
    const std::int64_t got = ntfs_attr_pread(vol->lcnbmp_na.get(), lcn / 8, 1, &byte, partition_offset);
    if (got < 0) {
        failed = edit::failKeep("Failed to read from lcn bitmap.\n");
        return false;
    }
    // LCN 1003 is bit 3 of byte 125.
    const auto bit = static_cast<std::uint8_t>(1u << (lcn % 8));
    // The cluster is taken. `failed` stays 0, which tells the caller to allocate one elsewhere; a
    // non-zero value makes it give up.
    if (got != 1 || byte == 0xFF || (byte & bit) != 0) return false;
    byte |= bit;
    // The bitmap is written before the runlist changes, so a failed write leaves the runlist as it
    // was.
    if (ntfs_attr_pwrite(vol->lcnbmp_na.get(), lcn / 8, 1, &byte, partition_offset) != 1) {
        failed = fail(kErrIo);
        return false;
    }
    ++na->rl[last].length;
    // The terminator's VCN must equal the end of the last run: a run at VCN 0 growing from 4 to 5
    // clusters moves it from 4 to 5.
    ++na->rl[last + 1].vcn;
    return true;
}

}  // namespace

int ntfs_mft_data_extend_allocation(ntfs_volume* vol, std::int64_t partition_offset) {
    if (vol == nullptr || !vol->mft_na) return fail(kErrInvalid);
    ntfs_attr* na = vol->mft_na.get();
    const auto run = lastRun(na, partition_offset);
    if (!run) return -1;
    const std::int64_t cs = vol->cluster_size, rs = vol->mft_record_size;
    const std::int64_t old_end = na->allocated_size >> vol->cluster_size_bits;
    // The least that holds one record: 1024-byte records in 4096-byte clusters give 0, raised to
    // 1; 4096-byte records in 512-byte clusters need 8.
    const std::int64_t minimum = std::max<std::int64_t>(rs / cs, 1);
    // Room for 16 records: 1024 * 16 / 4096 = 4 clusters. With 65536-byte clusters the division
    // gives 0 and the minimum applies.
    const std::int64_t wanted = std::max(rs * 16 / cs, minimum);
    auto fresh = ntfs_cluster_alloc(vol, old_end, wanted, run->lcn + run->length, kMftZone, partition_offset);
    std::int64_t asked = wanted;
    // A volume short of space may still satisfy the smaller request; other errors are not retried.
    if (!fresh && g_ntfs_errno == kErrNoSpace && wanted > minimum) {
        asked = minimum;
        fresh = ntfs_cluster_alloc(vol, old_end, minimum, run->lcn + run->length, kMftZone, partition_offset);
    }
    if (!fresh) {
        fslog::LogMessage("Failed to allocate the minimal number of clusters (%lld) for the mft data attribute.\n",
                          static_cast<long long>(asked));
        return -1;
    }
    if (mergeNew(vol, na, *fresh, partition_offset) != 0) return -1;
    LastExtent last;
    if (storeGrowth(vol, na, old_end, old_end + asked, asked, kDataText, last, partition_offset) == 0) return 0;
    const int code = g_ntfs_errno;
    // Works from na->rl, so it must run before undoGrowth cuts the new runs off.
    ntfs_cluster_free(vol, na, old_end, -1, partition_offset);
    g_ntfs_errno = code;
    undoGrowth(vol, na, old_end, last);
    return -1;
}

int ntfs_mft_bitmap_extend_allocation(ntfs_volume* vol, std::int64_t partition_offset) {
    if (vol == nullptr || !vol->mftbmp_na || !vol->mftbmp_na->nonResident()) return fail(kErrInvalid);
    ntfs_attr* na = vol->mftbmp_na.get();
    const auto run = lastRun(na, partition_offset);
    if (!run) return edit::failKeep("Failed to determine last allocated cluster of mft bitmap attribute.\n");
    const std::int64_t old_end = na->allocated_size >> vol->cluster_size_bits, lcn = run->lcn + run->length;
    int failed = 0;
    // Remembers which cluster was taken, in place or by the allocator, so that a failure frees
    // just that one.
    std::int64_t taken = lcn;
    if (!extendLastRunInPlace(vol, na, lcn, partition_offset, failed)) {
        if (failed != 0) return -1;
        auto fresh = ntfs_cluster_alloc(vol, old_end, 1, lcn, kDataZone, partition_offset);
        if (!fresh || mergeNew(vol, na, *fresh, partition_offset) != 0) return -1;
        taken = fresh->front().lcn;
    }
    LastExtent last;
    if (storeGrowth(vol, na, old_end, old_end + 1, 1, kBitmapText, last, partition_offset) == 0) return 0;
    const int code = g_ntfs_errno;
    ntfs_bitmap_clear_run(vol->lcnbmp_na.get(), taken, 1, partition_offset);
    g_ntfs_errno = code;
    undoGrowth(vol, na, old_end, last);
    return -1;
}

int ntfs_mft_bitmap_extend_initialized(ntfs_volume* vol, std::int64_t partition_offset) {
    if (vol == nullptr || !vol->mftbmp_na) return fail(kErrInvalid);
    ntfs_attr* na = vol->mftbmp_na.get();
    auto ctx = ntfs_attr_get_search_ctx(vol->mft_ni.get());
    if (ntfs_attr_lookup(attr::kBitmap, {}, false, 0, {}, *ctx, partition_offset) != 0)
        return edit::failKeep("Failed to find first attribute extent of mft bitmap attribute.\n");
    const std::int64_t oldInit = na->initialized_size, oldData = na->data_size;
    // Changes the attribute and its record together, so the two agree both when the sizes are
    // raised and when they are put back.
    const auto store = [&](std::int64_t init, std::int64_t data) {
        na->initialized_size = init;
        na->data_size = data;
        edit::wr64(ctx->mrec, ctx->attr + afield::kInitializedSize, init);
        edit::wr64(ctx->mrec, ctx->attr + afield::kDataSize, data);
        ntfs_inode_mark_dirty(ctx->ntfs_ino);
    };
    // Done before the write so that the eight bytes lie inside the data: 72 becomes 80, while a
    // larger data size stays. The space must already be allocated, which takeRecordNumber sees to.
    store(oldInit + 8, std::max(oldData, oldInit + 8));
    // Zero bits mark the 64 new records as free.
    const std::uint8_t zeros[8] = {};
    const std::int64_t put = ntfs_attr_pwrite(na, oldInit, 8, zeros, partition_offset);
    if (put == 8) {
        fslog::LogMessage("Wrote eight initialized bytes to mft bitmap.\n");
        return 0;
    }
    // A short write is a failure without a code of its own, hence kErrIo.
    const int code = put < 0 ? g_ntfs_errno : kErrIo;
    store(oldInit, oldData);
    return fail(code);
}

}  // namespace ntfs
