/*
 * Builds and edits the doubly linked record lists that hold a disk's layout. Each list begins with
 * a head record that stands for no partition, so inserting and searching start behind it and an
 * empty list needs no special case. A new record is held by an OwnedRecord until linkAfter
 * releases it into a list; from then on the list's links are plain pointers and the list has to be
 * freed as a whole or record by record. The gap functions compare neighbouring records and
 * therefore expect a list in start order.
 */
#include "engine/disk/MyPartitionRecords.h"

#include "engine/disk/DiskIo.h"
#include "engine/disk/OperationErrors.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "platform/Guid.h"

// Frees the given record as well as all behind it; null is allowed. The successor is read while
// the record still exists, as `record` deletes it at the end of each pass.
void FreeRecordList(PartitionRecord* head) {
    while (head != nullptr) {
        std::unique_ptr<PartitionRecord> record(head);
        head = record->next;
    }
}

namespace diskengine {

std::uint64_t makeIdentifier() { return platform::NewGuid().Data1; }

OwnedRecord newRecord() {
    OwnedRecord record(new (std::nothrow) PartitionRecord{});
    if (record == nullptr) ::FatalOutOfMemory();
    return record;
}

RecordList newHead() {
    RecordList head(newRecord().release());
    head->kind = kKindListHead;
    head->diskNumber = -1;
    head->usable = 1;
    return head;
}

// With a disk number outside the table the sector size stays 0.
OwnedRecord newLoaderRecord(int disk) {
    OwnedRecord record = newRecord();
    record->diskNumber = disk;
    record->identifier = makeIdentifier();
    if (disk >= 0 && disk < kDiskSlots) record->bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    record->usable = 1;
    return record;
}

// The rest of the list is detached before it is freed, so the head at no time points to a released
// record.
void freeRecordsAfter(PartitionRecord* head) {
    if (head == nullptr) return;
    FreeRecordList(std::exchange(head->next, nullptr));
}

void beginLoad(DiskRecord& disk, int* count) {
    freeRecordsAfter(disk.partitionList.get());
    disk.partitionCount = 0;
    if (count != nullptr) *count = 0;
}

// `disk` and `block` are used unchecked. The old list is emptied even when the disk then cannot be
// opened, so a failed load leaves an empty layout and not a stale one.
LoaderStart startLoader(int disk, DiskTableBlock* block, int* count) {
    DiskRecord& record = block->disks[disk];
    beginLoad(record, count);
    return LoaderStart{record, g_DiskGeometry[disk].bytesPerSector, openDiskForReading(disk)};
}

PartitionRecord* linkAfter(PartitionRecord* at, OwnedRecord owned) {
    PartitionRecord* record = owned.release();
    record->previous = at;
    // The successor has to be taken from `at` before at->next is overwritten, or the rest of the
    // list would be lost. This also allows inserting in the middle.
    record->next = at->next;
    if (at->next != nullptr) at->next->previous = record;
    at->next = record;
    return record;
}

// The neighbours are joined first, then the record is deleted. A caller walking the list must
// fetch the next record beforehand.
void unlinkAndFree(PartitionRecord* record) {
    if (record->previous != nullptr) record->previous->next = record->next;
    if (record->next != nullptr) record->next->previous = record->previous;
    OwnedRecord(record).reset();
}

bool startTaken(const PartitionRecord* head, std::uint64_t start) {
    for (const PartitionRecord* r = head->next; r != nullptr; r = r->next)
        if (r->startSector == start) return true;
    return false;
}

// On refusal the record is freed when the parameter goes out of scope, so the caller must not keep
// a pointer to it.
bool insertSorted(PartitionRecord* head, OwnedRecord record, std::uint64_t testValue) {
    if (head == nullptr || startTaken(head, testValue)) return false;
    PartitionRecord* at = head;
    while (at->next != nullptr && at->next->startSector < testValue) at = at->next;
    linkAfter(at, std::move(record));
    return true;
}

PartitionRecord* lastRecord(PartitionRecord* head) {
    PartitionRecord* r = head;
    while (r->next != nullptr) r = r->next;
    return r;
}

// Looks at all records because the last one in start order need not reach furthest when records
// overlap. An empty list gives 0.
std::uint64_t largestEnd(const PartitionRecord* head) {
    std::uint64_t largest = 0;
    for (const PartitionRecord* r = head->next; r != nullptr; r = r->next)
        if (r->endSector > largest) largest = r->endSector;
    return largest;
}

OwnedRecord newGapRecord(int disk, std::int32_t kind, std::uint64_t start, std::uint64_t end,
                         std::uint32_t bytesPerSector) {
    OwnedRecord gap = newLoaderRecord(disk);
    gap->kind = kind;
    gap->displayName = "(*)";
    gap->fileSystemName = "Unallocated";
    gap->tableSector = start;
    gap->startSector = start;
    gap->endSector = end;
    gap->sectorCount = countFrom(start, end);
    gap->sizeBytes = gap->sectorCount * bytesPerSector;
    gap->freeBytes = gap->sizeBytes;
    return gap;
}

void addInteriorGaps(PartitionRecord* head, int disk, std::int32_t kind, std::uint32_t bytesPerSector,
                     std::uint64_t diskSectors) {
    for (PartitionRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next) {
        const PartitionRecord* s = r->next;
        // A next record that starts beyond the disk's end is cut back to that end. Example: a
        // record ending at 9999 and the next starting at 20000 give a gap of 10000 to 19999.
        const std::uint64_t end = std::min(s->startSector, diskSectors);
        // Overlapping records leave no free stretch between them.
        if (end <= r->endSector || end - r->endSector <= kMinGapSectors) continue;
        // The difference counts one sector more than is free, so a stretch of exactly 4000 sectors
        // is listed and one of 3999 is not. Moving `r` onto the new gap lets the loop go on with
        // the record behind it.
        r = linkAfter(r, newGapRecord(disk, kind, r->endSector + 1, end - 1, bytesPerSector));
    }
}

void keepRangeOutOfGaps(int disk, PartitionRecord* head, std::uint64_t first, std::uint64_t last,
                        std::uint32_t bytesPerSector) {
    for (PartitionRecord* gap = head->next; gap != nullptr;) {
        // Fetched before the gap is freed. The remainders are linked in front of it, so they are
        // not visited again.
        PartitionRecord* const next = gap->next;
        const bool isGap = gap->kind == kKindUnallocated || gap->kind == kKindGptUnallocated;
        if (isGap && gap->startSector <= last && first <= gap->endSector) {
            const std::int32_t kind = gap->kind;
            const std::uint64_t start = gap->startSector, end = gap->endSector;
            PartitionRecord* at = gap->previous;
            unlinkAndFree(gap);
            // Example: taking 10000 to 20000 out of a gap of 2048 to 50000 leaves 2048 to 9999 and
            // 20001 to 50000. Comparing with the gap's bounds first keeps `first - 1` and `last +
            // 1` from wrapping. A remainder is kept from 4001 sectors up.
            if (start < first && countFrom(start, first - 1) > kMinGapSectors)
                at = linkAfter(at, newGapRecord(disk, kind, start, first - 1, bytesPerSector));
            if (last < end && countFrom(last + 1, end) > kMinGapSectors)
                linkAfter(at, newGapRecord(disk, kind, last + 1, end, bytesPerSector));
        }
        gap = next;
    }
}

bool trailingRoomLeft(std::uint64_t freeStart, const DiskRecord& disk, bool orAtLimit) {
    const std::uint64_t cylinderSectors =
        disk.cylinders * std::uint64_t{disk.tracksPerCylinder} * std::uint64_t{disk.sectorsPerTrack};
    // Without this test the subtraction would wrap on a disk without geometry and give a huge
    // limit. Example: 1000 cylinders of 255 tracks and 63 sectors make 16065000 sectors and a
    // limit of 16064936; a free start at exactly that sector counts only with `orAtLimit`.
    if (cylinderSectors < kTrailingSlackSectors) return false;
    const std::uint64_t limit = cylinderSectors - kTrailingSlackSectors;
    return orAtLimit ? freeStart <= limit : freeStart < limit;
}

}  // namespace diskengine
