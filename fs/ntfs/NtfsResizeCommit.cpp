#include "fs/ntfs/NtfsResizeCommit.h"

#include <algorithm>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsExtentLayout.h"
#include "fs/ntfs/NtfsLibDevice.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsRunRelocation.h"
#include "fs/ntfs/NtfsSpareRoom.h"
#include "fs/ntfs/NtfsSystemFiles.h"

namespace ntfs {

using namespace edit;

namespace {

constexpr std::int64_t kBootSectorBytes = 512;
constexpr const char* kSwitchUnplanned =
    "The records NTFS keeps for itself cannot take the spare clusters through which the resize changes them.";
constexpr const char* kSwitchUnplannedWhy =
    "the records NTFS keeps for itself cannot take the spare clusters through which the resize changes them";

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
        ctx.switched_records.clear();
        ctx.mft_runs.clear();
        ctx.records.forget();
    }
};

int planMoves(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    ctx.dry_run = 1;
    const int result = ntfs_relocate_all_inodes(ctx, {}, partition_offset);
    ctx.dry_run = 0;
    if (result != 0 && !ctx.trying_sizes) fslog::LogMessage("Relocating inodes error.");
    return result;
}

int writeBitmapData(ntfs_resize_context& ctx, const ntfs_resize_plan& plan, const ntfs_lcn_bitmap& bits,
                    std::int64_t partition_offset) {
    const std::int64_t bytes = plan.bitmap.bytes;
    if (bits.size < bytes) return -1;
    const std::int64_t put = ntfs_rl_pwrite(ctx.volume, plan.bitmap.rl, 0, bytes, bits.bm.data(), partition_offset);
    if (put == bytes) return 0;
    fslog::LogMessage("Couldn't write $Bitmap");
    return -1;
}

// $MFT's first `count` records (raised to whole clusters) as the resize
// leaves them: as $MFT holds them, with the relocation pass's and the
// truncation's changes, fixed up.
int finalRecords(ntfs_resize_context& ctx, ntfs_resize_plan& plan, std::int64_t count, ntfs_head_records& records,
                 std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    if (ntfs_read_head_records(vol, count, records, partition_offset) != 0) return -1;
    const std::size_t rs = vol->mft_record_size;
    const auto place = [&](std::uint64_t n, std::span<const std::uint8_t> record) {
        if (n >= records.as_read.size() || record.size() < rs) return;
        std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(rs),
                  records.bytes.begin() + static_cast<std::ptrdiff_t>(n * rs));
        records.as_read[n] = false;
    };
    for (const auto& [n, record] : ctx.switched_records) place(n, record);
    place(plan.bitmap.sys.inode->mft_no, plan.bitmap.sys.inode->mrec);
    place(plan.badclus.inode->mft_no, plan.badclus.inode->mrec);
    return 0;
}

std::int64_t mirrorPlace(const ntfs_resize_context& ctx) {
    return ctx.mirror_old_lcn != 0 ? ctx.mirror_new_run.lcn : ctx.volume->mftmirr_lcn;
}

// The size the boot sector gives while the volume stands on the spare
// clusters: a sector less than the new size where a sector lies past the last
// cluster, else a sector more where the partition has it (or a sector less,
// when that leaves out only a free cluster), so that this boot sector's
// backup and the final one's lie in different sectors and each volume finds
// its own. A sector more keeps the cluster count unless a cluster is a
// sector; then the extra cluster must be one $Bitmap covers.
std::int64_t spareSectors(const ntfs_resize_context& ctx, const ntfs_resize_plan& plan) {
    const auto sectors = static_cast<std::int64_t>(rd64(plan.boot, kBootTotalSectors));
    const std::int64_t bps = rd16(plan.boot, kBootBytesPerSector);
    const std::int64_t room = ctx.volume->dev.end - ctx.volume->dev.first;
    const std::int64_t perCluster = ctx.volume->cluster_size / ctx.volume->sector_size;
    if (sectors % perCluster != 0) return sectors - 1;
    const bool wholeClusters = perCluster > 1;
    if ((sectors + 2) * bps <= room && (wholeClusters || plan.bitmap.bytes * 8 > ctx.new_size)) return sectors + 1;
    const auto last = static_cast<std::uint64_t>(ctx.new_size - 1);
    return !wholeClusters && ntfs_lcn_bit_get(plan.final.bm, last) == 0 ? sectors - 1 : sectors;
}

// Clusters for a new attribute list of $MFT that neither volume uses, below
// `limit`: in a row where there is one. None when there is no such room.
runlist takeListClusters(const ntfs_resize_plan& plan, std::int64_t count, std::int64_t limit) {
    ntfs_lcn_bitmap used = plan.fitted;
    for (std::size_t i = 0; i < std::min(used.bm.size(), plan.moved.bm.size()); ++i) used.bm[i] |= plan.moved.bm[i];
    if (const std::int64_t row = ntfs_find_free_run(used, count, 1, limit); row >= 0) return {{0, row, count}};
    runlist rl;
    std::int64_t vcn = 0;
    for (std::int64_t c = 1; c < limit && vcn < count; ++c) {
        if (ntfs_lcn_bit_get(used.bm, static_cast<std::uint64_t>(c)) != 0) continue;
        if (!rl.empty() && rl.back().lcn + rl.back().length == c) ++rl.back().length;
        else rl.push_back({vcn, c, 1});
        ++vcn;
    }
    return vcn == count ? rl : runlist{};
}

// $MFT's data spread over its extension records where the relocation left
// runs its records could not hold, or record 0 has no room for the spare
// runs. A new non-resident attribute list takes clusters that neither volume
// uses; the resized one frees the old list's. 0, or -1 when it cannot be made.
int planSpread(ntfs_resize_context& ctx, ntfs_resize_plan& plan, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    plan.spread.reset();
    ntfs_mft_spread spread;
    ntfs_head_records records;
    if (finalRecords(ctx, plan, ntfs_switched_records(vol), records, partition_offset) != 0) return -1;
    int spreading = ntfs_spread_mft_data(vol, records, ctx.mft_runs, plan.spares.head, spread);
    if (spreading == kSpreadNeedsClusters) {
        const std::int64_t limit = std::min(plan.old_clusters, ctx.new_size) - 1;
        spread.list_rl = takeListClusters(plan, spread.list_clusters, limit);
        if (spread.list_rl.empty() ||
            finalRecords(ctx, plan, ntfs_switched_records(vol), records, partition_offset) != 0)
            return -1;
        spreading = ntfs_spread_mft_data(vol, records, ctx.mft_runs, plan.spares.head, spread);
    }
    // A volume whose $MFT has no extension records among the switched ones
    // goes through the switch as it is, unless runs wait for them.
    if (spreading != 0) return ctx.mft_runs.empty() ? 0 : -1;
    if (!spread.list_changed) spread.list_rl.clear();
    for (const runlist_element& r : spread.list_rl) ntfs_lcn_bits_put(plan.fitted, r.lcn, r.length, 1);
    for (const runlist_element& r : spread.list_old_rl)
        if (r.lcn < plan.fitted.size * 8)
            ntfs_lcn_bits_put(plan.fitted, r.lcn, std::min(r.length, plan.fitted.size * 8 - r.lcn), 0);
    plan.spread = std::move(spread);
    return 0;
}

// A new attribute list of $MFT in its clusters, and the extension records it
// names marked in use in $MFT's bitmap: before the switch, where the volume
// as it stands reads neither.
int writeSpread(ntfs_volume* vol, const ntfs_mft_spread& spread, std::int64_t partition_offset) {
    if (!spread.list_rl.empty() &&
        ntfs_write_value_clusters(vol, spread.list_rl, spread.list_value, partition_offset) != 0) {
        fslog::LogMessage("Couldn't write $MFT's attribute list.");
        return -1;
    }
    for (const std::uint64_t record : spread.new_records) {
        std::uint8_t byte = 0;
        const auto at = static_cast<std::int64_t>(record / 8);
        if (ntfs_attr_pread(vol->mftbmp_na.get(), at, 1, &byte, partition_offset) != 1) {
            fslog::LogMessage("Couldn't read $MFT's bitmap.");
            return -1;
        }
        if ((byte >> (record % 8) & 1) == 0 &&
            ntfs_bitmap_set_run(vol->mftbmp_na.get(), static_cast<std::int64_t>(record), 1, partition_offset) != 0) {
            fslog::LogMessage("Couldn't mark $MFT's new extension records in use in $MFT's bitmap.");
            return -1;
        }
    }
    return 0;
}

// Plans the switch of $MFT's first records, $Bitmap's and $BadClus's among
// them, through the spare clusters. 0, or -1 when it cannot be made.
int planSwitch(ntfs_resize_context& ctx, ntfs_resize_plan& plan, ntfs_record_switch& s, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    ntfs_head_records records;
    if (finalRecords(ctx, plan, ntfs_switched_records(vol), records, partition_offset) != 0) return -1;
    if (plan.spread) {
        ntfs_mft_spread spread = *plan.spread;
        if (ntfs_spread_mft_data(vol, records, ctx.mft_runs, plan.spares.head, spread) != 0) return -1;
    }
    if (ntfs_plan_record_switch(vol, records, mirrorPlace(ctx), plan.boot, plan.spare_sectors, plan.spares, s,
                                partition_offset) != 0)
        return -1;
    // The spare boot sector's backup goes before it only into a sector that
    // nothing of the volume as it stands uses: a shrink may leave a moved
    // file's old clusters there until the switch.
    const std::int64_t cluster = s.spare_backup / vol->cluster_size;
    s.backup_after_boot =
        cluster < plan.old_clusters && ntfs_lcn_bit_get(plan.superset.bm, static_cast<std::uint64_t>(cluster)) != 0;
    return 0;
}

// $Bitmap's new data first, where the new record will find it, marking what
// both the volume as it stands and the resized one use; then $MFT's first
// records, $Bitmap's and $BadClus's among them, and the boot sector, through
// the spare clusters; last the final $Bitmap, which frees the spares.
int commitThroughSpares(ntfs_resize_context& ctx, ntfs_resize_plan& plan, const ntfs_record_switch& s,
                        std::int64_t partition_offset) {
    // A larger volume's new $Bitmap runs may lie past the old end, in
    // clusters the partition holds and the volume as it stands never reads.
    ntfs_volume* vol = ctx.volume;
    if (plan.spread && writeSpread(vol, *plan.spread, partition_offset) != 0) return -1;
    vol->nr_clusters = std::max(plan.old_clusters, ctx.new_size);
    const int bridged = writeBitmapData(ctx, plan, plan.bridged, partition_offset);
    vol->nr_clusters = plan.old_clusters;
    if (bridged != 0) {
        fslog::LogMessage("Modify $Bitmap file error.");
        return -1;
    }
    const int switched = ntfs_write_record_switch(vol, s, plan.switched, partition_offset);
    plan.boot_committed = plan.switched.stage == ntfs_switch_stage::done;
    if (switched != 0) {
        fslog::LogMessage("Update boot sector error.");
        return -1;
    }
    vol->nr_clusters = ctx.new_size;  // the boot sector now says so
    ctx.cluster_bitmap = plan.final;
    return writeBitmapData(ctx, plan, plan.final, partition_offset);
}

// The bitmaps the commit writes, from the fitted one. $Bitmap written while
// the boot sector still gives the old size serves the volume as it stands
// too, and the one standing on the spare clusters: a larger volume's keeps
// the clusters past the old end marked in use where the old $Bitmap's bytes
// reach, as a volume's bits past its end are, so do the clusters past the
// end of the volume on the spares, and every one keeps the runs the old
// $Bitmap record names. The final one frees them; everywhere else the two
// agree, so that a cut in the final write leaves few clusters marked in use
// that hold nothing.
void planBitmaps(const ntfs_resize_context& ctx, ntfs_resize_plan& plan) {
    plan.final = plan.fitted;
    const runlist spares = plan.spares.runs();
    for (const runlist_element& r : spares) ntfs_lcn_bits_put(plan.final, r.lcn, r.length, 0);
    plan.spare_sectors = spareSectors(ctx, plan);
    plan.spare_size = plan.spare_sectors * ctx.volume->sector_size / ctx.volume->cluster_size;
    plan.bridged = plan.fitted;
    const std::int64_t oldBitmapEnd = std::min(ctx.new_size, ctx.volume->lcnbmp_na->data_size * 8);
    if (oldBitmapEnd > plan.old_clusters)
        ntfs_lcn_bits_put(plan.bridged, plan.old_clusters, oldBitmapEnd - plan.old_clusters, 1);
    if (plan.spare_size < ctx.new_size)
        ntfs_lcn_bits_put(plan.bridged, plan.spare_size, ctx.new_size - plan.spare_size, 1);
    runlist kept = plan.bitmap.old_rl;
    kept.insert(kept.end(), plan.freed_lists.begin(), plan.freed_lists.end());
    if (plan.spread) kept.insert(kept.end(), plan.spread->list_old_rl.begin(), plan.spread->list_old_rl.end());
    for (const runlist_element& r : kept) {
        if (r.length <= 0) continue;
        if (r.lcn >= 0 && r.lcn < plan.bridged.size * 8)
            ntfs_lcn_bits_put(plan.bridged, r.lcn, std::min(r.length, plan.bridged.size * 8 - r.lcn), 1);
    }
    plan.superset = plan.moved;
    for (const runlist_element& r : spares) ntfs_lcn_bits_put(plan.superset, r.lcn, r.length, 1);
    if (plan.spread)
        for (const runlist_element& r : plan.spread->list_rl) ntfs_lcn_bits_put(plan.superset, r.lcn, r.length, 1);
    for (const runlist_element& r : plan.bitmap.rl) {
        if (r.length == 0) break;
        ntfs_lcn_bits_put(plan.superset, r.lcn,
                          std::min(r.length, std::max<std::int64_t>(0, plan.old_clusters - r.lcn)), 1);
    }
}

// A resize without room for its spare clusters is refused before any write.
int refuseWithoutSpares(ntfs_resize_context& ctx, bool growing) {
    const ntfs_volume* vol = ctx.volume;
    const std::int64_t row = ntfs_mirrored_clusters(vol);
    const std::string rows = row > 1 ? " (two rows of " + std::to_string(row) + " among them)" : "";
    const std::string why = "it has no room for the " +
                            std::to_string(ntfs_switch_spare_clusters(vol, ntfs_switched_records(vol))) +
                            " free clusters" + rows +
                            " through which the resize changes the records NTFS keeps for itself";
    ntfs_plan_refuse(ctx, why,
                     "The volume has no room for the " +
                         std::to_string(ntfs_switch_spare_clusters(vol, ntfs_switched_records(vol))) +
                         " free clusters" + rows +
                         " through which the resize changes the records NTFS keeps for itself. Nothing was "
                         "written: free some room on the volume" +
                         (growing ? ", or grow it by more," : "") + " first.");
    g_ntfs_errno = kErrNoSpace;
    return -1;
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
    const std::int64_t sectors =
        ctx.new_sectors / sectors_per_cluster == ctx.new_size ? ctx.new_sectors : ctx.new_size * sectors_per_cluster;
    wr64(boot, kBootTotalSectors, sectors);
    if (ctx.mirror_old_lcn != 0) wr64(boot, kBootMftMirrLcn, ctx.mirror_new_run.lcn);
    return rd16(boot, kBootBytesPerSector) == 0 ? -1 : 0;
}

int ntfs_plan_resize(ntfs_resize_context& ctx, ntfs_resize_plan& plan, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    plan.old_clusters = vol->nr_clusters;
    plan.new_clusters = ctx.new_size;
    plan.move_clusters = ctx.move_clusters;
    ctx.refusal.clear();
    const ntfs_lcn_bitmap unplanned = ctx.cluster_bitmap;
    // The spare clusters lie in both the old and the new volume, so that
    // $Bitmap marks them on either side of the boot sector's switch. They are
    // taken before any moved run is placed, where the smallest size a shrink
    // accepts leaves room for them.
    if (auto spares = ntfs_take_switch_spares(vol, ctx.cluster_bitmap, 1, std::min(plan.old_clusters, ctx.new_size)))
        plan.spares = std::move(*spares);
    const PassStart start(ctx);
    // A plan that fails leaves the context as it found it, spare clusters
    // free: a larger size may be planned next.
    struct Restore {
        const PassStart& start;
        ntfs_resize_context& ctx;
        const ntfs_lcn_bitmap& unplanned;
        bool planned = false;
        ~Restore() {
            start.restore(ctx);
            if (!planned) ctx.cluster_bitmap = unplanned;
        }
    } restore{start, ctx, unplanned};
    if (planMoves(ctx, partition_offset) != 0) return -1;
    plan.moved = ctx.cluster_bitmap;
    if (ntfs_truncate_badclus_file(ctx, plan.badclus, partition_offset) != 0) {
        ntfs_plan_refuse(ctx, "$BadClus cannot be fitted to the new size", "Modify $Bad file error.");
        return -1;
    }
    if (ntfs_truncate_bitmap_file(ctx, plan.bitmap, partition_offset) != 0) {
        ntfs_plan_refuse(ctx, "$Bitmap cannot be fitted to the new size", "Modify $Bitmap file error.");
        return -1;
    }
    plan.fitted = ctx.cluster_bitmap;
    // Attribute lists written anew keep their old clusters until the volume
    // is resized: the files read the new ones from then on.
    plan.freed_lists = ctx.freed_lists;
    for (const runlist_element& r : plan.freed_lists)
        if (r.lcn >= 0 && r.lcn < plan.fitted.size * 8)
            ntfs_lcn_bits_put(plan.fitted, r.lcn, std::min(r.length, plan.fitted.size * 8 - r.lcn), 0);
    // Where the old volume has no room, a larger volume's new clusters serve:
    // the volume as it stands never reads them, and the $Bitmap written before
    // the switch marks them in use. The first of them holds the old backup
    // boot sector.
    const bool growing = ctx.new_size > plan.old_clusters;
    if (!plan.spares.found() && growing)
        if (auto spares = ntfs_take_switch_spares(vol, plan.fitted, plan.old_clusters + 1, ctx.new_size))
            plan.spares = std::move(*spares);
    if (!plan.spares.found()) return refuseWithoutSpares(ctx, growing);
    if (ntfs_resize_build_boot(ctx, plan.boot, partition_offset) != 0) {
        ntfs_plan_refuse(ctx, "its boot sector cannot be read", "Update boot sector error.");
        return -1;
    }
    // The switch is made now too, with the relocation's records as it plans
    // them: one that cannot be made refuses the resize before any write.
    ntfs_record_switch s;
    const bool spread = planSpread(ctx, plan, partition_offset) == 0;
    if (spread) planBitmaps(ctx, plan);
    if (!spread || planSwitch(ctx, plan, s, partition_offset) != 0) {
        ntfs_plan_refuse(ctx, kSwitchUnplannedWhy, kSwitchUnplanned);
        return -1;
    }
    restore.planned = true;
    return 0;
}

int ntfs_mark_planned_clusters(ntfs_resize_context& ctx, const ntfs_resize_plan& plan, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    const std::int64_t put =
        ntfs_rl_pwrite(vol, vol->lcnbmp_na->rl, 0, plan.superset.size, plan.superset.bm.data(), partition_offset);
    if (put == plan.superset.size) return 0;
    fslog::LogMessage("Couldn't write $Bitmap");
    return -1;
}

int ntfs_release_planned_clusters(ntfs_resize_context& ctx, std::int64_t partition_offset) {
    ntfs_volume* vol = ctx.volume;
    ntfs_cluster_check check;
    if (ntfs_check_cluster_allocation(vol, check, partition_offset) != 0) return -1;
    const std::int64_t put =
        ntfs_rl_pwrite(vol, vol->lcnbmp_na->rl, 0, check.bitmap.size, check.bitmap.bm.data(), partition_offset);
    return put == check.bitmap.size ? ntfs_device_flush(vol->dev) : -1;
}

int ntfs_commit_resize(ntfs_resize_context& ctx, ntfs_resize_plan& plan, std::int64_t partition_offset) {
    if (ctx.cluster_bitmap.bm != plan.moved.bm) {
        fslog::LogMessage("The relocation did not follow its plan.");
        return -1;
    }
    ctx.cluster_bitmap = plan.fitted;
    ntfs_record_switch s;
    if (planSwitch(ctx, plan, s, partition_offset) != 0) {
        fslog::LogMessage(kSwitchUnplanned);
        return -1;
    }
    if (commitThroughSpares(ctx, plan, s, partition_offset) != 0) return -1;
    if (ntfs_device_flush(ctx.volume->dev) != 0) {
        plan.last_writes_unconfirmed = true;
        return -1;
    }
    plan.final_bitmap_written = true;
    return 0;
}

}  // namespace ntfs
