// The queue of disk operations: every queued operation appends a block to the
// disk table holding the layout of every disk as it will be afterwards, so
// that every newest-layout view shows the future. A queue function checks all
// it is given before it appends or changes anything.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/RecoveryEntries.h"
#include "engine/disk/RecoveryTable.h"
#include "engine/disk/StartupFacts.h"

using namespace diskengine;

namespace {

// An alias for the recovery text, shared by the partition recovery and disk copy limits, which
// both refuse more than kRecoveryEntryCount partitions.
constexpr const char* kTooManyPartitions = kTooManyRecoveryPartitions;

bool validDisk(int disk) { return disk >= 0 && disk < kDiskSlots; }

// The answer is false in every case, so the callers' `refuseBadDisk() ? 0 : kStatusBadDisk` shows
// the box and yields kStatusBadDisk in one expression.
bool refuseBadDisk() {
    ShowErrorBox("Invalid disk ID.");
    return false;
}

// The base block is counted too. Called before the new block is appended, the count is therefore
// the new operation's number in its title: 1 with the base block alone, 3 when two operations are
// already queued.
int blockCount(const DiskTableBlock* base) {
    int count = 0;
    for (; base != nullptr; base = base->next.get()) ++count;
    return count;
}

// snprintf cuts a longer title at 511 characters and still ends it with a zero, so long partition
// names cannot overrun the buffer.
std::string formatTitle(const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Every field of a disk but its list, which each block owns for itself.
void copyDiskFields(DiskRecord& to, const DiskRecord& from) {
    to.writable = 0;  // only the base block's flag is ever consulted
    to.identifier = from.identifier;
    to.name = from.name;
    to.partitionCount = from.partitionCount;
    to.diskNumber = from.diskNumber;
    to.style = from.style;
    to.layoutEntryCount = from.layoutEntryCount;
    to.cylinders = from.cylinders;
    to.tracksPerCylinder = from.tracksPerCylinder;
    to.sectorsPerTrack = from.sectorsPerTrack;
    to.bytesPerSector = from.bytesPerSector;
    to.sectorCount = from.sectorCount;
    to.sizeBytes = from.sizeBytes;
}

// newHead leaves the sector size at 0, so the head takes it from the geometry table. `disk`
// indexes that table unchecked and must be a valid slot.
RecordList newSnapshotHead(int disk) {
    RecordList head = newHead();
    head->bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    return head;
}

// Builds a list of separate records, so that changing one block's layout leaves the others as they
// were. A source without a list gives a head with nothing behind it, and a list that `to` already
// held is replaced.
void copyList(DiskRecord& to, const DiskRecord& from, int disk) {
    to.partitionList = newSnapshotHead(disk);
    PartitionRecord* at = to.partitionList.get();
    for (const PartitionRecord* r = from.partitionList ? from.partitionList->next : nullptr; r != nullptr; r = r->next)
        at = CMyPartition::CopyPartitionRecord(at, *r);
}

void copyDisks(DiskTableBlock& to, const DiskTableBlock& from) {
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        copyDiskFields(to.disks[disk], from.disks[disk]);
        copyList(to.disks[disk], from.disks[disk], disk);
    }
}

std::unique_ptr<DiskOperation> newOperation() {
    std::unique_ptr<DiskOperation> operation(new (std::nothrow) DiskOperation{});
    if (operation == nullptr) ::FatalOutOfMemory();
    CMyPartition::InitOperation(*operation);
    return operation;
}

// What every queued operation records of its request.
std::unique_ptr<DiskOperation> newOperation(std::string title, int kind, int sourceDisk, int targetDisk,
                                            std::uint32_t bytesPerSector, std::string_view sizeText) {
    auto operation = newOperation();
    operation->title = std::move(title);
    operation->kind = kind;
    operation->sourceDisk = sourceDisk;
    operation->targetDisk = targetDisk;
    operation->bytesPerSector = bytesPerSector;
    operation->sizeText = sizeText;
    return operation;
}

// The recovered disk's snapshot: the found list as the user composed it.
void copyFoundList(DiskRecord& to, const PartitionRecord* found, int disk) {
    to.partitionList = newSnapshotHead(disk);
    PartitionRecord* at = to.partitionList.get();
    for (const PartitionRecord* r = found ? found->next : nullptr; r != nullptr; r = r->next) {
        at = CMyPartition::CopyPartitionRecord(at, *r);
        at->diskNumber = disk;
        at->bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
        // The queued layout describes the disk after the recovery, so the findings, device path,
        // boot flag and user's choice are cleared. Only the copies change; the found list itself
        // keeps them.
        at->problem = 0;
        at->problemText.clear();
        at->volumeDevicePath.clear();
        at->bootIndicator = 0;
        at->chosenMark = 0;
    }
}

// The kinds that take up one of an operation's recovery entries. Unlike isDataPartitionKind this
// includes the GPT reserved partition. The limit check and the filling of the entries both go by
// this test and must stay in step.
bool isEntryKind(std::int32_t kind) {
    return kind == kKindPrimary || kind == kKindLogical || kind == kKindGptBasicData || kind == kKindGptReserved;
}

int countEntryRecords(const PartitionRecord* head) {
    int count = 0;
    for (const PartitionRecord* r = head ? head->next : nullptr; r != nullptr; r = r->next)
        if (isEntryKind(r->kind)) ++count;
    return count;
}

bool isTargetGapKind(std::int32_t kind) {
    return kind == kKindLost || kind == kKindUnallocated || kind == kKindGptUnallocated;
}

// Both the disk number and the start must match, so a record still carrying another disk's number
// is not found. The result points into the block's own list, and changing it changes that layout.
PartitionRecord* findStart(DiskTableBlock& block, int disk, std::uint64_t start) {
    PartitionRecord* head = block.disks[disk].partitionList.get();
    for (PartitionRecord* r = head ? head->next : nullptr; r != nullptr; r = r->next)
        if (r->diskNumber == disk && r->startSector == start) return r;
    return nullptr;
}

// A "(*)" gap record of `kind` from `start` to `end`; its byte sizes count
// in `sizeBytesPerSector`.
OwnedRecord newSnapshotGap(int disk, std::int32_t kind, std::uint64_t start, std::uint64_t end,
                           std::uint32_t sizeBytesPerSector) {
    OwnedRecord gap = newGapRecord(disk, kind, start, end, sizeBytesPerSector);
    if (kind == kKindRaw) gap->fileSystemName = "Raw";
    return gap;
}

// The gap at the target start becomes the copied partition; what the copy
// leaves of the gap follows it as a smaller gap.
void placeCopiedPartition(const DiskOperation& op, PartitionRecord& r, std::uint32_t targetUnit, std::int32_t style) {
    // The gap record is turned into the partition in place, so its end has to be saved before
    // endSector is overwritten; the remainder below is computed from it.
    const std::uint64_t gapEnd = r.endSector;
    const std::uint64_t s = op.targetStart;
    r.kind = op.newPartitionKind;
    // A primary partition is described in sector 0, a logical one in its EBR kEbrGap sectors ahead
    // of its start, and for other kinds the partition's own start is recorded. The comparison
    // keeps the unsigned subtraction from wrapping for a start below kEbrGap.
    r.tableSector = op.newPartitionKind == kKindPrimary   ? 0
                    : op.newPartitionKind == kKindLogical ? (s >= kEbrGap ? s - kEbrGap : 0)
                                                          : s;
    r.startSector = s;
    // QueueCopyPartition refuses a copy of 0 sectors, so the subtraction stays at or above the
    // start. Example: 3000 sectors from 2048 end at 5047.
    r.endSector = s + op.sectorsToCopy - 1;
    r.sectorCount = op.sectorsToCopy;
    r.sizeBytes = r.freeBytes = op.targetSize * targetUnit;
    r.usedBytes = 0;
    r.displayName = op.sourceName;
    r.fileSystemName = op.fileSystemName;
    // Without a target letter the first three characters give way to the mark, so "D: Data"
    // becomes "(*)Data"; a name shorter than that is replaced whole.
    if (op.letterText.empty()) r.displayName.replace(0, std::min<std::size_t>(3, r.displayName.size()), "(*)");
    else if (r.hasDriveLetter()) r.displayName[0] = op.letterText[0];
    // Nothing follows when the copy reaches the gap's end. Otherwise even a single sector is
    // listed, as kMinGapSectors is not applied here. Example: a gap of 2048 to 10047 with a copy
    // ending at 5047 leaves 5048 to 10047, 5000 sectors.
    if (r.endSector >= gapEnd) return;
    const std::int32_t kind = style == kStyleBasicGpt ? kKindGptUnallocated : kKindUnallocated;
    OwnedRecord rest = newSnapshotGap(op.targetDisk, kind, r.endSector + 1, gapEnd, targetUnit);
    rest->sectorCount = gapEnd - r.endSector;
    rest->sizeBytes = rest->freeBytes = rest->sectorCount * targetUnit;
    linkAfter(&r, std::move(rest));
}

}  // namespace

int CMyPartition::InitOperation(DiskOperation& operation) {
    operation = DiskOperation{};
    return 1;
}

// Links the copy behind `after` and returns it, so a caller copies a list in order by passing the
// result of one call to the next.
PartitionRecord* CMyPartition::CopyPartitionRecord(PartitionRecord* after, const PartitionRecord& source) {
    OwnedRecord copy = newRecord();
    *copy = source;
    // The assignment has also copied the source's links, which belong to another list. They are
    // cleared here, and linkAfter then sets those of the new list.
    copy->next = nullptr;
    copy->previous = nullptr;
    // The copy counts as usable whatever the source said, and it loses the source's partition
    // number.
    copy->usable = 1;
    copy->partitionNumber = 0;
    copy->chosenMark = source.chosenMark;
    PartitionRecord* linked = linkAfter(after, std::move(copy));
    // The copy ends the list it is linked into.
    return linked;
}

// The caller must have checked baseBlock_, because the newest block is dereferenced here. The
// returned block is already in the chain, so everything that reads the newest layout sees the
// caller's later changes to it as they are made.
DiskTableBlock* CMyPartition::appendBlock(std::unique_ptr<DiskOperation> operation) {
    DiskTableBlock* newest = NewestBlock();
    auto block = std::unique_ptr<DiskTableBlock>(new (std::nothrow) DiskTableBlock{});
    if (block == nullptr) FatalOutOfMemory();
    InitDiskTable(block.get());
    // Copying from the newest block and not from the base makes the operations add up: a second
    // operation starts from the layout the first one leaves.
    copyDisks(*block, *newest);
    block->operation = std::move(operation);
    // `next` owns the following block while `previous` is a plain pointer back, so releasing a
    // block's `next` frees all blocks behind it.
    block->previous = newest;
    newest->next = std::move(block);
    return newest->next.get();
}

// The return value is 0 both for success and for too many partitions; `*result` becomes 1 only
// once the operation is queued. A bad disk number or a missing base block returns kStatusBadDisk.
int CMyPartition::QueuePartitionRecovery(int disk, int kind, std::string_view sizeText, std::uint8_t* result) {
    if (!validDisk(disk) || baseBlock_ == nullptr) return refuseBadDisk() ? 0 : kStatusBadDisk;
    if (result) *result = 0;
    if (countChosenRecords(foundListHead_.get()) > kRecoveryEntryCount) {
        ShowErrorBox(kTooManyPartitions);
        return 0;
    }
    auto operation =
        newOperation(formatTitle("%d . Partition recovery on disk %d .", blockCount(baseBlock_.get()), disk), kind,
                     disk, disk, g_DiskGeometry[disk].bytesPerSector, sizeText);
    operation->wholeDisk = 1;
    // Style and entries are gathered before the operation is moved into its block. From then on
    // the block owns it and the local pointer is empty.
    operation->sourceStyle = GetDiskStyle(disk);
    operation->targetStyle = RecoveryTableStyle(disk);
    // Each partition asks for the letter its name shows in the review.
    operation->entries = recoveryEntriesOf(*this, disk);
    DiskTableBlock* block = appendBlock(std::move(operation));
    copyFoundList(block->disks[disk], foundListHead_.get(), disk);
    if (result) *result = 1;
    return 0;
}

int CMyPartition::QueueCopyDisk(int sourceDisk, int targetDisk, int kind, std::uint64_t sectorCount,
                                std::string_view sizeText, std::uint8_t* result) {
    if (result) *result = 0;
    if (!validDisk(sourceDisk) || !validDisk(targetDisk) || baseBlock_ == nullptr)
        return refuseBadDisk() ? 0 : kStatusBadDisk;
    // The limit is checked on the newest layout, since that is the one the copy will reproduce:
    // partitions added to the source disk by earlier queued operations count as well.
    const DiskTableBlock* newest = NewestBlock();
    if (countEntryRecords(newest->disks[sourceDisk].partitionList.get()) > kRecoveryEntryCount) {
        ShowErrorBox(kTooManyPartitions);
        return 0;
    }
    auto operation =
        newOperation(formatTitle("%d . Copy disk %d to disk %d.", blockCount(baseBlock_.get()), sourceDisk, targetDisk),
                     kind, sourceDisk, targetDisk, baseBlock_->disks[sourceDisk].bytesPerSector, sizeText);
    operation->sectorsToCopy = sectorCount;
    operation->targetSize = sectorCount;
    operation->wholeDisk = 1;
    // A whole-disk copy brings the source's partition table along, so both sides take the source's
    // style, whatever the target has now.
    operation->sourceStyle = operation->targetStyle = GetDiskStyle(sourceDisk);
    DiskTableBlock* block = appendBlock(std::move(operation));
    DiskRecord& target = block->disks[targetDisk];
    // The source layout is read from the block before the new one, which this operation leaves
    // unchanged.
    const DiskRecord& source = block->previous->disks[sourceDisk];
    // The target keeps its own size and number and shows the source's layout.
    const std::int32_t targetNumber = target.diskNumber;
    // These values must be saved before copyDiskFields, which overwrites them with the source's.
    const std::uint64_t cylinders = target.cylinders, sectors = target.sectorCount, bytes = target.sizeBytes;
    copyDiskFields(target, source);
    target.diskNumber = targetNumber;
    target.cylinders = cylinders;
    target.sectorCount = sectors;
    target.sizeBytes = bytes;
    copyList(target, source, targetDisk);
    // The copied records still carry the source's disk number. Without this step findStart would
    // not find them, and a later partition copy into free space on this disk would be refused.
    for (PartitionRecord* r = target.partitionList->next; r != nullptr; r = r->next) r->diskNumber = targetDisk;
    growCopyTarget(sourceDisk, targetDisk, *target.partitionList);
    letterCopyTarget(*block->operation, *target.partitionList);
    if (result) *result = 1;
    return 0;
}

// A target larger than the source shows its extra sectors as free space at
// the end: the source's trailing gap grows, or a new gap follows.
void CMyPartition::growCopyTarget(int sourceDisk, int targetDisk, PartitionRecord& head) {
    // Example: the source has 1000 sectors and the target 1500. A trailing gap starting at 800 is
    // stretched to end at 1499 and then has 700 sectors; if the last partition ends at 899
    // instead, a new gap of 900 to 1499 is added.
    const std::uint64_t sourceSectors = baseBlock_->disks[sourceDisk].sectorCount;
    const std::uint64_t targetSectors = baseBlock_->disks[targetDisk].sectorCount;
    if (targetSectors <= sourceSectors) return;
    const std::uint32_t sizeUnit = baseBlock_->disks[sourceDisk].bytesPerSector;
    PartitionRecord* last = lastRecord(&head);
    // The target is larger than the source here and so has at least one sector, which keeps this
    // subtraction from wrapping.
    const std::uint64_t end = targetSectors - 1;
    if (last != &head && (last->kind == kKindUnallocated || last->kind == kKindGptUnallocated)) {
        last->endSector = end;
        last->sectorCount = countFrom(last->startSector, end);
        last->sizeBytes = last->freeBytes = last->sectorCount * last->bytesPerSector;
        last->usedBytes = 0;
        return;
    }
    // An empty layout leaves only the head, and the gap then starts at sector 0. If the last
    // record already reaches the target's end, there is nothing to add.
    const std::uint64_t start = last == &head ? 0 : last->endSector + 1;
    if (start > end) return;
    const std::int32_t style = GetDiskStyle(targetDisk);  // the newest block: the source's style
    const std::int32_t kind = style == kStyleBasicMbr   ? kKindUnallocated
                              : style == kStyleBasicGpt ? kKindGptUnallocated
                                                        : kKindRaw;
    linkAfter(last, newSnapshotGap(targetDisk, kind, start, end, sizeUnit));
}

// New letters for the copied partitions (none left: the name is "(*)"), and
// an entry for each partition the copy re-creates. A letter handed to one
// entry is never handed to another.
void CMyPartition::letterCopyTarget(DiskOperation& operation, PartitionRecord& head) {
    // The block must be in the chain before this runs. A letter written into a name here is seen
    // by the next PickFreeDriveLetter call as shown in a queued layout: with E and F free, the
    // first lettered partition gets E and the second F.
    for (PartitionRecord* r = head.next; r != nullptr; r = r->next) {
        const char letter = PickFreeDriveLetter();
        if (letter == 0) r->displayName = "(*)";
        else if (r->hasDriveLetter()) r->displayName[0] = letter;
    }
    // A letter picked for a partition whose name shows none is stored only in its entry, where the
    // search through the layouts cannot see it. Without this list the next such partition would be
    // given the same letter.
    std::string handedOut;
    std::size_t next = 0;
    // Entries are filled from the front in disk order, and gaps use none. The loop also ends when
    // the operation has no entry left, so the index stays in range.
    for (const PartitionRecord* r = head.next; r != nullptr && next < operation.entries.size(); r = r->next) {
        if (!isEntryKind(r->kind)) continue;
        const char letter = r->hasDriveLetter() ? r->displayName[0] : pickFreeDriveLetter(handedOut);
        if (letter != 0) handedOut += letter;
        operation.entries[next++] = {r->startSector, r->sectorCount, recoveryFileSystemCode(r->fileSystemName), letter};
    }
}

// Unlike a bad disk number, an unsuitable target is refused without a box: the function returns 0
// and `*result` stays 0, which is the caller's only sign that nothing was queued.
int CMyPartition::QueueCopyPartition(int sourceDisk, int kind, std::string_view sourceLabel,
                                     std::string_view sourceName, std::string_view letterText,
                                     std::string_view fileSystemName, std::uint64_t sourceStart,
                                     std::uint64_t sectorCount, int targetDisk, std::uint64_t targetStart,
                                     std::uint64_t targetSize, int newKind, std::string_view /*ignoredText*/,
                                     int /*ignoredValue*/, std::string_view sizeText, std::uint8_t* result) {
    if (result) *result = 0;
    if (!validDisk(sourceDisk) || !validDisk(targetDisk) || baseBlock_ == nullptr)
        return refuseBadDisk() ? 0 : kStatusBadDisk;
    // The copy lands only in free space that holds it whole: anything else
    // would overwrite a partition before the table is even changed.
    // A logical copy's EBR takes the gap's first sectors, so that it never
    // lands in the partition before the gap.
    const std::uint64_t ebrRoom = newKind == kKindLogical ? kEbrGap : 0;
    const PartitionRecord* gap = findStart(*NewestBlock(), targetDisk, targetStart);
    // targetStart must be the exact first sector of a gap, not a place inside it. The order of the
    // tests matters: gap->sectorCount is known to be at least targetSize before the two are
    // subtracted, so the unsigned difference cannot wrap.
    if (gap == nullptr || !isTargetGapKind(gap->kind) || sectorCount == 0 || targetSize < sectorCount ||
        gap->sectorCount < targetSize || gap->sectorCount - targetSize < ebrRoom)
        return 0;
    // The names are string views, which need not end in a zero, so they go through std::string
    // before they reach the %s fields.
    auto operation = newOperation(
        formatTitle("%d . Cpoy partition %s  on disk %d to partition %s on disk %d .", blockCount(baseBlock_.get()),
                    std::string(sourceName).c_str(), sourceDisk, std::string(letterText).c_str(), targetDisk),
        kind, sourceDisk, targetDisk, baseBlock_->disks[sourceDisk].bytesPerSector, sizeText);
    operation->sourceStart = sourceStart;
    operation->sectorsToCopy = sectorCount;
    // The operation records where the partition's data begins, which for a logical copy lies
    // kEbrGap sectors behind the gap's start. The gap itself is still looked up by the plain
    // targetStart.
    operation->targetStart = targetStart + ebrRoom;
    operation->targetSize = targetSize;
    operation->newPartitionKind = newKind;
    operation->sourceLabel = sourceLabel;
    operation->letterText = letterText;
    operation->sourceName = sourceName;
    operation->fileSystemName = fileSystemName;
    operation->sourceStyle = GetDiskStyle(sourceDisk);
    operation->targetStyle = GetDiskStyle(targetDisk);
    // The reference is taken before the pointer is moved. The operation itself stays where it is,
    // now owned by the block, so the reference remains valid.
    const DiskOperation& queued = *operation;
    DiskTableBlock* block = appendBlock(std::move(operation));
    // The new block is a copy of the layout in which the gap was just found, so findStart finds it
    // again and its result is used without a test.
    placeCopiedPartition(queued, *findStart(*block, targetDisk, targetStart),
                         baseBlock_->disks[targetDisk].bytesPerSector, GetDiskStyle(targetDisk));
    if (result) *result = 1;
    return 0;
}

// Undoes the last queue call. The base block holds the disks as they are now and is not dropped;
// with nothing queued the call changes nothing.
int CMyPartition::DropNewestOperation() {
    DiskTableBlock* newest = NewestBlock();
    if (newest == nullptr || newest == baseBlock_.get()) return 0;
    // This has to come before the block is freed, or the cursor would point to released memory.
    // The record cursors below are cleared because they may point into the lists that went with
    // the block.
    if (tableCursor_ == newest) tableCursor_ = baseBlock_.get();
    // The block's operation and its disks' record lists go with it.
    newest->previous->next.reset();
    partitionCursor_ = nullptr;
    listCursor_ = nullptr;
    return 0;
}

// Drops from the newest block backwards until only the base is left, so that each step also puts
// the cursors right.
int CMyPartition::DiscardPendingOperations() {
    // The executor reads the queued blocks until its thread has ended.
    WaitForOperationThread();
    while (baseBlock_ != nullptr && baseBlock_->next != nullptr) DropNewestOperation();
    return 0;
}

// Looks at the block right behind the base, which is the oldest queued operation and not the
// newest. Without one it returns 0 and leaves both disk numbers as they were.
int CMyPartition::GetNextOperationDisks(int& sourceDisk, int& targetDisk) const {
    const DiskTableBlock* next = baseBlock_ != nullptr ? baseBlock_->next.get() : nullptr;
    if (next == nullptr || next->operation == nullptr) return 0;
    sourceDisk = next->operation->sourceDisk;
    targetDisk = next->operation->targetDisk;
    return next->operation->kind;
}
