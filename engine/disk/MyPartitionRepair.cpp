// The one repair a scan offers: the extended partitions whose first EBR is
// unusable are taken out of the MBR, all in one write after the user's OK.
#include <string>
#include <vector>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"
#include "platform/part/Mbr.h"

using namespace diskengine;

namespace {

bool validExtended(const platform::DeviceHandle& device, std::uint64_t offset, std::uint32_t bytesPerSector) {
    if (offset == 0) return false;
    const auto bytes = readBytes(device, offset, platform::part::kBootRecordBytes, bytesPerSector);
    if (!bytes) return false;
    const auto ebr = platform::part::decodeBootRecord(*bytes);
    return ebr && ebr->bootMark && ebr->entries[0].start != 0;
}

bool askToRepair() {
    return ShowErrorBox("Detected a error in the partition table,Invalid extended partition,Fix the problem right now?",
                        platform::kMbOkCancel) == platform::kIdOk;
}

platform::DeviceHandle openDiskForWriting(int disk) {
    return platform::OpenDevice(platform::physicalDriveName(disk), platform::kGenericRead | platform::kGenericWrite,
                                platform::kFileShareRead | platform::kFileShareWrite);
}

// The user was told the table would be fixed: a write that did not happen
// (the disk refused it, or could not be opened for writing) must be said.
void reportRepair(bool written, int disk) {
    if (written) return;
    ShowErrorBox("The partition table of Disk " + std::to_string(disk) +
                 " could not be fixed: the new partition table could not be written to the disk.");
}

// The MBR slots that hold an extended partition without a usable EBR,
// highest first: removing them in this order leaves the lower ones in place.
template <typename Layout, typename TypeOf>
std::vector<int> invalidExtendedSlots(const Layout& layout, const platform::DeviceHandle& device,
                                      std::uint32_t bytesPerSector, TypeOf typeOf) {
    std::vector<int> invalid;
    const std::size_t slots = std::min<std::size_t>({kMbrSlots, layout.PartitionCount, layout.PartitionEntry.size()});
    for (std::size_t i = slots; i-- > 0;) {
        const auto& entry = layout.PartitionEntry[i];
        if (!platform::isContainerPartition(typeOf(entry))) continue;
        if (!validExtended(device, entry.StartingOffset, bytesPerSector)) invalid.push_back(static_cast<int>(i));
    }
    return invalid;
}

// Every invalid entry goes in one write, after one question: all but the
// lowest are taken out here, the lowest by the writer, which writes.
template <typename Layout, typename Write>
void repairAll(Layout& layout, const std::vector<int>& invalid, int disk, Write write) {
    if (invalid.empty() || !askToRepair()) return;
    for (std::size_t k = 0; k + 1 < invalid.size(); ++k)
        removeMbrEntry(layout.PartitionEntry, layout.PartitionCount, invalid[k]);
    reportRepair(write(layout, invalid.back()), disk);
}

}  // namespace

bool CMyPartition::WriteDriveLayout(const platform::DeviceHandle& device, platform::DriveLayoutInformation& layout,
                                    int entry) {
    removeMbrEntry(layout.PartitionEntry, layout.PartitionCount, entry);
    const bool written = platform::DiskSetDriveLayout(device, layout);
    platform::DiskUpdateProperties(device);
    return written;
}

bool CMyPartition::WriteDriveLayoutEx(const platform::DeviceHandle& device, platform::DriveLayoutInformationEx& layout,
                                      int entry) {
    removeMbrEntry(layout.PartitionEntry, layout.PartitionCount, entry);
    const bool written = platform::DiskSetDriveLayoutEx(device, layout);
    platform::DiskUpdateProperties(device);
    return written;
}

int CMyPartition::CheckExtendedPartition(int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    const platform::DeviceHandle device = openDiskForReading(disk);
    if (!device || bytesPerSector == 0) {
        ShowErrorBox("Invalid disk ID.");
        return 1;
    }
    platform::DriveLayoutInformationEx layoutEx;
    if (platform::DiskGetDriveLayoutEx(device, layoutEx)) {
        const auto invalid = invalidExtendedSlots(layoutEx, device, bytesPerSector,
                                                  [](const auto& e) { return platform::overlaidTypeByte(e); });
        repairAll(layoutEx, invalid, disk, [disk](auto& layout, int entry) {
            return WriteDriveLayoutEx(openDiskForWriting(disk), layout, entry);
        });
        return 1;
    }
    platform::DriveLayoutInformation layout;
    if (!platform::DiskGetDriveLayout(device, layout)) {
        ShowErrorBox("Get disk layout error.");
        platform::ExitProcess(kNoLayoutExitCode);
    }
    const auto invalid =
        invalidExtendedSlots(layout, device, bytesPerSector, [](const auto& e) { return e.PartitionType; });
    repairAll(layout, invalid, disk,
              [disk](auto& table, int entry) { return WriteDriveLayout(openDiskForWriting(disk), table, entry); });
    return 1;
}
