#include "app/ScanRange.h"

#include <cstdint>

#include "engine/disk/DiskIo.h"

namespace {

constexpr std::uint32_t kDefaultSectorBytes = 512;
constexpr std::uint32_t kDeepScanSectorBytes = 512;

// `count` units of `per`; beyond what 64 bits hold, UINT64_MAX.
std::uint64_t ClampedProduct(std::uint64_t count, std::uint64_t per) {
    return count > UINT64_MAX / per ? UINT64_MAX : count * per;
}

}  // namespace

// Full Scan takes only the exact signature of its road: a sector the engine
// names FAT16 for "FAT12" or "fat16", or NTFS for "ntfs", has none.
FullScanRoad FullScanRoadOf(const diskengine::BootSectorName& name) {
    if (name.signature != name.fileSystem) return FullScanRoad::Unsupported;
    if (name.fileSystem == "NTFS") return FullScanRoad::Ntfs;
    if (name.fileSystem == "FAT32") return FullScanRoad::Fat32;
    if (name.fileSystem == "FAT16") return FullScanRoad::Fat16;
    return FullScanRoad::Unsupported;
}

FullScanRoad RecogniseFullScanBootSector(platform::Bytes sector) {
    return FullScanRoadOf(diskengine::nameFileSystem(sector));
}

std::string_view FullScanRoadName(FullScanRoad road) {
    switch (road) {
        case FullScanRoad::Ntfs: return "NTFS";
        case FullScanRoad::Fat32: return "FAT32";
        case FullScanRoad::Fat16: return "FAT16";
        case FullScanRoad::Unsupported: break;
    }
    return "";
}

std::uint64_t RangeStartOffset(std::uint64_t startSector, std::uint32_t bytesPerSector) {
    // Beyond what 64 bits hold, the offset is the last byte's: nothing is read there.
    return ClampedProduct(startSector, bytesPerSector ? bytesPerSector : kDefaultSectorBytes);
}

DeepScanSpan DeepScanSpanOf(std::uint64_t startSector, std::uint64_t sectorCount, std::uint32_t bytesPerSector) {
    const std::uint64_t per = (bytesPerSector ? bytesPerSector : kDefaultSectorBytes) / kDeepScanSectorBytes;
    if (per <= 1) return {startSector, sectorCount};
    // Beyond what 64 bits hold, the range ends where the count can still say.
    return {ClampedProduct(startSector, per), ClampedProduct(sectorCount, per)};
}

RangeProbe ProbeFullScanRange(int disk, std::uint64_t startSector, std::uint32_t bytesPerSector) {
    const std::uint32_t sectorBytes = bytesPerSector ? bytesPerSector : kDefaultSectorBytes;
    // A scan only reads: the engine's probe asks for nothing more than the scan does.
    const diskengine::BootSectorProbe probe =
        diskengine::probeBootSector(disk, RangeStartOffset(startSector, sectorBytes), sectorBytes);
    return {probe.opened, FullScanRoadOf(probe.name)};
}
