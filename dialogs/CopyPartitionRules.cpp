#include "dialogs/CopyPartitionRules.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "dialogs/ProgressText.h"
#include "engine/disk/ClosedExtended.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/StartupFacts.h"

namespace {

constexpr const char* kPickSource = "Please select a source partition.";
constexpr const char* kRawTarget = "It is a raw disk.Please Initialize to MBR disk or GPT disk first.";
constexpr const char* kNotEnough = "Not enough unallocated space selected.Required at least: ";
constexpr const char* kFourPrimaries =
    "There are 4 primary partitions on the disk,so any new partition can not be created here.";

bool isGapKind(int kind) { return kind == kKindLost || kind == kKindUnallocated || kind == kKindGptUnallocated; }

// Only these hold a file system of their own: an extended partition is a
// container, a GPT reserved partition and a dynamic disk's records hold no
// volume that a copy could stand for, and an unregistered volume has no
// table entry that says what it is.
bool isDataKind(int kind) { return kind == kKindPrimary || kind == kKindLogical || kind == kKindGptBasicData; }

PartitionCopyTargetVerdict refuseTarget(std::string message) {
    PartitionCopyTargetVerdict verdict;
    verdict.message = std::move(message);
    return verdict;
}

// Primary or logical, so that the table writer can place it: inside or next
// to the extended partition a logical one, elsewhere a primary one while the
// MBR has an entry free; 0 when neither fits. Beside an extended partition
// that no copy goes into, only a primary one.
int mbrKind(const PartitionCopyTargetFacts& f) {
    if (f.extendedClosed) return f.usedMbrEntries >= 4 ? 0 : kKindPrimary;
    if (f.insideExtended || f.logicalBefore) return kKindLogical;
    if (f.usedMbrEntries >= 4) return 0;
    if (f.logicalAfter || f.diskHasLogical) return kKindPrimary;
    return f.dataPartitions <= 2 ? kKindPrimary : kKindLogical;
}

}  // namespace

PartitionCopyVerdict JudgePartitionCopySource(const PartitionCopySourceFacts& f) {
    if (f.disk < 0) return {kPickSource, false};
    if (f.partitionStyle == kStyleDynamicGpt) return {"Could not copy dynamic GPT partition.", false};
    if (f.partitionStyle == kStyleBasicGpt && !f.gptSupported)
        return {"This windows operating system DOES NOT support GPT partition style.", false};
    if (isGapKind(f.kind)) return {"Source device must be a partition.", false};
    if (f.kind == kKindRaw) return {kPickSource, false};
    if (!isDataKind(f.kind)) return {"Only a primary, logical or GPT basic data partition can be copied.", false};
    return {"Please click Next", true};
}

PartitionCopyTargetVerdict JudgePartitionCopyTarget(const PartitionCopyTargetFacts& f,
                                                    std::string (*sizeText)(std::uint64_t bytes)) {
    if (f.style == "raw disk" || f.style == "raw") return refuseTarget(kRawTarget);
    // On a disk whose extended partition takes no copy, a click inside it,
    // or on any row but free space, keeps saying why (such a disk may have
    // no free space at all: the size rule would blame the click instead).
    if (f.style == "mbr" && (f.insideClosed || (f.extendedClosed && !isGapKind(f.kind))))
        return refuseTarget(f.closedReason);
    if (f.sourceSectors >= f.targetSectors)
        return refuseTarget(kNotEnough + sizeText(f.sourceSectors * f.sourceBytesPerSector));
    if (!isGapKind(f.kind))
        return refuseTarget(
            "Please select an unallocated space,if no the unallocated space,you could delete other partition to "
            "create one.");
    const bool mbr = f.style == "mbr", gpt = f.style == "gpt";
    if (mbr && f.dataPartitions >= 4) return refuseTarget(kFourPrimaries);
    if (gpt && f.dataPartitions >= 128)
        return refuseTarget("There are 128 partitions on the disk,so any new partition can not be created here.");
    if (!mbr && !gpt) return refuseTarget(kRawTarget);
    // Sectors are counted in each disk's own size: the copy would not fit.
    if (f.sourceBytesPerSector != f.targetBytesPerSector)
        return refuseTarget("The source and the destination disk have different sector sizes.");
    if (mbr && f.ebrBeforeRegion != 0)
        return refuseTarget("This space lies between the EBR at sector " + std::to_string(f.ebrBeforeRegion) +
                            " and the logical partition it describes, which holds it: no partition can be made "
                            "there.");
    const int kind = gpt ? kKindGptBasicData : mbrKind(f);
    if (kind == 0 && f.extendedClosed)
        return refuseTarget("The MBR has no free entry for a new primary partition. " + f.closedReason);
    if (kind == 0) return refuseTarget(kFourPrimaries);
    const std::uint64_t needed = f.sourceSectors + (kind == kKindLogical ? kEbrGap : 0);
    // The copy's partition starts at the region's first sector (a logical
    // one behind its EBR there): no MBR entry reaches past sector 2^32.
    if (mbr && (f.regionStart >= kMbrSectorLimit || needed > kMbrSectorLimit - f.regionStart))
        return refuseTarget(kBeyondMbrText);
    if (needed > f.freeSectors) return refuseTarget(kNotEnough + sizeText(needed * f.sourceBytesPerSector));
    if (!f.diskWritable || !f.regionWritable) return refuseTarget("The disk is wirte protected.");
    PartitionCopyTargetVerdict verdict;
    verdict.message = "Please click Next.";
    verdict.next = true;
    verdict.newKind = kind;
    return verdict;
}

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extended partitions of `disk` that no copy goes into, as its table
// reads now.
std::vector<diskengine::ClosedExtended> closedExtendedOf(const platform::DeviceHandle& device, int disk) {
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    if (!device || !diskengine::usableSectorSize(bytesPerSector)) return {};
    return diskengine::closedExtendedPartitions(diskengine::sectorReaderOf(device, bytesPerSector),
                                                g_DiskGeometry[disk].totalSectors);
}

// What of the disk's closed extended partitions the copy into the gap
// [start, end] meets.
void gatherClosed(const platform::DeviceHandle& device, int disk, std::uint64_t start, std::uint64_t end,
                  PartitionCopyTargetFacts& f) {
    const auto closed = closedExtendedOf(device, disk);
    if (const auto* inside = diskengine::closedMeeting(closed, {start, std::max(start, end)})) {
        f.insideClosed = true;
        f.closedReason = inside->reason;
        return;
    }
    if (closed.empty()) return;
    f.extendedClosed = true;
    f.closedReason = closed.front().reason;
}

// The neighbours of the gap at `start` in the target disk's newest layout,
// and what the disk's MBR holds.
void gatherMbrPlacement(CMyPartition& engine, int disk, std::uint64_t start, PartitionCopyTargetFacts& f) {
    std::vector<const PartitionRecord*> records;
    for (engine.FirstListPartition(disk); !engine.IsListCursorEnd(); engine.NextListPartition())
        records.push_back(engine.ListCursor());
    for (const PartitionRecord* r : records)
        if (r->kind == kKindLogical) f.diskHasLogical = true;
    const platform::DeviceHandle device = diskengine::openDiskForReading(disk);
    f.usedMbrEntries = 4 - CMyPartition::CountEmptyMbrSlots(device);
    f.insideExtended = CMyPartition::InExtendedPartition(device, start, g_DiskGeometry[disk].bytesPerSector);
    const auto gap = std::find_if(records.begin(), records.end(),
                                  [start](const PartitionRecord* r) { return r->startSector == start; });
    gatherClosed(device, disk, start, gap == records.end() ? start : (*gap)->endSector, f);
    if (gap == records.end()) return;
    const PartitionRecord* g = *gap;
    for (auto it = gap; it != records.begin();) {
        --it;
        if (isGapKind((*it)->kind)) continue;
        f.logicalBefore = (*it)->kind == kKindLogical;
        break;
    }
    for (auto it = gap + 1; it != records.end(); ++it) {
        const PartitionRecord* r = *it;
        if (isGapKind(r->kind)) continue;
        f.logicalAfter = r->kind == kKindLogical;
        // The next logical partition's EBR lies before it, inside the gap,
        // or the gap lies between that EBR and the partition.
        if (f.logicalAfter && r->tableSector <= start) f.ebrBeforeRegion = r->tableSector;
        if (f.logicalAfter && r->tableSector <= g->endSector)
            f.freeSectors = std::min(f.freeSectors, r->tableSector > start ? r->tableSector - start : 0);
        break;
    }
}

}  // namespace

PartitionCopyTargetFacts GatherPartitionCopyTargetFacts(CMyPartition& engine, int row, int sourceDisk,
                                                        std::uint64_t sourceSectors) {
    PartitionCopyTargetFacts f;
    f.sourceSectors = sourceSectors;
    if (sourceDisk >= 0 && sourceDisk < kDiskSlots) f.sourceBytesPerSector = g_DiskGeometry[sourceDisk].bytesPerSector;
    const OverviewRow* r = engine.OverviewRowAt(row);
    if (r == nullptr) return f;
    // The writable flags are read for the selected region.
    g_nSelectedDisk = r->diskNumber;
    g_nSelectedStartSector = r->startSector;
    if (r->diskNumber < 0 || r->diskNumber >= kDiskSlots) {
        // A blank or separator row: no disk to ask about.
        f.style = lowerCase(r->styleText);
        f.kind = r->kind;
        return f;
    }
    CMyPartition::OverviewFields fields;
    engine.GetOverviewRow(row, fields);
    f.style = lowerCase(fields.styleText);
    f.kind = fields.kind;
    f.diskWritable = fields.writable == 1;
    f.regionWritable = fields.usable == 1;
    const int disk = fields.disk;
    f.targetBytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    engine.GetRegionSectorCount(disk, engine.GetDiskStyle(disk), fields.startSector, f.targetSectors);
    f.regionStart = fields.startSector;
    f.dataPartitions = engine.CountDataPartitions(disk);
    f.freeSectors = f.targetSectors;
    if (f.style == "mbr") gatherMbrPlacement(engine, disk, fields.startSector, f);
    return f;
}

std::string CopyTargetNotice(CMyPartition& engine) {
    std::string notice;
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        if (!engine.IsDiskPresent(disk) || engine.GetDiskStyle(disk) != kStyleBasicMbr) continue;
        for (const auto& closed : closedExtendedOf(diskengine::openDiskForReading(disk), disk)) {
            if (!notice.empty()) notice += ' ';
            notice += DiskDeviceText(disk);
            notice += ": ";
            notice += closed.reason;
        }
    }
    return notice;
}

char DisplayNameLetter(const std::string& name) {
    if (name.size() < 2 || name[1] != ':') return 0;
    const char c = name[0];
    return std::isalpha(static_cast<unsigned char>(c)) ? c : 0;
}

std::string PartitionCopySummary(const PartitionCopyPlan& plan) {
    const char* kind = "partition";
    if (plan.newKind == kKindPrimary) kind = "primary partition";
    if (plan.newKind == kKindLogical) kind = "logical partition";
    if (plan.newKind == kKindGptBasicData) kind = "GPT data partition";
    std::string details = plan.fileSystem;
    if (!plan.sizeText.empty()) details += (details.empty() ? "" : ", ") + plan.sizeText;
    return "The partition " + plan.sourceName + (details.empty() ? "" : " (" + details + ")") + " of " +
           DiskDeviceText(plan.sourceDisk) + " will be copied into the unallocated space that begins at sector " +
           std::to_string(plan.targetRegionStart) + " of " + DiskDeviceText(plan.targetDisk) + ", as a new " + kind +
           ".";
}
