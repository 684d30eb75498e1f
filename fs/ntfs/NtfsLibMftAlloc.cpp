// MFT records handed out and taken back: the free-record search in the MFT
// bitmap, the layout of an empty record, and a new record opened as an inode.
#include <algorithm>
#include <ctime>
#include <vector>

#include "format/ntfs/NtfsRecord.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsLibWriteInternal.h"

namespace ntfs {

namespace {

using edit::fail;

// Records 0 to 23 belong to the system and are never handed out.
constexpr std::int64_t kFirstFreeRecord = 24;
// One read covers 4096 * 8 = 32768 records.
constexpr std::int64_t kBitmapReadBytes = 4096;
// The MFT bitmap's initialised part grows by this many bytes (64 records).
constexpr std::int64_t kBitmapGrowthBytes = 8;

// Searches bits [from, to) of the MFT bitmap: the first clear one, -1 when
// none, -2 on a read failure.
std::int64_t searchBits(ntfs_volume* vol, std::int64_t from, std::int64_t to, std::int64_t partition_offset) {
    // `bit` is the next record to test and moves on by whole bytes, so an odd start matters in the
    // first byte alone. From 27, byte 3 is read and its bits 24 to 26 are passed over by the
    // `record >= bit` test.
    std::vector<std::uint8_t> buf(kBitmapReadBytes);
    for (std::int64_t bit = from; bit < to;) {
        const std::int64_t byte = bit / 8;
        const std::int64_t n = std::min(kBitmapReadBytes, (to + 7) / 8 - byte);
        const std::int64_t got = ntfs_attr_pread(vol->mftbmp_na.get(), byte, n, buf.data(), partition_offset);
        if (got < 0) return -2;
        if (got == 0) return -1;
        for (std::int64_t i = 0; i < got; ++i) {
            if (buf[i] == 0xFF) continue;
            for (int b = 0; b < 8; ++b) {
                const std::int64_t record = (byte + i) * 8 + b;
                if (record >= bit && record < to && (buf[i] & (1u << b)) == 0) return record;
            }
        }
        bit = (byte + got) * 8;
    }
    return -1;
}

// Lays the record read at `bit` out afresh, keeping its sequence numbers.
int prepareRecord(ntfs_volume* vol, std::int64_t bit, std::vector<std::uint8_t>& m, std::int64_t partition_offset) {
    m.assign(vol->mft_record_size, 0);
    if (ntfs_mft_record_read(vol, static_cast<std::uint64_t>(bit), m.data(), partition_offset) != 0) return -1;
    const auto old = decodeRecordHeader(m);
    // The bitmap calls the record free but its header says in use. The allocation fails here
    // instead of laying out over a live record.
    if (old->magic == kFileMagic && old->inUse()) return fail(kErrIo);
    const std::uint16_t sequence = old->sequenceNumber;
    const std::uint16_t usn = edit::rd16(m, old->usaOffset);
    if (ntfs_mft_record_layout(vol, static_cast<std::uint64_t>(bit), m) != 0) return -1;
    // Keeping the number stops the record from matching references to an earlier use of it under
    // another sequence number. With zero there is nothing to carry over, and the value from the
    // layout stays.
    if (sequence != 0) edit::wr16(m, mrec::kSequenceNumber, sequence);
    // The update sequence array may sit elsewhere in the new layout, so its offset is read again
    // from `m`.
    if (usn != 0 && usn != 0xFFFF) edit::wr16(m, edit::rd16(m, mrec::kUsaOffset), usn);
    edit::wr16(m, mrec::kFlags, kRecordInUse);
    return 0;
}

// Stores $MFT's initialised and data size in its first $DATA extent.
int storeMftSizes(ntfs_volume* vol, std::int64_t partition_offset) {
    auto ctx = ntfs_attr_get_search_ctx(vol->mft_ni.get());
    if (ntfs_attr_lookup(attr::kData, {}, false, 0, {}, *ctx, partition_offset) != 0) return -1;
    edit::wr64(ctx->mrec, ctx->attr + afield::kInitializedSize, vol->mft_na->initialized_size);
    edit::wr64(ctx->mrec, ctx->attr + afield::kDataSize, vol->mft_na->data_size);
    ntfs_inode_mark_dirty(ctx->ntfs_ino);
    return 0;
}

// Makes the MFT long enough to hold record `bit`, formatting the new records.
int initializeUpTo(ntfs_volume* vol, std::int64_t bit, std::int64_t partition_offset) {
    ntfs_attr* na = vol->mft_na.get();
    // `end` is the byte just past the record: for record 24 and 1024-byte records, 25 * 1024 =
    // 25600.
    const std::int64_t rs = vol->mft_record_size, end = (bit + 1) * rs;
    if (end <= na->initialized_size) return 0;
    // One extension may add less than is needed. Space gained here is kept when a later step
    // fails, as restore() puts back the initialised and data size but not allocated_size.
    while (end > na->allocated_size)
        if (ntfs_mft_data_extend_allocation(vol, partition_offset) != 0) return -1;
    const std::int64_t oldInit = na->initialized_size, oldData = na->data_size;
    const auto restore = [&] {
        const int code = g_ntfs_errno;
        na->initialized_size = oldInit;
        na->data_size = oldData;
        return fail(code == 0 ? kErrIo : code);
    };
    // Formats the records from the old initialised end up to and including `bit`, so none below it
    // is left unformatted. After a failure the sizes go back, and a later call formats the same
    // records again.
    while (na->initialized_size < end) {
        const std::int64_t record = na->initialized_size / rs;
        // The sizes rise before the write so that the record being written already lies inside the
        // initialised data.
        na->initialized_size += rs;
        na->data_size = std::max(na->data_size, na->initialized_size);
        if (ntfs_mft_record_format(vol, static_cast<std::uint64_t>(record), partition_offset) != 0) return restore();
    }
    if (storeMftSizes(vol, partition_offset) != 0) return restore();
    return 0;
}

// A free record number, growing the MFT bitmap when none is left.
std::int64_t takeRecordNumber(ntfs_volume* vol, const ntfs_inode* base_ni, std::int64_t partition_offset) {
    const std::int64_t found = ntfs_mft_bitmap_find_free_rec(vol, base_ni, partition_offset);
    if (found >= 0) return found;
    if (g_ntfs_errno != kErrNoSpace) return -1;
    ntfs_attr* bmp = vol->mftbmp_na.get();
    const std::int64_t bitmapBits = bmp->initialized_size * 8;
    const std::int64_t records = vol->mft_na->initialized_size / vol->mft_record_size;
    // The bitmap already has bits beyond the last initialised record, so that record number is
    // used and initializeUpTo lengthens the MFT later. With 512 records and a 72-byte bitmap, 576
    // > 512 gives 512. Four bytes are required because three cover just the system records 0 to
    // 23.
    if (bitmapBits > records && bmp->initialized_size >= 4) return std::max(records, kFirstFreeRecord);
    if (bmp->initialized_size + kBitmapGrowthBytes > bmp->allocated_size &&
        ntfs_mft_bitmap_extend_allocation(vol, partition_offset) != 0)
        return -1;
    // Read before the growth, as it is the first of the new bits: 72 bytes give bit 576.
    const std::int64_t bit = bmp->initialized_size * 8;
    if (ntfs_mft_bitmap_extend_initialized(vol, partition_offset) != 0) return -1;
    return bit;
}

// Allocates a record and returns its inode, not yet attached anywhere.
ntfs_inode_ptr allocateRecord(ntfs_volume* vol, ntfs_inode* base_ni, std::int64_t partition_offset) {
    if (vol == nullptr || !vol->mft_na || !vol->mftbmp_na) {
        fail(kErrInvalid);
        return nullptr;
    }
    const std::int64_t bit = takeRecordNumber(vol, base_ni, partition_offset);
    if (bit < 0) return nullptr;
    // From here on the number is claimed, and a failure must clear the bit again or later searches
    // would pass the record over.
    if (ntfs_bitmap_set_run(vol->mftbmp_na.get(), bit, 1, partition_offset) != 0) {
        edit::failKeep("Failed to allocate bit in mft bitmap.\n");
        return nullptr;
    }
    std::vector<std::uint8_t> m;
    if (initializeUpTo(vol, bit, partition_offset) != 0 || prepareRecord(vol, bit, m, partition_offset) != 0) {
        const int code = g_ntfs_errno;
        ntfs_bitmap_clear_run(vol->mftbmp_na.get(), bit, 1, partition_offset);
        fail(code == 0 ? kErrIo : code);
        return nullptr;
    }
    ntfs_inode_ptr ni = ntfs_inode_allocate(vol);
    ni->mft_no = static_cast<std::uint64_t>(bit);
    ni->mrec = std::move(m);
    // The header with its in-use flag exists only in memory until this inode is synced.
    ntfs_inode_mark_dirty(ni.get());
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    ni->creation_time = ni->last_data_change_time = ni->last_mft_change_time = ni->last_access_time = now;
    return ni;
}

}  // namespace

// Tells whether a record header stores its own number: version 3.0 gives false, 3.1 true.
bool ntfs_mft_record_numbered(const ntfs_volume* vol) {
    return vol->major_ver > 3 || (vol->major_ver == 3 && vol->minor_ver >= 1);
}

int ntfs_mft_record_layout(const ntfs_volume* vol, std::uint64_t mft_no, std::span<std::uint8_t> m) {
    if (vol == nullptr || m.empty()) return fail(kErrInvalid);
    const bool withNumber = ntfs_mft_record_numbered(vol);
    // Tests bits 32 to 47, so 0x1'0000'0000 is refused. Bits 48 to 63, which hold the sequence
    // number in a full reference, are not looked at.
    if (withNumber && (mft_no & 0x0000'FFFF'0000'0000ULL) != 0)
        return fail(kErrRange, "Mft reference exceeds 32 bits!\n");
    layoutEmptyRecord(m, mft_no, withNumber);
    return 0;
}

int ntfs_mft_record_format(ntfs_volume* vol, std::uint64_t mft_no, std::int64_t partition_offset) {
    if (vol == nullptr) return fail(kErrInvalid);
    std::vector<std::uint8_t> m(vol->mft_record_size, 0);
    if (ntfs_mft_record_layout(vol, mft_no, m) != 0) return -1;
    return ntfs_mft_record_write(vol, mft_no, m.data(), partition_offset);
}

// The lowest clear bit of `word` is the lowest set bit of its complement. Counting starts at 0, so
// 0x7 gives 3; a word without a clear bit gives -1.
int ntfs_ffz(std::uint32_t word) { return ntfs_ffs(~word) - 1; }

std::int64_t ntfs_mft_bitmap_find_free_rec(ntfs_volume* vol, const ntfs_inode* base_ni, std::int64_t partition_offset) {
    if (vol == nullptr || !vol->mft_na || !vol->mftbmp_na) return fail(kErrInvalid);
    // The range follows the allocated size, not the initialised one, so the result may name a
    // record not formatted yet. Nothing is claimed here; the caller must set the bit.
    const std::int64_t end =
        std::min(vol->mft_na->allocated_size / vol->mft_record_size, vol->mftbmp_na->initialized_size * 8);
    std::int64_t start = base_ni != nullptr ? static_cast<std::int64_t>(base_ni->mft_no) + 1 : vol->mft_data_pos;
    start = std::max(start, kFirstFreeRecord);
    bool twoPasses = true;
    if (start >= end) {
        start = kFirstFreeRecord;
        twoPasses = false;
        if (start >= end) return fail(kErrNoSpace);
    }
    std::int64_t found = searchBits(vol, start, end, partition_offset);
    // Wraps around to the part skipped at first: start 100 and end 512 search 100 to 511, then 24
    // to 99.
    if (found == -1 && twoPasses) found = searchBits(vol, kFirstFreeRecord, start, partition_offset);
    if (found == -2) return -1;
    return found >= 0 ? found : fail(kErrNoSpace);
}

ntfs_inode_ptr ntfs_mft_record_alloc(ntfs_volume* vol, std::int64_t partition_offset) {
    ntfs_inode_ptr ni = allocateRecord(vol, nullptr, partition_offset);
    if (ni) vol->mft_data_pos = static_cast<std::int64_t>(ni->mft_no) + 1;
    return ni;
}

ntfs_inode* ntfs_mft_record_alloc(ntfs_volume* vol, ntfs_inode* base_ni, std::int64_t partition_offset) {
    if (base_ni == nullptr) {
        fail(kErrInvalid);
        return nullptr;
    }
    ntfs_inode_ptr ni = allocateRecord(vol, base_ni, partition_offset);
    if (!ni) return nullptr;
    ni->nr_extents = -1;
    ni->base_ni = base_ni;
    // The reference includes the base's sequence number, so it no longer matches once the base
    // record is freed and that number changes.
    edit::wr64(ni->mrec, mrec::kBaseReference,
               static_cast<std::int64_t>(makeReference(base_ni->mft_no, edit::sequenceNumber(base_ni->mrec))));
    base_ni->extent_nis.push_back(std::move(ni));
    base_ni->nr_extents = static_cast<std::int32_t>(base_ni->extent_nis.size());
    // A borrowed pointer: the inode is owned by base_ni->extent_nis.
    return base_ni->extent_nis.back().get();
}

int freeRecordKeepInode(ntfs_volume* vol, ntfs_inode* ni, std::int64_t partition_offset) {
    if (vol == nullptr || !vol->mftbmp_na || ni == nullptr) return fail(kErrInvalid);
    const std::uint16_t flags = edit::rd16(ni->mrec, mrec::kFlags);
    const std::uint16_t sequence = edit::sequenceNumber(ni->mrec);
    const auto rollback = [&](int code) {
        edit::wr16(ni->mrec, mrec::kFlags, flags);
        edit::wr16(ni->mrec, mrec::kSequenceNumber, sequence);
        ntfs_inode_mark_dirty(ni);
        return fail(code);
    };
    // The record is written as free before its bit is cleared. With the bit cleared first and the
    // write failing, a later search could hand out the record and prepareRecord would refuse it as
    // still in use.
    edit::wr16(ni->mrec, mrec::kFlags, static_cast<std::uint16_t>(flags & ~kRecordInUse));
    // 5 becomes 6 and 0xFFFF wraps to 1, skipping 0, which prepareRecord takes as no number to
    // keep. A 0 stays 0.
    std::uint16_t next = sequence;
    if (sequence == 0xFFFF) next = 1;
    else if (sequence != 0) ++next;
    edit::wr16(ni->mrec, mrec::kSequenceNumber, next);
    ntfs_inode_mark_dirty(ni);
    if (ntfs_inode_sync(ni, partition_offset) != 0) return rollback(g_ntfs_errno);
    if (ntfs_bitmap_clear_run(vol->mftbmp_na.get(), static_cast<std::int64_t>(ni->mft_no), 1, partition_offset) != 0)
        return rollback(g_ntfs_errno);
    return 0;
}

int ntfs_mft_record_free(ntfs_volume* vol, ntfs_inode_ptr& ni, std::int64_t partition_offset) {
    if (!ni) return fail(kErrInvalid);
    // When this fails the inode stays open and still belongs to the caller.
    if (freeRecordKeepInode(vol, ni.get(), partition_offset) != 0) return -1;
    return ntfs_inode_close(ni, partition_offset);
}

int ntfs_mft_record_free(ntfs_volume* vol, ntfs_inode* extent, std::int64_t partition_offset) {
    if (extent == nullptr) return fail(kErrInvalid);
    if (freeRecordKeepInode(vol, extent, partition_offset) != 0) return -1;
    return ntfs_extent_inode_close(extent, partition_offset);
}

}  // namespace ntfs
