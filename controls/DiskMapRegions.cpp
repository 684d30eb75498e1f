/*
 * Copies the disk engine's records into plain DiskMapRegion values that the maps can lay out and
 * draw. One reader walks the engine's partition cursor, another its linked list of found
 * partitions, and ReadReviewMapRegions chooses between them. The remaining functions supply the
 * sector counts and size text that go with the regions.
 */
#include "controls/DiskMapRegions.h"

#include "controls/DiskMapLayout.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"

namespace {

// A disk outside the geometry table counts 0 bytes per sector, so its sizes come out as 0 instead
// of reading past the table. With 512-byte sectors, 2048 sectors give 1048576.
double BytesOf(int disk, std::uint64_t sectors) {
    const std::uint32_t bytesPerSector = disk >= 0 && disk < kDiskSlots ? g_DiskGeometry[disk].bytesPerSector : 0;
    return static_cast<double>(sectors) * bytesPerSector;
}

}  // namespace

std::vector<DiskMapRegion> ReadDiskMapRegions(int disk) {
    std::vector<DiskMapRegion> regions;
    // This call also places the cursor that the loop below advances. The cursor belongs to the
    // shared g_MyPartition, so nothing inside the loop may start another walk.
    if (g_MyPartition.FirstPartition(disk) <= 0) return regions;
    const int style = g_MyPartition.GetDiskStyle(disk);
    for (; !g_MyPartition.IsPartitionCursorEnd(); g_MyPartition.NextPartition()) {
        DiskMapRegion region;
        std::uint8_t inLayout = 0;
        g_MyPartition.GetCursorPartition(region.name, region.fileSystem, region.disk, inLayout, region.start);
        // The bar asks about its own disk, whatever a damaged record says.
        region.disk = disk;
        // Only a name such as "C:" yields a letter; the size test guards the second character.
        if (region.name.size() >= 2 && region.name[1] == ':') region.driveLetter = region.name[0];
        g_MyPartition.GetRegionSectorCount(disk, style, region.start, region.sectors);
        CMyPartition::FormatSize(region.detail, BytesOf(disk, region.sectors));
        // Takes the name this call returns, so that region.name keeps the one read at the cursor.
        std::string name;
        g_MyPartition.GetPartitionInfo(disk, region.start, name, region.capacity, region.free, region.used,
                                       region.fileSystem);
        regions.push_back(std::move(region));
    }
    return regions;
}

// Each record is read where it stands: two finds may share a first sector,
// and a lookup by start would show the first one twice.
std::vector<DiskMapRegion> ReadFoundMapRegions(int diskIndex) {
    std::vector<DiskMapRegion> regions;
    const PartitionRecord* head = g_MyPartition.FoundListHead();
    // The head's own record is skipped and the list starts at the one after it; a null head gives
    // no regions.
    for (const PartitionRecord* r = head ? head->next : nullptr; r != nullptr; r = r->next) {
        if (regions.size() == kDiskMapSlots) break;
        DiskMapRegion region;
        region.name = r->displayName;
        region.fileSystem = r->fileSystemName;
        region.disk = diskIndex;
        if (r->hasDriveLetter()) region.driveLetter = r->displayName[0];
        region.start = r->startSector;
        region.sectors = r->sectorCount;
        region.capacity = r->sizeBytes;
        region.used = r->usedBytes;
        region.free = r->freeBytes;
        // The text is worked out from the sector count, while capacity is the record's own byte
        // size.
        CMyPartition::FormatSize(region.detail, BytesOf(diskIndex, region.sectors));
        regions.push_back(std::move(region));
    }
    return regions;
}

// A single chosen record is enough to show the whole found list, unchosen ones included. The
// layout read otherwise has no limit of its own, so it is cut to the slots here.
std::vector<DiskMapRegion> ReadReviewMapRegions(int diskIndex) {
    const PartitionRecord* head = g_MyPartition.FoundListHead();
    for (const PartitionRecord* r = head ? head->next : nullptr; r != nullptr; r = r->next)
        if (r->chosenMark == kChosenMark) return ReadFoundMapRegions(diskIndex);
    std::vector<DiskMapRegion> regions = ReadDiskMapRegions(diskIndex);
    if (regions.size() > kDiskMapSlots) regions.resize(kDiskMapSlots);
    return regions;
}

// Keeps order and length, so that span i of the layout belongs to region i.
std::vector<std::uint64_t> DiskMapRegionSectors(const std::vector<DiskMapRegion>& regions) {
    std::vector<std::uint64_t> sectors;
    sectors.reserve(regions.size());
    for (const DiskMapRegion& r : regions) sectors.push_back(r.sectors);
    return sectors;
}

// A negative count becomes 0 before the cast, which would make it enormous. With 0 the layout
// ignores sizes and gives equal shares only.
std::uint64_t DiskMapDiskSectors(int disk) {
    const std::int64_t count = g_MyPartition.GetDiskSectorCount(disk);
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

std::string DiskMapCapacityText(int disk, std::uint64_t sectors) {
    std::string text;
    CMyPartition::FormatSize(text, BytesOf(disk, sectors));
    return text;
}
