// Changing the first records of $MFT (the mftmirr_size records that $MFTMirr
// copies, and for a resize the records of the volume's own files) without a
// moment in which the volume does not mount. Written in place, a mirrored
// record takes two writes, one to $MFT and one to the mirror, and between the
// two the copies differ; moving the mirror takes a write to $MFTMirr's record
// and one to the boot sector, and between those the two name different
// places; and on a disk of 512-byte sectors a record written in place may
// land in part, torn. Every mount refuses all three.
//
// So the records go through spare clusters instead: the new records are
// written to spare clusters standing in for $MFT's first clusters and to
// spare clusters for the mirror, both unused by the volume as it stands; one
// write of the boot sector (a sector lands whole) then moves the volume onto
// them (the spare record 0 maps $MFT's first clusters to the spare ones, the
// spare record 1 names the spare mirror). The records are then written at
// their own places, now unused, and a second boot sector write moves the
// volume back. Each boot sector's backup is written just before it, where the
// volume it describes keeps its backup, once what it names is on the medium;
// a backup that would take the place of the volume's own, or a sector the
// volume as it stands still uses, goes just after its boot sector instead, so
// that a boot sector the disk refuses leaves the backup naming the records
// that still hold the volume.
//
// A disk with its write cache on may land the writes in any order: the
// device is flushed before each boot sector write, so that the records it
// names are on the medium first, and after the first, so that the spare
// records hold the volume before the home records are overwritten.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fs/ntfs/NtfsLcnBitmap.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

// The first records of $MFT, whole clusters of them, as a switch writes them:
// fixed up, but for a record that holds no intact update sequence (never
// written, or damaged), which goes back as it was read.
struct ntfs_head_records {
    std::vector<std::uint8_t> bytes;
    std::vector<bool> as_read;  // one flag a record
};

// The spare clusters of a switch: those standing in for $MFT's first
// clusters, in their order, and the mirror's. The mirror and the first of
// $MFT's (those holding the records the mirror copies) each lie in a row;
// the rest of $MFT's may lie wherever free clusters are.
struct ntfs_spare_clusters {
    runlist head;              // VCNs of $MFT's first clusters, from 0, no terminator
    std::int64_t mirror = -1;  // the mirror's first cluster
    std::int64_t mirror_clusters = 0;

    bool found() const { return mirror >= 0; }
    std::int64_t count() const;
    // Every cluster, head and mirror, as runs in the order of their clusters.
    runlist runs() const;
};

// Cuts the runs `rl` (from VCN 0) at VCN `clusters`: `head` maps the VCNs
// below it, `rest` the others (with the terminator, if `rl` has one). False
// when a VCN below it is not in a real run.
bool ntfs_split_runs_at(std::span<const runlist_element> rl, std::int64_t clusters, runlist& head, runlist& rest);

// "clusters 10 to 15 and 230" for the runs of `spares`.
std::string ntfs_spare_text(const ntfs_spare_clusters& spares);

struct ntfs_record_switch {
    std::int64_t clusters = 0;                               // clusters the mirrored records fill
    std::int64_t head_clusters = 0;                          // clusters the switched records fill
    runlist home;                                            // $MFT's first clusters, before and after
    std::int64_t mirror = 0;                                 // the mirror's first cluster after the switch
    ntfs_spare_clusters spares;                              // where the records stand in between
    std::vector<std::uint8_t> spare_records, final_records;  // protected, as written
    std::vector<std::uint8_t> spare_boot, final_boot;        // one volume sector each
    std::int64_t spare_backup = 0, final_backup = 0;         // where their backups go (bytes)
    std::int64_t current_backup = 0;                         // where the volume keeps its backup now
    // The spare boot sector's backup goes after it even where it has a place
    // of its own: the volume as it stands still uses that place.
    bool backup_after_boot = false;
    // The volume keeps its backup past the end of its partition (its boot
    // sector claims more) and the switch moves it nowhere: no backup is
    // written, since those bytes belong to whatever follows the partition.
    bool backup_outside = false;
};

// How far a switch got; each stage is a volume that mounts.
enum class ntfs_switch_stage {
    untouched,  // nothing written, or only clusters no record uses
    on_spares,  // the boot sector names the spare clusters
    done,
};

struct ntfs_switch_state {
    ntfs_switch_stage stage = ntfs_switch_stage::untouched;
    // A flush failed: the switch wrote nothing after it.
    bool flush_failed = false;
    // It was the flush after the stage's boot sector: the disk may still
    // hold the stage before it (both are whole volumes).
    bool unconfirmed = false;
    // The disk refused the spare boot sector's backup, written after it: the
    // backup sector holds what it held before.
    bool backup_refused = false;
};

// Clusters the mirrored records fill: the mirror's length.
std::int64_t ntfs_mirrored_clusters(const ntfs_volume* vol);

// How many of $MFT's first records a resize changes only through a switch:
// those the mirror copies and the volume's own files', in whole clusters.
std::int64_t ntfs_switched_records(const ntfs_volume* vol);

// Spare clusters a switch of `records` records takes: for them and for the mirror.
std::int64_t ntfs_switch_spare_clusters(const ntfs_volume* vol, std::int64_t records);

// Record `n` of `records`.
std::span<std::uint8_t> ntfs_head_record(ntfs_head_records& records, const ntfs_volume* vol, std::uint64_t n);

// Applies the update sequence to each record of `records` but those kept as
// read, for writing them as they stand: true, or false for a record that
// cannot take it.
bool ntfs_protect_records(ntfs_head_records& records, std::size_t record_size);

// $MFT's first `count` records (raised to whole clusters) as it holds them,
// fixed up where they are intact. 0, or -1 with a code.
int ntfs_read_head_records(ntfs_volume* vol, std::int64_t count, ntfs_head_records& records,
                           std::int64_t partition_offset);

// The first of `count` free clusters in a row from `first` (past cluster 0,
// the boot sector's) to below `limit`, marked used in `bitmap`; -1 when there
// is no such room.
std::int64_t ntfs_take_spare_clusters(ntfs_lcn_bitmap& bitmap, std::int64_t count, std::int64_t first,
                                      std::int64_t limit);

// The spare clusters of a switch of `records` records, all in one row from
// `spare`.
ntfs_spare_clusters ntfs_spares_in_a_row(const ntfs_volume* vol, std::int64_t records, std::int64_t spare);

// Prepares the switch to `records` (at least the mirrored records, fixed up,
// as they are to be; record 1 names `mirror_lcn`) and to `final_boot` (the
// boot sector as it is to be), through `spares`. The spare boot sector gives
// `spare_sectors` as the volume's size. 0, or -1 when the records cannot take
// the spare runs or the boot sector cannot be read.
int ntfs_plan_record_switch(ntfs_volume* vol, const ntfs_head_records& records, std::int64_t mirror_lcn,
                            std::span<const std::uint8_t> final_boot, std::int64_t spare_sectors,
                            const ntfs_spare_clusters& spares, ntfs_record_switch& out, std::int64_t partition_offset);

// Carries the switch out; `state` tells how far it got. 0 once the final
// boot sector is on the medium, or -1 at the first write or flush that fails.
int ntfs_write_record_switch(ntfs_volume* vol, const ntfs_record_switch& s, ntfs_switch_state& state,
                             std::int64_t partition_offset);

// What ntfs_write_mirrored_records did, for its caller's report.
struct ntfs_mirrored_write {
    bool switched = false;  // through spare clusters
    ntfs_switch_state state;
    std::int64_t spare = -1;          // the first spare cluster
    std::int64_t spare_clusters = 0;  // how many, both places together
    bool spares_marked = false;       // they are marked in use in $Bitmap (or may be)
    bool spares_unconfirmed = false;  // a flush failed after their marks were written or cleared
    bool unreadable = false;          // the disk refused a read before anything was written: nothing was
    bool no_room = false;             // no spare clusters for the switch: nothing was written
};

// Writes the mirrored records (`records`, as they are to be) of a mounted
// volume whose size and places stay: through spare clusters that both
// $Bitmap and the volume's files leave free, marked in use while the switch
// needs them. Where there are none nothing is written: in place, a cut
// between a record and its mirror copy would leave a volume that does not
// mount. 0 once everything is on the medium, or -1 with a code.
int ntfs_write_mirrored_records(ntfs_volume* vol, const ntfs_head_records& records, ntfs_mirrored_write& how,
                                std::int64_t partition_offset);

}  // namespace ntfs
