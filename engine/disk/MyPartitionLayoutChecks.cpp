// The layout tests the partition writers share: does a new range meet a
// partition, does a partition start at a sector, does an extended partition
// hold a sector, how many slots of the MBR's own table are free.
#include <algorithm>
#include <vector>

#include "engine/disk/EditableLayout.h"
#include "engine/disk/MyPartition.h"
#include "platform/part/Mbr.h"

using namespace diskengine;

bool CMyPartition::OverlapsDriveLayout(const platform::DeviceHandle& device, int /*disk*/, std::uint64_t firstSector,
                                       std::uint64_t lastSector, int gpt, std::uint32_t bytesPerSector) {
    // Whatever cannot be checked counts as overlapping: nothing is written then.
    if (bytesPerSector == 0) return true;
    const auto edit = allocateLayout();
    if (!edit || !readLayout(device, *edit, gpt == 0)) return true;
    const auto taken = occupiedRanges(edit->layout, bytesPerSector, gpt != 0);
    return overlapsAny(taken, {std::min(firstSector, lastSector), std::max(firstSector, lastSector)});
}

bool CMyPartition::PartitionStartsAt(const platform::DeviceHandle& device, int /*disk*/, std::uint64_t firstSector,
                                     std::uint32_t bytesPerSector) {
    const auto edit = allocateLayout();
    if (!edit) return false;
    // An unread layout answers yes, as the overlap test does: no caller may
    // then go on to write.
    if (!readLayout(device, *edit, true)) return true;
    return partitionStartsAt(edit->layout, firstSector, bytesPerSector);
}

int CMyPartition::CountEmptyMbrSlots(const platform::DeviceHandle& device) {
    // Sector 0 is read whole: a disk of larger sectors refuses a 512-byte read.
    platform::DiskGeometry geometry;
    const std::uint32_t bytesPerSector =
        device && platform::DiskGetDriveGeometry(device, geometry) && geometry.BytesPerSector >= 512
            ? geometry.BytesPerSector
            : 512;
    std::vector<std::uint8_t> sector(bytesPerSector, 0);
    std::uint32_t done = 0;
    if (!device || !platform::ReadAt(device, 0, sector, done)) std::fill(sector.begin(), sector.end(), 0);
    const auto record = platform::part::decodeBootRecord(sector);
    if (!record) return 0;
    // An entry of type 0 is free whatever its other bytes hold: the system
    // reads no partition there, and a new one may take its place.
    const auto empty =
        std::count_if(record->entries.begin(), record->entries.end(),
                      [](const platform::part::MbrEntry& e) { return e.type == platform::kPartitionEntryUnused; });
    return static_cast<int>(empty);
}

bool CMyPartition::HasEmptyMbrSlot(const platform::DeviceHandle& device) {
    return device.valid() && CountEmptyMbrSlots(device) > 0;
}

bool CMyPartition::InExtendedPartition(const platform::DeviceHandle& device, std::uint64_t sector,
                                       std::uint32_t bytesPerSector) {
    const auto edit = allocateLayout();
    if (bytesPerSector == 0 || !edit || !readLayout(device, *edit, true)) return false;
    for (std::size_t i = 0; i < kMbrSlots && i < countedEntries(edit->layout); ++i) {
        const auto& entry = edit->layout.PartitionEntry[i];
        if (isUsed(entry) && isContainer(entry) && rangesOverlap(entrySectors(entry, bytesPerSector), {sector, sector}))
            return true;
    }
    return false;
}
