// Device access of the disk engine: opening disks for reading, reads at any
// byte offset, the drive layout in one form, and boot-sector naming.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/ByteReader.h"
#include "platform/Device.h"
#include "platform/DiskStructures.h"
#include "platform/part/DiskLayout.h"

namespace diskengine {

// The disk opened for reading, shared for reading and writing: scans never
// write.
platform::DeviceHandle openDiskForReading(int disk);

// `length` bytes at byte `offset`, read in whole sectors of `bytesPerSector`
// (the device refuses anything else); nullopt when the read fails. A failed
// read never hands back bytes of an earlier one.
std::optional<std::vector<std::uint8_t>> readBytes(const platform::DeviceHandle& device, std::uint64_t offset,
                                                   std::uint32_t length, std::uint32_t bytesPerSector);

// Sector `sector` whole; nullopt when it cannot be read or lies past what a
// byte offset can name.
std::optional<std::vector<std::uint8_t>> readSector(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                                    std::uint64_t sector);

// Sector `sector` as an MBR or EBR; nullopt when it cannot be read.
std::optional<platform::part::BootRecord> readBootRecord(const platform::DeviceHandle& device,
                                                         std::uint32_t bytesPerSector, std::uint64_t sector);

// Writes `entry` into slot `slot` (0 to 3) of the marked MBR or EBR at
// `sector`, every other byte of the sector as it is; a slot that holds it
// already is not written again. False when the sector cannot be read, holds
// no marked table, or is not written whole.
bool writeBootRecordEntry(const platform::DeviceHandle& device, std::uint32_t bytesPerSector, std::uint64_t sector,
                          std::size_t slot, const platform::part::MbrEntry& entry);

// The disk as the partition-table decoders read it: whole sectors through
// `device`, which must outlive the result.
platform::part::SectorDisk sectorDiskOf(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                        std::uint64_t sectorCount);

// The disk's size in sectors from its geometry, 0 when the drive gives none.
std::uint64_t diskSectorCount(const platform::DeviceHandle& device, std::uint32_t bytesPerSector);

// One entry of a drive layout, whichever query gave it.
struct LayoutEntry {
    std::uint64_t startingOffset = 0;
    std::uint64_t partitionLength = 0;
    std::uint32_t partitionNumber = 0;
    std::uint8_t mbrType = 0;  // as the overlaid type byte reads
    platform::Guid gptType;
};

struct DriveLayout {
    bool fromEx = false;
    std::uint32_t style = platform::kPartitionStyleMbr;
    std::uint32_t signature = 0;
    std::uint64_t usableStart = 0;     // GPT: first usable byte
    std::uint64_t usableLength = 0;    // GPT: usable bytes
    std::vector<LayoutEntry> entries;  // PartitionCount entries
};

// Gives the system `milliseconds` to take in a layout just written to a disk:
// Windows' partition and mount managers take it in after the call returns.
// The disk images have taken it in when the call returns: no pause there.
void SettleAfterLayoutWrite(std::uint32_t milliseconds);

// IOCTL_DISK_GET_DRIVE_LAYOUT_EX as the engine takes it: a disk the system
// reads as raw whose GPT is whole (its protective MBR alone lost) is the GPT
// disk it was, its layout decoded from the GPT, so that a recovery keeps the
// disk's identity and every entry as they are. False when the query fails.
bool getDriveLayoutEx(const platform::DeviceHandle& device, platform::DriveLayoutInformationEx& layout);

// Whether the system itself (no decoding of ours) reads a GPT on the disk.
bool systemReadsGpt(const platform::DeviceHandle& device);

// getDriveLayoutEx, or the older query when `fallBack` and the first fails;
// nullopt when no query answered.
std::optional<DriveLayout> queryDriveLayout(const platform::DeviceHandle& device, bool fallBack = true);

// What a partition's first sector says of its file system.
struct BootSectorName {
    std::string fileSystem;            // "NTFS", "FAT32", "FAT16" or "Unformatted"
    std::uint32_t bytesPerSector = 0;  // non-zero only when the sector's own value is usable
    std::int32_t sectorsPerCluster = 0;
    // The signature's bytes as the sector holds them, as many as the name
    // has ("" when none was found): "NTFS" at offset 3, the file-system type
    // at 82 (FAT32) or 54 (FAT16). Only the FAT16 name stands for other
    // signatures too ("FAT12", "fat16").
    std::string signature;
};
BootSectorName nameFileSystem(platform::Bytes bootSector);

// Whether a boot sector that nameFileSystem names "FAT16" is a FAT12 volume's,
// as its cluster count says (the name stands for both).
bool isFat12BootSector(platform::Bytes bootSector);

// What the first sector of a range names, read through a read-only handle.
struct BootSectorProbe {
    bool opened = false;  // false: the disk could not be opened
    BootSectorName name;  // "Unformatted" too when the sector cannot be read
};
// Opens disk `disk` for reading only and names the file system of the sector
// at byte `offset`, read in whole sectors of `bytesPerSector`.
BootSectorProbe probeBootSector(int disk, std::uint64_t offset, std::uint32_t bytesPerSector);

}  // namespace diskengine
