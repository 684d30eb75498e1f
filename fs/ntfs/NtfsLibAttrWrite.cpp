// Writing attribute data: resident values into their record, non-resident data
// through the runlist (zeroing the gap past the initialised size and filling
// holes with zeroed clusters), raw runlist writes and protected blocks.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "format/ntfs/NtfsRecordLayout.h"
#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsLibWriteInternal.h"

namespace ntfs {

namespace {

using edit::fail;

// Size of the zero buffer shared by the two zeroing loops; longer ranges are written in pieces of
// this size.
constexpr std::int64_t kZeroChunk = 8192;

// Decides whether data over a hole needs real clusters at all. An empty range counts as zero.
bool allZero(const std::uint8_t* p, std::int64_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// What ntfs_attr_pwrite changed before its data went out, for the undo.
struct WriteUndo {
    // In both size fields -1 means that the step did not happen; 0 can't serve for that, as it is
    // a real size to go back to.
    std::int64_t oldDataSize = -1;  // the attribute was grown from this size
    std::int64_t oldInitSize = -1;  // the initialised size was raised from this
    // Set once the runlist in memory has clusters that the record's mapping pairs may not show
    // yet.
    bool holesFilled = false;
};

// Copies the data into the resident value and writes the record at once.
int writeResident(ntfs_attr* na, std::int64_t pos, std::int64_t count, const std::uint8_t* in,
                  std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(na->ni);
    if (ntfs_attr_lookup(na->type, na->name, false, 0, {}, *ctx, partition_offset) != 0) return -1;
    const edit::Record m = ctx->mrec;
    const std::size_t a = ctx->attr;
    const std::size_t value = a + edit::valueOffset(m, a);
    const std::size_t end = value + edit::valueLength(m, a);
    // The range must lie inside the value as the record states it; ntfs_attr_pwrite has extended
    // the attribute beforehand if needed. With a value of 100 bytes, 20 bytes at 90 end at 110 and
    // are refused.
    if (edit::valueOffset(m, a) == 0 || end > m.size() || static_cast<std::uint64_t>(pos + count) > end - value)
        return fail(kErrIo);
    std::memcpy(m.data() + value + pos, in, static_cast<std::size_t>(count));
    // The record written is the one the lookup found, which may belong to an extent and not to
    // na->ni.
    return ntfs_mft_record_write(na->ni->vol, ctx->ntfs_ino->mft_no, ctx->ntfs_ino->mrec.data(), partition_offset);
}

// Sets the initialised size in the first extent's record and writes it.
int storeInitializedSize(ntfs_attr* na, std::int64_t size, std::int64_t partition_offset) {
    // The lookup starts at VCN 0 because the sizes of a non-resident attribute are kept in its
    // first extent.
    auto ctx = ntfs_attr_get_search_ctx(na->ni);
    if (ntfs_attr_lookup(na->type, na->name, false, 0, {}, *ctx, partition_offset) != 0) {
        if (g_ntfs_errno == kErrNotFound) g_ntfs_errno = kErrIo;
        return -1;
    }
    const std::int64_t old = edit::rd64(ctx->mrec, ctx->attr + afield::kInitializedSize);
    edit::wr64(ctx->mrec, ctx->attr + afield::kInitializedSize, size);
    ntfs_inode* holder = ctx->ntfs_ino;
    if (ntfs_mft_record_write(holder->vol, holder->mft_no, holder->mrec.data(), partition_offset) == 0) return 0;
    const int code = g_ntfs_errno;
    // After a failed write the old size goes back into the buffer and is written once more, in
    // case part of the record got out. The caller gets the first failure's code whatever the
    // second write does.
    edit::wr64(ctx->mrec, ctx->attr + afield::kInitializedSize, old);
    ntfs_mft_record_write(holder->vol, holder->mft_no, holder->mrec.data(), partition_offset);
    return fail(code);
}

// The write reaches past the initialised size: zeros go between it and pos,
// then the record gets the new initialised size.
int raiseInitializedSize(ntfs_attr* na, std::int64_t pos, std::int64_t count, WriteUndo& undo,
                         std::int64_t partition_offset) {
    // ntfs_rl_pwrite uses the runlist as it is and maps nothing itself, so all of it has to be
    // there first.
    if (ntfs_attr_map_whole_runlist(na, partition_offset) != 0) return -1;
    if (pos > na->initialized_size) {
        const std::vector<std::uint8_t> zeros(kZeroChunk, 0);
        // From an initialised size of 1000 to a position of 20000 there are 19000 bytes, written
        // as 8192, 8192 and 2616. Holes in the gap stay holes, because ntfs_rl_pwrite accepts
        // zeros over them without writing.
        for (std::int64_t at = na->initialized_size; at < pos;) {
            const std::int64_t piece = std::min(kZeroChunk, pos - at);
            const std::int64_t put = ntfs_rl_pwrite(na->ni->vol, na->rl, at, piece, zeros.data(), partition_offset);
            if (put <= 0)
                return edit::failKeep("Failed to zero space between initialized size and @pos_recode_bite.\n");
            at += put;
        }
    }
    // The size is raised only after the gap is zeroed; the other way round, old cluster contents
    // would read as file data.
    if (storeInitializedSize(na, pos + count, partition_offset) != 0) return -1;
    // The undo value is noted only now that the record really has the new size, so a failure
    // before this has nothing to take back.
    undo.oldInitSize = na->initialized_size;
    na->initialized_size = pos + count;
    return 0;
}

// The LCN that would continue the real runs nearest to VCN f.
std::int64_t preferredLcn(const runlist& rl, std::size_t run, std::int64_t f) {
    // The search goes back from the run itself to the last real one. If that has VCN 0 at LCN 100,
    // VCN 10 gets 110, which leaves space for the clusters of the hole between them.
    for (std::size_t i = run + 1; i-- > 0;)
        if (rl[i].lcn >= 0 && rl[i].length > 0) return rl[i].lcn + (f - rl[i].vcn);
    // With no real run before it, the next one after is used: VCN 20 at LCN 500 puts VCN 16 at
    // 496. The result is kept from going below 0, and -1 means no preference.
    for (std::size_t i = run; i < rl.size() && rl[i].length > 0; ++i)
        if (rl[i].lcn >= 0) return std::max<std::int64_t>(rl[i].lcn - (rl[i].vcn - f), 0);
    return -1;
}

// Gives the clusters of [first, first + n) of a hole real clusters, all zero.
int fillHole(ntfs_attr* na, std::int64_t first, std::int64_t n, std::int64_t partition_offset) {
    ntfs_volume* vol = na->ni->vol;
    if (ntfs_attr_map_whole_runlist(na, partition_offset) != 0) return -1;
    const auto run = ntfs_attr_find_vcn(na, first, partition_offset);
    if (!run) {
        fslog::LogMessage("BUG! Failed to find run after mapping whole runlist. Please report to the %s.\n",
                          edit::kSupportAddress);
        return fail(kErrIo);
    }
    // Until the merge succeeds the new clusters are known only to `fresh`, so each failure below
    // has to free them itself.
    auto fresh = ntfs_cluster_alloc(vol, first, n, preferredLcn(na->rl, *run, first), kDataZone, partition_offset);
    if (!fresh) return edit::failKeep("Failed to allocate clusters for hole instantiating.\n");
    // Whole clusters are zeroed because the write that follows may cover only part of the first
    // and last one. Doing it before the merge keeps their old contents out of the attribute.
    if (zeroClusters(vol, *fresh, partition_offset) != 0) {
        const int code = g_ntfs_errno;
        ntfs_cluster_free_from_rl(vol, *fresh, partition_offset);
        return fail(code);
    }
    auto merged = ntfs_runlists_merge(na->rl, *fresh);
    if (!merged) {
        const int code = g_ntfs_errno;
        fslog::LogMessage("Failed to merge runlists.\n");
        if (ntfs_cluster_free_from_rl(vol, *fresh, partition_offset) != 0)
            fslog::LogMessage("Failed to free just allocated clusters. Leaving inconstant metadata. %s",
                              edit::kCheckAdvice);
        return fail(code);
    }
    // Only the runlist in memory has changed here; the record's mapping pairs follow in
    // writeNonResident or undoWrite.
    na->rl = std::move(*merged);
    return 0;
}

// Writes [pos, pos + count) through the runs; the bytes written, or -1 when
// none were (the first failure's code in g_ntfs_errno either way).
std::int64_t writeRuns(ntfs_attr* na, std::int64_t pos, std::int64_t count, const std::uint8_t* in, WriteUndo& undo,
                       std::int64_t partition_offset) {
    ntfs_volume* vol = na->ni->vol;
    const int bits = vol->cluster_size_bits;
    std::int64_t total = 0;
    while (total < count) {
        const std::int64_t at = pos + total;
        // The run is looked up anew in each round, since filling a hole replaces the runlist and
        // shifts its indexes.
        const auto index = ntfs_attr_find_vcn(na, at >> bits, partition_offset);
        if (!index) {
            if (g_ntfs_errno == kErrNotFound) g_ntfs_errno = kErrIo;
            break;
        }
        const runlist_element r = na->rl[*index];
        if (r.length <= 0 || r.lcn < LCN_HOLE) {
            g_ntfs_errno = kErrIo;
            break;
        }
        // With 4096-byte clusters, a run of 3 clusters at VCN 2 starts at byte 8192. Position
        // 10000 is then 1808 bytes into it, and a piece can be at most 12288 - 1808 = 10480 bytes.
        const std::int64_t ofs = at - (r.vcn << bits);
        const std::int64_t piece = std::min(count - total, (r.length << bits) - ofs);
        if (r.lcn == LCN_HOLE) {
            // A hole already reads as zeros, so zeros written to it count as done and take no
            // clusters.
            if (allZero(in + total, piece)) {
                total += piece;
                continue;
            }
            // Only the clusters the piece touches are filled, not the whole hole: 5000 bytes at
            // 10000 reach from cluster 2 to 14999 >> 12 = 3, so two are allocated.
            const std::int64_t first = at >> bits, last = (at + piece - 1) >> bits;
            if (fillHole(na, first, last - first + 1, partition_offset) != 0) break;
            undo.holesFilled = true;
            continue;  // the same position now lies in real clusters
        }
        const std::int64_t put = writeAtCluster(vol, r.lcn, ofs, piece, in + total, partition_offset);
        // The part of a short write that got out still counts towards the total, though the loop
        // ends there.
        if (put > 0) total += put;
        if (put != piece) {
            if (put >= 0) g_ntfs_errno = kErrIo;
            break;
        }
    }
    return total > 0 ? total : -1;
}

void undoWrite(ntfs_attr* na, const WriteUndo& undo, std::int64_t partition_offset) {
    // The steps below set error codes of their own, while the caller should see why the write
    // failed.
    const int code = g_ntfs_errno;
    bool failed = false;
    if (undo.oldInitSize >= 0) {
        // Each step runs even if one before it failed, and the results are only collected for the
        // message. The truncate comes last, so it works on a record whose size and mapping pairs
        // have been put in order.
        failed |= storeInitializedSize(na, undo.oldInitSize, partition_offset) != 0;
        na->initialized_size = undo.oldInitSize;
    }
    // Filled holes are not emptied again. The record is brought in line with the runlist, so that
    // the clusters taken are accounted for.
    if (undo.holesFilled) failed |= ntfs_attr_update_mapping_pairs(na, 0, partition_offset) != 0;
    if (undo.oldDataSize >= 0) failed |= ntfs_attr_truncate(na, undo.oldDataSize, partition_offset) != 0;
    if (failed)
        fslog::LogMessage("Eeek! Failed to recover from error. Leaving metadata in inconsistent state! %s\n",
                          edit::kCheckAdvice);
    g_ntfs_errno = code;
}

std::int64_t writeNonResident(ntfs_attr* na, std::int64_t pos, std::int64_t count, const std::uint8_t* in,
                              WriteUndo& undo, std::int64_t partition_offset) {
    // The initialised size goes up before the data is written, which is why a write that then
    // stops short has to be undone.
    if (pos + count > na->initialized_size && raiseInitializedSize(na, pos, count, undo, partition_offset) != 0)
        return -1;
    const std::int64_t written = writeRuns(na, pos, count, in, undo, partition_offset);
    // A short write that raised the initialised size would leave unwritten
    // bytes inside it: it is undone as a whole.
    if (written == count || (written > 0 && undo.oldInitSize < 0)) {
        // Clusters put into holes are recorded only here, after the data has gone out. If that
        // fails, the whole write counts as failed and undoWrite tries the update once more.
        if (undo.holesFilled && ntfs_attr_update_mapping_pairs(na, 0, partition_offset) != 0) return -1;
        return written;
    }
    if (written > 0) g_ntfs_errno = kErrNotSupported;
    return -1;
}

}  // namespace

// Cluster data goes to the device through here, and nothing is sent if the range leaves the volume
// or the volume is read-only. Returns what the device write returns, which may be less than
// `count`.
std::int64_t writeAtCluster(const ntfs_volume* vol, std::int64_t lcn, std::int64_t ofs, std::int64_t count,
                            const std::uint8_t* in, std::int64_t partition_offset) {
    if (vol->read_only) return fail(kErrNotPermitted, NtfsErrorText(NtfsError::ReadOnly));
    const std::int64_t volumeBytes = vol->nr_clusters << vol->cluster_size_bits;
    // The LCN is compared with this limit before it is shifted, so the byte position can't
    // overflow.
    const std::int64_t limit = std::numeric_limits<std::int64_t>::max() >> vol->cluster_size_bits;
    // `count` is subtracted on the right instead of added on the left, to avoid another overflow.
    // On a volume of 1000 clusters of 4096 bytes, LCN 999 with offset 4000 allows 96 bytes but not
    // 97.
    if (lcn < 0 || lcn >= limit || ofs < 0 || count < 0 ||
        (lcn << vol->cluster_size_bits) + ofs > volumeBytes - count) {
        fslog::LogMessage("Refusing to write outside the volume (cluster %lld). Leaving inconsistent metadata.\n",
                          static_cast<long long>(lcn));
        return fail(kErrIo);
    }
    return ntfs_pwrite(vol->dev, (lcn << vol->cluster_size_bits) + ofs, count, in, partition_offset);
}

// Overwrites every real run of the list with zeros. Length 0 is the terminator, and runs with a
// negative LCN have no clusters to clear. A short piece is a failure, since the rest of the
// cluster would keep its old contents.
int zeroClusters(const ntfs_volume* vol, std::span<const runlist_element> rl, std::int64_t partition_offset) {
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(kZeroChunk), 0);
    for (const runlist_element& r : rl) {
        if (r.length == 0) break;
        if (r.lcn < 0) continue;
        const std::int64_t bytes = r.length << vol->cluster_size_bits;
        for (std::int64_t done = 0; done < bytes;) {
            const std::int64_t piece = std::min(kZeroChunk, bytes - done);
            const std::int64_t put = writeAtCluster(vol, r.lcn, done, piece, zeros.data(), partition_offset);
            if (put != piece) return fail(put < 0 ? g_ntfs_errno : kErrIo);
            done += piece;
        }
    }
    return 0;
}

// Writes through a given runlist without mapping or allocating anything. Returns the bytes
// written, which may be fewer than `count`; g_ntfs_errno is set through fail only when nothing was
// written.
std::int64_t ntfs_rl_pwrite(const ntfs_volume* vol, const runlist& rl, std::int64_t pos, std::int64_t count,
                            const void* buf, std::int64_t partition_offset) {
    if (vol == nullptr || rl.empty() || buf == nullptr || pos < 0 || count < 0) return fail(kErrInvalid);
    if (count == 0) return 0;
    const auto* in = static_cast<const std::uint8_t*>(buf);
    const int bits = vol->cluster_size_bits;
    std::int64_t total = 0;
    int failure = 0;
    for (const runlist_element& r : rl) {
        if (total == count) break;
        // This also catches the terminator, so a position past the last run ends here with an
        // error.
        if (r.length <= 0 || r.lcn < LCN_HOLE) {
            failure = kErrIo;
            break;
        }
        const std::int64_t start = r.vcn << bits, bytes = r.length << bits, at = pos + total;
        if (start + bytes <= at) continue;
        const std::int64_t ofs = at - start;
        const std::int64_t piece = std::min(count - total, bytes - ofs);
        if (r.lcn == LCN_HOLE) {
            // Only zeros can go over a hole in this function, as it has no attribute in which to
            // record new clusters; writeRuns fills the hole instead.
            if (!allZero(in + total, piece)) {
                failure = kErrIo;
                break;
            }
            total += piece;
            continue;
        }
        const std::int64_t put = writeAtCluster(vol, r.lcn, ofs, piece, in + total, partition_offset);
        if (put > 0) total += put;
        if (put != piece) {
            failure = put < 0 ? g_ntfs_errno : kErrIo;
            break;
        }
    }
    if (total == count) return total;
    if (failure == 0) failure = kErrIo;  // the runlist ended first
    if (total > 0) return total;
    return fail(failure);
}

// Writes to an attribute of either form and extends it first when the range ends past its data
// size. A short count can come back from the non-resident path; on -1 the size changes made on the
// way have been taken back as far as possible.
std::int64_t ntfs_attr_pwrite(ntfs_attr* na, std::int64_t pos, std::int64_t count, const void* buf,
                              std::int64_t partition_offset) {
    if (na == nullptr || na->ni == nullptr || na->ni->vol == nullptr || buf == nullptr || pos < 0 || count < 0)
        return fail(kErrInvalid);
    if (na->ni->vol->read_only) return fail(kErrNotPermitted, NtfsErrorText(NtfsError::ReadOnly));
    if (na->encrypted() && na->nonResident()) return fail(kErrNotPermitted);
    if (na->compressed()) return fail(kErrNotSupported);
    // This comes before the test for an empty write, so a write of 0 bytes also updates the times.
    if (edit::stampsTimes(na->type)) ntfs_inode_update_time(na->ni);
    if (count == 0) return 0;
    WriteUndo undo;
    if (pos + count > na->data_size) {
        const std::int64_t old = na->data_size;
        if (ntfs_attr_truncate(na, pos + count, partition_offset) != 0)
            return edit::failKeep("Attribute extend failed.\n");
        // Noted only after the extension worked, so that undoWrite shrinks nothing that never
        // grew.
        undo.oldDataSize = old;
    }
    const auto* in = static_cast<const std::uint8_t*>(buf);
    std::int64_t written = -1;
    // The form is tested after the extension, because growing a resident attribute can turn it
    // into a non-resident one.
    if (!na->nonResident()) written = writeResident(na, pos, count, in, partition_offset) == 0 ? count : -1;
    else written = writeNonResident(na, pos, count, in, undo, partition_offset);
    if (written >= 0) return written;
    undoWrite(na, undo, partition_offset);
    return -1;
}

// Writes blocks that carry update sequence protection. The fixups are applied in `src` itself, so
// the buffer has to be writable and must not be read by others during the call. The result counts
// blocks, not bytes.
std::int64_t ntfs_attr_mst_pwrite(ntfs_attr* na, std::int64_t pos, std::int64_t bk_cnt, std::uint32_t bk_size,
                                  std::uint8_t* src, std::int64_t partition_offset) {
    if (bk_cnt < 0 || bk_size == 0 || bk_size % 512 != 0 || src == nullptr) return fail(kErrInvalid);
    if (bk_cnt == 0) return 0;
    std::int64_t ready = 0;
    // Stops at the first block that can't be protected; the blocks before it are still written,
    // and the result shows how many.
    for (; ready < bk_cnt; ++ready)
        if (ntfs_mst_pre_write_fixup({src + ready * bk_size, bk_size}) != 0) break;
    if (ready == 0) return -1;
    const std::int64_t put = ntfs_attr_pwrite(na, pos, ready * bk_size, src, partition_offset);
    // Done whether or not the write succeeded, so that the caller gets its blocks back in their
    // unprotected form.
    for (std::int64_t i = 0; i < ready; ++i) ntfs_mst_post_write_fixup({src + i * bk_size, bk_size});
    // A partly written block doesn't count: 5000 bytes out with 4096-byte blocks give 1.
    return put > 0 ? put / bk_size : put;
}

}  // namespace ntfs
