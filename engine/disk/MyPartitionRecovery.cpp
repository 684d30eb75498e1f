// The recovery step of a queued recovery: the disk's table is made to hold
// exactly the partitions the user chose. Everything is checked before the
// first removal; a failure once the table has changed writes the table back
// as it was read at the start.
#include <span>
#include <string>
#include <vector>

#include "engine/common/ProgressState.h"
#include "engine/disk/BootSectorCopy.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/PendingVolumes.h"
#include "engine/disk/RecoveryCheck.h"
#include "engine/disk/RecoveryTable.h"
#include "platform/System.h"

using namespace diskengine;

namespace {

constexpr const char* kStepTitle = "Partition recovery error!\r\n Description: \r\n";
constexpr const char* kLayoutTitle = "Partition Recovery Error!\r\n Description: \r\n";
constexpr std::uint64_t kLayoutStepUnits = 5;
constexpr std::uint32_t kFinalPauseMs = 2000;

const char* fileSystemNameOf(std::int32_t code) {
    switch (code) {
        case kRecoveryFsFat32: return "FAT32";
        case kRecoveryFsFat: return "FAT";
        default: return "NTFS";
    }
}

int refuse(const char* title, std::string_view line) {
    reportFailure(title, line, "");
    return 0;
}

// "X:" of the record that starts at `start`, or empty.
std::string letterTextAt(const PartitionRecord* first, std::uint64_t start) {
    for (const PartitionRecord* r = first; r != nullptr; r = r->next)
        if (r->startSector == start) return r->hasDriveLetter() ? r->displayName.substr(0, 2) : std::string();
    return {};
}

// Writes back the table read before the step began.
void restoreTable(const platform::DeviceHandle& device, EditableLayout& original) {
    for (auto& entry : original.layout.PartitionEntry) entry.RewritePartition = true;
    const bool restored = writeLayout(device, original);
    platform::DiskUpdateProperties(device);
    ClearPendingVolumes();
    appendErrorLine(restored ? "The partition table was put back as it was."
                             : "The partition table could not be put back as it was.");
}

struct RecoveryTarget {
    const platform::DeviceHandle& device;
    int disk;
    int style;
    std::uint32_t bytesPerSector;
    std::uint64_t diskSectors;
};

int createEntry(const RecoveryTarget& t, const RecoveryEntry& entry) {
    const std::string letterText = entry.driveLetter == 0 ? std::string() : std::string{entry.driveLetter, ':'};
    g_nNewVolumeResult = 0;
    const int created = t.style == kStyleBasicMbr
                            ? CMyPartition::CreateMbrPartition(t.device, t.disk, letterText,
                                                               CMyPartition::CountEmptyMbrSlots(t.device) >= 2 ? 1 : 0,
                                                               0, fileSystemNameOf(entry.fileSystem), entry.start,
                                                               entry.sectorCount, t.bytesPerSector, t.diskSectors)
                            : CMyPartition::CreateGptPartition(t.device, t.disk, letterText, entry.start,
                                                               entry.sectorCount, t.bytesPerSector, 0, t.diskSectors);
    platform::DiskUpdateProperties(t.device);
    if (created != 1) return 0;
    if (!g_bVolumePending) return 1;
    // A volume the system does not announce, or whose letter cannot be set,
    // keeps the letter the system gives it.
    if (CMyPartition::WaitForNewVolume(&g_nVolumeWaitResult) != 1 && entry.driveLetter != 0 &&
        !CMyPartition::FindPartitionVolume(t.disk, entry.start, entry.driveLetter))
        CMyPartition::AssignDriveLetter(t.device, t.disk, entry.start, t.style, t.bytesPerSector, entry.driveLetter, 0);
    return 1;
}

// The whole recovery is checked against the table it starts from: the
// table as it is now, or the empty one a disk without a table gets first.
std::unique_ptr<EditableLayout> checkBeforeChanging(const RecoveryTarget& t, const DiskOperation& op) {
    if (!usableSectorSize(t.bytesPerSector)) {
        refuse(kLayoutTitle, "Byte per sector error.");
        return nullptr;
    }
    auto original = recoveryStartLayout(t.device, op.sourceStyle, t.style, t.bytesPerSector, t.diskSectors);
    if (!original) {
        refuse(kLayoutTitle, "Get partition layout error.");
        return nullptr;
    }
    if (const auto refused = checkRecovery(original->layout, t.style, t.bytesPerSector, t.diskSectors, op.entries)) {
        refuse(kStepTitle, *refused);
        return nullptr;
    }
    return original;
}

// The boot sectors the recovery writes from their copies: for every chosen
// partition whose boot sector is gone and whose copy is whole, the boot
// sector and what else of its boot region was lost with it.
std::vector<BootSectorRestore> plannedBootSectors(const RecoveryTarget& t, const DiskOperation& op) {
    std::vector<BootSectorRestore> plan;
    for (const RecoveryEntry& entry : op.entries) {
        if (!isUsedEntry(entry)) continue;
        for (BootSectorRestore& restore :
             bootSectorsFromCopy(t.device, t.bytesPerSector, entry.start, entry.sectorCount))
            plan.push_back(std::move(restore));
    }
    return plan;
}

// What the step changed, undone as far as it can be: the boot sectors written
// from their copies get their old bytes, and the table is put back (a disk
// that had none loses the new one again).
struct StepUndo {
    const RecoveryTarget& target;
    bool newTable;
    EditableLayout& original;
    std::vector<BootSectorRestore> written;

    void run() {
        for (const BootSectorRestore& restore : written)
            if (!undoBootSectorRestore(target.device, target.bytesPerSector, restore))
                appendErrorLine("A boot sector written from its copy could not be put back.");
        if (!newTable) {
            restoreTable(target.device, original);
            return;
        }
        const bool removed = platform::DiskDeleteDriveLayout(target.device);
        platform::DiskUpdateProperties(target.device);
        ClearPendingVolumes();
        appendErrorLine(removed ? "The new partition table was taken away again."
                                : "The new partition table could not be taken away again.");
    }
};

bool giveNewTable(const RecoveryTarget& t) {
    const int made = CMyPartition::InitializeTablelessDisk(t.device, t.disk, t.style);
    platform::DiskUpdateProperties(t.device);
    if (made == 1) return true;
    g_strErrorTitle = kStepTitle;
    appendErrorLine("The disk could not be given a new partition table.");
    return false;
}

bool writeBootSectors(const RecoveryTarget& t, std::vector<BootSectorRestore>& plan, StepUndo& undo) {
    for (BootSectorRestore& restore : plan) {
        const bool written = restoreBootSector(t.device, t.bytesPerSector, restore);
        if (!restore.before.empty()) undo.written.push_back(restore);
        if (!written) {
            appendErrorLine("The boot sector could not be written from its copy.");
            return false;
        }
    }
    return true;
}

}  // namespace

int CMyPartition::RecoverPartitions(const OperationParams& params, const DiskTableBlock& block) {
    g_nProgressDone = 0;
    const DiskOperation& op = *block.operation;
    const int disk = op.sourceDisk;
    if (disk < 0 || disk >= kDiskSlots) {
        g_strErrorTitle = kStepTitle;
        appendErrorLine("Invalid disk ID.");
        return 0;
    }
    g_strElapsedTime.set("Calculating...");
    g_nProgressDone = ++g_nWorkCounter;
    const bool newTable = recoveryMakesNewTable(op.sourceStyle, op.targetStyle);
    const int style = newTable ? op.targetStyle : op.sourceStyle;
    if (style != kStyleBasicMbr && style != kStyleBasicGpt) return refuse(kStepTitle, "Unknown partition style.");
    const platform::DeviceHandle* device = params.lockedHandle(disk);
    if (device == nullptr) return refuse(kStepTitle, "Disk lock information error.");
    if (newTable && diskHasTable(*device)) return refuse(kStepTitle, "Unknown partition style.");
    const RecoveryTarget target{*device, disk, style, g_DiskGeometry[disk].bytesPerSector,
                                g_DiskGeometry[disk].totalSectors};
    const auto original = checkBeforeChanging(target, op);
    if (!original) return 0;
    std::vector<BootSectorRestore> bootSectors = plannedBootSectors(target, op);
    if (newTable && !giveNewTable(target)) return 0;
    StepUndo undo{target, newTable, *original, {}};

    const PartitionRecord* head = block.disks[disk].partitionList.get();
    if (!DeletePartitionLayout(*device, disk, target.style, target.bytesPerSector, target.diskSectors,
                               head ? head->next : nullptr, op.entries.data())) {
        undo.run();
        return 0;
    }
    if (!writeBootSectors(target, bootSectors, undo)) {
        undo.run();
        return 0;
    }
    g_nWorkCounter += kLayoutStepUnits;
    g_nProgressDone += kLayoutStepUnits;
    for (const RecoveryEntry& entry : op.entries) {
        ++g_nWorkCounter;
        if (!isUsedEntry(entry)) continue;
        g_nProgressDone = g_nWorkCounter.load();
        if (createEntry(target, entry) != 1) {
            appendErrorLine("There are some error occurred while creating partition on disk.");
            undo.run();
            return 0;
        }
        ++g_nWorkCounter;
    }
    g_nWorkCounter = g_nProgressTotal.load();
    g_nProgressDone = g_nProgressTotal.load();
    g_strDetailStatus.set("");
    platform::Sleep(kFinalPauseMs);
    return 1;
}

int CMyPartition::DeletePartitionLayout(const platform::DeviceHandle& device, int disk, int style,
                                        std::uint32_t bytesPerSector, std::uint64_t /*diskSectors*/,
                                        const PartitionRecord* first, const RecoveryEntry* entries) {
    if (bytesPerSector == 0) return refuse(kLayoutTitle, "Byte per sector error.");
    const auto edit = allocateLayout();
    if (!edit) return 0;
    if (!readLayout(device, *edit, true)) return refuse(kLayoutTitle, "Get partition layout error.");
    const std::span<const RecoveryEntry> chosen(entries, kRecoveryEntryCount);
    std::vector<std::uint64_t> removals;
    const auto& layout = edit->layout;
    for (std::size_t i = std::min<std::size_t>(layout.PartitionCount, layout.PartitionEntry.size()); i-- > 0;) {
        if (!isExistingPartition(layout, i) || isKeptByEntries(layout.PartitionEntry[i], bytesPerSector, chosen))
            continue;
        removals.push_back(layout.PartitionEntry[i].StartingOffset / bytesPerSector);
    }
    for (const std::uint64_t start : removals) {
        const std::string letter = letterTextAt(first, start);
        const int removed = style == kStyleBasicGpt ? DeleteGptPartition(device, disk, start, bytesPerSector, letter)
                                                    : DeleteMbrPartition(device, disk, start, bytesPerSector, letter);
        platform::DiskUpdateProperties(device);
        if (removed != 1) return refuse(kLayoutTitle, "Delete partition layout error.");
    }
    return 1;
}
