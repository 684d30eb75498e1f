#include "dialogs/NewLayout.h"

#include <algorithm>
#include <optional>

#include "engine/common/ErrorBox.h"
#include "engine/disk/ChainReplacement.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/RecoveryCheck.h"
#include "engine/disk/RecoveryEntries.h"
#include "engine/disk/RecoveryTable.h"
#include "engine/disk/StartupFacts.h"

namespace {

struct LayoutDisk {
    int disk = 0;
    int style = kStyleBasicMbr;  // of the table the recovery writes
    std::uint32_t bytesPerSector = 0;
    std::uint64_t lastSector = 0;
};

// A ticked partition or a stretch of free space, with what the review still
// has to settle about it.
struct PlannedRecord {
    PartitionRecord record;
    bool isNew = false;
    char existingLetter = 0;  // an existing partition's own letter
};

PartitionRecord NewRecord(const LayoutDisk& d, std::int32_t kind, std::uint64_t start, std::uint64_t end,
                          std::string name, std::string fileSystem) {
    PartitionRecord r;
    r.diskNumber = d.disk;
    r.displayName = std::move(name);
    r.fileSystemName = std::move(fileSystem);
    r.startSector = r.tableSector = start;
    r.endSector = end;
    r.sectorCount = end < start ? 0 : end - start + 1;
    r.kind = kind;
    r.sizeBytes = r.freeBytes = r.sectorCount * d.bytesPerSector;
    r.bytesPerSector = d.bytesPerSector;
    r.usable = 1;
    return r;
}

PlannedRecord FreeSpace(const LayoutDisk& d, std::uint64_t start, std::uint64_t end, std::string name,
                        std::string fileSystem) {
    return {NewRecord(d, kKindUnallocated, start, end, std::move(name), std::move(fileSystem))};
}

// A found name "(*)" + label, which asks for a drive letter.
bool AsksForLetter(const std::string& label) { return label.size() >= 3 && label[1] == '*' && label[2] == ')'; }

std::string Lettered(char letter, const std::string& label) { return std::string{letter, ':', ' '} + label.substr(3); }

PlannedRecord TickedRecord(CMyPartition& engine, const LayoutDisk& d, const TickedRow& row) {
    const auto first = static_cast<std::uint64_t>(row.first);
    const auto last = static_cast<std::uint64_t>(row.last);
    const std::int32_t newKind = d.style == kStyleBasicMbr ? kKindPrimary : kKindGptBasicData;
    PlannedRecord planned{NewRecord(d, newKind, first, last, row.label, row.fileSystem), true, 0};
    if (engine.IsExistingPartition(d.disk, first, last)) {
        engine.CopyExistingPartition(planned.record, d.disk, first, last);
        planned.isNew = false;
        if (planned.record.hasDriveLetter()) planned.existingLetter = planned.record.displayName[0];
        planned.record.displayName = row.label;
        planned.record.fileSystemName = row.fileSystem;
    }
    planned.record.chosenMark = kChosenMark;
    return planned;
}

// Before the first record that starts above it: rows with equal starts keep
// their order.
void InsertByStart(std::vector<PlannedRecord>& list, PlannedRecord planned) {
    const std::uint64_t start = planned.record.startSector;
    const auto at = std::find_if(list.begin(), list.end(),
                                 [start](const PlannedRecord& p) { return p.record.startSector > start; });
    list.insert(at, std::move(planned));
}

// Ticked partitions may overlap (Finish refuses them): free space starts
// after the farthest end so far, never inside a partition.
void AddFreeSpace(const LayoutDisk& d, std::vector<PlannedRecord>& list) {
    std::uint64_t farthest = 0;
    for (const PlannedRecord& p : list) farthest = std::max(farthest, p.record.endSector);
    if (farthest < d.lastSector) list.push_back(FreeSpace(d, farthest + 1, d.lastSector, "", "Raw"));
    if (list.front().record.startSector > kFirstUsableSector)
        list.insert(list.begin(),
                    FreeSpace(d, kFirstUsableSector, list.front().record.startSector - 1, "", "Unallocated"));
    farthest = 0;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        farthest = std::max(farthest, list[i].record.endSector);
        const std::uint64_t next = list[i + 1].record.startSector;
        if (next <= farthest || next - farthest <= kShownGapSectors) continue;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(i + 1),
                    FreeSpace(d, farthest + 1, next - 1, "(*)", "Unallocated"));
        ++i;
    }
}

// On a basic MBR disk each new partition is shown as the recovery step will
// write it: primary while the table keeps two slots free, logical after.
// Where the step's plan cannot tell (a table that cannot be read, a choice it
// refuses), the first three primaries stay primary and the rest are logical.
void SettleMbrKinds(CMyPartition& engine, const LayoutDisk& d, std::vector<PlannedRecord>& list) {
    std::vector<diskengine::MbrPlacement> plan;
    if (const auto table = engine.ReadRecoveryTable(d.disk, d.style)) {
        std::vector<RecoveryEntry> entries;
        for (const PlannedRecord& p : list)
            if (p.record.chosenMark == kChosenMark)
                entries.push_back({p.record.startSector, p.record.sectorCount,
                                   diskengine::recoveryFileSystemCode(p.record.fileSystemName), 0});
        diskengine::markLogicalDrivesOf(d.disk, entries);
        diskengine::replaceBrokenChain(table->layout, d.bytesPerSector, entries);
        plan = diskengine::planMbrRecovery(table->layout, d.bytesPerSector, entries);
    }
    std::size_t entry = 0;
    int primaries = 0;
    for (PlannedRecord& p : list) {
        if (p.record.chosenMark != kChosenMark) continue;
        const auto placement = entry < plan.size() ? plan[entry] : diskengine::MbrPlacement::None;
        ++entry;
        if (p.isNew) {
            if (placement == diskengine::MbrPlacement::Primary) p.record.kind = kKindPrimary;
            else if (placement == diskengine::MbrPlacement::Logical) p.record.kind = kKindLogical;
            else p.record.kind = primaries >= 3 ? kKindLogical : kKindPrimary;
        }
        if (p.record.kind == kKindPrimary) ++primaries;
    }
}

// Letters are picked with the records already in the engine's list, so that
// no two records get the same one. A new partition gets the letter the
// recovery will ask for; an existing one shows the letter it keeps.
void SettleLetters(CMyPartition& engine, const std::vector<PlannedRecord>& list) {
    PartitionRecord* r = engine.FoundListHead() ? engine.FoundListHead()->next : nullptr;
    for (const PlannedRecord& p : list) {
        if (r == nullptr) return;
        if (p.record.chosenMark == kChosenMark && AsksForLetter(r->displayName)) {
            const char letter = p.isNew ? engine.PickFreeDriveLetter() : p.existingLetter;
            if (letter != 0) r->displayName = Lettered(letter, r->displayName);
        }
        r = r->next;
    }
}

}  // namespace

int BuildNewLayout(CMyPartition& engine, int disk, const std::vector<TickedRow>& ticked, int diskStyle) {
    if (disk < 0 || disk >= kDiskSlots) {
        ShowErrorBox("Invalid disk ID.");
        return -1;
    }
    const std::int64_t sectors = engine.GetDiskSectorCount(disk);
    const LayoutDisk d{disk, diskStyle, g_DiskGeometry[disk].bytesPerSector,
                       sectors > 0 ? static_cast<std::uint64_t>(sectors) - 1 : 0};
    std::vector<PlannedRecord> list;
    for (const TickedRow& row : ticked) {
        if (row.first < 0 || row.last < row.first) continue;
        InsertByStart(list, TickedRecord(engine, d, row));
    }
    if (list.empty()) {
        list.push_back(FreeSpace(d, kFirstUsableSector, d.lastSector, "(*)Unallocated", "Raw"));
    } else {
        AddFreeSpace(d, list);
        if (diskStyle == kStyleBasicMbr) SettleMbrKinds(engine, d, list);
    }
    std::vector<PartitionRecord> records;
    records.reserve(list.size());
    for (const PlannedRecord& p : list) records.push_back(p.record);
    engine.SetFoundList(disk, std::move(records));
    SettleLetters(engine, list);
    return 0;
}
