/*
 * Reads and changes single bits, ranges and runs of a cluster bitmap. Bit changes end in the
 * exchange routine, whose bounds test turns a bit outside the array into no change, so the range
 * and run loops make no check of their own against its end. A new bitmap has to be initialised
 * first, because that sizes the array and sets the spare bits at its end.
 */
#include "fs/ntfs/NtfsLcnBitmap.h"

#include <new>

namespace ntfs {

namespace {

bool inside(std::span<const std::uint8_t> bm, std::uint64_t bit) { return !bm.empty() && bit / 8 < bm.size(); }

}  // namespace

int ntfs_lcn_bitmap_init(ntfs_lcn_bitmap& bitmap, std::int64_t clusters) {
    if (clusters < 0) return -1;
    // 10 clusters need 2 bytes; the padding below then sets bits 10 to 15.
    bitmap.size = (clusters + 7) / 8;
    try {
        bitmap.bm.assign(static_cast<std::size_t>(bitmap.size), 0);
    } catch (const std::bad_alloc&) {
        bitmap.size = 0;
        return -1;
    }
    ntfs_lcn_bitmap_pad(clusters, bitmap);
    return 0;
}

void ntfs_lcn_bitmap_pad(std::int64_t first, ntfs_lcn_bitmap& bitmap) {
    const std::int64_t end = bitmap.size * 8;
    for (std::int64_t bit = first < 0 ? 0 : first; bit < end; ++bit) ntfs_lcn_bit_put(bitmap.bm, bit, 1);
}

int ntfs_lcn_bit_get(std::span<const std::uint8_t> bm, std::uint64_t bit) {
    if (!inside(bm, bit)) return -1;
    // Bit 10 is bit 2 of byte 1.
    return (bm[bit / 8] >> (bit % 8)) & 1;
}

int ntfs_lcn_bit_exchange(std::span<std::uint8_t> bm, std::uint64_t bit, int value) {
    if (!inside(bm, bit) || value < 0 || value > 1) return -1;
    const int old = (bm[bit / 8] >> (bit % 8)) & 1;
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    bm[bit / 8] = static_cast<std::uint8_t>(value ? (bm[bit / 8] | mask) : (bm[bit / 8] & ~mask));
    return old;
}

void ntfs_lcn_bit_put(std::span<std::uint8_t> bm, std::int64_t bit, int value) {
    if (bit < 0) return;
    ntfs_lcn_bit_exchange(bm, static_cast<std::uint64_t>(bit), value);
}

void ntfs_lcn_bits_put(ntfs_lcn_bitmap& bitmap, std::int64_t first, std::int64_t count, int value) {
    for (std::int64_t i = 0; i < count; ++i) ntfs_lcn_bit_put(bitmap.bm, first + i, value);
}

void ntfs_lcn_bit_toggle(std::span<std::uint8_t> bm, std::uint64_t bit) {
    const int old = ntfs_lcn_bit_get(bm, bit);
    if (old >= 0) ntfs_lcn_bit_exchange(bm, bit, old ^ 1);
}

void ntfs_lcn_bits_clear_runs(ntfs_lcn_bitmap& bitmap, const runlist& rl) {
    for (const runlist_element& r : rl) {
        if (r.length == 0) break;
        // A negative lcn, as for a hole, names no cluster that could be freed.
        if (r.lcn >= 0) ntfs_lcn_bits_put(bitmap, r.lcn, r.length, 0);
    }
}

}  // namespace ntfs
