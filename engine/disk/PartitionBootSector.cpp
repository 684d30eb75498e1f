/*
 * Turns the raw bytes of a sector into a RecognisedBootSector and restates its counts for a given
 * disk. recogniseBootSector chooses the file system by signature and passes the sector to
 * ntfsVolume or fatVolume, which decode the fields and return nothing for values they cannot use.
 * The result then serves anchorMatches, which tests a second sector against it, and volumeOnDisk,
 * which converts its distances. The code reads no disk and keeps no state: callers supply the
 * bytes.
 */
#include "engine/disk/PartitionBootSector.h"

#include <algorithm>
#include <array>
#include <optional>

#include "format/fat/FatBootSector.h"
#include "format/ntfs/NtfsBootSector.h"

namespace diskengine {

namespace {

// A jump, then "NTFS" and four blanks.
constexpr std::array<std::uint8_t, 11> kNtfsSignature = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
constexpr std::string_view kFat32Type = "FAT32   ";
constexpr std::string_view kFat16Type = "FAT16   ";
constexpr std::uint32_t kSectorSizeGrain = 256;
constexpr std::uint16_t kNoBackupSector = 0xFFFF;
constexpr std::size_t kEndSignatureOffset = 510;

bool startsWith(platform::Bytes sector, platform::Bytes signature) {
    const auto head = platform::slice(sector, 0, signature.size());
    return head && std::equal(head->begin(), head->end(), signature.begin());
}

// The blanks that pad the type text to eight characters are compared too, so the whole field has
// to match.
bool typeTextIs(platform::Bytes sector, std::size_t recordOffset, std::string_view type) {
    const auto record = fat::decodeExtendedBootRecord(sector, recordOffset);
    return record && std::equal(type.begin(), type.end(), record->fileSystemType.begin());
}

std::optional<RecognisedBootSector> ntfsVolume(platform::Bytes sector) {
    const auto boot = ntfs::decodeBootSector(sector);
    // A sector size of 512 passes the grain test, while 520 leaves a remainder of 8 and is
    // refused.
    if (!boot || boot->bytesPerSector % kSectorSizeGrain != 0 || boot->totalSectors == 0) return std::nullopt;
    // The copy of the boot sector lies right after the counted sectors.
    if (boot->totalSectors == UINT64_MAX) return std::nullopt;
    // With 1000 counted sectors, numbered 0 to 999, the copy lies at distance 1000 and the
    // partition holds 1001.
    RecognisedBootSector found{FoundFileSystem::Ntfs, boot->totalSectors, boot->totalSectors + 1, boot->totalSectors};
    found.bytesPerSector = boot->bytesPerSector;
    const std::uint64_t perCluster = boot->sectorsPerCluster;
    // The division guards the product against overflow; when it fails, the anchor stays 0, meaning
    // unknown. Cluster 786,432 with 8 sectors per cluster gives distance 6,291,456.
    if (perCluster != 0 && boot->mftLcn <= UINT64_MAX / perCluster) found.anchorDistance = boot->mftLcn * perCluster;
    return found;
}

std::optional<RecognisedBootSector> fatVolume(platform::Bytes sector, FoundFileSystem fileSystem) {
    const auto boot = fat::decodeBootSector(sector);
    if (!boot || boot->bytesPerSector % kSectorSizeGrain != 0) return std::nullopt;
    // The count as the FAT specification reads it: the 16-bit field where it
    // is not 0 (small FAT16 volumes use it alone), else the 32-bit one.
    const std::uint64_t sectors = boot->totalSectors();
    if (sectors == 0) return std::nullopt;
    std::uint64_t backup = 0;
    // A backup outside the volume, or the value 0xFFFF, counts as none. FAT16 always keeps 0 here.
    if (fileSystem == FoundFileSystem::Fat32 && boot->backupBootSector != kNoBackupSector &&
        boot->backupBootSector < sectors)
        backup = boot->backupBootSector;
    // The first FAT follows the reserved sectors, so their count is the anchor distance: with 32
    // reserved sectors the FAT opens at sector 32.
    RecognisedBootSector found{fileSystem, sectors, sectors, backup, boot->reservedSectors, boot->media};
    found.bytesPerSector = boot->bytesPerSector;
    return found;
}

}  // namespace

// Distance 0 means no known anchor, so it never matches. The third byte is tested for FAT32 alone,
// because a FAT16 entry is two bytes long and the third already belongs to the next entry.
bool anchorMatches(const RecognisedBootSector& boot, platform::Bytes sector) {
    if (boot.anchorDistance == 0 || sector.size() < 4) return false;
    if (boot.fileSystem == FoundFileSystem::Ntfs)
        return sector[0] == 'F' && sector[1] == 'I' && sector[2] == 'L' && sector[3] == 'E';
    const bool fat32 = boot.fileSystem == FoundFileSystem::Fat32;
    return sector[0] == boot.media && sector[1] == 0xFF && (!fat32 || sector[2] == 0xFF);
}

std::string_view fileSystemName(FoundFileSystem fileSystem) {
    switch (fileSystem) {
        case FoundFileSystem::Ntfs: return "NTFS";
        case FoundFileSystem::Fat32: return "FAT32";
        case FoundFileSystem::Fat16: return "FAT16";
    }
    return {};
}

// Converts by way of bytes. On a disk with 4096-byte sectors, a volume of 1001 sectors of 512
// bytes is 512,512 bytes: 125 whole sectors and a remainder, so 126.
VolumeOnDisk volumeOnDisk(const RecognisedBootSector& boot, std::uint32_t diskBytesPerSector) {
    const std::uint32_t own = boot.bytesPerSector;
    if (own == 0 || diskBytesPerSector == 0 || own == diskBytesPerSector)
        return {boot.partitionSectors, boot.backupDistance, boot.anchorDistance};
    // Counts too large to be multiplied out reach past every disk.
    const auto bytesOf = [own](std::uint64_t sectors) {
        return sectors > UINT64_MAX / own ? std::nullopt : std::optional<std::uint64_t>(sectors * own);
    };
    // A distance must fall exactly on a disk sector, else it becomes 0, as if unknown: 1000
    // sectors of 512 bytes give 125 of 4096, but 4 give 2048 bytes and so 0.
    const auto distance = [&](std::uint64_t sectors) -> std::uint64_t {
        const auto bytes = bytesOf(sectors);
        return bytes && *bytes % diskBytesPerSector == 0 ? *bytes / diskBytesPerSector : 0;
    };
    const auto bytes = bytesOf(boot.partitionSectors);
    // On overflow the count becomes the largest whose size in bytes still fits in 64 bits.
    const std::uint64_t partition = bytes ? *bytes / diskBytesPerSector + (*bytes % diskBytesPerSector != 0 ? 1 : 0)
                                          : UINT64_MAX / diskBytesPerSector;
    return {partition, distance(boot.backupDistance), distance(boot.anchorDistance)};
}

std::optional<RecognisedBootSector> recogniseBootSector(platform::Bytes sector) {
    std::optional<RecognisedBootSector> found;
    // Once a signature matches, a refusal by the decoder is final and the other file systems are
    // not tried.
    if (startsWith(sector, kNtfsSignature)) found = ntfsVolume(sector);
    else if (typeTextIs(sector, fat::kExtendedRecordOffsetFat32, kFat32Type))
        found = fatVolume(sector, FoundFileSystem::Fat32);
    else if (typeTextIs(sector, fat::kExtendedRecordOffsetFat16, kFat16Type))
        found = fatVolume(sector, FoundFileSystem::Fat16);
    // Only recorded: a sector without the end signature is still returned as recognised.
    if (found) found->endSignature = platform::le16(sector, kEndSignatureOffset) == fat::kBootEndSignature;
    return found;
}

}  // namespace diskengine
