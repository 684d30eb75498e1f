// The one repair a scan offers: an extended partition whose first EBR is
// unusable is taken out of the MBR, after the user's OK.
#include <string>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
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

// The first MBR slot that holds an extended partition without a usable EBR.
template <typename Layout, typename TypeOf>
int firstInvalidExtended(const Layout& layout, const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                         TypeOf typeOf) {
    const std::size_t slots = std::min<std::size_t>({kMbrSlots, layout.PartitionCount, layout.PartitionEntry.size()});
    for (std::size_t i = 0; i < slots; ++i) {
        const auto& entry = layout.PartitionEntry[i];
        if (!platform::isContainerPartition(typeOf(entry))) continue;
        if (!validExtended(device, entry.StartingOffset, bytesPerSector)) return static_cast<int>(i);
    }
    return -1;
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
        const int invalid = firstInvalidExtended(layoutEx, device, bytesPerSector,
                                                 [](const auto& e) { return platform::overlaidTypeByte(e); });
        if (invalid >= 0 && askToRepair())
            reportRepair(WriteDriveLayoutEx(openDiskForWriting(disk), layoutEx, invalid), disk);
        return 1;
    }
    platform::DriveLayoutInformation layout;
    if (!platform::DiskGetDriveLayout(device, layout)) {
        ShowErrorBox("Get disk layout error.");
        platform::ExitProcess(kNoLayoutExitCode);
    }
    const int invalid =
        firstInvalidExtended(layout, device, bytesPerSector, [](const auto& e) { return e.PartitionType; });
    if (invalid >= 0 && askToRepair()) reportRepair(WriteDriveLayout(openDiskForWriting(disk), layout, invalid), disk);
    return 1;
}
