/*
 * Serves $MFT records out of one buffer of up to 64 KiB. Each lookup first tries the held range,
 * then loads a new window around the wanted record, and falls back to a single-record read when
 * neither gives it. The last record asked for sets the direction of the next window, and one
 * refused range is remembered, so an object carries state from call to call. A caller that writes
 * records must call forget() before reading them again.
 */
#include "fs/ntfs/NtfsRecordWindow.h"

#include <algorithm>

#include "format/ntfs/NtfsRecord.h"

namespace ntfs {

namespace {

constexpr std::int64_t kWindowBytes = 64 * 1024;

}  // namespace

bool ntfs_record_window::load(const ntfs_volume* vol, std::int64_t n, std::int64_t partition_offset) {
    const std::int64_t rs = vol->mft_record_size;
    const std::int64_t records = vol->mft_na->initialized_size / rs;
    const std::int64_t span = std::max<std::int64_t>(1, kWindowBytes / rs);
    // With 1024-byte records the span is 64: after record 200, asking for 199 loads 136 to 199,
    // while asking for 201 loads 201 to 264, cut at the initialized end of $MFT.
    const std::int64_t first = n < last_ ? std::max<std::int64_t>(0, n + 1 - span) : n;
    const std::int64_t count = std::min(span, records - first);
    // Nothing counts as held until the read succeeds, since the old window's bytes are about to be
    // overwritten.
    count_ = 0;
    if (count <= 0 || (n >= refused_first_ && n < refused_first_ + refused_count_)) return false;
    bytes_.resize(static_cast<std::size_t>(count * rs));
    // A window the disk refuses is read again record by record: the device
    // layer names the sector that failed, and those reads the record.
    if (ntfs_attr_mst_pread(vol->mft_na.get(), first * rs, count, static_cast<std::uint32_t>(rs), bytes_.data(),
                            partition_offset) != count) {
        // Remembering the range spares a walk the same failing large read for each record in it; a
        // later refusal replaces it.
        refused_first_ = first;
        refused_count_ = count;
        return false;
    }
    first_ = first;
    count_ = count;
    return true;
}

int ntfs_record_window::read(const ntfs_volume* vol, std::uint64_t n, std::span<std::uint8_t> out,
                             std::int64_t partition_offset) {
    const auto at = static_cast<std::int64_t>(n);
    const bool held = at >= first_ && at < first_ + count_;
    const bool loaded = held || (vol != nullptr && vol->mft_na && load(vol, at, partition_offset));
    // Set only after load(), which compares `n` with the record before it.
    last_ = at;
    if (!loaded || out.size() != vol->mft_record_size)
        return ntfs_mft_record_read(vol, n, out.data(), partition_offset);
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>((at - first_) * vol->mft_record_size);
    std::copy(from, from + static_cast<std::ptrdiff_t>(out.size()), out.begin());
    return 0;
}

bool ntfs_record_window::is_file(const ntfs_volume* vol, std::uint64_t n, std::int64_t partition_offset) {
    if (vol == nullptr) return false;
    // A record the window holds is looked at where it lies.
    const auto at = static_cast<std::int64_t>(n);
    if (vol->mft_na && ((at >= first_ && at < first_ + count_) || load(vol, at, partition_offset))) {
        last_ = at;
        const auto record = std::span<const std::uint8_t>(bytes_).subspan(
            static_cast<std::size_t>((at - first_) * vol->mft_record_size), vol->mft_record_size);
        // Only the magic is compared; the rest of the record is not checked here.
        return platform::le32(record, 0) == kFileMagic;
    }
    std::vector<std::uint8_t> m(vol->mft_record_size);
    return read(vol, n, m, partition_offset) == 0 && platform::le32(m, 0) == kFileMagic;
}

int ntfs_record_window::file_record(const ntfs_volume* vol, std::uint64_t n, std::vector<std::uint8_t>& record,
                                    std::int64_t partition_offset) {
    if (vol == nullptr) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    // The record's own buffer serves again: a walk reads every record into one.
    record.resize(vol->mft_record_size);
    return read(vol, n, record, partition_offset) != 0 || ntfs_file_record_check(n, record) != 0 ? -1 : 0;
}

ntfs_inode_ptr ntfs_record_window::open_inode(ntfs_volume* vol, std::uint64_t n, std::int64_t partition_offset) {
    std::vector<std::uint8_t> record;
    if (file_record(vol, n, record, partition_offset) != 0) return nullptr;
    // The inode is given a separate copy of the record, because the next load reuses the window's
    // buffer.
    return ntfs_inode_open_record(vol, n, std::move(record), partition_offset);
}

}  // namespace ntfs
