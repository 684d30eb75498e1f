#include "platform/image/ImageLayout.h"

namespace platform::image {

part::SectorDisk sectorDisk(ImageDisk& disk) {
    part::SectorDisk sectors;
    sectors.bytesPerSector = disk.bytesPerSector();
    sectors.sectorCount = disk.sectorCount();
    sectors.read = [&disk](std::uint64_t lba, MutableBytes sector) {
        return disk.read(lba * disk.bytesPerSector(), sector) == kErrorSuccess;
    };
    return sectors;
}

DiskLayout readDiskLayout(ImageDisk& disk) { return part::decodeDiskLayout(sectorDisk(disk)); }

}  // namespace platform::image
