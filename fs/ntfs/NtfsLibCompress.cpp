// Compressed attributes: whole compression blocks read and LZNT1-decompressed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsInitializedSize.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

namespace {

// Each chunk expands to exactly this many bytes, and back references cannot reach beyond the chunk
// they are in.
constexpr std::size_t kChunkWindow = 4096;
constexpr std::uint16_t kChunkCompressed = 0x8000;
// The low 12 bits of a chunk header hold the chunk's total size, header included, minus 3.
constexpr std::uint16_t kChunkSizeMask = 0x0FFF;

// Sets the error and returns -1, so that ntfs_decompress can leave with a single return on any
// malformed chunk.
int overflow() {
    fslog::LogMessage("Failed. Returning -_EOVERFLOW.\n");
    g_ntfs_errno = kErrOverflow;
    return -1;
}

// One compressed chunk [in, end) into the window; false on a bad token.
bool expandChunk(std::span<const std::uint8_t> cb, std::size_t in, std::size_t end, std::uint8_t* window) {
    std::size_t p = 0;
    while (in < end) {
        // A tag byte describes up to eight items, lowest bit first: 0 is a literal byte, 1 a
        // two-byte back reference. The chunk may end before all eight bits are used.
        const std::uint8_t tag = cb[in++];
        for (int bit = 0; bit < 8 && in < end; ++bit) {
            if (((tag >> bit) & 1) == 0) {
                if (p >= kChunkWindow) return false;
                window[p++] = cb[in++];
                continue;
            }
            // A reference needs both its bytes inside the chunk and some earlier output to copy
            // from; p == 0 would also make p - 1 wrap below.
            if (in + 2 > end || p == 0) return false;
            const std::uint16_t token = static_cast<std::uint16_t>(cb[in] | (cb[in + 1] << 8));
            in += 2;
            int k = 0;
            // The split of the token moves as output grows: distance takes 4 + k bits, length the
            // other 12 - k. At p = 100, q runs 99, 49, 24 and k is 3, so token 0x0A05 gives
            // distance (0x0A05 >> 9) + 1 = 6 and length 5 + 3 = 8.
            for (std::size_t q = p - 1; q >= 16; q >>= 1) ++k;
            const std::size_t distance = (token >> (12 - k)) + 1u;
            const std::size_t length = (token & (kChunkSizeMask >> k)) + 3u;
            if (distance > p || p + length > kChunkWindow) return false;
            // Must go forward byte by byte: when length exceeds distance, the copy reads bytes it
            // has just written, repeating the pattern. memcpy or memmove would not do that.
            for (std::size_t i = 0; i < length; ++i, ++p) window[p] = window[p - distance];
        }
    }
    // A chunk that expands to less than the window is padded with zeros, so the next chunk still
    // starts on a 4096-byte boundary.
    std::memset(window + p, 0, kChunkWindow - p);
    return true;
}

// Makes a compressed attribute read its raw clusters for a while: the sizes
// become the allocated size and the compressed bit goes, until destruction.
class RawAccess {
public:
    // The initializers save the old sizes and state before the body changes them. The attribute
    // must outlive this object, and other code sees the altered values meanwhile.
    explicit RawAccess(ntfs_attr* na)
        : na_(na), data_(na->data_size), initialized_(na->initialized_size), state_(na->state) {
        na->state &= ~kAttrCompressed;
        na->data_size = na->initialized_size = na->allocated_size;
    }
    ~RawAccess() {
        na_->data_size = data_;
        na_->initialized_size = initialized_;
        na_->state = state_;
    }
    // A copy would restore the saved values a second time, possibly over later changes.
    RawAccess(const RawAccess&) = delete;
    RawAccess& operator=(const RawAccess&) = delete;

private:
    ntfs_attr* na_;
    std::int64_t data_, initialized_;
    std::uint32_t state_;
};

// Reads until `count` bytes are in or a read brings nothing; the bytes read.
std::int64_t readFully(ntfs_attr* na, std::int64_t pos, std::int64_t count, std::uint8_t* out,
                       std::int64_t partition_offset) {
    RawAccess raw(na);
    std::int64_t total = 0;
    while (total < count) {
        const std::int64_t got = ntfs_attr_pread(na, pos + total, count - total, out + total, partition_offset);
        // Errors and end of data both stop the loop, so callers must compare the total with what
        // they asked for.
        if (got <= 0) break;
        total += got;
    }
    return total;
}

}  // namespace

// Stops with success at a zero header, when under two bytes of input remain, or when dest is full.
// The rest of dest is left untouched, so the caller clears it beforehand.
int ntfs_decompress(std::span<std::uint8_t> dest, std::span<const std::uint8_t> cb) {
    std::size_t in = 0, out = 0;
    while (in + 2 <= cb.size() && out < dest.size()) {
        const std::uint16_t header = static_cast<std::uint16_t>(cb[in] | (cb[in + 1] << 8));
        if (header == 0) return 0;
        // Counts from the header itself. Header 0x3FFF gives 0xFFF + 3 = 4098 bytes: two of header
        // and 4096 of data, the one size accepted for a chunk stored uncompressed.
        const std::size_t end = in + (header & kChunkSizeMask) + 3u;
        // Room for a full window and the chunk's input bounds are checked before anything is
        // written, as expandChunk relies on both.
        if (out + kChunkWindow > dest.size() || end > cb.size()) return overflow();
        if ((header & kChunkCompressed) == 0) {
            if (end - in - 2 != kChunkWindow) return overflow();
            std::memcpy(dest.data() + out, cb.data() + in + 2, kChunkWindow);
        } else if (!expandChunk(cb, in + 2, end, dest.data() + out)) {
            return overflow();
        }
        out += kChunkWindow;
        in = end;
    }
    return 0;
}

bool ntfs_is_cb_compressed(ntfs_attr* na, std::size_t /*run*/, std::int64_t cb_start_vcn, std::int64_t cb_clusters,
                           std::int64_t partition_offset) {
    // Stored plainly only when every cluster of the block is allocated.
    std::int64_t vcn = cb_start_vcn;
    while (vcn < cb_start_vcn + cb_clusters) {
        const auto index = ntfs_attr_find_vcn(na, vcn, partition_offset);
        // A failed lookup also answers true, which sends the caller down the decompression path.
        if (!index) return true;
        const runlist_element& r = na->rl[*index];
        // A compressed block fills its first clusters and leaves the rest as a hole, for example 5
        // allocated clusters and 11 sparse ones in a block of 16.
        if (r.lcn == LCN_HOLE) return true;
        // Jumps to the next run, since a plainly stored block may be split over several.
        vcn = r.vcn + r.length;
    }
    return false;
}

std::int64_t ntfs_compressed_attr_pread(ntfs_attr* na, std::int64_t pos, std::int64_t count, void* buf,
                                        std::int64_t partition_offset) {
    if (na == nullptr || !na->compressed() || na->ni == nullptr || na->ni->vol == nullptr || buf == nullptr ||
        pos < 0 || count < 0) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    if (na->encrypted()) {
        g_ntfs_errno = kErrNotPermitted;
        return -1;
    }
    if (count == 0 || pos >= na->data_size) return 0;
    count = std::min(count, na->data_size - pos);
    // Resident values are handed to the ordinary read; block handling applies to runlists.
    if (!na->nonResident()) return ntfs_attr_pread(na, pos, count, buf, partition_offset);
    if (na->compression_block_size == 0) {
        g_ntfs_errno = kErrNotSupported;
        return -1;
    }
    auto* out = static_cast<std::uint8_t*>(buf);
    // The part of the request past the initialized size is set to zero here and taken off count;
    // it is added back to the result when the rest succeeds.
    const std::int64_t tail = ZeroPastInitializedSize(*na, pos, count, out);
    if (tail == count) return count;
    count -= tail;
    const std::int64_t cbs = na->compression_block_size;
    const int bits = na->ni->vol->cluster_size_bits;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(cbs)), plain(static_cast<std::size_t>(cbs));
    // Reading begins at the start of the block containing pos. With 4096-byte clusters, 65536-byte
    // blocks and pos 70000, ofs is 4464 and the first vcn is 16, so the first piece has at most
    // 61072 bytes. Later blocks start at ofs 0.
    std::int64_t total = 0, ofs = pos & na->compression_block_mask;
    int failure = 0;
    for (std::int64_t vcn = (pos - ofs) >> bits; total < count; vcn += na->compression_block_clusters, ofs = 0) {
        const std::int64_t piece = std::min(count - total, cbs - ofs);
        const auto index = ntfs_attr_find_vcn(na, vcn, partition_offset);
        if (!index || na->rl[*index].lcn < LCN_HOLE) {
            failure = kErrIo;
            break;
        }
        // A block whose first cluster is a hole has no stored data at all and reads as zeros.
        if (na->rl[*index].lcn == LCN_HOLE) {
            std::memset(out + total, 0, static_cast<std::size_t>(piece));
        } else if (!ntfs_is_cb_compressed(na, *index, vcn, na->compression_block_clusters, partition_offset)) {
            // Plain blocks go straight into the caller's buffer, and just the wanted bytes are
            // read.
            if (readFully(na, (vcn << bits) + ofs, piece, out + total, partition_offset) != piece) {
                failure = kErrIo;
                break;
            }
        } else {
            std::fill(raw.begin(), raw.end(), 0);
            // Compressed data can be decoded only from the front, so the whole block is read even
            // for a few bytes in its middle.
            const std::int64_t got = readFully(na, vcn << bits, cbs, raw.data(), partition_offset);
            if (got <= 0) {
                failure = kErrIo;
                break;
            }
            // The decompressor stops at a zero header right after the data.
            if (got + 2 <= cbs) raw[got] = raw[got + 1] = 0;
            // The decompressor may stop early, and without this the remainder would show bytes of
            // the block before.
            std::fill(plain.begin(), plain.end(), 0);
            if (ntfs_decompress(plain, raw) != 0) {
                failure = g_ntfs_errno;
                break;
            }
            std::memcpy(out + total, plain.data() + ofs, static_cast<std::size_t>(piece));
        }
        total += piece;
    }
    if (failure == 0) return total + tail;
    // Blocks finished before the failure are returned as a short read. The tail is left out,
    // because the bytes between it and them were not read.
    if (total > 0) return total;
    g_ntfs_errno = failure;
    return -1;
}

}  // namespace ntfs
