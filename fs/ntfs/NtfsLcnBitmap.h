// The in-memory cluster bitmap of the NTFS maintenance code: one bit per
// cluster, least significant bit first, set when the cluster is in use.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/ntfs/NtfsRunList.h"

namespace ntfs {

struct ntfs_lcn_bitmap {
    std::int64_t size = 0;  // bytes
    std::vector<std::uint8_t> bm;
};

// (n + 7) / 8 zeroed bytes with every bit from n on set, so that the bits
// past the last cluster never look free. 0, or -1 without memory.
int ntfs_lcn_bitmap_init(ntfs_lcn_bitmap& bitmap, std::int64_t clusters);
// Sets every bit from `first` to the end of the array.
void ntfs_lcn_bitmap_pad(std::int64_t first, ntfs_lcn_bitmap& bitmap);

// A bit outside the array counts as no array: -1, or nothing done.
int ntfs_lcn_bit_get(std::span<const std::uint8_t> bm, std::uint64_t bit);
// Sets the bit to `value` (0 or 1) and gives the old bit; -1 for a bad value.
int ntfs_lcn_bit_exchange(std::span<std::uint8_t> bm, std::uint64_t bit, int value);
void ntfs_lcn_bit_put(std::span<std::uint8_t> bm, std::int64_t bit, int value);
void ntfs_lcn_bits_put(ntfs_lcn_bitmap& bitmap, std::int64_t first, std::int64_t count, int value);
void ntfs_lcn_bit_toggle(std::span<std::uint8_t> bm, std::uint64_t bit);

// Clears the bits of every real run of `rl` (up to its terminator).
void ntfs_lcn_bits_clear_runs(ntfs_lcn_bitmap& bitmap, const runlist& rl);

}  // namespace ntfs
