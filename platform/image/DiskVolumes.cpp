#include "platform/image/DiskVolumes.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/image/ImageLayout.h"
#include "platform/part/Ldm.h"

namespace platform::image {
namespace {

std::vector<DiskVolume> partitionVolumes(const DiskLayout& layout) {
    std::vector<DiskVolume> volumes;
    for (const auto& entry : layout.entries) {
        if (entry.PartitionNumber == 0) continue;
        DiskVolume volume;
        volume.info = entry;
        volume.mountable = entry.PartitionStyle == kPartitionStyleGpt
                               ? entry.Gpt.PartitionType == kPartitionBasicDataGuid
                               : entry.Mbr.RecognizedPartition;
        volumes.push_back(volume);
    }
    return volumes;
}

char driveLetterOf(char stored) {
    const auto c = static_cast<unsigned char>(stored);
    return std::isalpha(c) ? static_cast<char>(std::toupper(c)) : 0;
}

DiskVolume simpleVolume(const part::LdmPartition& partition, std::uint32_t style, std::uint32_t bytesPerSector) {
    DiskVolume volume;
    volume.dynamic = true;
    volume.mountable = true;
    volume.storedLetter = driveLetterOf(partition.driveLetter);
    auto& info = volume.info;
    info.PartitionStyle = style;
    info.StartingOffset = partition.start * bytesPerSector;
    info.PartitionLength = partition.sectors * bytesPerSector;
    if (style == kPartitionStyleMbr) {
        info.Mbr.PartitionType = kPartitionLdm;
        info.Mbr.HiddenSectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(partition.start, UINT32_MAX));
    } else {
        info.Gpt.PartitionType = kPartitionLdmDataGuid;
    }
    return volume;
}

}  // namespace

std::vector<DiskVolume> diskVolumes(ImageDisk& disk) {
    const part::SectorDisk sectors = sectorDisk(disk);
    const DiskLayout layout = readDiskLayout(disk);
    if (!part::ldmHeaderOffset(layout, sectors.bytesPerSector)) return partitionVolumes(layout);
    std::vector<DiskVolume> volumes;
    const auto dynamic = part::readLdmDisk(sectors, layout);
    if (!dynamic) return volumes;
    for (const auto& partition : dynamic->partitions)
        if (partition.volumePieces == 1)
            volumes.push_back(simpleVolume(partition, layout.PartitionStyle, sectors.bytesPerSector));
    return volumes;
}

}  // namespace platform::image
