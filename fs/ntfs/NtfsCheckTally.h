// What the consistency check learns of the clusters while it walks the MFT:
// the clusters that the runs of each record claim, held against the volume's
// $Bitmap, and the folders whose index blocks it reads afterwards. Only the
// records themselves are read, extent records too, so a file with an
// attribute list is accounted without its list being followed.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "fs/ntfs/NtfsLcnBitmap.h"
#include "fs/ntfs/NtfsLibTypes.h"

namespace ntfs {

// What was wrong with the clusters one file claims.
struct NtfsClusterFaults {
    std::int64_t marked_free = 0;    // claimed, but free in $Bitmap
    std::int64_t claimed_twice = 0;  // claimed already by a record met before
    std::int64_t first_twice = -1;   // the first such cluster
    std::int64_t beyond = 0;         // past the volume's last cluster
    std::uint32_t bad_runs = 0;      // attributes whose mapping pairs do not decode
};

// An MFT record in use that the check found fault with, or could not read.
struct NtfsDamagedRecord {
    std::uint64_t record = 0;
    bool unreadable = false;
};

// An extension record in use that the list of the base record it names
// does not name.
struct NtfsUnlistedRecord {
    std::uint64_t record = 0, base = 0;
};

struct NtfsCheckTally {
    std::vector<std::uint8_t> bitmap;                   // $Bitmap as on the disk
    ntfs_lcn_bitmap claimed;                            // the clusters some record's runs claim
    std::map<std::uint64_t, NtfsClusterFaults> faults;  // by base record
    std::vector<std::uint64_t> folders;                 // base records of folders, in MFT order
    std::vector<NtfsDamagedRecord> damaged;             // in MFT order
    // Records a file reads that $MFT's bitmap marks free, in MFT order.
    std::vector<std::uint64_t> marked_free;
    // Unlisted extension records, judged once every list has been read:
    // another file's list may name one (`named_elsewhere`, by the record).
    std::vector<NtfsUnlistedRecord> unlisted;
    std::set<std::uint64_t> named_elsewhere;
    bool started = false;  // $Bitmap read and the claims sized
};

// Reads $Bitmap and sizes the claims; false (and nothing tallied) when
// $Bitmap cannot be read in full.
bool ntfs_tally_start(ntfs_volume* vol, NtfsCheckTally& tally, std::int64_t partition_offset);

// Claims the clusters of every non-resident attribute of MFT record `record`
// as read (`raw`, fixed up here in place) for its base record, and notes a
// folder. A record that does not open as an in-use FILE record claims nothing.
void ntfs_tally_record(const ntfs_volume* vol, std::uint64_t record, std::span<std::uint8_t> raw,
                       NtfsCheckTally& tally);

// The clusters below the volume's cluster count that $Bitmap marks in use and
// no record claims.
std::int64_t ntfs_tally_unclaimed(const ntfs_volume* vol, const NtfsCheckTally& tally);

// For each of `clusters` that MFT record `record` (as read in `raw`, fixed up
// here in place) claims, adds the record's base record to its owners.
void ntfs_tally_owners(const ntfs_volume* vol, std::uint64_t record, std::span<std::uint8_t> raw,
                       const std::set<std::int64_t>& clusters,
                       std::map<std::int64_t, std::vector<std::uint64_t>>& owners);

}  // namespace ntfs
