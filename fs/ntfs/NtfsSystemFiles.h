// What the NTFS library's maintenance code knows of a volume's fixed places:
// the record numbers of the system files and the boot-sector fields it reads
// and rewrites.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ntfs {

inline constexpr std::uint64_t kMftRecord = 0, kMftMirrRecord = 1, kLogFileRecord = 2, kVolumeRecord = 3,
                               kAttrDefRecord = 4, kBitmapRecord = 6, kBadClusRecord = 8, kUpcaseRecord = 10;

// The records NTFS keeps for itself: its own files' ($MFT to $Extend) and
// those it reserves, where $MFT's own extension records go; the first file's
// is 24. A volume whose record of one of them is torn does not mount, or
// loses every file.
inline constexpr std::uint64_t kReservedRecords = 24;

// The dirty bit of the volume flags ($Volume's volume information).
inline constexpr std::uint16_t kVolumeDirtyFlag = 0x0001;

// Offsets of boot-sector fields: bytes per sector, sectors per cluster, the
// volume's sector count, and the first clusters of $MFT and of its mirror.
inline constexpr std::size_t kBootBytesPerSector = 11, kBootTotalSectors = 40, kBootMftLcn = 48, kBootMftMirrLcn = 56;

}  // namespace ntfs
