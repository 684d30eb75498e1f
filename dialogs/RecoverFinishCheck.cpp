#include "dialogs/RecoverFinishCheck.h"

#include <span>

#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/RecoveryCheck.h"
#include "engine/disk/RecoveryEntries.h"
#include "platform/Device.h"

namespace {

constexpr const char* kNothingChosen = "No partition is ticked. Please tick the partitions you want to recover.";
constexpr const char* kBadSectorSize = "Invalid byte per sector.";
constexpr const char* kUnreadableTable = "Get partition layout error.";

bool ValidDisk(int disk) { return disk >= 0 && disk < kDiskSlots; }

}  // namespace

std::unique_ptr<diskengine::EditableLayout> ReadRecoveryDiskTable(int disk, int style) {
    if (!ValidDisk(disk)) return nullptr;
    const platform::DeviceHandle device =
        platform::OpenDevice(platform::physicalDriveName(disk), platform::kGenericRead,
                             platform::kFileShareRead | platform::kFileShareWrite);
    if (!device) return nullptr;
    auto table = diskengine::allocateLayout();
    if (!table || !diskengine::readLayout(device, *table, style == kStyleBasicMbr)) return nullptr;
    return table;
}

std::string CheckRecoveryChoice(CMyPartition& engine, int disk) {
    if (!ValidDisk(disk)) return "Invalid disk ID.";
    const PartitionRecord* head = engine.FoundListHead();
    const int chosen = diskengine::countChosenRecords(head);
    if (chosen == 0) return kNothingChosen;
    if (chosen > kRecoveryEntryCount) return diskengine::kTooManyRecoveryPartitions;
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    if (!diskengine::usableSectorSize(bytesPerSector)) return kBadSectorSize;
    const int style = engine.GetDiskStyle(disk);
    const auto table = ReadRecoveryDiskTable(disk, style);
    if (!table) return kUnreadableTable;
    const auto entries = diskengine::chosenRecoveryEntries(head);
    const auto refused =
        diskengine::checkRecovery(table->layout, style, bytesPerSector, g_DiskGeometry[disk].totalSectors, entries);
    return refused.value_or(std::string());
}

// The recovery step removes every partition of the table it reads that no
// entry keeps; the same test answers here.
bool DropsExistingPartition(CMyPartition& engine, int disk) {
    if (!ValidDisk(disk)) return false;
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    const auto table = ReadRecoveryDiskTable(disk, engine.GetDiskStyle(disk));
    if (!table || !diskengine::usableSectorSize(bytesPerSector)) return false;
    const auto entries = diskengine::chosenRecoveryEntries(engine.FoundListHead());
    const auto& layout = table->layout;
    const std::size_t count = std::min<std::size_t>(layout.PartitionCount, layout.PartitionEntry.size());
    for (std::size_t i = 0; i < count; ++i)
        if (diskengine::isExistingPartition(layout, i) &&
            !diskengine::isKeptByEntries(layout.PartitionEntry[i], bytesPerSector, entries))
            return true;
    return false;
}
