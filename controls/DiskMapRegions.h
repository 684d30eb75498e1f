// The regions a disk-map bar shows, read from the disk engine: every record
// of the disk's newest layout, partitions and gaps alike, in disk order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DiskMapRegion {
    std::string name;  // display name as the engine gives it
    std::string fileSystem;
    int disk = 0;
    char driveLetter = 0;  // 0 without a letter
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
    std::uint64_t capacity = 0;  // bytes
    std::uint64_t used = 0;
    std::uint64_t free = 0;
    std::string detail;  // the region's size as the block's second line shows it
};

// The regions of `disk` (none when the engine has no list for it).
std::vector<DiskMapRegion> ReadDiskMapRegions(int disk);

// The records of the disk engine's found-partition list as the recovery map
// of `diskIndex` shows them, in list order: at most kDiskMapSlots, the first
// ones, however long the list grows.
std::vector<DiskMapRegion> ReadFoundMapRegions(int diskIndex);

// What the recovery map of `diskIndex` shows: the found list once a
// partition of it is chosen; with none chosen nothing will change, so the
// disk as it is (ReadDiskMapRegions), never a disk emptied of its partitions.
std::vector<DiskMapRegion> ReadReviewMapRegions(int diskIndex);

// The regions' sizes in sectors, in order: what the layout weighs.
std::vector<std::uint64_t> DiskMapRegionSectors(const std::vector<DiskMapRegion>& regions);

// The disk's sector count as the engine gives it; 0 for an unknown disk.
std::uint64_t DiskMapDiskSectors(int disk);

// The disk's size in sectors and in words, as the bar's label area shows it.
std::string DiskMapCapacityText(int disk, std::uint64_t sectors);
