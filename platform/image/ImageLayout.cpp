#include "platform/image/ImageLayout.h"

namespace platform::image {

DiskLayout readDiskLayout(ImageDisk& disk) {
    part::SectorDisk sectors;
    sectors.bytesPerSector = disk.bytesPerSector();
    sectors.sectorCount = disk.sectorCount();
    sectors.read = [&disk](std::uint64_t lba, MutableBytes sector) {
        return disk.read(lba * disk.bytesPerSector(), sector) == kErrorSuccess;
    };
    return part::decodeDiskLayout(sectors);
}

}  // namespace platform::image
