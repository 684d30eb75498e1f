// How a resize changes the disk so that the volume mounts at every moment
// between its writes. Everything that can fail is worked out first, without a
// write: where every moved run goes, $Bitmap's and $BadClus's new records and
// the new boot sector. Then, before any cluster is copied, $Bitmap marks every
// cluster the resize will fill, so a stop halfway leaves clusters in use twice
// over but none in use and free. The moved runs are copied before the records
// that point to them; last, the new size is committed by the boot sector.
// $MFT's first records (the volume's own files', $Bitmap's and $BadClus's
// among them, and those $MFTMirr copies, with the mirror itself when it
// moves) change only with the boot sector, through spare clusters
// (NtfsRecordSwitch.h): only a file's own record is ever written in place.
// A resize that finds no room for the spares, or records that cannot take
// them, is refused before it writes (NtfsSpareRoom.h: the smallest size a
// shrink accepts leaves that room).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fs/ntfs/NtfsClusterAccount.h"
#include "fs/ntfs/NtfsMftSpread.h"
#include "fs/ntfs/NtfsRecordSwitch.h"
#include "fs/ntfs/NtfsResizeTruncate.h"

namespace ntfs {

struct ntfs_resize_plan {
    std::int64_t old_clusters = 0;
    std::int64_t new_clusters = 0;
    std::uint64_t move_clusters = 0;
    ntfs_lcn_bitmap moved;     // the clusters in use once the runs have moved, at the old size
    ntfs_lcn_bitmap superset;  // those, the new $Bitmap runs and the spares: on the disk before anything moves
    ntfs_lcn_bitmap fitted;    // the new volume's bitmap while the spares are needed
    ntfs_lcn_bitmap bridged;   // that, written before the boot sector: a larger volume's new clusters kept
                               // as far as the old $Bitmap's bytes reach
    ntfs_lcn_bitmap final;     // and once the spares are not needed
    ntfs_bitmap_plan bitmap;
    ntfs_system_attr badclus;  // $BadClus's record, changed in memory
    std::vector<std::uint8_t> boot;
    // Spare clusters for $MFT's first records.
    ntfs_spare_clusters spares;
    // $MFT's data spread over its extension records, where its records need it.
    std::optional<ntfs_mft_spread> spread;
    // The old clusters of the files' attribute lists the relocation wrote anew.
    runlist freed_lists;
    // The volume's sectors, and clusters, while it stands on them.
    std::int64_t spare_sectors = 0, spare_size = 0;
    ntfs_switch_state switched;
    bool boot_committed = false;        // the boot sector gives the new size
    bool final_bitmap_written = false;  // $Bitmap marks neither the spares nor a larger volume's new clusters
    // The last flush failed: the writes after the last boot sector may not
    // all be on the medium.
    bool last_writes_unconfirmed = false;
};

// How far a resize got when a failure stopped it.
enum class ntfs_resize_reached {
    nothing,     // nothing written
    journal,     // $LogFile was being emptied
    reserved,    // $Bitmap marks the clusters the files will move to; files may be moving
    committing,  // $Bitmap, $BadClus, the mirrored records and the boot sectors were being written
};

// After a failure: logs what the disk now holds. `copied` counts the
// clusters of files copied below the new size; `released` whether the
// clusters reserved before the commit are free again.
void ntfs_report_resize_stop(const ntfs_resize_plan& plan, ntfs_resize_reached reached, std::uint64_t copied,
                             bool released);

// Plans the whole resize without writing; the context is left as it was
// before, for the relocation pass to run for real. 0, or -1 with a message.
int ntfs_plan_resize(ntfs_resize_context& ctx, ntfs_resize_plan& plan, std::int64_t partition_offset);
// $Bitmap marks the clusters the relocation will fill. 0 or -1.
int ntfs_mark_planned_clusters(ntfs_resize_context& ctx, const ntfs_resize_plan& plan, std::int64_t partition_offset);
// After a failure before the commit: $Bitmap marks in use again only what
// the volume's files use as they now stand, freeing what the resize had
// reserved. 0 or -1.
int ntfs_release_planned_clusters(ntfs_resize_context& ctx, std::int64_t partition_offset);
// After the relocation pass: checks that it followed the plan, then writes
// $Bitmap, $BadClus, $MFT's first records and the boot sectors in a safe
// order. 0 or -1.
int ntfs_commit_resize(ntfs_resize_context& ctx, ntfs_resize_plan& plan, std::int64_t partition_offset);

// The boot sector with the new size and the mirror's new place.
int ntfs_resize_build_boot(ntfs_resize_context& ctx, std::vector<std::uint8_t>& boot, std::int64_t partition_offset);

}  // namespace ntfs
