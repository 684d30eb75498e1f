// Laying a non-resident attribute's runs out over MFT records: how many
// bytes their mapping pairs take, whether they fit an attribute record or an
// empty extension record, and writing them in as an extent of their own. The
// $MFT spread (NtfsMftSpread.h) and the split of a crowded file's runs
// (NtfsExtentSplit.h) share them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "fs/ntfs/NtfsLibEdit.h"

namespace ntfs {

// `runs` (absolute VCNs) as a runlist of their own from VCN 0, terminated:
// an extent's mapping pairs hold lengths and clusters only.
runlist ntfs_extent_slice(std::span<const runlist_element> runs);
// The mapping pairs' bytes of `runs`.
std::int64_t ntfs_extent_pairs_bytes(const ntfs_volume* vol, std::span<const runlist_element> runs);
// Whether the attribute at `a` of `m` can take `pairs` bytes of mapping pairs
// in place of its own.
bool ntfs_extent_fits(edit::View m, std::size_t a, std::int64_t pairs);
// An empty record's room for one unnamed extent of `pairs` bytes; a name of
// `name_chars` characters takes its room too.
bool ntfs_extent_fits_empty(const ntfs_volume* vol, std::int64_t pairs, std::size_t name_chars = 0);
// Writes runs [from, to) of `all` as the extent at `a` of `m`, its lowest
// and highest VCN theirs.
bool ntfs_put_extent(const ntfs_volume* vol, edit::Record m, std::size_t a, std::span<const runlist_element> all,
                     std::size_t from, std::size_t to);
// A non-resident attribute record of `type` named `name` at `a` of `m`, of
// no runs as yet (its instance 0): false when the record has no room.
bool ntfs_add_empty_extent(edit::Record m, std::size_t a, std::uint32_t type, std::u16string_view name = {});
// The real runs of the non-resident attribute at `a` of `m` (absolute
// VCNs); nullopt when they do not decode or hold a hole.
std::optional<runlist> ntfs_extent_real_runs(const ntfs_volume* vol, edit::View m, std::size_t a);
// Writes `value` into the clusters of `rl` (VCN from 0, no terminator),
// zero-filled to their end: 0, or -1 when the disk took less.
int ntfs_write_value_clusters(const ntfs_volume* vol, const runlist& rl, std::span<const std::uint8_t> value,
                              std::int64_t partition_offset);
// The sequence number a record gets when it is used again: the next one, so
// that a reference to what it held before matches no more (0 is never one).
std::uint16_t ntfs_next_sequence(std::uint16_t sequence);

// The largest end in (from, limit] whose runs from `from` fit; `from` when none.
template <typename Fits>
std::size_t ntfs_largest_fit(std::size_t from, std::size_t limit, Fits fits) {
    std::size_t lo = from, hi = limit;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid)) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

}  // namespace ntfs
