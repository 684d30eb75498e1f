// Basic MBR disks: the four primary entries, the extended partition's chain
// of EBRs, and the gaps around them; the whole-disk records of disks that
// cannot be read as MBR or GPT.
#include <algorithm>
#include <set>
#include <vector>

#include "engine/common/ErrorBox.h"
#include "engine/disk/ClosedExtended.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"
#include "engine/disk/TableSteps.h"
#include "platform/part/Mbr.h"

using namespace diskengine;

namespace {

constexpr std::uint32_t kDamagedTableExitCode = 99;
constexpr std::uint8_t kTypeIgnored = 0x66;
constexpr std::uint8_t kTypeSwap = 0x82;
constexpr std::uint8_t kTypeLinux = 0x83;
// How far before the disk's end an extended partition may end and still
// bound the logicals that run past the disk.
constexpr std::uint64_t kExtendedEndSlack = 20000;
// No real chain comes near this; it only bounds a corrupt one.
constexpr std::size_t kMaxEbrs = 4096;

void applyTypeOverride(PartitionRecord& record, std::uint8_t type) {
    if (type == kTypeSwap) record.fileSystemName = "swap";
    if (type == kTypeLinux) record.fileSystemName = "Ext3";
}

// Names the record from the partition's first sector; a sector that cannot be
// read leaves it unformatted.
void nameFromBootSector(PartitionRecord& record, const platform::DeviceHandle& device, std::uint64_t sector,
                        std::uint32_t bytesPerSector) {
    record.fileSystemName = "Unformatted";
    if (sector > UINT64_MAX / bytesPerSector) return;
    const auto boot = readBytes(device, sector * bytesPerSector, bytesPerSector, bytesPerSector);
    if (!boot) return;
    const BootSectorName name = nameFileSystem(*boot);
    record.fileSystemName = name.fileSystem;
    if (name.bytesPerSector != 0) {
        record.bytesPerSector = name.bytesPerSector;
        record.sectorsPerCluster = name.sectorsPerCluster;
    }
}

struct MbrContext {
    int disk;
    DiskRecord& record;
    const platform::DeviceHandle& device;
    std::uint32_t bytesPerSector;
    std::uint64_t totalSectors;  // from the geometry table
    int* count;
    // The EBRs of the chain that hold no logical partition: no record names
    // their sectors, and no gap may cover them.
    std::vector<std::uint64_t> bareEbrs;
    // The extended partitions no copy goes into: no gap covers them.
    std::vector<ClosedExtended> closed;
};

// An entry that starts past the disk's end is listed all the same: the table
// holds it, and the size checks flag it as lying out of the disk.
void addPrimary(MbrContext& c, const platform::part::MbrEntry& entry) {
    const std::uint64_t start = entry.start;
    if (start == 0) return;
    OwnedRecord record = newLoaderRecord(c.disk);
    record->kind = kKindPrimary;
    record->bootIndicator = entry.bootIndicator;
    record->tableSector = 0;
    record->startSector = start;
    record->sectorCount = entry.sectors;
    record->endSector = start + entry.sectors - 1;
    record->sizeBytes = std::uint64_t{entry.sectors} * c.bytesPerSector;
    record->freeBytes = record->sizeBytes;
    nameFromBootSector(*record, c.device, start, c.bytesPerSector);
    applyTypeOverride(*record, entry.type);
    if (!insertSorted(c.record.partitionList.get(), std::move(record), start)) return;
    ++*c.count;
    ++c.record.partitionCount;
}

std::uint64_t logicalEnd(const MbrContext& c, const platform::part::MbrEntry& extended, std::uint64_t start,
                         std::uint64_t sectors) {
    const std::uint64_t diskSectors = c.record.sectorCount;
    if (start + sectors < diskSectors) return start + sectors - 1;
    const std::uint64_t extendedEnd = std::uint64_t{extended.start} + extended.sectors;
    if (extendedEnd + kExtendedEndSlack >= diskSectors) return extendedEnd == 0 ? 0 : extendedEnd - 1;
    return lastSectorOf(diskSectors);
}

void addLogical(MbrContext& c, const platform::part::MbrEntry& extended, std::uint64_t ebr,
                const platform::part::MbrEntry& entry) {
    if (ebr == 0 || ebr >= c.totalSectors || startTaken(c.record.partitionList.get(), ebr)) return;
    const std::uint64_t start = ebr + entry.start;
    OwnedRecord record = newLoaderRecord(c.disk);
    record->kind = kKindLogical;
    record->tableSector = ebr;
    record->startSector = start;
    record->sectorCount = entry.sectors;
    record->endSector = logicalEnd(c, extended, start, entry.sectors);
    record->sizeBytes = std::uint64_t{entry.sectors} * c.bytesPerSector;
    record->freeBytes = record->sizeBytes;
    nameFromBootSector(*record, c.device, start, c.bytesPerSector);
    applyTypeOverride(*record, entry.type);
    if (!insertSorted(c.record.partitionList.get(), std::move(record), ebr)) return;
    ++*c.count;
    ++c.record.partitionCount;
}

// Follows the EBRs of one extended partition. Every EBR is read at most once,
// so links that lead back to any earlier EBR end the chain. An EBR whose own
// entry is empty holds no logical partition, but the chain goes on through
// its link: DOS and the tools of its line delete the first logical drive so,
// as the MBR's extended entry has to go on pointing at the first EBR. Where
// the chain breaks off, the drives behind the break are still on the disk:
// ClosedExtended.h keeps every gap out of such an extended partition.
void followExtendedChain(MbrContext& c, const platform::part::MbrEntry& extended) {
    const std::uint64_t first = extended.start;
    std::set<std::uint64_t> visited;
    std::uint64_t ebr = first;
    while (visited.size() < kMaxEbrs && visited.insert(ebr).second) {
        const auto table = readBootRecord(c.device, c.bytesPerSector, ebr);
        if (!table || !table->bootMark) return;
        const platform::part::MbrEntry& logical = table->entries[0];
        const std::uint64_t link = table->entries[1].start;
        if (logical.start != 0) addLogical(c, extended, ebr, logical);
        else c.bareEbrs.push_back(ebr);
        if (link == 0) return;
        ebr = first + link;
        if (link >= c.record.sectorCount || ebr >= c.record.sectorCount) return;
    }
}

// A disk without a partition table whose file system starts at sector 0 (a
// "superfloppy"): the system reports one partition at byte 0 over the whole
// disk and mounts it as one volume. Its first sector is a boot sector, not a
// table, so it is listed as that one partition.
bool isSuperfloppyLayout(const DriveLayout& layout) {
    return layout.entries.size() == 1 && layout.entries[0].startingOffset == 0 &&
           layout.entries[0].partitionLength != 0;
}

void addSuperfloppy(MbrContext& c, const LayoutEntry& entry) {
    OwnedRecord record = newLoaderRecord(c.disk);
    record->kind = kKindPrimary;
    record->sectorCount = entry.partitionLength / c.bytesPerSector;
    record->endSector = lastSectorOf(record->sectorCount);
    record->sizeBytes = record->sectorCount * c.bytesPerSector;
    record->freeBytes = record->sizeBytes;
    nameFromBootSector(*record, c.device, 0, c.bytesPerSector);
    linkAfter(c.record.partitionList.get(), std::move(record));
    ++*c.count;
    ++c.record.partitionCount;
}

// Takes `sector` out of the gap that covers it, which it splits in two: a
// table sector is never free space.
void keepOutOfGaps(int disk, PartitionRecord* head, std::uint64_t sector, std::uint32_t bytesPerSector) {
    PartitionRecord* gap = head->next;
    while (gap != nullptr && !(gap->kind == kKindUnallocated && gap->startSector <= sector && sector <= gap->endSector))
        gap = gap->next;
    if (gap == nullptr) return;
    const std::uint64_t start = gap->startSector, end = gap->endSector;
    PartitionRecord* before = gap->previous;
    unlinkAndFree(gap);
    if (sector < end) linkAfter(before, newGapRecord(disk, kKindUnallocated, sector + 1, end, bytesPerSector));
    if (start < sector) linkAfter(before, newGapRecord(disk, kKindUnallocated, start, sector - 1, bytesPerSector));
}

// No gap covers an EBR that holds no drive, nor an extended partition that
// no copy goes into: behind a broken chain lie drives that no table names,
// whatever their file systems, and only Partition Recovery writes them back.
void keepTablesOutOfGaps(int disk, PartitionRecord* head, std::uint32_t bytesPerSector, const MbrContext& c) {
    for (const std::uint64_t ebr : c.bareEbrs) keepOutOfGaps(disk, head, ebr, bytesPerSector);
    for (const ClosedExtended& extended : c.closed)
        keepRangeOutOfGaps(disk, head, extended.range.first, extended.range.last, bytesPerSector);
}

void addMbrGaps(int disk, DiskRecord& record, std::uint32_t bytesPerSector, const MbrContext& c) {
    PartitionRecord* head = record.partitionList.get();
    addInteriorGaps(head, disk, kKindUnallocated, bytesPerSector, record.sectorCount);
    const std::uint64_t freeStart = largestEnd(head) + 1;
    if (trailingRoomLeft(freeStart, record, false) && freeStart < record.sectorCount) {
        OwnedRecord gap =
            newGapRecord(disk, kKindUnallocated, freeStart, lastSectorOf(record.sectorCount), bytesPerSector);
        linkAfter(lastRecord(head), std::move(gap));
    }
    const PartitionRecord* first = head->next;
    if (first != nullptr && first->startSector > kMbrFirstUsableSector)
        linkAfter(head,
                  newGapRecord(disk, kKindUnallocated, kMbrFirstUsableSector, first->startSector - 1, bytesPerSector));
    keepTablesOutOfGaps(disk, head, bytesPerSector, c);
}

void dropOneDuplicate(PartitionRecord* head) {
    for (PartitionRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next) {
        if (r->next->startSector == r->startSector) {
            unlinkAndFree(r->next);
            return;
        }
    }
}

}  // namespace

int CMyPartition::LoadMbrDisk(int disk, DiskTableBlock* block, int* count) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    LoaderStart start = startLoader(disk, block, count);
    if (!start.ready()) return kStatusDone;
    DiskRecord& record = start.record;
    const platform::DeviceHandle& device = start.device;
    const std::uint32_t bytesPerSector = start.bytesPerSector;
    const auto layout = queryDriveLayout(device);
    if (!layout) {
        ShowErrorBox("Get partition layout failed.");
        platform::ExitProcess(kDamagedTableExitCode);
    }
    record.layoutEntryCount = static_cast<std::int32_t>(layout->entries.size());
    MbrContext context{disk, record, device, bytesPerSector, g_DiskGeometry[disk].totalSectors, count, {}, {}};
    if (isSuperfloppyLayout(*layout)) {
        addSuperfloppy(context, layout->entries[0]);
        return kStatusDone;
    }
    const auto mbr = readBootRecord(device, bytesPerSector, 0);
    if (!mbr || !mbr->bootMark) {
        ShowErrorBox("The partition table has been damaged.");
        platform::ExitProcess(kDamagedTableExitCode);
    }
    context.closed = closedExtendedPartitions(sectorReaderOf(device, bytesPerSector), record.sectorCount);
    for (const platform::part::MbrEntry& entry : mbr->entries) {
        if (entry.type == 0x00 || entry.type == kTypeIgnored) continue;
        // Linux's extended partitions too: the drives in them are on the disk
        // for every tool that follows them, though the system does not.
        if (platform::part::isAnyExtendedType(entry.type)) {
            if (entry.start != 0) followExtendedChain(context, entry);
            continue;
        }
        addPrimary(context, entry);
    }
    if (record.partitionList->next != nullptr) {
        addMbrGaps(disk, record, bytesPerSector, context);
    } else if (!context.bareEbrs.empty() || !context.closed.empty()) {
        // An extended partition without logical drives the system reads: the
        // free disk around its EBR and the drives it may still hold.
        linkAfter(record.partitionList.get(), newGapRecord(disk, kKindUnallocated, kMbrFirstUsableSector,
                                                           lastSectorOf(record.sectorCount), bytesPerSector));
        keepTablesOutOfGaps(disk, record.partitionList.get(), bytesPerSector, context);
    }
    dropOneDuplicate(record.partitionList.get());
    return kStatusDone;
}

int CMyPartition::loadWholeDisk(int disk, DiskTableBlock* block, std::string_view displayName,
                                std::string_view fileSystem, std::int32_t kind, std::uint8_t usable) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    DiskRecord& record = block->disks[disk];
    freeRecordsAfter(record.partitionList.get());
    if (!openDiskForReading(disk)) return kStatusDone;
    record.layoutEntryCount = 0;
    OwnedRecord whole = newLoaderRecord(disk);
    whole->displayName = displayName;
    whole->fileSystemName = fileSystem;
    whole->kind = kind;
    whole->usable = usable;
    whole->startSector = kMbrFirstUsableSector;
    whole->tableSector = kMbrFirstUsableSector;
    whole->endSector = lastSectorOf(record.sectorCount);
    whole->sectorCount = countFrom(whole->startSector, whole->endSector);
    whole->sizeBytes = record.sizeBytes;
    whole->freeBytes = record.sizeBytes;
    linkAfter(record.partitionList.get(), std::move(whole));
    record.partitionCount = 1;
    return kStatusDone;
}

namespace {

std::int32_t wholeDiskKind(std::int32_t style) {
    if (style == kStyleBasicMbr) return kKindUnallocated;
    if (style == kStyleBasicGpt) return kKindGptUnallocated;
    return kKindRaw;
}

}  // namespace

int CMyPartition::LoadWriteProtectedDisk(int disk, DiskTableBlock* block) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    return loadWholeDisk(disk, block, "Disk is write protect", "", wholeDiskKind(block->disks[disk].style), 0);
}

int CMyPartition::LoadUnknownDisk(int disk, DiskTableBlock* block) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const int loaded = loadWholeDisk(disk, block, "(*)", "Unallocated", wholeDiskKind(block->disks[disk].style), 1);
    // The record of a disk without a table stands for its free space, not
    // for a partition.
    block->disks[disk].partitionCount = 0;
    return loaded;
}

int CMyPartition::LoadUnsupportedDynamicDisk(int disk, DiskTableBlock* block) {
    return loadWholeDisk(disk, block, "Dynamic disk,unsupported.", "Uallocated", kKindDynamicDisk, 1);
}
