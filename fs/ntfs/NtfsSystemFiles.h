// What the NTFS library's maintenance code knows of a volume's fixed places:
// the record numbers of the system files, the boot-sector field it rewrites,
// and the message of a failed cluster check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ntfs {

inline constexpr std::uint64_t kMftRecord = 0, kMftMirrRecord = 1, kLogFileRecord = 2, kVolumeRecord = 3,
                               kAttrDefRecord = 4, kBitmapRecord = 6, kBadClusRecord = 8, kUpcaseRecord = 10;

// The dirty bit of the volume flags ($Volume's volume information).
inline constexpr std::uint16_t kVolumeDirtyFlag = 0x0001;

// Offset of the volume's sector count in the boot sector.
inline constexpr std::size_t kBootTotalSectors = 40;

}  // namespace ntfs
