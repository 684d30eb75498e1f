// The boot sectors by which the lost-partition search knows a partition: an
// NTFS, FAT32 or FAT16 boot sector at the partition's first sector.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "format/ByteReader.h"

namespace diskengine {

enum class FoundFileSystem : std::uint8_t { Ntfs, Fat32, Fat16 };

// "NTFS", "FAT32" or "FAT16".
std::string_view fileSystemName(FoundFileSystem fileSystem);

struct RecognisedBootSector {
    FoundFileSystem fileSystem = FoundFileSystem::Ntfs;
    // The sectors the file system counts, and the sectors its partition
    // holds: NTFS keeps a copy of its boot sector in the sector after the
    // counted ones, inside its partition.
    std::uint64_t volumeSectors = 0;
    std::uint64_t partitionSectors = 0;
    // Sectors from the first sector to the copy of the boot sector; 0 when
    // the file system keeps none.
    std::uint64_t backupDistance = 0;
    // Sectors from the first sector to a structure the file system keeps at
    // a place its boot sector names: the first record of the NTFS $MFT, the
    // first FAT. 0 when none is known.
    std::uint64_t anchorDistance = 0;
    std::uint8_t media = 0;  // FAT: the media byte that opens the FAT
    // Whether the sector ends in the boot signature 0x55AA.
    bool endSignature = false;
    // The file system's own sector size, in which the counts above are given.
    std::uint32_t bytesPerSector = 0;
};

// The sectors of a disk of `diskBytesPerSector` that the volume's partition
// spans (a part of a sector counting whole); its own count where either
// sector size is unknown.
std::uint64_t partitionSectorsOnDisk(const RecognisedBootSector& boot, std::uint32_t diskBytesPerSector);

// A cheap first look that every candidate passes: the first byte of the NTFS
// jump, or the first letter of the FAT32 or FAT16 type text.
inline bool mayBeBootSector(platform::Bytes sector) {
    constexpr std::size_t kFat16TypeOffset = 54;
    constexpr std::size_t kFat32TypeOffset = 82;
    if (sector.size() <= kFat32TypeOffset) return false;
    return sector[0] == 0xEB || sector[kFat16TypeOffset] == 'F' || sector[kFat32TypeOffset] == 'F';
}

// The signatures are tried NTFS first, then FAT32, then FAT16, and the first
// that matches decides. The sector-size field must be a multiple of 256 and
// the sector count not 0; nothing else is judged.
std::optional<RecognisedBootSector> recogniseBootSector(platform::Bytes sector);

// Whether `sector` opens the structure the boot sector places at its anchor
// distance: "FILE" of an MFT record, or the FAT's first entry (the media byte,
// then 0xFF bytes).
bool anchorMatches(const RecognisedBootSector& boot, platform::Bytes sector);

// Whether two recognised boot sectors describe the same volume.
inline bool sameVolume(const RecognisedBootSector& a, const RecognisedBootSector& b) {
    return a.fileSystem == b.fileSystem && a.volumeSectors == b.volumeSectors;
}

}  // namespace diskengine
