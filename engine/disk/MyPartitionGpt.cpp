// Basic GPT disks, as the system's drive layout reports them, with the free
// stretches between, before and after their partitions.
#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"
#include "platform/part/Gpt.h"

using namespace diskengine;

namespace {

constexpr std::uint32_t kGptEntryCount = 128;
constexpr std::uint64_t kLegacyStartSector = 63;

// Names are compared exactly, so a file system outside these three counts as not formatted when
// addLayoutEntry decides on a reserved area.
bool isFormatted(const std::string& fileSystem) {
    return fileSystem == "NTFS" || fileSystem == "FAT32" || fileSystem == "FAT16";
}

// Turns a byte range into its inclusive last sector: offset 1048576 and length 1048576 end at byte
// 2097152, which is sector count 4096 and last sector 4095 with 512-byte sectors.
std::uint64_t endSectorOf(std::uint64_t offset, std::uint64_t length, std::uint32_t bytesPerSector) {
    // The sum stops at the maximum instead of wrapping, which would put the end before the start.
    const std::uint64_t endByte = length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
    return lastSectorOf(endByte / bytesPerSector);
}

// The last sector a partition may use: the layout says where the usable
// area ends; without a layout, the backup array and header are kept out.
std::uint64_t lastUsableSector(const std::optional<DriveLayout>& layout, const DiskRecord& disk,
                               std::uint32_t bytesPerSector) {
    // A usable length of zero is treated like a missing layout.
    if (layout && layout->usableLength != 0)
        return endSectorOf(layout->usableStart, layout->usableLength, bytesPerSector);
    // One header sector plus the entry array rounded up to whole sectors: 128 entries of 128 bytes
    // take 32 sectors of 512 bytes, so 33 are kept out. On a disk of 1000 sectors the last usable
    // one is then 966.
    const std::uint64_t backupSectors = 1 + (kGptEntryCount * kGptEntryBytes + bytesPerSector - 1) / bytesPerSector;
    return disk.sectorCount > backupSectors ? disk.sectorCount - backupSectors - 1 : 0;
}

// Sector count and byte sizes are left for the caller to fill in, because the two callers get them
// from different sources.
OwnedRecord newReservedRecord(int disk, std::string_view name, std::uint64_t start, std::uint64_t end) {
    OwnedRecord record = newLoaderRecord(disk);
    record->kind = kKindGptReserved;
    record->displayName = name;
    record->fileSystemName = "Unformatted";
    record->startSector = start;
    record->tableSector = start;
    record->endSector = end;
    record->usable = 0;
    return record;
}

// Carries the state of one LoadGptDisk run. It holds references and the caller's count pointer, so
// it must not outlive that call. addLayoutEntry sets the msr fields, and addGptGaps reads them to
// place the leading gap.
struct GptContext {
    int disk;
    DiskRecord& record;
    const platform::DeviceHandle& device;
    std::uint32_t bytesPerSector;
    int* count;
    bool msrSeen = false;
    std::uint64_t msrLastSector = 0;
};

// Stands in when the system gives no layout: it reads the first entry of the array, at sector 2,
// and lists it if it begins at kGptFirstUsableSector. msrSeen stays false on this path.
void addFallbackReserved(GptContext& c) {
    const auto bytes = readBytes(c.device, 2ull * c.bytesPerSector, kGptEntryBytes, c.bytesPerSector);
    if (!bytes) return;
    const auto entries = platform::part::decodeGptEntries(*bytes, 1, kGptEntryBytes);
    if (entries.empty() || entries[0].firstLba != kGptFirstUsableSector) return;
    OwnedRecord record =
        newReservedRecord(c.disk, "(*)GPT Reserved Partition ", entries[0].firstLba, entries[0].lastLba);
    record->sectorCount = countFrom(record->startSector, record->endSector);
    record->sizeBytes = record->sectorCount * c.bytesPerSector;
    record->freeBytes = record->sizeBytes;
    linkAfter(c.record.partitionList.get(), std::move(record));
    ++*c.count;
}

void addLayoutEntry(GptContext& c, const LayoutEntry& entry) {
    const std::uint64_t start = entry.startingOffset / c.bytesPerSector;
    const bool isMsr = entry.gptType == platform::kPartitionMsftReservedGuid;
    const std::uint64_t count = entry.partitionLength / c.bytesPerSector;
    // Noted before the early returns below, so the leading gap respects the reserved partition
    // even if its entry is not listed. Start 34 with 32768 sectors ends at 32801; a zero count
    // keeps the start itself rather than the sector before it.
    if (isMsr) {
        c.msrSeen = true;
        c.msrLastSector = count == 0 ? start : start + count - 1;
    }
    // An entry past the disk's end is listed all the same; the size checks flag it.
    if (entry.startingOffset == 0) return;
    // Of two entries with the same start, the one listed first stays and the later one is dropped.
    if (startTaken(c.record.partitionList.get(), start)) return;
    const std::uint64_t end = endSectorOf(entry.startingOffset, entry.partitionLength, c.bytesPerSector);
    OwnedRecord record;
    if (isMsr) {
        record = newReservedRecord(c.disk, "(*)GPT reserved partition", start, end);
    } else {
        record = newLoaderRecord(c.disk);
        record->displayName = "(*)";
        record->startSector = start;
        record->tableSector = start;
        record->endSector = end;
        record->inLayout = 1;
        const auto boot = readBytes(c.device, entry.startingOffset, c.bytesPerSector, c.bytesPerSector);
        // An unreadable boot sector is named like an unformatted one, and its zero sector size
        // leaves the record's own values in place below.
        const BootSectorName name = boot ? nameFileSystem(*boot) : BootSectorName{"Unformatted", 0, 0, {}};
        record->fileSystemName = name.fileSystem;
        if (name.bytesPerSector != 0) {
            record->bytesPerSector = name.bytesPerSector;
            record->sectorsPerCluster = name.sectorsPerCluster;
        }
        // Without a known file system, an entry at or before the first usable sector is taken for
        // a reserved area; a formatted one there still counts as data.
        const bool reservedArea = !isFormatted(name.fileSystem) && start <= kGptFirstUsableSector;
        record->kind = reservedArea ? kKindGptReserved : kKindGptBasicData;
    }
    // Whole sectors are counted here, while the byte sizes below keep the layout's exact length.
    record->sectorCount = count;
    record->sizeBytes = entry.partitionLength;
    record->freeBytes = entry.partitionLength;
    if (insertSorted(c.record.partitionList.get(), std::move(record), start)) ++*c.count;
}

// Needs at least one listed partition, as the first record is read without a null test;
// LoadGptDisk returns early on an empty list.
void addGptGaps(GptContext& c, std::uint64_t lastUsable) {
    PartitionRecord* head = c.record.partitionList.get();
    addInteriorGaps(head, c.disk, kKindGptUnallocated, c.bytesPerSector, c.record.sectorCount);
    // Takes the furthest end in the list, which need not be the last record's when entries
    // overlap.
    const std::uint64_t freeStart = largestEnd(head) + 1;
    if (trailingRoomLeft(freeStart, c.record, true) && freeStart <= lastUsable)
        linkAfter(lastRecord(head), newGapRecord(c.disk, kKindGptUnallocated, freeStart, lastUsable, c.bytesPerSector));
    // The leading gap begins after the reserved partition, never on its last sector.
    const std::uint64_t reservedEnd = c.msrSeen ? c.msrLastSector : kGptFirstUsableSector;
    const std::uint64_t gapStart = c.msrSeen ? c.msrLastSector + 1 : kGptFirstUsableSector;
    const PartitionRecord* first = head->next;
    // If the reserved partition heads the list, its start is not past its own end, so no leading
    // gap is made. The difference is taken after the comparison, as unsigned values would wrap.
    if (first->startSector > reservedEnd && first->startSector - reservedEnd > kMinGapSectors)
        linkAfter(head, newGapRecord(c.disk, kKindGptUnallocated, gapStart, first->startSector - 1, c.bytesPerSector));
}

}  // namespace

int CMyPartition::LoadGptDisk(int disk, DiskTableBlock* block, int* count) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    LoaderStart start = startLoader(disk, block, count);
    if (!start.ready()) return kStatusDone;
    DiskRecord& record = start.record;
    const platform::DeviceHandle& device = start.device;
    GptContext context{disk, record, device, start.bytesPerSector, count};
    const auto layout = queryDriveLayout(device, false);
    if (!layout) {
        addFallbackReserved(context);
    } else {
        record.layoutEntryCount = static_cast<std::int32_t>(layout->entries.size());
        for (const LayoutEntry& entry : layout->entries) addLayoutEntry(context, entry);
    }
    // Stored before the gaps are linked in, so partitionCount leaves them out.
    record.partitionCount = *count;
    if (record.partitionList->next == nullptr) return kStatusDone;
    addGptGaps(context, lastUsableSector(layout, record, start.bytesPerSector));
    return kStatusDone;
}

// Lists the whole disk as one unusable record from the cached geometry, without opening the device
// or touching the count. The byte size is the full disk's, though the sector range starts at 63.
int CMyPartition::LoadGptDiskLegacy(int disk, DiskTableBlock* block, int* /*count*/) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    DiskRecord& record = block->disks[disk];
    freeRecordsAfter(record.partitionList.get());
    const DiskGeometryEntry& geometry = g_DiskGeometry[disk];
    OwnedRecord whole = newLoaderRecord(disk);
    whole->startSector = kLegacyStartSector;
    whole->tableSector = kLegacyStartSector;
    whole->endSector = lastSectorOf(geometry.totalSectors);
    whole->sectorCount = countFrom(whole->startSector, whole->endSector);
    whole->sizeBytes = geometry.totalSectors * geometry.bytesPerSector;
    whole->freeBytes = whole->sizeBytes;
    whole->displayName = "GPT Disk(This windows operating system DOES NOT support GPT partition style)";
    whole->fileSystemName = "Unallocated";
    whole->kind = kKindGptReserved;
    whole->usable = 0;
    linkAfter(record.partitionList.get(), std::move(whole));
    return kStatusDone;
}
