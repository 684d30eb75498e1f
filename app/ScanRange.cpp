#include "app/ScanRange.h"

#include <algorithm>

#include "engine/disk/DiskIo.h"
#include "format/fat/FatBootSector.h"

namespace {

constexpr std::uint32_t kProbeBytes = 512;
constexpr std::uint32_t kDefaultSectorBytes = 512;
constexpr std::uint32_t kDeepScanSectorBytes = 512;

bool FieldIs(const std::uint8_t* field, std::string_view text) {
    return std::equal(text.begin(), text.end(), field, [](char c, std::uint8_t b) { return b == std::uint8_t(c); });
}

}  // namespace

FullScanRoad RecogniseFullScanBootSector(platform::Bytes sector) {
    const auto boot = fat::decodeBootSector(sector);
    if (!boot) return FullScanRoad::Unsupported;
    if (FieldIs(boot->oemName.data(), "NTFS")) return FullScanRoad::Ntfs;
    const auto fat32 = fat::decodeExtendedBootRecord(sector, fat::kExtendedRecordOffsetFat32);
    if (fat32 && FieldIs(fat32->fileSystemType.data(), "FAT32")) return FullScanRoad::Fat32;
    const auto fat16 = fat::decodeExtendedBootRecord(sector, fat::kExtendedRecordOffsetFat16);
    if (fat16 && FieldIs(fat16->fileSystemType.data(), "FAT16")) return FullScanRoad::Fat16;
    return FullScanRoad::Unsupported;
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
    return startSector * (bytesPerSector ? bytesPerSector : kDefaultSectorBytes);
}

DeepScanSpan DeepScanSpanOf(std::uint64_t startSector, std::uint64_t sectorCount, std::uint32_t bytesPerSector) {
    const std::uint64_t per = (bytesPerSector ? bytesPerSector : kDefaultSectorBytes) / kDeepScanSectorBytes;
    if (per <= 1) return {startSector, sectorCount};
    // Beyond what 64 bits hold, the range ends where the count can still say.
    const std::uint64_t first = startSector > UINT64_MAX / per ? UINT64_MAX : startSector * per;
    const std::uint64_t count = sectorCount > UINT64_MAX / per ? UINT64_MAX : sectorCount * per;
    return {first, count};
}

RangeProbe ProbeFullScanRange(int disk, std::uint64_t startSector, std::uint32_t bytesPerSector) {
    RangeProbe probe;
    // A scan only reads: the probe asks for nothing more than the scan does.
    const platform::DeviceHandle device = diskengine::openDiskForReading(disk);
    if (!device) return probe;
    probe.opened = true;
    const std::uint32_t sectorBytes = bytesPerSector ? bytesPerSector : kDefaultSectorBytes;
    const auto bytes =
        diskengine::readBytes(device, RangeStartOffset(startSector, sectorBytes), kProbeBytes, sectorBytes);
    if (bytes) probe.road = RecogniseFullScanBootSector(*bytes);
    return probe;
}
