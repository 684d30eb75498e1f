// The found-partition list, in which the partition recovery composes a disk's
// new layout, and the layout questions that decide how a find is labelled.
#include "engine/common/ProgressState.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"

using namespace diskengine;

namespace {

// CollectExistingStarts bounds its loop by this number alone, since its array parameter is really
// a pointer; the two sizes have to change together.
constexpr int kExistingStartSlots = 128;

// Gives null when the block, the list or its first record is missing, so callers can loop on the
// result directly. The disk number indexes the array unchecked; callers test it first.
const PartitionRecord* firstRecord(const DiskTableBlock* block, int disk) {
    if (block == nullptr || block->disks[disk].partitionList == nullptr) return nullptr;
    return block->disks[disk].partitionList->next;
}

}  // namespace

// Drops the previous finds and leaves one unallocated record, reaching from kMbrFirstUsableSector
// to the disk's last sector. The list head itself stays, with its fields untouched.
int CMyPartition::InitFoundList(int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    freeRecordsAfter(foundListHead_.get());
    // The cursor could still point at one of the records just freed.
    foundCursor_ = nullptr;
    const std::uint64_t diskSectors = baseBlock_ ? baseBlock_->disks[disk].sectorCount : 0;
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    OwnedRecord seed =
        newGapRecord(disk, kKindUnallocated, kMbrFirstUsableSector, lastSectorOf(diskSectors), bytesPerSector);
    seed->displayName = "(*)Unallocated";
    seed->fileSystemName = "Raw";
    linkAfter(foundListHead_.get(), std::move(seed));
    return 0;
}

// Replaces the list with the given records in the order they come; nothing is sorted or tested for
// overlap here, so the caller answers for both.
int CMyPartition::SetFoundList(int disk, std::vector<PartitionRecord> records) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    freeRecordsAfter(foundListHead_.get());
    foundCursor_ = nullptr;
    PartitionRecord* at = foundListHead_.get();
    for (PartitionRecord& source : records) {
        OwnedRecord record = newRecord();
        *record = std::move(source);
        // Links brought along from the source would lead into another list; linkAfter sets the
        // ones that count here.
        record->next = record->previous = nullptr;
        // Zero means that no identifier was given yet. A record that has one keeps it.
        if (record->identifier == 0) record->identifier = makeIdentifier();
        at = linkAfter(at, std::move(record));
    }
    return 0;
}

// Unlike InitFoundList, this leaves no unallocated record behind and also resets the head's own
// fields.
void CMyPartition::ClearFoundList() {
    freeRecordsAfter(foundListHead_.get());
    *foundListHead_ = PartitionRecord{};
    foundListHead_->diskNumber = 0;
    foundListHead_->usable = 0;
    foundCursor_ = nullptr;
}

// Looks at the last record alone, and returns 1 whether or not it had to be shortened.
int CMyPartition::ClipLastFoundToDisk(int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    PartitionRecord* last = lastRecord(foundListHead_.get());
    const std::uint64_t lastSector = lastSectorOf(baseBlock_ ? baseBlock_->disks[disk].sectorCount : 0);
    if (last->endSector <= lastSector) return 1;
    last->endSector = lastSector;
    // The count has to follow the new end, and the byte size the new count, so these steps keep
    // their order.
    last->sectorCount = countFrom(last->startSector, last->endSector);
    last->sizeBytes = last->sectorCount * g_DiskGeometry[disk].bytesPerSector;
    // Usage figures belonged to the longer range, so the shortened one is entered as wholly free.
    last->freeBytes = last->sizeBytes;
    last->usedBytes = 0;
    return 1;
}

// Ranges are inclusive at both ends, so a shared first or last sector is an
// overlap; a range equal to a kept partition is that partition, not a rival.
bool CMyPartition::IsRangeOverlapping(std::uint64_t start, std::uint64_t end) {
    for (const PartitionRecord* r = foundListHead_ ? foundListHead_->next : nullptr; r != nullptr; r = r->next) {
        if (!isDataPartitionKind(r->kind)) continue;
        if (r->startSector == start && r->endSector == end) continue;
        // With a partition at 100-199, the range 199-300 overlaps, while 200-300 does not because
        // 200 <= 199 fails.
        if (start <= r->endSector && r->startSector <= end) return true;
    }
    return false;
}

int CMyPartition::GetPartitionKindAt(int disk, std::uint64_t start) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    return baseBlock_ ? GetPartitionKind(disk, start) : 0;
}

int CMyPartition::GetRangeKind(int disk, std::uint64_t start) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const PartitionRecord* r = findRecord(baseBlock_.get(), disk, start);
    return r ? r->kind : 0;
}

// Both ends must match: the same start with another end is no match. A bad disk number simply
// gives false.
bool CMyPartition::IsExistingPartition(int disk, std::uint64_t start, std::uint64_t end) {
    if (disk < 0 || disk >= kDiskSlots) return false;
    for (const PartitionRecord* r = firstRecord(NewestBlock(), disk); r != nullptr; r = r->next)
        if (r->startSector == start && r->endSector == end) return true;
    return false;
}

// Returns 1 even when no partition has exactly this range; `out` is then left as it was.
int CMyPartition::CopyExistingPartition(PartitionRecord& out, int disk, std::uint64_t start, std::uint64_t end) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    for (const PartitionRecord* r = firstRecord(NewestBlock(), disk); r != nullptr; r = r->next) {
        if (r->startSector != start || r->endSector != end) continue;
        // The boot flag, the problem and the links belong to the caller's record.
        PartitionRecord copy = *r;
        // These fields are saved into the copy before `out` is overwritten, so a record that is
        // already linked keeps its place in its own list.
        copy.bootIndicator = out.bootIndicator;
        copy.problem = out.problem;
        copy.problemText = std::move(out.problemText);
        copy.next = out.next;
        copy.previous = out.previous;
        out = std::move(copy);
        break;
    }
    return 1;
}

// The caller passes `starts` zero-filled, since a zero marks a free slot, and an initialised
// `count`, which is added to rather than set.
int CMyPartition::CollectExistingStarts(int disk, std::uint64_t starts[128], int* count) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    for (const PartitionRecord* r = firstRecord(NewestBlock(), disk); r != nullptr; r = r->next) {
        if (!isDataPartitionKind(r->kind)) continue;
        for (int slot = 0; slot < kExistingStartSlots; ++slot) {
            if (starts[slot] != 0) continue;
            starts[slot] = r->startSector;
            break;
        }
        ++*count;
    }
    return 1;
}

// Raises the shared flag and returns at once, without waiting for a search to end.
int CMyPartition::RequestSearchStop() {
    g_bStopRequested = true;
    return 0;
}

bool CMyPartition::IsBaseStartSector(int disk, std::uint64_t sector) {
    if (!checkDisk(disk) || baseBlock_ == nullptr) return false;
    // This walk begins at the list head itself, not at the record after it, and accepts a match on
    // either the start or the table sector.
    for (const PartitionRecord* r = baseBlock_->disks[disk].partitionList.get(); r != nullptr; r = r->next)
        if (r->startSector == sector || r->tableSector == sector) return true;
    return false;
}
