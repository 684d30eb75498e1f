#include "engine/disk/RecoveryTable.h"

#include "engine/disk/DiskIo.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "platform/part/DiskLayout.h"
#include "platform/part/Gpt.h"

namespace diskengine {
namespace {

// An MBR entry holds 32-bit sector numbers.
constexpr std::uint64_t kMbrAddressableSectors = 0x100000000ULL;
// The entries of the GPT the system makes for a new disk.
constexpr std::uint32_t kNewGptEntries = 128;

bool isBasicStyle(int style) { return style == kStyleBasicMbr || style == kStyleBasicGpt; }

// The empty GPT a new disk gets: the entry arrays after the primary header
// and before the backup header, the usable sectors between them.
void emptyGpt(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector, std::uint64_t sectorCount) {
    layout.PartitionStyle = platform::kPartitionStyleGpt;
    layout.Gpt.MaxPartitionCount = kNewGptEntries;
    const std::uint64_t array =
        platform::part::gptArraySectors(kNewGptEntries, platform::part::kGptEntryBytes, bytesPerSector);
    const std::uint64_t firstUsable = 2 + array;
    if (sectorCount < 2 * firstUsable + 1) return;
    const std::uint64_t lastUsable = sectorCount - 2 - array;
    layout.Gpt.StartingUsableOffset = firstUsable * bytesPerSector;
    layout.Gpt.UsableLength = (lastUsable - firstUsable + 1) * bytesPerSector;
}

}  // namespace

int recoveryTableStyle(int diskStyle, const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                       std::uint64_t sectorCount) {
    if (isBasicStyle(diskStyle)) return diskStyle;
    if (diskStyle != kStyleUnreadable || !device || !usableSectorSize(bytesPerSector) || sectorCount == 0) return -1;
    if (sectorCount > kMbrAddressableSectors) return kStyleBasicGpt;
    return platform::part::hasGptHeader(sectorDiskOf(device, bytesPerSector, sectorCount)) ? kStyleBasicGpt
                                                                                           : kStyleBasicMbr;
}

bool recoveryMakesNewTable(int diskStyle, int tableStyle) {
    return diskStyle == kStyleUnreadable && isBasicStyle(tableStyle);
}

bool diskHasTable(const platform::DeviceHandle& device) {
    const auto layout = allocateLayout();
    if (!layout || !readLayout(device, *layout, false)) return false;
    const std::uint32_t style = layout->layout.PartitionStyle;
    return style == platform::kPartitionStyleMbr || style == platform::kPartitionStyleGpt;
}

std::unique_ptr<EditableLayout> recoveryStartLayout(const platform::DeviceHandle& device, int diskStyle, int tableStyle,
                                                    std::uint32_t bytesPerSector, std::uint64_t sectorCount) {
    auto layout = allocateLayout();
    if (!layout) return nullptr;
    if (!recoveryMakesNewTable(diskStyle, tableStyle)) {
        if (!readLayout(device, *layout, tableStyle == kStyleBasicMbr)) return nullptr;
        return layout;
    }
    if (diskHasTable(device)) return nullptr;
    layout->layout.PartitionCount = 0;
    if (tableStyle == kStyleBasicGpt) emptyGpt(layout->layout, bytesPerSector, sectorCount);
    else layout->layout.PartitionStyle = platform::kPartitionStyleMbr;
    return layout;
}

const char* tableStyleName(int tableStyle) { return tableStyle == kStyleBasicGpt ? "GPT" : "MBR"; }

}  // namespace diskengine

int CMyPartition::RecoveryTableStyle(int disk) {
    if (!checkDisk(disk)) return -1;
    return recoveryTableStyleThrough(disk, diskengine::openDiskForReading(disk));
}

int CMyPartition::recoveryTableStyleThrough(int disk, const platform::DeviceHandle& device) {
    const DiskGeometryEntry& geometry = g_DiskGeometry[disk];
    return diskengine::recoveryTableStyle(GetDiskStyle(disk), device, geometry.bytesPerSector, geometry.totalSectors);
}

namespace {

// The table a recovery of `disk` starts from, read through `device`.
std::unique_ptr<diskengine::EditableLayout> startTableThrough(const platform::DeviceHandle& device, int disk,
                                                              int diskStyle, int tableStyle) {
    if (!device) return nullptr;
    const DiskGeometryEntry& geometry = g_DiskGeometry[disk];
    return diskengine::recoveryStartLayout(device, diskStyle, tableStyle, geometry.bytesPerSector,
                                           geometry.totalSectors);
}

}  // namespace

diskengine::RecoveryStart CMyPartition::ReadRecoveryStart(int disk) {
    diskengine::RecoveryStart start;
    if (!checkDisk(disk)) return start;
    const platform::DeviceHandle device = diskengine::openDiskForReading(disk);
    start.tableStyle = recoveryTableStyleThrough(disk, device);
    start.table = startTableThrough(device, disk, GetDiskStyle(disk), start.tableStyle);
    return start;
}

std::unique_ptr<diskengine::EditableLayout> CMyPartition::ReadRecoveryTable(int disk, int tableStyle) {
    if (!checkDisk(disk)) return nullptr;
    return startTableThrough(diskengine::openDiskForReading(disk), disk, GetDiskStyle(disk), tableStyle);
}
