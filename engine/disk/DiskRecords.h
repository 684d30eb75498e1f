// The records of the disk table: one for each partition, gap or list head,
// kept in a list per disk, and one for each physical disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// What a record of a disk's list stands for.
enum PartitionKind : std::int32_t {
    kKindRaw = 0,
    kKindPrimary = 1,
    kKindExtended = 2,
    kKindLogical = 3,
    kKindLost = 4,
    kKindUnallocated = 5,
    kKindUnregisteredVolume = 6,
    kKindGptReserved = 10,
    kKindGptBasicData = 11,
    kKindGptUnallocated = 15,
    kKindDynamicDisk = 66,
    kKindListHead = 111,
};

// How a disk is laid out.
enum DiskStyle : std::int32_t {
    kStyleBasicMbr = 0,
    kStyleBasicGpt = 1,
    kStyleDynamicMbr = 2,
    kStyleDynamicGpt = 3,
    kStyleUnreadable = 9,
};

// "Basic MBR", "Basic GPT", "Dynamic MBR", "Dynamic GPT", or "RAW Disk".
const char* DiskStyleText(std::int32_t style);

struct PartitionRecord;

// Frees a list: `head` and every record its `next` leads to.
void FreeRecordList(PartitionRecord* head);

struct RecordListDelete {
    void operator()(PartitionRecord* head) const { FreeRecordList(head); }
};

// The owner of a record list, through its head; the links inside a list only
// lead from record to record.
using RecordList = std::unique_ptr<PartitionRecord, RecordListDelete>;

// The found list's mark of a partition the user ticked for recovery.
inline constexpr std::int32_t kChosenMark = 2;

// One partition, gap or list head. Lists are doubly linked in ascending start
// order behind a head of kind kKindListHead.
struct PartitionRecord {
    std::int32_t diskNumber = -1;
    std::uint64_t identifier = 0;
    std::string volumeDevicePath;  // "\Device\Harddisk%d\Partition%d"
    std::string displayName;       // "d: Label", or "(*)..." without a letter
    std::string fileSystemName;
    std::uint64_t tableSector = 0;
    std::uint64_t startSector = 0;
    std::uint64_t endSector = 0;  // inclusive
    std::uint64_t sectorCount = 0;
    std::int32_t kind = kKindRaw;
    std::int32_t bootIndicator = 0;  // 128: active
    std::uint8_t inLayout = 0;
    std::uint8_t usable = 1;
    std::int32_t partitionNumber = 0;
    std::uint64_t usedBytes = 0;
    std::uint64_t sizeBytes = 0;
    std::uint64_t freeBytes = 0;
    std::int32_t sectorsPerCluster = 0;
    std::uint32_t bytesPerSector = 0;
    std::uint8_t problem = 0;
    std::string problemText;
    std::int32_t chosenMark = 0;  // the found list: kChosenMark for a ticked partition
    PartitionRecord* next = nullptr;
    PartitionRecord* previous = nullptr;

    bool hasDriveLetter() const { return displayName.size() >= 2 && displayName[1] == ':'; }
};

// One physical disk.
struct DiskRecord {
    RecordList partitionList;  // the head
    std::uint8_t writable = 0;
    std::uint64_t identifier = 0;
    std::string name;  // "Disk N"
    std::int32_t partitionCount = 0;
    std::int32_t diskNumber = -1;  // -1: no disk of this number
    std::int32_t style = kStyleUnreadable;
    std::int32_t layoutEntryCount = 0;
    std::uint64_t cylinders = 0;
    std::uint32_t tracksPerCylinder = 0;
    std::uint32_t sectorsPerTrack = 0;
    std::uint32_t bytesPerSector = 0;
    std::uint64_t sectorCount = 0;
    std::uint64_t sizeBytes = 0;
};
