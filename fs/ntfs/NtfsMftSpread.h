// $MFT's data runs spread over its extent records. A shrink that moves $MFT's
// clusters into small free holes cuts its runs into many more, which its own
// record may not hold; and the records NTFS keeps for itself change only
// through spare clusters, whose runs record 0 must take in besides. Where
// $MFT's extent records are among the records the switch writes
// (NtfsRecordSwitch.h), the runs move on from a full record into the next
// extent record, and into free records kept for $MFT's extensions beyond the
// last: their lowest VCNs change in the attribute list (made for $MFT when
// it has none), which is written anew, non-resident, in new clusters, so
// that the volume as it stands keeps reading its own until the switch.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "fs/ntfs/NtfsRecordSwitch.h"

namespace ntfs {

struct ntfs_mft_spread {
    bool list_changed = false;               // the attribute list is written anew, non-resident
    std::vector<std::uint8_t> list_value;    // the list as it is to be
    runlist list_rl;                         // its clusters (VCN from 0, no terminator)
    runlist list_old_rl;                     // and those its record names now, if any
    std::int64_t list_clusters = 0;          // clusters the new list needs
    std::vector<std::uint64_t> new_records;  // free records that become extents of $MFT
};

// $MFT's runs of its unnamed $DATA, as a relocation left them where their
// own record could not take them: by the extent's lowest VCN, the extent's
// runs (real runs, absolute VCNs).
using ntfs_mft_runs = std::map<std::int64_t, runlist>;

inline constexpr int kSpreadNeedsClusters = 1;

// Free clusters a resize to `new_size` clusters keeps for a new attribute
// list of $MFT: as many as the list takes with two more entries, where it
// may have to be written anew; else 0.
std::int64_t ntfs_mft_list_reserve(ntfs_volume* vol, std::int64_t new_size, std::int64_t partition_offset);

// Fits $MFT's unnamed $DATA into `records` (the records the switch writes,
// fixed up, as they are to be), with room in record 0 for the spare runs
// `spare_head` standing in for $MFT's first clusters. The extents keep their
// VCNs where their runs fit. Where the attribute list must be written anew
// and is non-resident, `spread.list_rl` names its new clusters; when it is
// empty, kSpreadNeedsClusters with `spread.list_clusters` set, and `records`
// as they were. 0 once `records` hold the runs, or -1 when they cannot.
int ntfs_spread_mft_data(ntfs_volume* vol, ntfs_head_records& records, const ntfs_mft_runs& moved,
                         const runlist& spare_head, ntfs_mft_spread& spread);

}  // namespace ntfs
