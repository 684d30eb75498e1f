// What a volume's boot sector says about its file system: the facts that
// GetVolumeInformationA and GetDiskFreeSpaceExA report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/image/ImageDisk.h"

namespace platform::image {

struct VolumeFacts {
    std::string fileSystem;  // "NTFS", "FAT" (FAT12/16) or "FAT32"
    std::string label;
    std::uint32_t serial = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
};

// What a caller asks for: GetVolumeInformationA the name (file system,
// label, serial), GetDiskFreeSpaceExA the space (file system, total and free
// bytes). Only what is asked for is read: the free space takes a pass over
// the FAT or the cluster bitmap, which the name does not need.
enum class VolumeFactsWanted { Name, Space };

// nullopt when the range holds no recognised file system that fits it.
std::optional<VolumeFacts> probeVolume(ImageDisk& disk, std::uint64_t offset, std::uint64_t length,
                                       VolumeFactsWanted wanted);

// The range's first sector ends with the boot-sector signature 0x55 0xAA: a
// file system was made there, whether or not it can still be recognised.
bool holdsBootSignature(ImageDisk& disk, std::uint64_t offset, std::uint64_t length);

// Whether the range begins with the boot sector of a recognised file system
// that fits it; only the boot sector is read.
bool holdsFileSystem(ImageDisk& disk, std::uint64_t offset, std::uint64_t length);

}  // namespace platform::image
