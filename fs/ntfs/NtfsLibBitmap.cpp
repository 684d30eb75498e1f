// Runs of bits in a bitmap attribute, and clusters given back to the volume's
// cluster bitmap.
#include <algorithm>
#include <vector>

#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"

namespace ntfs {

namespace {

using edit::fail;

// A long run is written in pieces of at most this many bytes, so the buffer stays small whatever
// the length; one piece covers up to 65536 bits.
constexpr std::int64_t kBitmapBufferBytes = 8192;

// Sets or clears bits [from, to) of `byte` (bit numbers within the byte).
void applyBits(std::uint8_t& byte, int from, int to, int value) {
    for (int bit = from; bit < to; ++bit) {
        if (value) byte = static_cast<std::uint8_t>(byte | (1u << bit));
        else byte = static_cast<std::uint8_t>(byte & ~(1u << bit));
    }
}

// Sets or clears bits [firstBit, endBit), which lie in bytes [byte, byte + n).
// `changed`: an earlier piece of the run is already written, so a failure
// here leaves the bitmap half changed; otherwise it is as it was.
int writeChunk(ntfs_attr* na, std::int64_t byte, std::int64_t n, std::int64_t firstBit, std::int64_t endBit, int value,
               bool changed, std::int64_t partition_offset) {
    // Bytes wholly inside the run need no read, because all eight bits get the same value. The
    // first and last byte may also hold bits of neighbouring runs, so those are read and merged
    // below before the write.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(n), value ? 0xFF : 0x00);
    // Both numbers count bits within a byte. For start bit 10 and count 12 the run is [10, 22) in
    // bytes 1 and 2: headFrom is 10 - 8 = 2 and tailTo is 22 - 16 = 6, so bits 2 to 7 of byte 1
    // and bits 0 to 5 of byte 2 change.
    const int headFrom = static_cast<int>(firstBit - byte * 8);
    const int tailTo = static_cast<int>(endBit - (byte + n - 1) * 8);
    if (headFrom != 0) {
        if (ntfs_attr_pread(na, byte, 1, buf.data(), partition_offset) != 1) return fail(kErrIo);
        applyBits(buf[0], headFrom, n == 1 ? tailTo : 8, value);
    }
    // When one byte holds both ends and headFrom is not 0, the branch above has already merged it
    // up to tailTo; a second read here would overwrite that change.
    if (tailTo != 8 && (n > 1 || headFrom == 0)) {
        if (ntfs_attr_pread(na, byte + n - 1, 1, &buf.back(), partition_offset) != 1)
            return fail(kErrIo, changed ? "Eeek! Read of last byte failed. Leaving inconsistent metadata.\n"
                                        : "Eeek! Read of last byte failed; the bitmap is as it was.\n");
        applyBits(buf.back(), n == 1 ? headFrom : 0, tailTo, value);
    }
    // A short write counts as failure too, and any byte it did put leaves the bitmap partly
    // changed even in the first piece.
    const std::int64_t put = ntfs_attr_pwrite(na, byte, n, buf.data(), partition_offset);
    if (put == n) return 0;
    return fail(kErrIo, changed || put > 0 ? "Eeek! Failed to write buffer to bitmap. Leaving inconsistent metadata.\n"
                                           : "Eeek! Failed to write buffer to bitmap; the bitmap is as it was.\n");
}

// Bit number and cluster number are the same thing in the volume's cluster bitmap, so an lcn
// serves directly as the start bit.
int clearRun(ntfs_volume* vol, std::int64_t lcn, std::int64_t count, std::int64_t partition_offset) {
    return ntfs_bitmap_clear_run(vol->lcnbmp_na.get(), lcn, count, partition_offset);
}

}  // namespace

// The whole range is checked before the first write, so a refused run changes nothing. A failure
// in a later piece does not undo the pieces before it.
int ntfs_bitmap_set_bits_in_run(ntfs_attr* na, std::int64_t start_bit, std::int64_t count, int value,
                                std::int64_t partition_offset) {
    if (na == nullptr || start_bit < 0 || count < 0) return fail(kErrInvalid);
    if (count == 0) return 0;
    std::int64_t endBit = 0;
    // A bit past the bitmap would grow the bitmap attribute instead.
    if (__builtin_add_overflow(start_bit, count, &endBit) || (endBit - 1) / 8 >= na->data_size)
        return fail(kErrIo, "Eeek! Bit run reaches past the bitmap. Leaving inconsistent metadata.\n");
    // endBit is exclusive, so the last byte is the one holding endBit - 1. A run ending at bit 800
    // ends in byte 99; endBit / 8 would give 100, one byte too far.
    const std::int64_t lastByte = (endBit - 1) / 8;
    for (std::int64_t byte = start_bit / 8; byte <= lastByte;) {
        const std::int64_t n = std::min(kBitmapBufferBytes, lastByte - byte + 1);
        // Clips the run to this piece. Pieces after the first start on a byte boundary, so their
        // headFrom is 0 and no leading byte is read.
        const std::int64_t from = std::max(start_bit, byte * 8), to = std::min(endBit, (byte + n) * 8);
        if (writeChunk(na, byte, n, from, to, value, byte != start_bit / 8, partition_offset) != 0) return -1;
        byte += n;
    }
    return 0;
}

int ntfs_bitmap_set_run(ntfs_attr* na, std::int64_t start_bit, std::int64_t count, std::int64_t partition_offset) {
    return ntfs_bitmap_set_bits_in_run(na, start_bit, count, 1, partition_offset);
}

int ntfs_bitmap_clear_run(ntfs_attr* na, std::int64_t start_bit, std::int64_t count, std::int64_t partition_offset) {
    return ntfs_bitmap_set_bits_in_run(na, start_bit, count, 0, partition_offset);
}

// Works from lcn and length alone and ignores the vcn. Runs cleared before a failing one stay
// free.
int ntfs_cluster_free_from_rl(ntfs_volume* vol, std::span<const runlist_element> rl, std::int64_t partition_offset) {
    if (vol == nullptr || !vol->lcnbmp_na) return fail(kErrInvalid);
    for (const runlist_element& r : rl) {
        // A zero length is the terminator, but the end of the span stops the loop as well, so
        // ntfs_cluster_alloc can pass its unfinished list without one.
        if (r.length == 0) break;
        // Negative values mark holes and other entries with no clusters on disk.
        if (r.lcn < 0) continue;
        if (clearRun(vol, r.lcn, r.length, partition_offset) != 0)
            return edit::failKeep("Eeek! Deallocation of clusters failed.\n");
    }
    return 0;
}

// Returns the number of clusters given back, holes not counted, or -1. A count of -1 means
// everything from start_vcn to the end of the runlist.
std::int64_t ntfs_cluster_free(ntfs_volume* vol, ntfs_attr* na, std::int64_t start_vcn, std::int64_t count,
                               std::int64_t partition_offset) {
    if (vol == nullptr || !vol->lcnbmp_na || na == nullptr || start_vcn < 0 || count < -1) return fail(kErrInvalid);
    std::int64_t freed = 0;
    std::int64_t vcn = start_vcn;
    bool first = true;
    // A count of -1 is not decremented, so in that case the loop ends through a failed lookup or
    // another error.
    while (count != 0) {
        const auto index = ntfs_attr_find_vcn(na, vcn, partition_offset);
        if (!index) {
            if (g_ntfs_errno != kErrNotFound) return -1;
            if (first) return 0;
            break;
        }
        const runlist_element r = na->rl[*index];
        if (r.lcn < LCN_HOLE) return fail(kErrIo);
        // The start may fall inside a run. With a run at vcn 10, lcn 500, length 20, and a request
        // for 30 clusters from vcn 14, skip is 4 and n is 16: clusters 504 to 519 are cleared, and
        // the search goes on at vcn 30 with 14 left.
        const std::int64_t skip = vcn - r.vcn;
        std::int64_t n = r.length - skip;
        if (count >= 0) n = std::min(n, count);
        if (r.lcn >= 0 && clearRun(vol, r.lcn + skip, n, partition_offset) != 0) {
            if (!first) fslog::LogMessage("Eeek!  bitmap clear run failed. Leaving inconsistent metadata!\n");
            return -1;
        }
        // A hole uses up count and moves vcn like a real run but adds nothing to the result.
        if (r.lcn >= 0) freed += n;
        if (count >= 0) count -= n;
        vcn += n;
        first = false;
    }
    // The runlist ended before a fixed count was used up, after at least one run was passed.
    if (count > 0) {
        fslog::LogMessage("Eeek!  count still not zero (= %lld).  Leaving inconsistent metadata!\n",
                          static_cast<long long>(count));
        return fail(kErrIo);
    }
    return freed;
}

}  // namespace ntfs
