#include "fs/ntfs/NtfsResizeCommit.h"

#include <algorithm>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLibDevice.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsRunRelocation.h"
#include "fs/ntfs/NtfsSystemFiles.h"
#include "platform/Win32Error.h"

namespace ntfs {

using namespace edit;

namespace {

constexpr std::size_t kBootMftMirrLcn = 56, kBootBytesPerSector = 11;
constexpr std::int64_t kBootSectorBytes = 512;

// What the relocation pass starts from; the dry run must leave it as it found it.
struct PassStart {
    ntfs_lcn_bitmap bitmap;
    std::int64_t search_pos, largest_free;
    std::uint64_t move_clusters;

    explicit PassStart(const ntfs_resize_context& ctx)
        : bitmap(ctx.cluster_bitmap),
          search_pos(ctx.search_pos),
          largest_free(ctx.largest_free),
          move_clusters(ctx.move_clusters) {}
    void restore(ntfs_resize_context& ctx) const {
        ctx.cluster_bitmap = bitmap;
        ctx.search_pos = search_pos;
        ctx.largest_free = largest_free;
        ctx.move_clusters = move_clusters;
        ctx.mft_top_vcn = 0;
        ctx.mirror_new_run = {};
        ctx.mirror_old_lcn = 0;
        ctx.mirror_record.clear();
    }
};

int planMoves(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    if (ctx.move_clusters == 0) return 0;
    ctx.dry_run = 1;
    const int result = ntfs_relocate_all_inodes(ctx, {}, partition_offset);
    ctx.dry_run = 0;
    if (result != 0) fslog::LogMessage("Relocating inodes error.");
    return result;
}

int writeBootCopy(ntfs_device dev, std::int64_t pos, const std::vector<std::uint8_t>& bs,
                  std::int64_t partition_offset) {
    g_dwLastWriteError = 0;
    const auto bytes = static_cast<std::int64_t>(bs.size());
    if (ntfs_pwrite(dev, pos, bytes, bs.data(), partition_offset) == bytes) return 0;
    g_dwLastWriteError = platform::GetLastError();
    return -1;
}

int writeRecord(ntfs_volume* vol, ntfs_system_attr& sys, std::int64_t partition_offset) {
    return ntfs_write_record(vol, sys.inode->mft_no, sys.inode->mrec, partition_offset);
}

int writeBitmapData(ntfs_resize_context& ctx, const ntfs_resize_plan& plan, std::int64_t partition_offset) {
    const std::int64_t bytes = plan.bitmap.bytes;
    const std::int64_t put =
        ntfs_rl_pwrite(ctx.volume, plan.bitmap.rl, 0, bytes, plan.fitted.bm.data(), partition_offset);
    if (put == bytes) return 0;
    fslog::LogMessage("Couldn't write $Bitmap");
    return -1;
}

int writeBitmap(ntfs_resize_context& ctx, ntfs_resize_plan& plan, std::int64_t partition_offset) {
    // In place, the record shrinks first so it never claims a cluster that
    // the new bitmap gives up; elsewhere, the data is there before the
    // record points to it.
    const bool recordFirst = plan.bitmap.in_place && ctx.new_size < plan.old_clusters;
    if (!recordFirst && writeBitmapData(ctx, plan, partition_offset) != 0) return -1;
    if (writeRecord(ctx.volume, plan.bitmap.sys, partition_offset) != 0) {
        fslog::LogMessage("Couldn't update $Bitmap");
        return -1;
    }
    return recordFirst ? writeBitmapData(ctx, plan, partition_offset) : 0;
}

int writeSystemFiles(ntfs_resize_context& ctx, ntfs_resize_plan& plan, std::int64_t partition_offset) {
    if (writeBitmap(ctx, plan, partition_offset) != 0) {
        fslog::LogMessage("Modify $Bitmap file error.");
        return -1;
    }
    if (writeRecord(ctx.volume, plan.badclus, partition_offset) != 0) {
        fslog::LogMessage("Modify $Bad file error.");
        return -1;
    }
    return 0;
}

// The moved mirror: the first records of $MFT as they stand, with $MFTMirr's
// own record pointing to the new place, written there byte for byte as they
// will be in $MFT. `record` receives that record, protected, for $MFT.
int writeMovedMirror(ntfs_resize_context& ctx, std::vector<std::uint8_t>& record, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    const std::int64_t rs = vol->mft_record_size;
    const std::int64_t bytes = vol->mftmirr_size * rs;
    if (ctx.mirror_record.size() != static_cast<std::size_t>(rs) ||
        bytes > ctx.mirror_new_run.length * vol->cluster_size)
        return -1;
    std::vector<std::uint8_t> mirror(static_cast<std::size_t>(bytes));
    if (ntfs_attr_pread(vol->mft_na.get(), 0, bytes, mirror.data(), partition_offset) != bytes) return -1;
    record = ctx.mirror_record;
    if (ntfs_mst_pre_write_fixup(record) != 0) return -1;
    std::copy(record.begin(), record.end(), mirror.begin() + rs * static_cast<std::int64_t>(kMftMirrRecord));
    const runlist rl{{0, ctx.mirror_new_run.lcn, ctx.mirror_new_run.length},
                     {ctx.mirror_new_run.length, LCN_ENOENT, 0}};
    return ntfs_rl_pwrite(vol, rl, 0, bytes, mirror.data(), partition_offset) == bytes ? 0 : -1;
}

}  // namespace

int ntfs_resize_build_boot(ntfs_resize_context& ctx, std::vector<std::uint8_t>& boot, std::int64_t partition_offset) {
    // One whole sector of the volume: with 4,096-byte sectors a backup written
    // only in its first 512 bytes would keep the rest of an old sector.
    const std::int64_t bytes = std::max<std::int64_t>(kBootSectorBytes, ctx.volume->sector_size);
    boot.assign(static_cast<std::size_t>(bytes), 0);
    if (ntfs_pread(ctx.volume->dev, 0, bytes, boot.data(), partition_offset) != bytes) return -1;
    // The mount decoded the sectors per cluster: their byte holds a power of
    // two for clusters of more than 64 KiB.
    const std::int64_t sectors_per_cluster = ctx.volume->cluster_size / ctx.volume->sector_size;
    wr64(boot, kBootTotalSectors, ctx.new_size * sectors_per_cluster);
    if (ctx.mirror_old_lcn != 0) wr64(boot, kBootMftMirrLcn, ctx.mirror_new_run.lcn);
    return rd16(boot, kBootBytesPerSector) == 0 ? -1 : 0;
}

int ntfs_resize_update_boot(ntfs_resize_context& ctx, const ntfs_resize_plan& plan, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    const std::vector<std::uint8_t>& bs = plan.boot;
    // The backup lies just past the volume's last sector: nothing of the
    // volume the boot sector still describes uses that sector any more.
    const std::int64_t backup = static_cast<std::int64_t>(rd64(bs, kBootTotalSectors)) * rd16(bs, kBootBytesPerSector);
    std::vector<std::uint8_t> mirrorRecord;
    if (ctx.mirror_old_lcn != 0 && writeMovedMirror(ctx, mirrorRecord, partition_offset) != 0) return -1;
    if (writeBootCopy(vol->dev, backup, bs, partition_offset) != 0) return -1;
    // From here until the boot sector names the new place, $MFTMirr's record
    // and the boot sector disagree: one write apart.
    if (!mirrorRecord.empty()) {
        const std::int64_t rs = vol->mft_record_size;
        if (ntfs_attr_pwrite(vol->mft_na.get(), rs * static_cast<std::int64_t>(kMftMirrRecord), rs, mirrorRecord.data(),
                             partition_offset) != rs)
            return -1;
    }
    return writeBootCopy(vol->dev, 0, bs, partition_offset);
}

int ntfs_plan_resize(ntfs_resize_context& ctx, ntfs_resize_plan& plan, std::int64_t partition_offset) {
    plan.old_clusters = ctx.volume->nr_clusters;
    plan.move_clusters = ctx.move_clusters;
    const PassStart start(ctx);
    if (planMoves(ctx, partition_offset) != 0) return -1;
    plan.moved = ctx.cluster_bitmap;
    if (ntfs_truncate_badclus_file(ctx, plan.badclus, partition_offset) != 0) {
        fslog::LogMessage("Modify $Bad file error.");
        return -1;
    }
    if (ntfs_truncate_bitmap_file(ctx, plan.bitmap, partition_offset) != 0) {
        fslog::LogMessage("Modify $Bitmap file error.");
        return -1;
    }
    plan.fitted = ctx.cluster_bitmap;
    plan.superset = plan.moved;
    for (const runlist_element& r : plan.bitmap.rl) {
        if (r.length == 0) break;
        ntfs_lcn_bits_put(plan.superset, r.lcn,
                          std::min(r.length, std::max<std::int64_t>(0, plan.old_clusters - r.lcn)), 1);
    }
    if (ntfs_resize_build_boot(ctx, plan.boot, partition_offset) != 0) {
        fslog::LogMessage("Update boot sector error.");
        return -1;
    }
    start.restore(ctx);
    return 0;
}

int ntfs_mark_planned_clusters(ntfs_resize_context& ctx, const ntfs_resize_plan& plan, std::int64_t partition_offset) {
    if (plan.superset.bm == ctx.cluster_bitmap.bm) return 0;
    ntfs_volume* vol = ctx.volume;
    const std::int64_t put =
        ntfs_rl_pwrite(vol, vol->lcnbmp_na->rl, 0, plan.superset.size, plan.superset.bm.data(), partition_offset);
    if (put == plan.superset.size) return 0;
    fslog::LogMessage("Couldn't write $Bitmap");
    return -1;
}

int ntfs_commit_resize(ntfs_resize_context& ctx, ntfs_resize_plan& plan, std::int64_t partition_offset) {
    if (ctx.cluster_bitmap.bm != plan.moved.bm) {
        fslog::LogMessage("The relocation did not follow its plan.");
        return -1;
    }
    ctx.cluster_bitmap = plan.fitted;
    // A smaller volume gets its smaller $Bitmap and $BadClus while the boot
    // sector still gives the old size, so their runs always lie inside the
    // volume; a larger one gets them first when they fit the old volume,
    // else once the boot sector has made it larger.
    const bool before = ctx.new_size < plan.old_clusters || !plan.bitmap.beyond_old_end;
    if (before && writeSystemFiles(ctx, plan, partition_offset) != 0) return -1;
    if (ntfs_resize_update_boot(ctx, plan, partition_offset) != 0) {
        fslog::LogMessage("Update boot sector error.");
        return -1;
    }
    if (before) return 0;
    ctx.volume->nr_clusters = ctx.new_size;  // the boot sector now says so
    return writeSystemFiles(ctx, plan, partition_offset);
}

}  // namespace ntfs
