// Record lists of the disk engine: allocation, sorted insertion and gaps.
// Shared by the layout readers; not part of the engine's public face.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/StartupFacts.h"
#include "platform/Device.h"

namespace diskengine {

// A free stretch between two partitions is listed from this many sectors up.
inline constexpr std::uint64_t kMinGapSectors = 4000;
inline constexpr std::uint64_t kMbrFirstUsableSector = 2048;
inline constexpr std::uint64_t kGptFirstUsableSector = 34;
// The trailing gap is left out when the free end is this close to the end of
// the disk's cylinders.
inline constexpr std::uint64_t kTrailingSlackSectors = 64;

// A random 32-bit identifier, kept in the low half.
std::uint64_t makeIdentifier();

// end - start + 1, or 0 when the end lies below the start.
constexpr std::uint64_t countFrom(std::uint64_t start, std::uint64_t end) { return end < start ? 0 : end - start + 1; }

// The last sector of a disk of `sectors` sectors; 0 for an empty disk, so an
// unknown size never wraps round to the highest sector number.
constexpr std::uint64_t lastSectorOf(std::uint64_t sectors) { return sectors == 0 ? 0 : sectors - 1; }

// Bytes per sector that every reader can work with.
constexpr bool usableSectorSize(std::uint32_t bytesPerSector) {
    return bytesPerSector != 0 && bytesPerSector % 512 == 0;
}

// A record not yet linked into a list; linking it hands it to the list.
using OwnedRecord = std::unique_ptr<PartitionRecord>;

// A zero-filled record; ends the process when there is no memory.
OwnedRecord newRecord();
// A list head: kind 111, disk -1, usable.
RecordList newHead();
// A record with the layout readers' defaults for `disk`.
OwnedRecord newLoaderRecord(int disk);

// Frees every record after the head; the head is left without successor.
void freeRecordsAfter(PartitionRecord* head);
// Empties a disk's list and its counts before a loader fills them afresh, so
// a rescan does not add to the old count.
void beginLoad(DiskRecord& disk, int* count);

// Where a layout loader starts: the disk's record emptied (as beginLoad) and
// the disk opened for reading. Nothing is to be read when `ready` is false:
// the disk could not be opened or has no usable sector size.
struct LoaderStart {
    DiskRecord& record;
    std::uint32_t bytesPerSector;
    platform::DeviceHandle device;
    bool ready() const { return device && bytesPerSector != 0; }
};
LoaderStart startLoader(int disk, DiskTableBlock* block, int* count);
// Links `record` behind `at`; the list takes it over. Returns the record.
PartitionRecord* linkAfter(PartitionRecord* at, OwnedRecord record);
void unlinkAndFree(PartitionRecord* record);

bool startTaken(const PartitionRecord* head, std::uint64_t start);
// Links `record` in start order behind `head`, using `testValue` as its place;
// frees it and answers false when a record already starts at `testValue`.
bool insertSorted(PartitionRecord* head, OwnedRecord record, std::uint64_t testValue);

PartitionRecord* lastRecord(PartitionRecord* head);
std::uint64_t largestEnd(const PartitionRecord* head);

// Primary, logical and GPT data partitions: the partitions that the partition
// recovery keeps as existing ones.
constexpr bool isDataPartitionKind(std::int32_t kind) {
    return kind == kKindPrimary || kind == kKindLogical || kind == kKindGptBasicData;
}

// An unallocated record from `start` to `end`.
OwnedRecord newGapRecord(int disk, std::int32_t kind, std::uint64_t start, std::uint64_t end,
                         std::uint32_t bytesPerSector);

// Lists every free stretch of at least kMinGapSectors between two records,
// as far as it lies on the disk of `diskSectors` sectors: a table whose
// entries run past the disk's end has no free space out there.
void addInteriorGaps(PartitionRecord* head, int disk, std::int32_t kind, std::uint32_t bytesPerSector,
                     std::uint64_t diskSectors);

// Takes the sectors [first, last] out of every gap: what a gap keeps on
// either side stays a gap where it is long enough to list.
void keepRangeOutOfGaps(int disk, PartitionRecord* head, std::uint64_t first, std::uint64_t last,
                        std::uint32_t bytesPerSector);

// Whether the free end of a disk is worth a trailing gap: it begins before
// the end of the disk's cylinders less kTrailingSlackSectors (`orAtLimit`
// also takes the limit itself). Never true on a disk without geometry.
bool trailingRoomLeft(std::uint64_t freeStart, const DiskRecord& disk, bool orAtLimit);

// Shared by the start-up scan and the rescan: the box for a worker that
// cannot start; the exit for a disk that another program holds or that the
// user may not open; a drive's geometry from the newer query when it answers.
void showThreadStartFailure(platform::Win32Error error);
[[noreturn]] void refuseDisk(int disk, platform::Win32Error error);
bool loadGeometry(const platform::DeviceHandle& device, DiskGeometryEntry& entry, std::uint64_t& sizeBytes);

}  // namespace diskengine
