// MFT records written back: the update sequence applied for the write and
// put back afterwards, and the records written through $MFT and its mirror.
#include <algorithm>
#include <cstring>
#include <vector>

#include "format/ntfs/NtfsRecord.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"

namespace ntfs {

namespace {

using edit::fail;

constexpr std::uint32_t kHoleMagic = 0x454C4F48;  // "HOLE"

}  // namespace

int ntfs_mst_pre_write_fixup(std::span<std::uint8_t> block) {
    const auto header = decodeRecordHeader(block);
    if (block.empty() || !header || header->magic == kBaadMagic || header->magic == kHoleMagic)
        return fail(kErrInvalid);
    return protectBlock(block) == Fault::None ? 0 : fail(kErrInvalid);
}

void ntfs_mst_post_write_fixup(std::span<std::uint8_t> block) {
    // Right after the protection every stride ends with the sequence number,
    // so this puts the saved words back; a block that was never protected is
    // left as it is.
    applyFixup(block);
}

int ntfs_mft_records_write(ntfs_volume* vol, std::uint64_t mref, std::int64_t count, std::uint8_t* buf,
                           std::int64_t partition_offset) {
    if (vol == nullptr || !vol->mft_na || buf == nullptr || count < 0 || vol->mftmirr_size <= 0)
        return fail(kErrInvalid);
    const auto m = static_cast<std::int64_t>(recordNumberOf(mref));
    const std::int64_t rs = vol->mft_record_size;
    if (m + count > vol->mft_na->initialized_size / rs) return fail(kErrInvalid);
    std::vector<std::uint8_t> mirror;
    if (m < vol->mftmirr_size) {
        if (!vol->mftmirr_na) return fail(kErrInvalid);
        const std::int64_t copies = std::min<std::int64_t>(vol->mftmirr_size - m, count);
        mirror.assign(buf, buf + copies * rs);
    }
    const std::int64_t written =
        ntfs_attr_mst_pwrite(vol->mft_na.get(), m * rs, count, static_cast<std::uint32_t>(rs), buf, partition_offset);
    int first = 0;
    if (written != count) {
        if (written != -1) g_ntfs_errno = kErrIo;
        first = g_ntfs_errno;
        fslog::LogMessage(written < 0 ? "Error writing $Mft record(s)"
                                      : "Error: partial write while writing $Mft record(s)!\n");
    }
    if (written > 0 && !mirror.empty()) {
        const std::int64_t copies = std::min<std::int64_t>(static_cast<std::int64_t>(mirror.size()) / rs, written);
        const std::int64_t put = ntfs_attr_mst_pwrite(vol->mftmirr_na.get(), m * rs, copies,
                                                      static_cast<std::uint32_t>(rs), mirror.data(), partition_offset);
        if (put != copies) {
            if (put != -1) g_ntfs_errno = kErrIo;
            if (first == 0) first = g_ntfs_errno;
            fslog::LogMessage(
                "Write MFT sector error. Please make sure you have right property, or restart computer and try "
                "again.");
        }
    }
    return first == 0 ? 0 : fail(first);
}

int ntfs_mft_record_write(ntfs_volume* vol, std::uint64_t mref, std::uint8_t* buf, std::int64_t partition_offset) {
    return ntfs_mft_records_write(vol, mref, 1, buf, partition_offset);
}

}  // namespace ntfs
