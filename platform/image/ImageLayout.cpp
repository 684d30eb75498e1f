#include "platform/image/ImageLayout.h"

#include "platform/image/VolumeProbe.h"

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

namespace {

// What Windows reports of a superfloppy: an MBR disk with signature 1 and one
// partition over the whole disk, at offset 0 without hidden sectors, typed as
// a FAT16 partition whatever the file system.
constexpr std::uint32_t kSuperfloppySignature = 1;
constexpr std::uint8_t kSuperfloppyType = 0x06;

DiskLayout superfloppyLayout(ImageDisk& disk) {
    DiskLayout layout;
    layout.PartitionStyle = kPartitionStyleMbr;
    layout.Mbr.Signature = kSuperfloppySignature;
    PartitionInformationEx entry;
    entry.PartitionStyle = kPartitionStyleMbr;
    entry.StartingOffset = 0;
    entry.PartitionLength = disk.sizeBytes();
    entry.PartitionNumber = 1;
    entry.Mbr.PartitionType = kSuperfloppyType;
    entry.Mbr.RecognizedPartition = true;
    layout.entries.push_back(entry);
    return layout;
}

}  // namespace

bool isSuperfloppy(ImageDisk& disk) { return holdsFileSystem(disk, 0, disk.sizeBytes()); }

DiskLayout readDiskLayout(ImageDisk& disk) {
    if (isSuperfloppy(disk)) return superfloppyLayout(disk);
    return part::decodeDiskLayout(sectorDisk(disk));
}

}  // namespace platform::image
