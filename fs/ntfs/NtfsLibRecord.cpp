// Update-sequence protection and the MFT record readers.
#include <cstring>

#include "format/ntfs/NtfsRecord.h"
#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsLib.h"
#include "fs/ntfs/NtfsLibDevice.h"

namespace ntfs {

namespace {

constexpr std::int64_t kNtfsEpochOffset = 116444736000000000LL;  // 1601 to 1970 in 100 ns
// NTFS counts time in units of 100 ns.
constexpr std::int64_t kTicksPerSecond = 10000000;
// The first records are read by plain number and judged by their callers.
constexpr std::int64_t kFirstUserRecord = 24;

// Changes only the buffer in memory. The mark lets a reader that sees no return code recognise a
// torn block by its magic.
void markBaad(std::span<std::uint8_t> block) { platform::putLe32(block, 0, kBaadMagic); }

bool isPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// Undoes the update sequence protection in place. The array holds the sequence number and one
// saved value for each stride, so a 1024-byte block with a 512-byte stride must have a count of 3.
// A count of 0 is refused first, since subtracting 1 from it would wrap.
int ntfs_mst_post_read_fixup(std::span<std::uint8_t> block) {
    const auto header = decodeRecordHeader(block);
    const std::size_t size = block.size();
    if (!header || size == 0 || size % kUpdateSequenceStride != 0 || header->usaCount == 0 ||
        (header->usaOffset & 1) != 0 || size / kUpdateSequenceStride != header->usaCount - 1u) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    switch (applyFixup(block)) {
        case Fault::None: return 0;
        // Some sectors of the block belong to a different write than the others. Only this fault
        // marks the block; other faults just return an error.
        case Fault::TornSector:
            markBaad(block);
            g_ntfs_errno = kErrIo;
            return -1;
        default: g_ntfs_errno = kErrInvalid; return -1;
    }
}

// Returns the number of whole blocks read, not bytes: 3,500 bytes at 1024 per block count as 3. A
// block whose fixup fails still counts, so callers have to look at each record's magic. The buffer
// must hold count blocks.
std::int64_t ntfs_mst_pread(ntfs_device dev, std::int64_t pos, std::int64_t count, std::uint32_t block_size,
                            std::uint8_t* buf, std::int64_t partition_offset) {
    // Requiring a power of two also rules out 0, which would break the division below.
    if (count < 0 || !isPowerOfTwo(block_size) || block_size % kUpdateSequenceStride != 0) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    const std::int64_t got = ntfs_pread(dev, pos, count * block_size, buf, partition_offset);
    if (got < 0) return got;
    const std::int64_t blocks = got / block_size;
    for (std::int64_t i = 0; i < blocks; ++i) ntfs_mst_post_read_fixup({buf + i * block_size, block_size});
    return blocks;
}

// Reads count consecutive records through $MFT's own runlist, so mft_na must already be open. It
// returns 0 only if all of them were read, and a partial read is a failure.
int ntfs_mft_records_read(const ntfs_volume* vol, std::uint64_t mref, std::int64_t count, std::uint8_t* buf,
                          std::int64_t partition_offset) {
    if (vol == nullptr || !vol->mft_na || buf == nullptr || count < 0) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    const auto m = static_cast<std::int64_t>(recordNumberOf(mref));
    // Records past the initialized size hold no valid data yet. With 262,144 initialized bytes and
    // 1024-byte records there are 256, so 6 records from number 250 pass and 7 are refused.
    if (m + count > vol->mft_na->initialized_size / vol->mft_record_size) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    // The count is taken before the read, so the message below appears only if the device refused
    // a read during this call and not because of an earlier refusal.
    const std::uint64_t refused = ntfs_device_failures_seen(vol->dev).reads_refused;
    const std::int64_t got = ntfs_attr_mst_pread(vol->mft_na.get(), m * vol->mft_record_size, count,
                                                 vol->mft_record_size, buf, partition_offset);
    if (got == count) return 0;
    if (got != -1) g_ntfs_errno = kErrIo;
    if (ntfs_device_failures_seen(vol->dev).reads_refused != refused) fslog::LogMessage("Read MFT sector error.");
    if (got < 0) fslog::LogMessage("Error reading $Mft record(s)");
    else fslog::LogMessage("Error: partition is smaller than it should be!\n");
    return -1;
}

int ntfs_mft_record_read(const ntfs_volume* vol, std::uint64_t mref, std::uint8_t* buf, std::int64_t partition_offset) {
    return ntfs_mft_records_read(vol, mref, 1, buf, partition_offset);
}

// Works in a local buffer and moves it out at the end, so record and attr_offset are unchanged
// after a failure.
int ntfs_file_record_read(const ntfs_volume* vol, std::uint64_t mref, std::vector<std::uint8_t>& record,
                          std::size_t* attr_offset, std::int64_t partition_offset) {
    if (vol == nullptr) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    std::vector<std::uint8_t> m(vol->mft_record_size);
    if (ntfs_mft_record_read(vol, mref, m.data(), partition_offset) != 0 || ntfs_file_record_check(mref, m) != 0)
        return -1;
    // The header can be dereferenced because ntfs_file_record_check has already refused a record
    // whose header does not decode.
    if (attr_offset != nullptr) *attr_offset = decodeRecordHeader(m)->attributesOffset;
    record = std::move(m);
    return 0;
}

int ntfs_file_record_check(std::uint64_t mref, std::span<const std::uint8_t> m) {
    const auto header = decodeRecordHeader(m);
    if (!header) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    // The whole reference is compared, sequence part included. Record 5 given as plain 5 skips the
    // magic and sequence checks, while the same record given as 0x0005000000000005 goes through
    // them.
    const bool numbered = static_cast<std::int64_t>(mref) >= kFirstUserRecord;
    const bool badMagic = header->magic != kFileMagic;
    // A sequence number of 0 in the reference means that the caller does not ask for a match.
    const bool staleSequence = sequenceOf(mref) != 0 && sequenceOf(mref) != header->sequenceNumber;
    // The attribute offset is checked for every record, the first ones included, because callers
    // start parsing there.
    if ((numbered && (badMagic || staleSequence)) || header->attributesOffset >= m.size()) {
        g_ntfs_errno = kErrIo;
        return -1;
    }
    return 0;
}

// Looks at the magic alone, so a freed record that still carries it gives true. A failed read
// gives false, just like a wrong magic.
bool ntfs_mft_record_is_file(const ntfs_volume* vol, std::uint64_t mref, std::int64_t partition_offset) {
    if (vol == nullptr) return false;
    std::vector<std::uint8_t> m(vol->mft_record_size);
    if (ntfs_mft_record_read(vol, mref, m.data(), partition_offset) != 0) return false;
    return platform::le32(m, 0) == kFileMagic;
}

// A record without the FILE magic has size 0, which makes checkMirrorPiece compare nothing for it.
// In a 1024-byte record a claimed 416 is returned as it is, and a claimed 5,000 becomes 1,024.
std::uint32_t ntfs_mft_record_get_data_size(std::span<const std::uint8_t> record) {
    const auto header = decodeRecordHeader(record);
    if (!header || header->magic != kFileMagic) return 0;
    // A corrupt count never reaches past the record.
    return header->bytesInUse <= record.size() ? header->bytesInUse : static_cast<std::uint32_t>(record.size());
}

// Turns 100 ns ticks since 1601 into seconds since 1970: 116444736010000000 leaves 10,000,000
// ticks, which is 1 second. The subtraction is unsigned so that extreme values wrap instead of
// overflowing a signed type, and the result keeps only the low 32 bits.
std::uint32_t ntfs2utc(std::int64_t ntfs_time) {
    const auto shifted = static_cast<std::int64_t>(static_cast<std::uint64_t>(ntfs_time) - kNtfsEpochOffset);
    return static_cast<std::uint32_t>(shifted / kTicksPerSecond);
}

}  // namespace ntfs
