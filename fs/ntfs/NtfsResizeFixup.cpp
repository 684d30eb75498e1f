/*
 * Empties $LogFile before a resize, edits the flags in $Volume's record and turns byte counts into
 * short text. The reset opens the log's record and data attribute, checks that the whole log can
 * be read, and then overwrites it with 0xFF bytes, which NTFS takes for an empty log.
 * vol->log_state remembers a finished fill, so a second reset writes nothing to the log.
 */
#include <cstdio>
#include <new>
#include <vector>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLibDevice.h"
#include "fs/ntfs/NtfsLibEdit.h"
#include "fs/ntfs/NtfsLibWrite.h"
#include "fs/ntfs/NtfsResize.h"
#include "fs/ntfs/NtfsRunRelocation.h"
#include "fs/ntfs/NtfsSystemFiles.h"
#include "platform/Win32Error.h"

namespace ntfs {

using namespace edit;

namespace {

constexpr std::uint16_t kKeptVolumeFlags = 0xC03F;
constexpr std::size_t kVolumeInfoFlags = 10;
constexpr std::int64_t kLogPieceBytes = 8192;
}  // namespace

int ntfs_set_volume_flags(ntfs_volume* vol, std::uint16_t flags, std::int64_t partition_offset) {
    if (vol == nullptr || !vol->vol_ni) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    auto search = ntfs_attr_get_search_ctx(vol->vol_ni.get());
    if (!search || ntfs_attr_lookup(attr::kVolumeInformation, {}, false, 0, {}, *search, partition_offset) != 0)
        return -1;
    Record m = search->mrec;
    const std::size_t a = search->attr;
    // The end is counted from the attribute's start, so it is held against the attribute's length
    // and, with the attribute's own offset added, against the record's used bytes. A value of 12
    // bytes at offset 24 ends at 36. The sum is made in 64 bits so that a huge length cannot wrap
    // past these checks.
    const std::uint64_t valueEnd = std::uint64_t{valueOffset(m, a)} + valueLength(m, a);
    if (attrNonResident(m, a) || valueLength(m, a) < kVolumeInfoFlags + 2 || a + valueEnd > bytesInUse(m) ||
        valueEnd > attrLength(m, a)) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    // Bits outside the mask are dropped, both in memory and in the record: 0x0041 becomes 0x0001.
    vol->vol_flags = flags & kKeptVolumeFlags;
    wr16(m, a + valueOffset(m, a) + kVolumeInfoFlags, static_cast<std::uint16_t>(vol->vol_flags));
    ntfs_inode_mark_dirty(vol->vol_ni.get());
    return ntfs_inode_sync(vol->vol_ni.get(), partition_offset) == 0 ? 0 : -1;
}

int ntfs_fill_logfile(ntfs_attr* na, std::int64_t partition_offset) {
    std::vector<std::uint8_t> buf;
    try {
        buf.assign(kLogPieceBytes, 0);
    } catch (const std::bad_alloc&) {
        g_ntfs_errno = kErrNoMemory;
        return -1;
    }
    if (na->ni->vol->log_state == 1) return 0;
    if (!na->nonResident()) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    if (na->data_size == 0) return 0;
    std::int64_t total = 0;
    // The whole log is read before the first write, so one that is unreadable or shorter than its
    // stated size fails while still unchanged.
    for (;;) {
        const std::int64_t got = ntfs_attr_pread(na, total, kLogPieceBytes, buf.data(), partition_offset);
        if (got < 0) return -1;
        if (got == 0) break;
        total += got;
    }
    if (total != na->data_size) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    std::fill(buf.begin(), buf.end(), std::uint8_t{0xFF});
    for (std::int64_t pos = 0; pos < na->data_size;) {
        // A log of 20000 bytes goes out as 8192, 8192 and 3616. A short write moves the position
        // only by what was written.
        const std::int64_t piece = std::min(kLogPieceBytes, na->data_size - pos);
        // Cleared first, so that an older error code is not taken for the cause of this write's
        // failure.
        g_ntfs_errno = 0;
        const std::int64_t put = ntfs_attr_pwrite(na, pos, piece, buf.data(), partition_offset);
        if (put <= 0) {
            if (put == 0 || g_ntfs_errno == 0) g_ntfs_errno = kErrIo;
            return -1;
        }
        pos += put;
    }
    // Set only once the last byte is written, so a fill that failed is done again from the start.
    na->ni->vol->log_state = 1;
    return 0;
}

int ntfs_reset_logfile(ntfs_volume* vol, std::int64_t partition_offset) {
    if (vol == nullptr) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    ntfs_inode_ptr ni = ntfs_inode_open(vol, kLogFileRecord, partition_offset);
    if (!ni) return -1;
    ntfs_attr_ptr na = ntfs_attr_open(ni.get(), attr::kData, {}, partition_offset);
    if (!na) {
        const int code = g_ntfs_errno;
        ntfs_inode_close(ni, partition_offset);
        g_ntfs_errno = code;
        return -1;
    }
    const int filled = ntfs_fill_logfile(na.get(), partition_offset);
    // Closing can change g_ntfs_errno, so the fill's code is kept across both closes. The
    // attribute is closed first because it refers to the inode.
    const int code = g_ntfs_errno;
    ntfs_attr_close(na);
    const int closed = ntfs_inode_close(ni, partition_offset);
    if (filled != 0) {
        g_ntfs_errno = code;
        return -1;
    }
    return closed;
}

// The volume is not marked dirty: that takes a write of $Volume's record and
// one of its mirror copy, and between the two no tool opens the volume. The
// resize leaves a volume that needs no check at every write, and a volume
// left dirty would make the next resize wait for one.
int ntfs_prepare_volume_fixup(ntfs_resize_context&, ntfs_volume* vol, std::int64_t partition_offset) {
    return ntfs_reset_logfile(vol, partition_offset);
}

void ntfs_format_size(double bytes, char* text) {
    struct Unit {
        double below;
        double divisor;
        const char* format;
    };
    constexpr double k = 1024.0;
    static constexpr Unit kUnits[] = {
        {k, 1.0, "%.2f bite"},
        {k * k, k, "%.2f KB"},
        {k * k * k, k * k, "%.2f MB"},
        {k * k * k * k + 1.0, k * k * k, "%.2f GB"},  // 2^40 itself is still shown in GB
        {k * k * k * k * k, k * k * k * k, "%.2f TB"},
        {k * k * k * k * k * k, k * k * k * k * k, "%.2f EB"},
    };
    // The limits ascend and the first one above the size wins: 1536 is not below 1024 but is below
    // 1024 squared, giving "1.50 KB". The caller's buffer must hold 256 bytes.
    for (const Unit& u : kUnits) {
        if (bytes < u.below) {
            std::snprintf(text, 256, u.format, bytes / u.divisor);
            return;
        }
    }
}

}  // namespace ntfs
