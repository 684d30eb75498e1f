#include "engine/disk/FatBootRegion.h"

#include <algorithm>
#include <optional>

#include "engine/disk/DiskIo.h"
#include "engine/disk/PartitionBootSector.h"
#include "format/fat/FatBootSector.h"
#include "format/fat/FatFsInfo.h"
#include "format/fat/FatTable.h"
#include "fs/fat/FatEngine.h"

namespace diskengine {
namespace {

// Where the region's sectors lie, counted from the boot sector.
constexpr std::uint16_t kFsInfoSector = 1;
constexpr std::uint64_t kThirdBootSector = 2;

bool fsInfoSigned(platform::Bytes sector) {
    const auto info = fat::decodeFsInfo(sector);
    return info && info->signaturesValid();
}

// The third boot sector ends like the FSInfo sector, in the same place.
bool trailSigned(platform::Bytes sector) {
    const auto info = fat::decodeFsInfo(sector);
    return info && info->trailSignature == fat::kFsInfoTrailSignature;
}

// The free clusters the first FAT records, or "unknown" when it cannot be
// read whole.
std::uint32_t countFreeClusters(const platform::DeviceHandle& device, std::uint32_t bytesPerSector, std::uint64_t first,
                                const fat::FatLayout& layout) {
    if (first > UINT64_MAX / bytesPerSector) return fat::kFsInfoUnknown;
    const fat::FatFreeEntries counted = fat::fat_count_free_entries(device, first * bytesPerSector, layout);
    return counted.whole && counted.free < fat::kFsInfoUnknown ? static_cast<std::uint32_t>(counted.free)
                                                               : fat::kFsInfoUnknown;
}

// The layout of a FAT32 volume whose region sits where this file expects
// it: FSInfo in sector 1, the copies of all three sectors among the reserved
// sectors, and sectors as large as the disk's.
std::optional<fat::FatLayout> regionLayout(platform::Bytes bootCopy, std::uint32_t bytesPerSector) {
    const auto recognised = recogniseBootSector(bootCopy);
    const auto boot = fat::decodeBootSector(bootCopy);
    if (!recognised || recognised->fileSystem != FoundFileSystem::Fat32 || !boot) return std::nullopt;
    if (boot->bytesPerSector != bytesPerSector || boot->fsInfoSector != kFsInfoSector) return std::nullopt;
    if (std::uint64_t{boot->backupBootSector} + kThirdBootSector >= boot->reservedSectors) return std::nullopt;
    return fat::computeLayoutAs(*boot, fat::FatType::Fat32).layout;
}

}  // namespace

std::vector<BootSectorRestore> fatBootRegionFromCopy(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                                     std::uint64_t first, std::uint64_t copy,
                                                     platform::Bytes bootCopy) {
    std::vector<BootSectorRestore> restores;
    const auto layout = regionLayout(bootCopy, bytesPerSector);
    if (!layout || copy > UINT64_MAX - kThirdBootSector) return restores;
    const auto fsInfoCopy = readSector(device, bytesPerSector, copy + kFsInfoSector);
    const auto fsInfoNow = readSector(device, bytesPerSector, first + kFsInfoSector);
    if (fsInfoCopy && fsInfoNow && fsInfoSigned(*fsInfoCopy) && !fsInfoSigned(*fsInfoNow)) {
        fat::FsInfo info = *fat::decodeFsInfo(*fsInfoCopy);
        info.freeCount = countFreeClusters(device, bytesPerSector, first, *layout);
        info.nextFree = fat::kFsInfoUnknown;
        std::vector<std::uint8_t> fsInfo = *fsInfoCopy;
        fat::encodeFsInfo(info, fsInfo);
        restores.push_back({first + kFsInfoSector, std::move(fsInfo), {}});
    }
    const auto thirdCopy = readSector(device, bytesPerSector, copy + kThirdBootSector);
    const auto thirdNow = readSector(device, bytesPerSector, first + kThirdBootSector);
    if (thirdCopy && thirdNow && trailSigned(*thirdCopy) && !trailSigned(*thirdNow))
        restores.push_back({first + kThirdBootSector, *thirdCopy, {}});
    return restores;
}

}  // namespace diskengine
