// Opening attributes and reading their data: resident values, runs, holes and
// protected blocks.
#include <algorithm>
#include <cstring>
#include <limits>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsInitializedSize.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

namespace {

// The largest compression block read: 256 clusters of 64 KiB, 16 MiB.
constexpr int kMaxCompressionBlockBits = 24;

// Byte position of a cluster count; nullopt when it leaves 63 bits.
std::optional<std::int64_t> clusterBytes(std::int64_t clusters, int bits) {
    // The limit is the largest count whose shift still fits in 63 bits. With 4 KiB clusters (bits
    // = 12) that is 2^51 - 1, and the result tops out at 2^63 - 4096. Negative counts are refused
    // before the shift.
    if (clusters < 0 || clusters > (std::numeric_limits<std::int64_t>::max() >> bits)) return std::nullopt;
    return clusters << bits;
}

// Delivers `piece` bytes of run `r` from byte `ofs` of the run: zeros for a
// hole, the run's clusters otherwise. Returns the bytes delivered; a failed
// read returns -1 and leaves its reason in `failure`.
std::int64_t readRunPiece(const ntfs_volume* vol, const runlist_element& r, std::int64_t ofs, std::int64_t piece,
                          std::uint8_t* out, std::int64_t partition_offset, int& failure) {
    if (r.lcn == LCN_HOLE) {
        std::memset(out, 0, static_cast<std::size_t>(piece));
        return piece;
    }
    const auto lcnBytes = clusterBytes(r.lcn, vol->cluster_size_bits);
    // An LCN without a byte position counts as nothing delivered. `failure` is left alone, so the
    // reason the caller started with stands.
    if (!lcnBytes) return 0;
    const std::int64_t got = ntfs_pread(vol->dev, *lcnBytes + ofs, piece, out, partition_offset);
    // The errno is copied here because the caller sets it again only once the whole read is over.
    if (got == -1) failure = g_ntfs_errno;
    return got;
}

// A read of `count` bytes from byte `pos` of an attribute's data, run by run.
struct RunRead {
    const ntfs_volume* vol = nullptr;
    std::int64_t pos = 0;
    std::int64_t count = 0;
    std::uint8_t* out = nullptr;
    std::int64_t partition_offset = 0;
    // Serves as both the progress of the read and the offset in `out` where the next piece goes.
    std::int64_t total = 0;
    // The reason reported when a loop breaks off without setting one of its own.
    int failure = kErrIo;

    std::int64_t at() const { return pos + total; }

    // Reads on from run `r`, which holds bytes [start, start + bytes) of the
    // data, the read's position among them; false when it gave less than asked.
    bool step(const runlist_element& r, std::int64_t start, std::int64_t bytes) {
        // With pos 6000, count 10000 and a run holding [4096, 12288), ofs is 1904 and piece is
        // min(10000, 6288) = 6288. The next step then starts at 12288 with 3712 bytes left.
        const std::int64_t ofs = at() - start;
        const std::int64_t piece = std::min(count - total, bytes - ofs);
        const std::int64_t got = readRunPiece(vol, r, ofs, piece, out + total, partition_offset, failure);
        // A short read still counts towards the total before the step reports false; a -1 must not
        // be added to it.
        if (got > 0) total += got;
        return got == piece;
    }

    // The bytes read; -1, with the failure's reason, when there were none.
    std::int64_t result() const {
        // Data already delivered wins over a later failure, which then shows only as a short
        // count. A request for zero bytes would end up as -1 here, so the public readers return
        // before building a RunRead for one.
        if (total > 0) return total;
        g_ntfs_errno = failure;
        return -1;
    }
};

// Fills the sizes and state bits of a newly made `na` from the decoded record. Bits are only
// added, so `na` must start with a clear state.
void initAttribute(ntfs_attr& na, const Attribute& a, int clusterBits) {
    const bool cs = a.isCompressed() || a.isSparse();
    if (a.isCompressed()) na.state |= kAttrCompressed;
    if (a.isEncrypted()) na.state |= kAttrEncrypted;
    if (a.isSparse()) na.state |= kAttrSparse;
    if (a.nonResident) {
        na.state |= kAttrNonResident;
        na.allocated_size = static_cast<std::int64_t>(a.allocatedSize);
        na.data_size = static_cast<std::int64_t>(a.dataSize);
        na.initialized_size = static_cast<std::int64_t>(a.initializedSize);
        na.compressed_size = cs ? static_cast<std::int64_t>(a.compressedSize) : 0;
        // Compression units beyond 16 clusters per block are not NTFS's; the
        // block size must stay a sane buffer size, clusters of 2 MiB included.
        if (cs && a.compressionUnit != 0 && a.compressionUnit <= 8 &&
            a.compressionUnit + clusterBits <= kMaxCompressionBlockBits) {
            // Unit 4 with 4 KiB clusters gives 16 clusters, a block of 65536 bytes and a mask of
            // 65535. When the condition above fails, the three block fields keep the values a new
            // ntfs_attr has.
            na.compression_block_clusters = static_cast<std::uint8_t>(1u << a.compressionUnit);
            na.compression_block_size = 1u << (a.compressionUnit + clusterBits);
            na.compression_block_mask = na.compression_block_size - 1;
        }
    } else {
        // A resident value takes up its length rounded up to 8 bytes: 13 becomes 20, then 16. The
        // cast comes first so that the sum is made in 64 bits.
        const std::int64_t rounded = (static_cast<std::int64_t>(a.valueLength) + 7) & ~7LL;
        na.allocated_size = rounded;
        na.data_size = na.initialized_size = a.valueLength;
        na.compressed_size = cs ? rounded : 0;
    }
    na.state |= kAttrInitialized;
}

// Looks the record up again on each read and copies from the value as it is now, not from anything
// remembered at open time.
std::int64_t readResident(ntfs_attr* na, std::int64_t pos, std::int64_t count, std::uint8_t* out,
                          std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(na->ni);
    if (!ctx || ntfs_attr_lookup(na->type, na->name, false, 0, {}, *ctx, partition_offset) != 0) return -1;
    const auto a = ntfs_attr_current(*ctx);
    // The caller clamped the range to na->data_size, which dates from the open. The record found
    // now may be shorter or no longer resident, so it is checked again before the copy.
    if (!a || a->nonResident || static_cast<std::uint64_t>(pos + count) > a->value.size()) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    std::memcpy(out, a->value.data() + pos, static_cast<std::size_t>(count));
    return count;
}

// Reads [pos, pos + count) through the attribute's runs; bytes read or -1.
std::int64_t readRuns(ntfs_attr* na, std::int64_t pos, std::int64_t count, std::uint8_t* out,
                      std::int64_t partition_offset) {
    RunRead read{na->ni->vol, pos, count, out, partition_offset};
    const int bits = read.vol->cluster_size_bits;
    while (read.total < count) {
        const std::int64_t at = read.at();
        // The run is looked up again for each piece, from the cluster that holds the current
        // position.
        const auto index = ntfs_attr_find_vcn(na, at >> bits, partition_offset);
        if (!index) {
            // The position lies below the data size, so a VCN without a run means broken mapping
            // and is reported as an I/O error. Other reasons pass through unchanged.
            read.failure = g_ntfs_errno == kErrNotFound ? kErrIo : g_ntfs_errno;
            break;
        }
        const runlist_element r = na->rl[*index];
        const auto start = clusterBytes(r.vcn, bits), bytes = clusterBytes(r.length, bits);
        // Past this check the position is inside the run, so step() asks for at least one byte and
        // the loop cannot stall. A run of zero length fails here too.
        if (!start || !bytes || at < *start || at - *start >= *bytes) break;
        if (!read.step(r, *start, *bytes)) break;
    }
    return read.result();
}

}  // namespace

// The result keeps a plain pointer to `ni`, so the inode must outlive it. A null result leaves the
// reason in g_ntfs_errno.
ntfs_attr_ptr ntfs_attr_open(ntfs_inode* ni, std::uint32_t type, std::u16string_view name,
                             std::int64_t partition_offset) {
    if (ni == nullptr || ni->vol == nullptr || ni->mrec.empty()) {
        g_ntfs_errno = kErrInvalid;
        return nullptr;
    }
    auto ctx = ntfs_attr_get_search_ctx(ni);
    if (ntfs_attr_lookup(type, name, false, 0, {}, *ctx, partition_offset) != 0) return nullptr;
    const auto a = ntfs_attr_current(*ctx);
    if (!a) {
        g_ntfs_errno = kErrIo;
        return nullptr;
    }
    auto na = std::make_unique<ntfs_attr>();
    na->ni = ni;
    na->type = type;
    // When no name was asked for, the name of the record found is stored, and readResident uses it
    // for its own lookups.
    na->name = name.empty() ? utf16FromBytes(a->name) : std::u16string(name);
    // The attribute list's flags mean nothing to the readers.
    Attribute record = *a;
    // Only the local copy is changed, before initAttribute reads it; the inode's record keeps its
    // flags.
    if (type == attr::kAttributeList) record.flags = 0;
    initAttribute(*na, record, ni->vol->cluster_size_bits);
    return na;
}

// The pointer is null afterwards, so closing twice does no harm.
void ntfs_attr_close(ntfs_attr_ptr& na) { na.reset(); }

std::int64_t ntfs_attr_pread(ntfs_attr* na, std::int64_t pos, std::int64_t count, void* buf,
                             std::int64_t partition_offset) {
    if (na == nullptr || na->ni == nullptr || na->ni->vol == nullptr || buf == nullptr || pos < 0 || count < 0) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    // This comes before the encryption test and the size checks, so the compressed reader gets pos
    // and count unclamped and has to deal with the end of the data itself.
    if (na->nonResident() && na->compressed()) return ntfs_compressed_attr_pread(na, pos, count, buf, partition_offset);
    if (na->nonResident() && na->encrypted()) {
        g_ntfs_errno = kErrNotPermitted;
        return -1;
    }
    if (count == 0) return 0;
    // Reading at or past the end is not an error but yields zero bytes.
    if (pos >= na->data_size) return 0;
    // From here pos + count is at most data_size, which the readers below rely on.
    count = std::min(count, na->data_size - pos);
    auto* out = static_cast<std::uint8_t*>(buf);
    if (!na->nonResident()) return readResident(na, pos, count, out, partition_offset);
    // `tail` is the end part of the request that needs no disk read. With count 5000 and a tail of
    // 3000, readRuns gets 2000 bytes to fetch.
    const std::int64_t tail = ZeroPastInitializedSize(*na, pos, count, out);
    if (tail == count) return count;
    count -= tail;
    const std::int64_t got = readRuns(na, pos, count, out, partition_offset);
    if (got < 0) return got;
    // The tail is added only when everything before it arrived. A short read of 1500 out of 2000
    // returns 1500, as adding the tail would hide the gap.
    return got == count ? got + tail : got;
}

// Takes and returns block counts, while ntfs_attr_pread works in bytes.
std::int64_t ntfs_attr_mst_pread(ntfs_attr* na, std::int64_t pos, std::int64_t block_count, std::uint32_t block_size,
                                 std::uint8_t* buf, std::int64_t partition_offset) {
    if (block_count < 0 || block_size == 0 || block_size % 512 != 0) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    const std::int64_t got = ntfs_attr_pread(na, pos, block_count * block_size, buf, partition_offset);
    if (got <= 0) return got;
    // A partial last block is dropped: 10240 bytes of 4096-byte blocks give 2, and the remaining
    // 2048 bytes stay in `buf` without a fixup.
    const std::int64_t blocks = got / block_size;
    for (std::int64_t i = 0; i < blocks; ++i) ntfs_mst_post_read_fixup({buf + i * block_size, block_size});
    return blocks;
}

std::int64_t ntfs_get_attribute_value_length(const Attribute* a) {
    if (a == nullptr) {
        g_ntfs_errno = kErrInvalid;
        return 0;
    }
    // Zero is both a valid length and the error result, so the errno is cleared to let callers
    // tell them apart.
    g_ntfs_errno = 0;
    return a->nonResident ? static_cast<std::int64_t>(a->dataSize) : a->valueLength;
}

// Reads the whole value into `buf` without needing an open inode. It returns 0 on failure as well
// as for an empty value; g_ntfs_errno is 0 only when it succeeded.
std::int64_t ntfs_get_attribute_value(const ntfs_volume* vol, const Attribute& a, std::span<std::uint8_t> buf,
                                      std::int64_t partition_offset) {
    if (vol == nullptr) {
        g_ntfs_errno = kErrInvalid;
        return 0;
    }
    if (a.type != attr::kAttributeList && a.flags != 0) {
        fslog::LogMessage("Non-zero (%04x) attribute flags. Cannot handle this yet.\n", a.flags);
        g_ntfs_errno = kErrNotSupported;
        return 0;
    }
    if (!a.nonResident) {
        // A buffer that is too small is refused; the value is not cut to fit.
        if (a.value.size() > buf.size()) {
            g_ntfs_errno = kErrInvalid;
            return 0;
        }
        std::copy(a.value.begin(), a.value.end(), buf.begin());
        g_ntfs_errno = 0;
        return static_cast<std::int64_t>(a.value.size());
    }
    const auto size = static_cast<std::int64_t>(a.dataSize);
    // An empty value is answered before any runs are decoded, as ntfs_rl_pread treats an empty
    // runlist as an invalid argument.
    if (size == 0) {
        g_ntfs_errno = 0;
        return 0;
    }
    // A stored size with the top bit set turns negative in the cast and is refused here.
    if (size < 0 || static_cast<std::uint64_t>(size) > buf.size()) {
        g_ntfs_errno = kErrInvalid;
        return 0;
    }
    const auto rl = ntfs_runpairs_to_runlist(vol, a, nullptr);
    if (!rl) {
        g_ntfs_errno = kErrInvalid;
        return 0;
    }
    const std::int64_t got = ntfs_rl_pread(vol, *rl, 0, size, buf.data(), partition_offset);
    if (got == size) {
        g_ntfs_errno = 0;
        return size;
    }
    // The errno set by ntfs_rl_pread is left for the caller.
    if (got == -1) {
        fslog::LogMessage("Error 11983");
        return 0;
    }
    fslog::LogMessage("Ran out of input data.\n");
    g_ntfs_errno = kErrIo;
    return 0;
}

// Walks the given runlist once from the front, so its runs must be in ascending VCN order. Like
// ntfs_attr_pread, it can return fewer bytes than asked.
std::int64_t ntfs_rl_pread(const ntfs_volume* vol, const runlist& rl, std::int64_t pos, std::int64_t count, void* buf,
                           std::int64_t partition_offset) {
    if (vol == nullptr || rl.empty() || pos < 0 || count < 0 || buf == nullptr) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    if (count == 0) return 0;
    const int bits = vol->cluster_size_bits;
    RunRead read{vol, pos, count, static_cast<std::uint8_t*>(buf), partition_offset};
    for (const runlist_element& r : rl) {
        if (read.total == count) break;
        const auto start = clusterBytes(r.vcn, bits), bytes = clusterBytes(r.length, bits);
        // The zero-length terminator and LCN markers below LCN_HOLE end the read; a hole goes on
        // and is delivered as zeros.
        if (!start || !bytes || r.length == 0 || r.lcn < LCN_HOLE) break;
        const std::int64_t at = read.at();
        if (*start + *bytes <= at) continue;
        // The position falls in a gap before this run, so no run holds its data.
        if (at < *start) break;
        if (!read.step(r, *start, *bytes)) break;
    }
    return read.result();
}

}  // namespace ntfs
