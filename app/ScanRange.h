// What the disk-range scans (Full Scan, Disk Deep Scan) learn without a
// window: which file system begins the picked range, as the disk engine reads
// and names it through a read-only handle, and where the range starts in bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/disk/DiskIo.h"
#include "format/ByteReader.h"

// The Full Scan road of a range, by the signature its first sector carries:
// "NTFS" at offset 3, else "FAT32" at offset 82, else "FAT16" at offset 54.
enum class FullScanRoad { Unsupported, Ntfs, Fat32, Fat16 };
FullScanRoad FullScanRoadOf(const diskengine::BootSectorName& name);
FullScanRoad RecogniseFullScanBootSector(platform::Bytes sector);

// The engine's file-system name of a road ("" for none).
std::string_view FullScanRoadName(FullScanRoad road);

struct RangeProbe {
    bool opened = false;  // false: the disk could not be opened
    FullScanRoad road = FullScanRoad::Unsupported;
};

// Has the disk engine open disk `disk` for reading only and look at the
// sector at `startSector` (of `bytesPerSector` bytes; 512 when the disk gives
// none). A sector that cannot be read, or lies beyond what a 64-bit byte
// offset holds, carries no signature.
RangeProbe ProbeFullScanRange(int disk, std::uint64_t startSector, std::uint32_t bytesPerSector);

// The byte offset of `startSector`; 512-byte sectors when the disk gives no
// size. A start beyond what 64 bits hold ends at the last byte (UINT64_MAX).
std::uint64_t RangeStartOffset(std::uint64_t startSector, std::uint32_t bytesPerSector);

// A range of disk sectors as the deep scan counts it, in 512-byte sectors
// whatever the disk's own sector size.
struct DeepScanSpan {
    std::uint64_t firstSector = 0;
    std::uint64_t sectorCount = 0;
};
DeepScanSpan DeepScanSpanOf(std::uint64_t startSector, std::uint64_t sectorCount, std::uint32_t bytesPerSector);
