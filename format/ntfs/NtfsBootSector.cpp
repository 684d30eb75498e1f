/*
 * Decodes a volume's boot sector and judges it in two separate steps. decodeBootSector copies the
 * stored fields and derives the sizes they encode, leaving 0 where a size cannot be derived.
 * checkBootSector runs that decoder itself and returns the first test that fails, so the order of
 * its tests decides which fault is reported. The codes for cluster, record and index sizes are
 * expanded by two helpers that accept more than NTFS uses; the narrower rules are applied in the
 * check.
 */
#include "format/ntfs/NtfsBootSector.h"

#include <algorithm>
#include <bit>

namespace ntfs {
namespace {

using platform::Bytes;

constexpr std::array<std::uint8_t, 8> kOemNtfs{'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
constexpr std::size_t kChecksumOffset = 0x50;
// From this code up the byte holds a negative power of two.
constexpr std::uint8_t kFirstShiftCode = 0xF0;
constexpr std::uint8_t kLargestCountCode = 0x80;
// The largest power of two that a 32-bit size can hold.
constexpr int kMaxSizeShift = 31;

bool isPowerOfTwo(std::uint64_t v) { return v != 0 && std::has_single_bit(v); }

// NTFS uses 1 to 64 clusters, or 2^9 to 2^31 bytes, per record or index block.
bool isUsedSizeCode(std::int8_t code) {
    if (code < 0) return code >= -kMaxSizeShift && code <= -9;
    return code >= 1 && code <= 64 && isPowerOfTwo(static_cast<std::uint64_t>(code));
}

// Adds the 20 little-endian words before the checksum field, wrapping at 32 bits. A stored 0
// counts as a match. The reads are unchecked, so the caller must have made sure of the sector's
// length first.
bool checksumMatches(Bytes s) {
    const std::uint32_t stored = *platform::le32(s, kChecksumOffset);
    if (stored == 0) return true;
    std::uint32_t sum = 0;
    for (std::size_t off = 0; off < kChecksumOffset; off += 4) sum += *platform::le32(s, off);
    return sum == stored;
}

bool oemIdIsNtfs(const std::array<std::uint8_t, 8>& id) {
    // The reverse iterator compares the id with the same eight characters in opposite order,
    // spaces first.
    return id == kOemNtfs || std::equal(id.begin(), id.end(), kOemNtfs.rbegin());
}

}  // namespace

const char* describe(BootFault fault) {
    switch (fault) {
        case BootFault::None: return "valid NTFS boot sector";
        case BootFault::TooShort: return "boot sector too short";
        case BootFault::Checksum: return "boot sector checksum mismatch";
        case BootFault::OemId: return "not an NTFS OEM id";
        case BootFault::BytesPerSector: return "bad bytes per sector";
        case BootFault::SectorsPerCluster: return "bad sectors per cluster";
        case BootFault::ClusterSize: return "cluster size above 2 MiB";
        case BootFault::FatFields: return "FAT fields not zero";
        case BootFault::RecordSize: return "bad file record size";
        case BootFault::IndexSize: return "bad index block size";
        case BootFault::MftOutsideVolume: return "MFT outside the volume";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, compilers
    // can warn when a new fault has no text.
    return "unknown boot sector fault";
}

std::uint32_t sectorsFromClusterCode(std::uint8_t code) {
    // Counts are passed on as they are, including 0 and values such as 3; checkBootSector turns
    // those away with its power-of-two test.
    if (code <= kLargestCountCode) return code;
    if (code < kFirstShiftCode) return 0;
    // The shift runs from 1 (code 0xFF) to 16 (code 0xF0), so the result is at most 65,536.
    return std::uint32_t{1} << (256 - code);
}

std::optional<std::uint32_t> sizeFromClustersCode(std::int8_t code, std::uint32_t clusterSize) {
    if (code < 0) {
        // Must come before the shift: shifting a 32-bit value by 32 or more is undefined.
        if (code < -kMaxSizeShift) return std::nullopt;
        return std::uint32_t{1} << -code;
    }
    // Multiplied in 64 bits so that a product too large for the result is seen and refused instead
    // of wrapping.
    const std::uint64_t bytes = std::uint64_t(code) * clusterSize;
    if (bytes == 0 || bytes > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(bytes);
}

std::optional<BootSector> decodeBootSector(Bytes sector) {
    if (sector.size() < kBootSectorBytes) return std::nullopt;
    const Bytes s = sector.first(kBootSectorBytes);
    BootSector b;
    std::copy_n(s.begin() + 3, b.oemId.size(), b.oemId.begin());
    b.bytesPerSector = *platform::le16(s, 0x0B);
    b.sectorsPerClusterCode = s[0x0D];
    b.reservedSectors = *platform::le16(s, 0x0E);
    b.fatCount = s[0x10];
    b.rootEntries = *platform::le16(s, 0x11);
    b.sectors16 = *platform::le16(s, 0x13);
    b.mediaDescriptor = s[0x15];
    b.sectorsPerFat = *platform::le16(s, 0x16);
    b.sectors32 = *platform::le32(s, 0x20);
    b.totalSectors = *platform::le64(s, 0x28);
    b.mftLcn = *platform::le64(s, 0x30);
    b.mftMirrorLcn = *platform::le64(s, 0x38);
    // The sign carries meaning: 0xF6 must become -10, for 1024-byte records, and not 246 clusters.
    b.recordSizeCode = static_cast<std::int8_t>(s[0x40]);
    b.indexSizeCode = static_cast<std::int8_t>(s[0x44]);
    b.serialNumber = *platform::le64(s, 0x48);
    b.checksum = *platform::le32(s, kChecksumOffset);

    b.sectorsPerCluster = sectorsFromClusterCode(b.sectorsPerClusterCode);
    // At most 65,535 x 65,536: it fits.
    b.clusterSize = std::uint32_t{b.bytesPerSector} * b.sectorsPerCluster;
    // Without a cluster size both sizes stay 0, even for negative codes, which do not depend on
    // it.
    if (b.clusterSize != 0) {
        b.fileRecordSize = sizeFromClustersCode(b.recordSizeCode, b.clusterSize).value_or(0);
        b.indexBlockSize = sizeFromClustersCode(b.indexSizeCode, b.clusterSize).value_or(0);
    }
    // Guards the division. Sectors that do not fill a cluster are dropped: 1003 sectors at 8 per
    // cluster give 125.
    if (b.sectorsPerCluster != 0) b.clusterCount = b.totalSectors / b.sectorsPerCluster;
    return b;
}

BootFault checkBootSector(Bytes sector) {
    const auto decoded = decodeBootSector(sector);
    if (!decoded) return BootFault::TooShort;
    const BootSector& b = *decoded;
    // Reads the raw sector, so it has to follow the decode, which has shown that 512 bytes are
    // there.
    if (!checksumMatches(sector)) return BootFault::Checksum;
    if (!oemIdIsNtfs(b.oemId)) return BootFault::OemId;
    if (b.bytesPerSector < 256 || b.bytesPerSector > 4096 || !isPowerOfTwo(b.bytesPerSector))
        return BootFault::BytesPerSector;
    if (!isPowerOfTwo(b.sectorsPerCluster)) return BootFault::SectorsPerCluster;
    if (b.clusterSize > kMaxClusterSize) return BootFault::ClusterSize;
    if (b.reservedSectors || b.fatCount || b.rootEntries || b.sectors16 || b.sectorsPerFat || b.sectors32)
        return BootFault::FatFields;
    // Code and size are both tested because either can fail alone: code 1 is a used code, yet with
    // 2 MiB clusters it gives a record above the limit. A size left at 0 fails the power-of-two
    // test.
    if (!isUsedSizeCode(b.recordSizeCode) || !isPowerOfTwo(b.fileRecordSize) || b.fileRecordSize > kMaxRecordSize)
        return BootFault::RecordSize;
    if (!isUsedSizeCode(b.indexSizeCode) || !isPowerOfTwo(b.indexBlockSize) || b.indexBlockSize > kMaxRecordSize)
        return BootFault::IndexSize;
    // Cluster numbers start at 0, so one equal to the count is already outside; a count of 0
    // refuses every position.
    if (b.mftLcn >= b.clusterCount || b.mftMirrorLcn >= b.clusterCount) return BootFault::MftOutsideVolume;
    return BootFault::None;
}

}  // namespace ntfs
