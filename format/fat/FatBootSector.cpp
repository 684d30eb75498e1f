/*
 * Turns the 512 raw bytes of a boot sector into fields and back, and derives from the fields where
 * the FAT copies, the root directory and the data clusters lie. Decoding passes no judgement on
 * the values; layoutOf does that by running checkFields before its own arithmetic, whose divisions
 * rely on the non-zero values the check leaves. computeLayout and computeLayoutAs share that one
 * path and differ only in whether the FAT type is forced. The cluster and sector conversions at
 * the end work on a finished layout alone and use isDataCluster to refuse numbers outside it.
 */
#include "format/fat/FatBootSector.h"

#include "format/fat/FatTable.h"

#include <algorithm>
#include <bit>

namespace fat {

using platform::Bytes;

namespace {

// When the slice cannot be taken the result stays all zeros, so a caller that must tell the two
// cases apart has to check the range first.
template <std::size_t N>
std::array<std::uint8_t, N> copyBytes(Bytes bytes, std::size_t offset) {
    std::array<std::uint8_t, N> out{};
    if (auto part = platform::slice(bytes, offset, N)) std::copy(part->begin(), part->end(), out.begin());
    return out;
}

// Largest sector size any FAT implementation writes into the 16-bit field.
constexpr std::uint32_t kMaxBytesPerSector = 32768;
constexpr std::uint32_t kSectorSizeGrain = 128;

// Tests run in a fixed order and the first failure is the one reported. Sector sizes need not be
// powers of two: 384 passes because it is a multiple of 128.
BootProblem checkFields(const BootSector& boot) {
    const std::uint32_t bps = boot.bytesPerSector;
    if (bps == 0 || bps % kSectorSizeGrain != 0 || bps > kMaxBytesPerSector) return BootProblem::BytesPerSector;
    // A value of 0 has no bit set and fails here too, which keeps the later divisions by the
    // cluster size defined.
    if (!std::has_single_bit(static_cast<unsigned>(boot.sectorsPerCluster))) return BootProblem::SectorsPerCluster;
    if (boot.reservedSectors == 0) return BootProblem::ReservedSectors;
    if (boot.numberOfFats == 0) return BootProblem::NumberOfFats;
    if (boot.sectorsPerFat() == 0) return BootProblem::FatSize;
    if (boot.totalSectors() == 0) return BootProblem::TotalSectors;
    return BootProblem::None;
}

}  // namespace

std::optional<ExtendedBootRecord> decodeExtendedBootRecord(Bytes sector, std::size_t offset) {
    constexpr std::size_t kRecordBytes = 26;
    // The slice spans all 26 bytes, so each read below, at offsets relative to the record, stays
    // inside it; the last field ends at 18 + 8 = 26.
    auto record = platform::slice(sector, offset, kRecordBytes);
    if (!record) return std::nullopt;
    ExtendedBootRecord out;
    out.driveNumber = *platform::u8(*record, 0);
    out.reserved = *platform::u8(*record, 1);
    out.bootSignature = *platform::u8(*record, 2);
    out.volumeId = *platform::le32(*record, 3);
    out.volumeLabel = copyBytes<11>(*record, 7);
    out.fileSystemType = copyBytes<8>(*record, 18);
    return out;
}

std::optional<BootSector> decodeBootSector(Bytes sector) {
    auto bytes = platform::slice(sector, 0, kBootSectorBytes);
    if (!bytes) return std::nullopt;
    const Bytes b = *bytes;
    BootSector s;
    s.jump = copyBytes<3>(b, 0);
    s.oemName = copyBytes<8>(b, 3);
    s.bytesPerSector = *platform::le16(b, 11);
    s.sectorsPerCluster = *platform::u8(b, 13);
    s.reservedSectors = *platform::le16(b, 14);
    s.numberOfFats = *platform::u8(b, 16);
    s.rootEntries = *platform::le16(b, 17);
    s.totalSectors16 = *platform::le16(b, 19);
    s.media = *platform::u8(b, 21);
    s.sectorsPerFat16 = *platform::le16(b, 22);
    s.sectorsPerTrack = *platform::le16(b, 24);
    s.heads = *platform::le16(b, 26);
    s.hiddenSectors = *platform::le32(b, 28);
    s.totalSectors32 = *platform::le32(b, 32);
    s.sectorsPerFat32 = *platform::le32(b, 36);
    s.extendedFlags = *platform::le16(b, 40);
    s.fileSystemVersion = *platform::le16(b, 42);
    s.rootCluster = *platform::le32(b, 44);
    s.fsInfoSector = *platform::le16(b, 48);
    s.backupBootSector = *platform::le16(b, 50);
    // The choice depends on sectorsPerFat16, so that field has to be decoded before this point.
    const std::size_t ebr = s.hasFat32Extension() ? kExtendedRecordOffsetFat32 : kExtendedRecordOffsetFat16;
    // The larger offset ends at 64 + 26 = 90, well inside the 512 bytes, so the result is present
    // at either offset.
    s.extended = *decodeExtendedBootRecord(b, ebr);
    s.endSignature = *platform::le16(b, 510);
    return s;
}

namespace {

// Does no range check: the caller must already know that offset + N fits in the buffer.
template <std::size_t N>
void putBytes(platform::MutableBytes out, std::size_t offset, const std::array<std::uint8_t, N>& bytes) {
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

// A record that does not fit is dropped without a sign to the caller, and no byte is written.
void encodeExtendedBootRecord(const ExtendedBootRecord& record, platform::MutableBytes sector, std::size_t offset) {
    constexpr std::size_t kRecordBytes = 26;
    if (!platform::fits(sector.size(), offset, kRecordBytes)) return;
    sector[offset] = record.driveNumber;
    sector[offset + 1] = record.reserved;
    sector[offset + 2] = record.bootSignature;
    platform::putLe32(sector, offset + 3, record.volumeId);
    putBytes(sector, offset + 7, record.volumeLabel);
    putBytes(sector, offset + 18, record.fileSystemType);
}

bool encodeBootSector(const BootSector& s, platform::MutableBytes sector) {
    if (sector.size() < kBootSectorBytes) return false;
    const platform::MutableBytes b = sector.first(kBootSectorBytes);
    putBytes(b, 0, s.jump);
    putBytes(b, 3, s.oemName);
    platform::putLe16(b, 11, s.bytesPerSector);
    b[13] = s.sectorsPerCluster;
    platform::putLe16(b, 14, s.reservedSectors);
    b[16] = s.numberOfFats;
    platform::putLe16(b, 17, s.rootEntries);
    platform::putLe16(b, 19, s.totalSectors16);
    b[21] = s.media;
    platform::putLe16(b, 22, s.sectorsPerFat16);
    platform::putLe16(b, 24, s.sectorsPerTrack);
    platform::putLe16(b, 26, s.heads);
    platform::putLe32(b, 28, s.hiddenSectors);
    platform::putLe32(b, 32, s.totalSectors32);
    // Bytes 36 to 61 hold the extended record on a FAT12/16 volume, so the FAT32 fields may be
    // written only when the 16-bit FAT size is 0.
    if (s.hasFat32Extension()) {
        platform::putLe32(b, 36, s.sectorsPerFat32);
        platform::putLe16(b, 40, s.extendedFlags);
        platform::putLe16(b, 42, s.fileSystemVersion);
        platform::putLe32(b, 44, s.rootCluster);
        platform::putLe16(b, 48, s.fsInfoSector);
        platform::putLe16(b, 50, s.backupBootSector);
        // No member of BootSector holds bytes 52 to 63, so they are written as zeros and do not
        // survive a decode and encode.
        std::fill(b.begin() + 52, b.begin() + 64, std::uint8_t{0});
    }
    // Uses the same test as decodeBootSector, so a record is read back from where it was written.
    encodeExtendedBootRecord(s.extended, b,
                             s.hasFat32Extension() ? kExtendedRecordOffsetFat32 : kExtendedRecordOffsetFat16);
    platform::putLe16(b, 510, s.endSignature);
    return true;
}

std::string_view describeBootProblem(BootProblem problem) {
    // Leaving out a default case lets the compiler warn when a new problem has no text; the return
    // after the switch serves values outside the enumeration.
    switch (problem) {
        case BootProblem::None: return "valid";
        case BootProblem::BytesPerSector: return "invalid bytes per sector";
        case BootProblem::SectorsPerCluster: return "sectors per cluster is not a power of two";
        case BootProblem::ReservedSectors: return "no reserved sectors";
        case BootProblem::NumberOfFats: return "no FAT copies";
        case BootProblem::FatSize: return "FAT size is zero";
        case BootProblem::TotalSectors: return "total sectors do not reach past the data area start";
        case BootProblem::RootEntries: return "root directory entry count does not match the FAT type";
        case BootProblem::RootCluster: return "root cluster lies outside the data area";
    }
    return "unknown problem";
}

namespace {

// The layout with the FAT type `forced` when given, else the type the cluster
// count calls for (which must then agree with the root-directory fields).
LayoutResult layoutOf(const BootSector& boot, std::optional<FatType> forced) {
    if (auto problem = checkFields(boot); problem != BootProblem::None) return {std::nullopt, problem};
    FatLayout l;
    l.bytesPerSector = boot.bytesPerSector;
    l.sectorsPerCluster = boot.sectorsPerCluster;
    // The checks cap this at 32768 * 128 = 4194304, which fits in 32 bits.
    l.bytesPerCluster = l.bytesPerSector * l.sectorsPerCluster;
    l.numberOfFats = boot.numberOfFats;
    l.fatStartSector = boot.reservedSectors;
    l.sectorsPerFat = boot.sectorsPerFat();
    l.rootEntries = boot.rootEntries;
    // Rounds up to whole sectors: 100 entries take 3200 bytes, and (3200 + 511) / 512 gives 7
    // sectors.
    l.rootDirSectors = (l.rootDirBytes() + l.bytesPerSector - 1) / l.bytesPerSector;
    // The areas follow one another. With 1 reserved sector, 2 FATs of 9 sectors and 224 root
    // entries at 512 bytes per sector, the root starts at 1 + 18 = 19, takes 14 sectors, and data
    // starts at 33.
    l.rootDirStartSector = l.fatStartSector + std::uint64_t{l.numberOfFats} * l.sectorsPerFat;
    l.firstDataSector = l.rootDirStartSector + l.rootDirSectors;
    l.totalSectors = boot.totalSectors();
    // Without this test the unsigned subtraction below could wrap to a huge cluster count. A data
    // area smaller than one cluster still passes and gives a count of 0.
    if (l.totalSectors <= l.firstDataSector) return {std::nullopt, BootProblem::TotalSectors};

    const std::uint64_t clusters = (l.totalSectors - l.firstDataSector) / l.sectorsPerCluster;
    // The type is chosen from the count the sectors give, before that count is lowered to the
    // FAT's capacity; swapping the steps could change the type of a volume with a short FAT.
    l.type = forced.value_or(fatTypeForClusterCount(clusters));
    const bool fixedRoot = l.type != FatType::Fat32;
    // The two conditions must agree: FAT12/16 needs root entries and FAT32 must have none. A
    // forced type skips this test.
    if (!forced && fixedRoot != (l.rootEntries != 0)) return {std::nullopt, BootProblem::RootEntries};
    if (!fixedRoot) {
        // A FAT32 volume has no fixed root area, whatever the field says.
        l.rootEntries = 0;
        l.rootDirSectors = 0;
        l.firstDataSector = l.rootDirStartSector;
    }
    const std::uint64_t fatEntries = fatEntryCapacity(l.type, l.fatBytes());
    // The first two FAT entries describe no cluster, hence the subtraction, which is guarded
    // against wrapping for a tiny FAT. A 512-byte FAT16 has 256 entries, so 5000 clusters by
    // sector count become 254.
    l.clusterCount = std::min(clusters, fatEntries > kFirstDataCluster ? fatEntries - kFirstDataCluster : 0);
    if (!fixedRoot) {
        l.rootCluster = boot.rootCluster;
        // Has to follow the assignment of clusterCount, because isDataCluster reads it.
        if (!l.isDataCluster(l.rootCluster)) return {std::nullopt, BootProblem::RootCluster};
    }
    return {l, BootProblem::None};
}

}  // namespace

LayoutResult computeLayout(const BootSector& boot) { return layoutOf(boot, std::nullopt); }

LayoutResult computeLayoutAs(const BootSector& boot, FatType type) { return layoutOf(boot, type); }

std::optional<std::uint64_t> FatLayout::clusterFirstSector(std::uint64_t cluster) const {
    if (!isDataCluster(cluster)) return std::nullopt;
    // Numbering starts at 2, so cluster 2 sits at firstDataSector. With data at sector 33 and 4
    // sectors per cluster, cluster 5 starts at 33 + 3 * 4 = 45.
    return firstDataSector + (cluster - kFirstDataCluster) * sectorsPerCluster;
}

std::optional<std::uint64_t> FatLayout::clusterByteOffset(std::uint64_t cluster) const {
    auto sector = clusterFirstSector(cluster);
    if (!sector) return std::nullopt;
    return *sector * bytesPerSector;
}

std::optional<std::uint32_t> FatLayout::clusterOfSector(std::uint64_t sector) const {
    // The first test prevents an unsigned wrap below, the second a division by zero on a layout
    // that was never filled in.
    if (sector < firstDataSector || sectorsPerCluster == 0) return std::nullopt;
    const std::uint64_t cluster = (sector - firstDataSector) / sectorsPerCluster + kFirstDataCluster;
    // Sectors left over after the last whole cluster, or beyond what the FAT can describe, yield
    // too high a number and are refused here.
    if (!isDataCluster(cluster)) return std::nullopt;
    return static_cast<std::uint32_t>(cluster);
}

}  // namespace fat
