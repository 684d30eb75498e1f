/*
 * Keeps a ledger of which clusters the MFT records claim and holds it against a copy of $Bitmap.
 * ntfs_tally_start must succeed first; until then the tally takes no records and counts nothing
 * unclaimed. Records are then fed in one at a time, and the unclaimed count has meaning only after
 * the last of them. The search for owners stands apart: it needs no tally, only the raw records
 * once more and the set of clusters in question.
 */
#include "fs/ntfs/NtfsCheckTally.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRecord.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

namespace {

// Claims the run cluster by cluster and stops at the volume's end. With 1000 clusters, a run of 5
// at 998 claims 998 and 999 and adds 3 to `beyond`.
void claimRun(const ntfs_volume* vol, const runlist_element& run, NtfsCheckTally& tally, NtfsClusterFaults& faults) {
    for (std::int64_t j = 0; j < run.length; ++j) {
        const std::int64_t cluster = run.lcn + j;
        if (cluster >= vol->nr_clusters) {
            faults.beyond += run.length - j;
            return;
        }
        const auto bit = static_cast<std::uint64_t>(cluster);
        // The exchange sets the bit and yields its old value, so 1 means that an earlier run,
        // perhaps of the same file, has claimed the cluster. The count is raised only then, and
        // its old value of 0 picks out the first such cluster.
        if (ntfs_lcn_bit_exchange(tally.claimed.bm, bit, 1) == 1 && faults.claimed_twice++ == 0)
            faults.first_twice = cluster;
        if (ntfs_lcn_bit_get(tally.bitmap, bit) != 1) ++faults.marked_free;
    }
}

// Calls `claim` with each run of real clusters of the attribute; false when
// its mapping pairs do not decode.
template <typename Claim>
bool forEachRun(const ntfs_volume* vol, const Attribute& a, Claim claim) {
    // Decoding comes before any claim, so an attribute with bad mapping pairs claims nothing at
    // all, not even its sound leading runs.
    const auto rl = ntfs_runpairs_to_runlist(vol, a, nullptr);
    if (!rl) return false;
    for (const runlist_element& run : *rl) {
        if (run.length <= 0) continue;  // the terminator
        if (run.lcn < 0) continue;      // holes and unmapped parts own nothing
        claim(run);
    }
    return true;
}

// An in-use FILE record as read (fixed up here in place), or nullopt.
std::optional<RecordHeader> openInUse(std::span<std::uint8_t> raw) {
    RecordHeader header;
    if (openFileRecord(raw, header) != Fault::None || !header.inUse()) return std::nullopt;
    return header;
}

// The record whose file MFT record `record` is part of.
std::uint64_t ownerOf(std::uint64_t record, const RecordHeader& header) {
    return header.baseReference == 0 ? record : recordNumberOf(header.baseReference);
}

// Calls `visit` with each non-resident attribute of an opened record.
template <typename Visit>
void forEachNonResident(std::span<const std::uint8_t> raw, const RecordHeader& header, Visit visit) {
    AttributeWalker walk(raw, header);
    while (const auto a = walk.next())
        if (a->nonResident) visit(*a);
}

}  // namespace

bool ntfs_tally_start(ntfs_volume* vol, NtfsCheckTally& tally, std::int64_t partition_offset) {
    tally = NtfsCheckTally{};
    if (vol == nullptr || !vol->lcnbmp_na || ntfs_lcn_bitmap_init(tally.claimed, vol->nr_clusters) != 0) return false;
    // Rounded up to whole bytes: 1001 clusters need 126.
    const std::int64_t bytes = (vol->nr_clusters + 7) / 8;
    if (vol->lcnbmp_na->data_size < bytes) return false;
    tally.bitmap.assign(static_cast<std::size_t>(bytes), 0);
    if (ntfs_attr_pread(vol->lcnbmp_na.get(), 0, bytes, tally.bitmap.data(), partition_offset) != bytes) return false;
    // Set last, so that every early return above leaves the tally switched off.
    tally.started = true;
    return true;
}

void ntfs_tally_record(const ntfs_volume* vol, std::uint64_t record, std::span<std::uint8_t> raw,
                       NtfsCheckTally& tally) {
    if (!tally.started) return;
    const auto header = openInUse(raw);
    if (!header) return;
    if (header->baseReference == 0 && header->isDirectory()) tally.folders.push_back(record);
    // Keyed by the base record, so the faults of a file's extension records add up in one entry,
    // whichever record is met first.
    const auto [entry, fresh] = tally.faults.try_emplace(ownerOf(record, *header));
    NtfsClusterFaults& faults = entry->second;
    forEachNonResident(raw, *header, [&](const Attribute& a) {
        if (!forEachRun(vol, a, [&](const runlist_element& run) { claimRun(vol, run, tally, faults); }))
            ++faults.bad_runs;
    });
    const bool clean =
        faults.marked_free == 0 && faults.claimed_twice == 0 && faults.beyond == 0 && faults.bad_runs == 0;
    // Keeps `faults` to files with faults. An entry that was there before already holds some, and
    // the counters never fall, so only a fresh one can be clean. `faults` the reference is dead
    // after the erase.
    if (fresh && clean) tally.faults.erase(entry);
}

void ntfs_tally_owners(const ntfs_volume* vol, std::uint64_t record, std::span<std::uint8_t> raw,
                       const std::set<std::int64_t>& clusters,
                       std::map<std::int64_t, std::vector<std::uint64_t>>& owners) {
    const auto header = openInUse(raw);
    if (!header) return;
    const std::uint64_t owner = ownerOf(record, *header);
    forEachNonResident(raw, *header, [&](const Attribute& a) {
        forEachRun(vol, a, [&](const runlist_element& run) {
            // Visits only the wanted clusters inside the run. For a run of 10 at 100 and the set
            // {90, 105, 110}, it starts at 105 (5 < 10) and stops at 110 (10 is not below 10).
            for (auto it = clusters.lower_bound(run.lcn); it != clusters.end() && *it - run.lcn < run.length; ++it) {
                std::vector<std::uint64_t>& list = owners[*it];
                // A file that claims the cluster twice is listed once, so a list with a single
                // owner means its own runs overlap.
                if (std::find(list.begin(), list.end(), owner) == list.end()) list.push_back(owner);
            }
        });
    });
}

std::int64_t ntfs_tally_unclaimed(const ntfs_volume* vol, const NtfsCheckTally& tally) {
    if (!tally.started) return 0;
    // The claims carry every bit from the cluster count on set, so the bits
    // of $Bitmap past the last cluster never count.
    const std::size_t bytes = std::min(tally.bitmap.size(), tally.claimed.bm.size());
    std::int64_t unclaimed = 0;
    // For the bytes 0b0110 on disk and 0b0010 claimed, 0b0100 is left, one cluster. The cast drops
    // the high bits that ~ sets when it widens the byte to int.
    for (std::size_t i = 0; i < bytes; ++i)
        unclaimed += std::popcount(static_cast<std::uint8_t>(tally.bitmap[i] & ~tally.claimed.bm[i]));
    return vol != nullptr ? unclaimed : 0;
}

}  // namespace ntfs
