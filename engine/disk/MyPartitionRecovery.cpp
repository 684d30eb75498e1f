// The recovery step of a queued recovery: the disk's table is made to hold
// exactly the partitions the user chose. Everything is checked before the
// first removal, and every sector the step may write is read first; a
// failure once the disk has changed writes those sectors back as they were.
// The table is read back at the end: the step succeeds only when it holds
// every chosen partition, an EBR chain without a loop, and on a GPT disk two
// whole and equal copies that the system reads. The disk is flushed where one
// write must be on it before the next (a boot sector written from its copy
// before the entry that points at its volume) and before the read-back, which
// is the step's last word: a failed flush is a failed write.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "engine/common/ProgressState.h"
#include "engine/disk/BootSectorCopy.h"
#include "engine/disk/CopyChunks.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/ExtendedChain.h"
#include "engine/disk/LinuxExtended.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/OperationState.h"
#include "engine/disk/PendingVolumes.h"
#include "engine/disk/RecoveryCheck.h"
#include "engine/disk/RecoveryTable.h"
#include "engine/disk/StartupFacts.h"
#include "engine/disk/TableSectors.h"
#include "fs/FsErrorLog.h"
#include "platform/System.h"
#include "platform/part/DiskLayout.h"

using namespace diskengine;

namespace {

constexpr const char* kStepTitle = "Partition recovery error!\r\n Description: \r\n";
constexpr const char* kLayoutTitle = "Partition Recovery Error!\r\n Description: \r\n";
constexpr std::uint32_t kFinalPauseMs = 2000;
// What the wizard says in place of "recovered" when nothing had to change.
constexpr const char* kAlreadyInPlace =
    "The selected partition(s) were already in the partition table: nothing needed writing, and the disk is as it "
    "was.";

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

// Writes back the table sectors read before the step began, reads them
// again, and says whether they are as they were; the flush puts them (and
// any boot sector put back before them) on the disk before that is said.
void restoreTable(const platform::DeviceHandle& device, const TableSectors& before) {
    const std::string line = before.restore(device);
    platform::DiskUpdateProperties(device);
    ClearPendingVolumes();
    appendErrorLine(line);
}

struct RecoveryTarget {
    const platform::DeviceHandle& device;
    int disk;
    int style;
    std::uint32_t bytesPerSector;
    std::uint64_t diskSectors;
};

// Every write so far onto the medium, not only into the disk's cache.
bool flushDisk(const RecoveryTarget& t) {
    const std::uint32_t error = FlushDevice(t.device);
    if (error == platform::kErrorSuccess) return true;
    g_dwLastWriteError = error;
    appendErrorLine("The disk did not confirm that the writes made so far reached the medium.");
    return false;
}

// `primary`: the entry's place in the plan the step was checked against
// (an MBR's writer makes it primary or logical as the plan says).
int createEntry(const RecoveryTarget& t, const RecoveryEntry& entry, bool primary) {
    // A partition of a type the system mounts no volume from (a hidden one)
    // gets no letter and is waited for by no one.
    const bool mounted = entry.mbrType == 0 || platform::isRecognizedPartition(entry.mbrType);
    const std::string letterText =
        entry.driveLetter == 0 || !mounted ? std::string() : std::string{entry.driveLetter, ':'};
    g_nNewVolumeResult = 0;
    const int created = t.style == kStyleBasicMbr
                            ? CMyPartition::CreateMbrPartition(
                                  t.device, t.disk, letterText, primary ? 1 : 0, 0, fileSystemNameOf(entry.fileSystem),
                                  entry.start, entry.sectorCount, t.bytesPerSector, t.diskSectors, entry.mbrType)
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
// table as it is now (its broken chain replaced as `prepared` says), or the
// empty one a disk without a table gets first.
std::unique_ptr<EditableLayout> checkBeforeChanging(const RecoveryTarget& t, const DiskOperation& op,
                                                    PreparedEntries& prepared) {
    if (!usableSectorSize(t.bytesPerSector)) {
        refuse(kLayoutTitle, "Byte per sector error.");
        return nullptr;
    }
    auto original = recoveryStartLayout(t.device, op.sourceStyle, t.style, t.bytesPerSector, t.diskSectors);
    if (!original) {
        refuse(kLayoutTitle, "Get partition layout error.");
        return nullptr;
    }
    prepared = prepareRecoveryEntries(t.device, t.bytesPerSector, t.style, original->layout, op.entries);
    if (prepared.refusal) {
        refuse(kStepTitle, *prepared.refusal);
        return nullptr;
    }
    if (const auto refused =
            checkRecovery(original->layout, t.style, t.bytesPerSector, t.diskSectors, prepared.entries)) {
        refuse(kStepTitle, *refused);
        return nullptr;
    }
    return original;
}

// The boot sectors the recovery writes from their copies: for every chosen
// partition whose boot sector is gone and whose copy is whole, the boot
// sector and what else of its boot region was lost with it.
std::vector<BootSectorRestore> plannedBootSectors(const RecoveryTarget& t, std::span<const RecoveryEntry> entries) {
    std::vector<BootSectorRestore> plan;
    for (const RecoveryEntry& entry : entries) {
        if (!isUsedEntry(entry)) continue;
        for (BootSectorRestore& restore :
             bootSectorsFromCopy(t.device, t.bytesPerSector, entry.start, entry.sectorCount))
            plan.push_back(std::move(restore));
    }
    return plan;
}

// What the step changed, undone as far as it can be: the boot sectors written
// from their copies get their old bytes, and the table sectors theirs (a disk
// that had no table has none again).
struct StepUndo {
    const RecoveryTarget& target;
    const TableSectors& table;
    std::vector<BootSectorRestore> written;

    // The report names every boot-region sector that still differs from
    // what it held before (a write that failed may have changed nothing).
    void run() {
        for (const BootSectorRestore& restore : written) {
            undoBootSectorRestore(target.device, target.bytesPerSector, restore);
            const auto now = readSector(target.device, target.bytesPerSector, restore.sector);
            if (!now || *now != restore.before)
                appendErrorLine("Sector " + std::to_string(restore.sector) +
                                " of a boot region could not be put back: it may hold its copy's bytes.");
        }
        restoreTable(target.device, table);
    }
};

// An EBR chain that loops is written without the link that turns back, and
// one whose broken parts the logical partitions replace without them, in one
// write, before anything else changes: the writers then go on from where the
// chain is whole. The same replacement the check was made against, from the
// entries as queued.
bool mendChainOnDisk(const RecoveryTarget& t, const DiskOperation& op) {
    if (t.style != kStyleBasicMbr) return true;
    const auto edit = allocateLayout();
    if (!edit || !readLayout(t.device, *edit, true)) {
        appendErrorLine("Get partition layout error.");
        return false;
    }
    const bool loops = cutChainLoops(edit->layout, t.bytesPerSector) != 0;
    const PreparedEntries prepared =
        prepareRecoveryEntries(t.device, t.bytesPerSector, t.style, edit->layout, op.entries);
    if (!loops && prepared.notes.empty()) return true;
    const bool written = writeLayout(t.device, *edit);
    platform::DiskUpdateProperties(t.device);
    if (!written) appendErrorLine("The EBR chain could not be written without its loop or its broken end.");
    return written;
}

bool gptCopiesWhole(const RecoveryTarget& t) {
    return platform::part::gptCopiesMatch(sectorDiskOf(t.device, t.bytesPerSector, t.diskSectors));
}

// A GPT whose two copies are not whole and equal (one of them damaged), or
// that the system does not read (its protective MBR lost), is written once
// more as it is: the system writes the protective MBR and both copies from
// the table, disk GUID and entries as they were.
bool writeBothGptCopies(const RecoveryTarget& t) {
    if (t.style != kStyleBasicGpt || (systemReadsGpt(t.device) && gptCopiesWhole(t))) return true;
    const auto edit = allocateLayout();
    if (!edit || !readLayout(t.device, *edit, false)) {
        appendErrorLine("This windows operating system DOES NOT support GPT partition style.");
        return false;
    }
    for (auto& entry : edit->layout.PartitionEntry) entry.RewritePartition = true;
    const bool written = writeLayout(t.device, *edit);
    platform::DiskUpdateProperties(t.device);
    if (!written) appendErrorLine("The two copies of the GPT could not be written.");
    return written;
}

// The table as the system reads it now holds every chosen partition with
// exactly its sectors (the first drive of a type-0x85 chain in its EBR), no
// EBR link that turns back, and on a GPT disk two whole and equal copies;
// else the report says what it lacks.
bool tableReadBack(const RecoveryTarget& t, std::span<const RecoveryEntry> entries,
                   std::span<const LinuxDriveFill> fills) {
    if (!linuxDriveFillsInPlace(t.device, t.bytesPerSector, fills)) {
        appendErrorLine("The EBR read back from the disk lacks the logical drive written into it.");
        return false;
    }
    const auto edit = allocateLayout();
    if (!edit || !readLayout(t.device, *edit, t.style == kStyleBasicMbr)) {
        appendErrorLine("The partition table could not be read back from the disk.");
        return false;
    }
    for (const RecoveryEntry& entry : entries) {
        if (!isUsedEntry(entry) ||
            partitionAlreadyThere(edit->layout, entry.start, entry.sectorCount, t.bytesPerSector) == AlreadyThere::Same)
            continue;
        appendErrorLine("The partition table read back from the disk lacks the partition at sectors " +
                        std::to_string(entry.start) + "-" + std::to_string(entry.start + entry.sectorCount - 1) + ".");
        return false;
    }
    if (t.style == kStyleBasicMbr && cutChainLoops(edit->layout, t.bytesPerSector) != 0) {
        appendErrorLine("The EBR chain read back from the disk still loops.");
        return false;
    }
    if (t.style == kStyleBasicGpt && !gptCopiesWhole(t)) {
        appendErrorLine("The two copies of the GPT read back from the disk are not whole and equal.");
        return false;
    }
    if (t.style == kStyleBasicGpt && !systemReadsGpt(t.device)) {
        appendErrorLine("The system does not read the GPT written back: the disk's protective MBR is missing.");
        return false;
    }
    return true;
}

// Existing entries chosen at a shorter length (an entry that ran into the
// partition after it, corrected to its file system's extent) are written in
// place with their new length, in one layout write: slot, type, boot flag,
// GUIDs and name stay as they were.
bool correctEntriesOnDisk(const RecoveryTarget& t, std::span<const RecoveryEntry> entries) {
    const auto edit = allocateLayout();
    if (!edit || !readLayout(t.device, *edit, t.style == kStyleBasicMbr)) {
        appendErrorLine("Get partition layout error.");
        return false;
    }
    auto& layout = edit->layout;
    bool changed = false;
    for (std::size_t i = 0; i < countedEntries(layout); ++i) {
        if (!isExistingPartition(layout, i)) continue;
        const auto sectors = correctedLength(layout, i, t.bytesPerSector, entries);
        if (!sectors) continue;
        layout.PartitionEntry[i].PartitionLength = *sectors * t.bytesPerSector;
        layout.PartitionEntry[i].RewritePartition = true;
        changed = true;
    }
    if (!changed) return true;
    const bool written = writeLayout(t.device, *edit);
    platform::DiskUpdateProperties(t.device);
    if (!written) appendErrorLine("The corrected partition entries could not be written.");
    return written;
}

bool giveNewTable(const RecoveryTarget& t) {
    const int made = CMyPartition::InitializeTablelessDisk(t.device, t.disk, t.style);
    platform::DiskUpdateProperties(t.device);
    if (made == 1) return true;
    g_strErrorTitle = kStepTitle;
    appendErrorLine("The disk could not be given a new partition table.");
    return false;
}

bool isChosenStart(std::span<const RecoveryEntry> entries, std::uint64_t sector) {
    return std::any_of(entries.begin(), entries.end(),
                       [sector](const RecoveryEntry& e) { return isUsedEntry(e) && e.start == sector; });
}

// The boot regions from their copies: first what follows each boot sector (a
// FAT32 volume's FSInfo and third sector), then the boot sectors, which make
// the volumes mountable, each pass flushed, so that no boot sector is on the
// disk before the rest of its region and no entry written after points at a
// volume whose boot sector is not.
bool writeBootSectors(const RecoveryTarget& t, std::vector<BootSectorRestore>& plan,
                      std::span<const RecoveryEntry> entries, StepUndo& undo) {
    for (const bool bootSectors : {false, true}) {
        bool any = false;
        for (BootSectorRestore& restore : plan) {
            if (isChosenStart(entries, restore.sector) != bootSectors) continue;
            any = true;
            const bool written = restoreBootSector(t.device, t.bytesPerSector, restore);
            if (!restore.before.empty()) undo.written.push_back(restore);
            if (!written) {
                appendErrorLine("Sector " + std::to_string(restore.sector) +
                                " of a boot region could not be written from its copy.");
                return false;
            }
        }
        if (any && !flushDisk(t)) return false;
    }
    return true;
}

// Every volume the step writes an entry for: the chosen partitions and the
// first drives of type-0x85 chains, whose boot sectors may come from their
// copies alike.
std::vector<RecoveryEntry> volumesWritten(const PreparedEntries& prepared) {
    std::vector<RecoveryEntry> volumes(prepared.entries.begin(), prepared.entries.end());
    for (const LinuxDriveFill& fill : prepared.linuxFills)
        volumes.push_back({fill.drive.first, fill.drive.last - fill.drive.first + 1});
    return volumes;
}

// The first drive of a type-0x85 chain goes back into its EBR's empty
// entry: the one sector the system's writers cannot reach.
bool fillLinuxChains(const RecoveryTarget& t, std::span<const LinuxDriveFill> fills) {
    if (writeLinuxDriveFills(t.device, t.bytesPerSector, fills)) return true;
    appendErrorLine("The EBR of the extended partition of type 0x85 could not be written.");
    return false;
}

// The writes of the step, in order: a new table, the EBR chain without its
// loop, the removals, the entries corrected in place, the boot sectors from
// their copies, the first drives of type-0x85 chains into their EBRs, the
// chosen partitions as `plan` places them, both GPT copies; then a flush,
// and the table is read back. False at the first that fails, its report
// written, `undo` knowing the boot sectors written so far.
bool writeRecovery(const RecoveryTarget& t, const DiskOperation& op, const PreparedEntries& prepared,
                   std::span<const MbrPlacement> plan, bool newTable, const PartitionRecord* first,
                   std::vector<BootSectorRestore>& bootSectors, StepUndo& undo) {
    const std::span<const RecoveryEntry> entries = prepared.entries;
    if (newTable && !giveNewTable(t)) return false;
    if (!mendChainOnDisk(t, op) || !CMyPartition::DeletePartitionLayout(t.device, t.disk, t.style, t.bytesPerSector,
                                                                        t.diskSectors, first, entries.data()))
        return false;
    if (!correctEntriesOnDisk(t, entries) || !writeBootSectors(t, bootSectors, volumesWritten(prepared), undo) ||
        !fillLinuxChains(t, prepared.linuxFills))
        return false;
    // The step's total holds one unit for each chosen partition and the
    // units of the wait for its volume; nothing else is counted.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!isUsedEntry(entries[i])) continue;
        ReportDone(g_nWorkCounter, g_nWorkCounter + 1);
        if (createEntry(t, entries[i], plan[i] != MbrPlacement::Logical) != 1) {
            appendErrorLine("There are some error occurred while creating partition on disk.");
            return false;
        }
    }
    if (!writeBothGptCopies(t) || !flushDisk(t) || !tableReadBack(t, entries, prepared.linuxFills)) {
        g_strErrorTitle = kStepTitle;
        return false;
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
    const bool newTable = recoveryMakesNewTable(op.sourceStyle, op.targetStyle);
    const int style = newTable ? op.targetStyle : op.sourceStyle;
    if (style != kStyleBasicMbr && style != kStyleBasicGpt) return refuse(kStepTitle, "Unknown partition style.");
    const platform::DeviceHandle* device = params.lockedHandle(disk);
    if (device == nullptr) return refuse(kStepTitle, "Disk lock information error.");
    if (newTable && diskHasTable(*device)) return refuse(kStepTitle, "Unknown partition style.");
    const RecoveryTarget target{*device, disk, style, g_DiskGeometry[disk].bytesPerSector,
                                g_DiskGeometry[disk].totalSectors};
    PreparedEntries prepared;
    const auto original = checkBeforeChanging(target, op, prepared);
    if (!original) return 0;
    const auto& entries = prepared.entries;
    // The chain as replaced holds every EBR the replacement writes.
    std::vector<std::uint64_t> tableSectors =
        recoveryTableSectors(original->layout, target.bytesPerSector, target.diskSectors, entries);
    for (const LinuxDriveFill& fill : prepared.linuxFills) tableSectors.push_back(fill.extended.first);
    const auto table = TableSectors::read(*device, target.bytesPerSector, tableSectors);
    if (!table) return refuse(kStepTitle, "The partition table could not be read whole: nothing was written.");
    const std::vector<MbrPlacement> plan = style == kStyleBasicMbr
                                               ? planMbrRecovery(original->layout, target.bytesPerSector, entries)
                                               : std::vector<MbrPlacement>(entries.size(), MbrPlacement::None);
    std::vector<BootSectorRestore> bootSectors = plannedBootSectors(target, volumesWritten(prepared));
    StepUndo undo{target, *table, {}};
    const PartitionRecord* head = block.disks[disk].partitionList.get();
    if (!writeRecovery(target, op, prepared, plan, newTable, head ? head->next : nullptr, bootSectors, undo)) {
        undo.run();
        return 0;
    }
    if (bootSectors.empty() && table->changed(*device).empty()) g_strOperationNote = kAlreadyInPlace;
    ReportDone(g_nWorkCounter, g_nProgressTotal);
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
        if (!isExistingPartition(layout, i) || isKeptByEntries(layout, i, bytesPerSector, chosen)) continue;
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
