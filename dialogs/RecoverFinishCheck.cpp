/*
 * Decides whether the ticked partitions may be written to a disk and words what the write would
 * change. ReviewRecovery runs the cheap tests first, then has the engine read the disk and passes
 * the result to RefusalOf and ChainNotesOf. DroppedPartitions and CorrectedPartitions make their
 * own reading and walk the table's present entries against the prepared ones. PlanFinish puts the
 * refusal and the dropped partitions together into the boxes to show. Nothing is cached, so an
 * answer holds for the table as it was at that call.
 */
#include "dialogs/RecoverFinishCheck.h"

#include <algorithm>
#include <span>

#include "dialogs/MainCaption.h"
#include "dialogs/PartitionRecoverRules.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/LinuxExtended.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/RecoveryCheck.h"
#include "engine/disk/RecoveryEntries.h"
#include "engine/disk/RecoveryTable.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"

namespace {

constexpr const char* kNothingChosen = "No partition is ticked. Please tick the partitions you want to recover.";
constexpr const char* kBadSectorSize = "Invalid byte per sector.";
constexpr const char* kUnreadableTable = "Get partition layout error.";
constexpr const char* kUnknownStyle = "Unknown partition style.";
constexpr const char* kConfirmWrite =
    "Click 'OK' to create partition(s) on the disk immediately,or click 'Cancel' to cancel.";

// Must pass before the disk number is used as an index into g_DiskGeometry.
bool ValidDisk(int disk) { return disk >= 0 && disk < kDiskSlots; }

}  // namespace

namespace {

// The refusal of the layout `start` holds; empty when none.
std::string RefusalOf(const diskengine::RecoveryStart& start, int disk) {
    // The first reason found is the one reported. The table has to be tested before checkRecovery,
    // which takes the layout out of it.
    if (start.tableStyle < 0) return kUnknownStyle;
    if (!start.table) return kUnreadableTable;
    if (start.prepared.refusal) return *start.prepared.refusal;
    const auto refused =
        diskengine::checkRecovery(start.table->layout, start.tableStyle, g_DiskGeometry[disk].bytesPerSector,
                                  g_DiskGeometry[disk].totalSectors, start.prepared.entries);
    return refused.value_or(std::string());
}

// The notes made while preparing come first, then one sentence for each Linux fill.
std::vector<std::string> ChainNotesOf(const diskengine::PreparedEntries& prepared) {
    std::vector<std::string> notes = prepared.notes;
    for (const diskengine::LinuxDriveFill& fill : prepared.linuxFills) notes.push_back(diskengine::linuxFillNote(fill));
    return notes;
}

}  // namespace

RecoveryReview ReviewRecovery(CMyPartition& engine, int disk) {
    if (!ValidDisk(disk)) return {"Invalid disk ID.", {}};
    // The count and sector size are tested before the disk is read, so these refusals cost no disk
    // access. Exactly kRecoveryEntryCount ticked partitions still pass; one more is refused. These
    // early answers carry no chain notes.
    const int chosen = diskengine::countChosenRecords(engine.FoundListHead());
    if (chosen == 0) return {kNothingChosen, {}};
    if (chosen > kRecoveryEntryCount) return {diskengine::kTooManyRecoveryPartitions, {}};
    if (!diskengine::usableSectorSize(g_DiskGeometry[disk].bytesPerSector)) return {kBadSectorSize, {}};
    const diskengine::RecoveryStart start = engine.ReadRecoveryStart(disk);
    // The notes are returned beside a refusal too, so a caller can't take their presence to mean
    // that the recovery is accepted.
    return {RefusalOf(start, disk), ChainNotesOf(start.prepared)};
}

std::string CheckRecoveryChoice(CMyPartition& engine, int disk) { return ReviewRecovery(engine, disk).refusal; }

// The recovery step removes every partition of the table it reads that no
// entry keeps; the same test answers here.
std::vector<std::string> DroppedPartitions(CMyPartition& engine, int disk) {
    std::vector<std::string> dropped;
    if (!ValidDisk(disk)) return dropped;
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    const diskengine::RecoveryStart start = engine.ReadRecoveryStart(disk, false);
    // A recovery that is refused removes nothing.
    if (!start.table || !diskengine::usableSectorSize(bytesPerSector) || start.prepared.refusal) return dropped;
    const auto& entries = start.prepared.entries;
    const auto& layout = start.table->layout;
    // Bounded by the array as well as by the count the table gives, so a count larger than the
    // array can't lead the loop past its end.
    const std::size_t count = std::min<std::size_t>(layout.PartitionCount, layout.PartitionEntry.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = layout.PartitionEntry[i];
        if (!diskengine::isExistingPartition(layout, i) ||
            diskengine::isKeptByEntries(layout, i, bytesPerSector, entries))
            continue;
        // The table's offsets and lengths are in bytes; dividing gives sectors. With 512-byte
        // sectors an offset of 1048576 is sector 2048.
        const std::uint64_t first = entry.StartingOffset / bytesPerSector;
        const std::uint64_t sectors = entry.PartitionLength / bytesPerSector;
        PartitionRecord shown;
        // Shown as the name unless CopyExistingPartition puts another in its place.
        shown.displayName = "(*)";
        // The last sector is inclusive: 100 sectors from 2048 end at 2147. An entry shorter than
        // one sector uses its first sector as the last, since subtracting 1 would give a last
        // sector before the first, or wrap round at sector 0.
        engine.CopyExistingPartition(shown, disk, first, sectors == 0 ? first : first + sectors - 1);
        std::string size;
        CMyPartition::FormatSize(size, static_cast<double>(entry.PartitionLength));
        std::string line = shown.displayName;
        // The file system is left out when it is unknown, so that no empty brackets appear. A full
        // line reads name, " (file system)", ", size" and " at sector 2048".
        if (!shown.fileSystemName.empty()) line += " (" + shown.fileSystemName + ")";
        line += ", " + size + " at sector " + std::to_string(first);
        dropped.push_back(std::move(line));
    }
    return dropped;
}

std::vector<std::string> CorrectedPartitions(CMyPartition& engine, int disk) {
    std::vector<std::string> corrected;
    if (!ValidDisk(disk)) return corrected;
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    const diskengine::RecoveryStart start = engine.ReadRecoveryStart(disk, false);
    if (!start.table || !diskengine::usableSectorSize(bytesPerSector) || start.prepared.refusal) return corrected;
    const auto& entries = start.prepared.entries;
    const auto& layout = start.table->layout;
    for (std::size_t i = 0; i < diskengine::countedEntries(layout); ++i) {
        if (!diskengine::isExistingPartition(layout, i)) continue;
        const auto& entry = layout.PartitionEntry[i];
        // Holds a value only for an entry whose length the recovery changes; the others are left
        // out of the list.
        const auto sectors = diskengine::correctedLength(layout, i, bytesPerSector, entries);
        if (!sectors) continue;
        const std::uint64_t first = entry.StartingOffset / bytesPerSector;
        const std::uint64_t last = first + entry.PartitionLength / bytesPerSector - 1;
        PartitionRecord shown;
        shown.displayName = "(*)";
        engine.CopyExistingPartition(shown, disk, first, last);
        // The table's present length comes first, then the corrected one, both in sectors.
        corrected.push_back(shown.displayName + " at sector " + std::to_string(first) + ", " +
                            GroupThousands(entry.PartitionLength / bytesPerSector) + " to " + GroupThousands(*sectors) +
                            " sectors");
    }
    return corrected;
}

std::vector<std::string> ChainReplacements(CMyPartition& engine, int disk) {
    // With nothing ticked the answer is empty without a reading of the disk.
    if (!ValidDisk(disk) || diskengine::countChosenRecords(engine.FoundListHead()) == 0) return {};
    return ChainNotesOf(engine.ReadRecoveryStart(disk).prepared);
}

// Builds the whole list, disk reading included, only to see whether it is empty. A caller that
// needs the lines too should call DroppedPartitions once and test its result, as PlanFinish does.
bool DropsExistingPartition(CMyPartition& engine, int disk) { return !DroppedPartitions(engine, disk).empty(); }

std::string DropWarning(const std::vector<std::string>& dropped) {
    // An empty list gives the bare question, without the heading that would have nothing under it.
    std::string text = kDropsExistingWarning;
    if (dropped.empty()) return text;
    text += "\r\n\r\nThese partitions will be deleted:";
    for (const std::string& line : dropped) text += "\r\n" + line;
    return text;
}

FinishPlan PlanFinish(CMyPartition& engine, int disk) {
    FinishPlan plan;
    // Enter answers every question before a write with the button that
    // writes nothing.
    plan.confirmation = {kConfirmWrite, "NOTE!",
                         platform::kMbOkCancel | platform::kMbIconExclamation | platform::kMbDefButton2};
    // Returning here keeps the two boxes apart: a plan with a refusal never has a deletion
    // warning, and the disk isn't read a second time for the list.
    if (const std::string refusal = CheckRecoveryChoice(engine, disk); !refusal.empty()) {
        plan.refusal = FinishBox{refusal, "Error!", platform::kMbOk | platform::kMbIconExclamation};
        return plan;
    }
    if (const auto dropped = DroppedPartitions(engine, disk); !dropped.empty())
        plan.dropWarning = FinishBox{DropWarning(dropped), kMainCaption,
                                     platform::kMbYesNo | platform::kMbIconExclamation | platform::kMbDefButton2};
    return plan;
}
