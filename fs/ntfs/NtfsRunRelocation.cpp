#include "fs/ntfs/NtfsRunRelocation.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsAttrWalk.h"
#include "fs/ntfs/NtfsExtentSplit.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsRecordSwitch.h"
#include "fs/ntfs/NtfsSystemFiles.h"
#include "platform/Win32Error.h"

namespace ntfs {

using namespace edit;

namespace {

constexpr std::int64_t kCopyBufferBytes = 64 * 1024;
// The most bytes of records that wait for their copies to reach the medium:
// each batch costs one flush of the disk, and holds this much in memory. A
// far larger batch saves a few flushes but no time: its first writes land in
// memory touched for the first time, and its flush waits for all of it.
constexpr std::size_t kPendingBytes = 4 << 20;

bool attrIsData(const ntfs_resize_context& ctx) {
    return attrType(ctx.attr_ctx->mrec, ctx.attr_ctx->attr) == attr::kData;
}

void advance(ntfs_progress progress, std::uint64_t clusters) {
    if (progress.step == nullptr) return;
    *progress.step += clusters;
    if (progress.accumulator != nullptr) *progress.accumulator += clusters;
}

// Copies `bytes` from volume position `src` to `dest` through `buf`: 0, or -1
// with kErrIo when the read or the write fell short.
int copyPiece(ntfs_volume* vol, std::int64_t dest, std::int64_t src, std::int64_t bytes, std::vector<std::uint8_t>& buf,
              std::int64_t partition_offset) {
    // The first sector of the disk is never written.
    if (dest + partition_offset <= 0 || ntfs_pread(vol->dev, src, bytes, buf.data(), partition_offset) != bytes) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    g_dwLastWriteError = 0;
    if (ntfs_pwrite(vol->dev, dest, bytes, buf.data(), partition_offset) != bytes) {
        g_dwLastWriteError = platform::GetLastError();
        g_ntfs_errno = kErrIo;
        return -1;
    }
    return 0;
}

}  // namespace

int ntfs_copy_clusters(ntfs_resize_context& ctx, std::int64_t dest_lcn, std::int64_t src_lcn, std::int64_t count,
                       ntfs_progress progress, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    const std::int64_t cs = vol->cluster_size;
    // Whole clusters while they fit the buffer; a larger cluster in pieces of it.
    const std::int64_t per = std::max<std::int64_t>(1, kCopyBufferBytes / cs);
    const std::int64_t piece = std::min(per * cs, kCopyBufferBytes);
    std::vector<std::uint8_t>& buf = ctx.copy_buffer;
    if (buf.size() < static_cast<std::size_t>(piece)) buf.resize(static_cast<std::size_t>(piece));
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t n = std::min(per, count - done);
        const std::int64_t dest = (dest_lcn + done) * cs, src = (src_lcn + done) * cs;
        for (std::int64_t at = 0; at < n * cs; at += piece)
            if (copyPiece(vol, dest + at, src + at, std::min(piece, n * cs - at), buf, partition_offset) != 0)
                return -1;
        done += n;
        advance(progress, static_cast<std::uint64_t>(n));
    }
    return 0;
}

int ntfs_copy_run_to(ntfs_resize_context& ctx, const runlist& new_rl, std::int64_t source_lcn, ntfs_progress progress,
                     std::int64_t partition_offset) {
    // The mirror is written afresh where it goes when the boot sector moves
    // its pointer; until then the old one stays as the boot sector says.
    if (ctx.record_no == kMftMirrRecord && attrIsData(ctx)) {
        if (ctx.mirror_old_lcn != 0) {
            fslog::LogMessage("Multi-run $MFTMirr.  Please report! ");
            return -1;
        }
        ctx.mirror_new_run = new_rl.front();
        ctx.mirror_old_lcn = source_lcn;
        return 0;
    }
    if (ctx.dry_run != 0) return 0;
    for (const runlist_element& r : new_rl) {
        if (r.length == 0) break;
        if (ntfs_copy_clusters(ctx, r.lcn, source_lcn, r.length, progress, partition_offset) != 0) return -1;
        source_lcn += r.length;
    }
    return 0;
}

int ntfs_relocate_run(ntfs_resize_context& ctx, runlist& rl, std::size_t i, ntfs_progress progress,
                      std::int64_t partition_offset) {
    const runlist_element run = rl[i];
    if (run.lcn + run.length <= ctx.new_size) return 0;
    if (run.lcn < ctx.new_size) return ntfs_split_run(rl, i, ctx.new_size);
    const auto moved =
        ntfs_alloc_cluster_runs(ctx, ctx.cluster_bitmap, run.length, ctx.new_size, ctx.record_no == kMftMirrRecord);
    if (!moved) {
        const std::string record = std::to_string(ctx.record_no);
        ntfs_plan_refuse(ctx, "its free clusters below the new size cannot take the runs of MFT record " + record,
                         "Cluster allocation failed for " + record + ":" + std::to_string(run.length));
        return -1;
    }
    if (ntfs_copy_run_to(ctx, *moved, run.lcn, progress, partition_offset) != 0) return -1;
    if (ntfs_replace_run(rl, i, *moved) != 0) return -1;
    ctx.record_dirty = kRecordRebuildMp;
    return 0;
}

namespace {

// $MFT's runs that its switched record cannot hold wait for the commit,
// which spreads them over $MFT's extension records.
bool keepMftRuns(ntfs_resize_context& ctx, const runlist& rl) {
    if (ntfs_is_mft_data_attr(ctx) == 0 ||
        ctx.record_no >= static_cast<std::uint64_t>(ntfs_switched_records(ctx.volume)))
        return false;
    runlist runs;
    for (const runlist_element& r : rl)
        if (r.length > 0 && r.lcn >= 0) runs.push_back(r);
    if (runs.empty()) return false;
    ctx.mft_runs[runs.front().vcn] = std::move(runs);
    return true;
}

}  // namespace

int ntfs_relocate_attr_runs(ntfs_resize_context& ctx, ntfs_progress progress, std::int64_t partition_offset) {
    const auto a = ntfs_attr_current(*ctx.attr_ctx);
    if (!a) return -1;
    if (!a->nonResident) return 0;
    const int before = ctx.record_dirty;
    auto rl = ntfs_runpairs_to_runlist(ctx.volume, *a, nullptr);
    if (!rl) {
        fslog::LogMessage("ntfs_decompress_mapping_pairs failed");
        return -1;
    }
    for (std::size_t i = 0; i < rl->size() && (*rl)[i].length != 0; ++i) {
        const runlist_element& r = (*rl)[i];
        if (r.lcn == LCN_HOLE || r.lcn == LCN_RL_NOT_MAPPED) continue;
        if (r.lcn < 0 || r.length <= 0) return -1;
        if (ntfs_relocate_run(ctx, *rl, i, progress, partition_offset) != 0) return -1;
    }
    if (ctx.record_dirty == kRecordRebuildMp) {
        if (ntfs_replace_mapping_pairs(ctx.volume, *ctx.attr_ctx, *rl) == 0) ctx.record_dirty = kRecordWrite;
        else if (keepMftRuns(ctx, *rl) || ntfs_stash_crowded_extent(ctx, *rl)) ctx.record_dirty = before;
        else {
            ctx.crowded_record = ctx.record_no;
            return -1;
        }
    }
    return 0;
}

int ntfs_is_mft_data_attr(const ntfs_resize_context& ctx) {
    if (!attrIsData(ctx)) return 0;
    if (ctx.record_no == kMftRecord) return 1;
    const auto header = decodeRecordHeader(ctx.attr_ctx->mrec);
    return header && recordNumberOf(header->baseReference) == kMftRecord && (header->baseReference >> 48) != 0 ? 1 : 0;
}

int ntfs_attr_in_pass(ntfs_resize_context& ctx, int pass) {
    const View m = ctx.attr_ctx->mrec;
    const std::size_t a = ctx.attr_ctx->attr;
    if (pass == kMftPass) {
        if (!ntfs_is_mft_data_attr(ctx) || highestVcn(m, a) != ctx.mft_top_vcn) return 0;
        const std::int64_t lowest = lowestVcn(m, a);
        ctx.mft_top_vcn = lowest == 0 ? 0 : lowest - 1;
        return 1;
    }
    if (ntfs_is_mft_data_attr(ctx)) {
        ctx.mft_top_vcn = std::max(ctx.mft_top_vcn, highestVcn(m, a));
        return 0;
    }
    return 1;
}

int ntfs_relocate_record_attrs(ntfs_resize_context& ctx, int pass, ntfs_progress progress,
                               std::int64_t partition_offset) {
    auto search = ntfs_attr_get_search_ctx(nullptr, ctx.record_buf);
    if (!search) return -1;
    ctx.attr_ctx = search.get();
    const auto relocate = [&](const Attribute& a) {
        if (ntfs_attr_in_pass(ctx, pass) == 0) return 0;
        const int bad = ntfs_attr_is_bad_cluster_list(ctx.record_no, a);
        if (bad < 0) {
            fslog::LogMessage("Bad sector list check failed.");
            return -1;
        }
        if (bad != 0 || (ctx.record_no == kBitmapRecord && a.type == attr::kData)) return 0;
        return ntfs_relocate_attr_runs(ctx, progress, partition_offset) < 0 ? -1 : 0;
    };
    const int result = ntfs_walk_attributes(*search, relocate, partition_offset);
    ctx.attr_ctx = nullptr;
    return result;
}

namespace {

// Whether a pass has anything to do in the record in `record_buf`: only one
// of $MFT's own records holds $MFT's data, and the ordinary pass changes only
// a record with a run at or past the new end. Taking the record apart once
// here costs far less than the walk that looks each attribute up; a record
// this cannot take apart goes the whole way, and fails there.
bool passHasWork(const ntfs_resize_context& ctx, std::uint64_t record_no, const RecordHeader& header, int pass) {
    const bool ofMft = record_no == kMftRecord ||
                       (recordNumberOf(header.baseReference) == kMftRecord && sequenceOf(header.baseReference) != 0);
    if (pass == kMftPass || ofMft) return ofMft;
    AttributeWalker walk(ctx.record_buf, header);
    while (auto a = walk.next()) {
        if (!a->nonResident) continue;
        const auto rl = ntfs_runpairs_to_runlist(ctx.volume, *a, nullptr);
        if (!rl) return true;
        for (const runlist_element& r : *rl) {
            if (r.length == 0) break;
            if (r.lcn == LCN_HOLE || r.lcn == LCN_RL_NOT_MAPPED) continue;
            if (r.lcn < 0 || r.length < 0 || r.lcn + r.length > ctx.new_size) return true;
        }
    }
    return walk.fault() != Fault::None;
}

}  // namespace

int ntfs_relocate_record(ntfs_resize_context& ctx, std::uint64_t record_no, int pass, ntfs_progress progress,
                         std::int64_t partition_offset) {
    if (!ctx.records.is_file(ctx.volume, record_no, partition_offset)) return 0;
    const auto kept = ctx.switched_records.find(record_no);
    if (kept != ctx.switched_records.end()) ctx.record_buf = kept->second;
    else if (ctx.records.file_record(ctx.volume, record_no, ctx.record_buf, partition_offset) != 0)
        return g_ntfs_errno == kErrIo || g_ntfs_errno == kErrNotFound ? 0 : -1;
    const auto header = decodeRecordHeader(ctx.record_buf);
    if (!header || !header->inUse()) return 0;
    // An extension record its base does not list is no file's: it is freed.
    if (pass == kOrdinaryPass && ntfs_is_unlisted_extension(ctx, record_no, *header, partition_offset)) {
        ctx.unlisted_records.push_back(record_no);
        return 0;
    }
    if (!passHasWork(ctx, record_no, *header, pass)) return 0;
    ctx.record_no = record_no;
    ctx.record_dirty = kRecordUnchanged;
    if (ntfs_relocate_record_attrs(ctx, pass, progress, partition_offset) != 0) return -1;
    if (ctx.record_dirty != kRecordWrite) return 0;
    // Written alone, a record the mirror copies would differ from its copy
    // until the copy is written too, and a record of the volume's own files
    // torn by a power cut would leave a volume that does not mount.
    if (record_no < static_cast<std::uint64_t>(ntfs_switched_records(ctx.volume))) {
        ctx.switched_records[record_no] = ctx.record_buf;
        return 0;
    }
    ntfs_note_list_base(ctx);
    if (ctx.dry_run != 0) return 0;
    ctx.pending_records.add(record_no, ctx.record_buf);
    // A record of $MFT's own data goes at once: the next copy of $MFT's
    // clusters may take in the cluster that holds it.
    if (pass == kMftPass || ctx.pending_records.bytes.size() >= kPendingBytes)
        return ntfs_write_pending_records(ctx, partition_offset);
    return 0;
}

int ntfs_write_pending_records(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    ntfs_pending_records& pending = ctx.pending_records;
    if (pending.empty()) return 0;
    // The copies the records point to must be on the medium before they do.
    if (ntfs_device_flush(ctx.volume->dev) != 0) return -1;
    // The window read before these writes holds them as they were.
    ctx.records.forget();
    // Records that follow each other in $MFT go in one write.
    const std::size_t rs = ctx.volume->mft_record_size;
    for (std::size_t i = 0; i < pending.numbers.size();) {
        std::size_t n = 1;
        while (i + n < pending.numbers.size() && pending.numbers[i + n] == pending.numbers[i] + n) ++n;
        if (ntfs_mft_records_write(ctx.volume, pending.numbers[i], static_cast<std::int64_t>(n),
                                   pending.bytes.data() + i * rs, partition_offset) != 0)
            return -1;
        i += n;
    }
    pending.clear();
    return 0;
}

int ntfs_relocate_all_inodes(ntfs_resize_context& ctx, ntfs_progress progress, std::int64_t partition_offset) {
    ctx.move_clusters = 0;
    try {
        ctx.record_buf.assign(ctx.volume->mft_record_size, 0);
    } catch (const std::bad_alloc&) {
        g_ntfs_errno = kErrNoMemory;
        return -1;
    }
    ctx.pending_records.clear();
    if (ctx.dry_run == 0) ctx.pending_records.bytes.reserve(kPendingBytes);
    ctx.mft_runs.clear();
    ctx.records.forget();
    ctx.crowded_record.reset();
    ctx.crowded_why = nullptr;
    ctx.crowded_files.clear();
    ctx.list_bases.clear();
    ctx.unlisted_records.clear();
    ctx.listed_records.clear();
    ctx.split_records.clear();
    ctx.freed_lists.clear();
    const std::int64_t records = ctx.volume->mft_na->initialized_size / ctx.volume->mft_record_size;
    for (std::int64_t n = 0; n < records; ++n)
        if (ntfs_relocate_record(ctx, static_cast<std::uint64_t>(n), kOrdinaryPass, progress, partition_offset) != 0)
            return -1;
    // $MFT's clusters copied next must take in these records as they are to be.
    if (ntfs_write_pending_records(ctx, partition_offset) != 0 || ntfs_split_crowded_files(ctx, partition_offset) != 0)
        return -1;
    while (ctx.mft_top_vcn != 0) {
        const std::int64_t before = ctx.mft_top_vcn;
        for (std::int64_t n = records - 1; n >= 0 && ctx.mft_top_vcn != 0; --n)
            if (ntfs_relocate_record(ctx, static_cast<std::uint64_t>(n), kMftPass, progress, partition_offset) != 0)
                return -1;
        if (ctx.mft_top_vcn == before) {
            fslog::LogMessage("Sanity check failed!  Highest_vcn = %lld. Please report! ",
                              static_cast<long long>(ctx.mft_top_vcn));
            return -1;
        }
    }
    ctx.record_buf.clear();
    return 0;
}

}  // namespace ntfs
