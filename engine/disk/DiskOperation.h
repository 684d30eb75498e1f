// A queued disk operation: what one wizard asked for (copy a disk, copy a
// partition into free space, write found partitions back), kept with the
// table block that shows the layout as it will be afterwards. The executor's
// parameter block is here too, since the copy and recovery steps read both.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/disk/DiskTable.h"
#include "platform/Device.h"

enum OperationKind : std::int32_t {
    kOperationCopyPartition = 5,
    kOperationCopyDisk = 6,
    kOperationRecoverPartitions = 10,
};

// File-system codes of a recovery entry.
enum RecoveryFileSystem : std::int32_t {
    kRecoveryFsOther = 0,
    kRecoveryFsFat = 1,  // FAT16 or FAT
    kRecoveryFsFat32 = 2,
    kRecoveryFsNtfs = 3,
};

// One partition an operation re-creates or gives a drive letter; free while
// its start is 0.
struct RecoveryEntry {
    std::uint64_t start = 0;
    std::uint64_t sectorCount = 0;
    std::int32_t fileSystem = kRecoveryFsOther;
    char driveLetter = 0;  // 0: none
    // An EBR before the partition describes it: it was a logical drive, and
    // an MBR takes it back into an extended partition.
    bool logicalDrive = false;
    // The MBR type that EBR gives it, where it suits the file system (a
    // hidden one stays hidden); 0: the file system's own.
    std::uint8_t mbrType = 0;
};

inline constexpr int kRecoveryEntryCount = 128;

struct DiskOperation {
    std::string title;
    std::int32_t kind = 0;  // OperationKind; any other value does nothing
    std::string sourceLabel;
    std::string letterText;  // copy partition: "X:" wanted for the copy, or empty
    std::string sourceName;
    std::string fileSystemName;        // copy partition: chooses the MBR type
    std::int32_t sourceDisk = -1;      // negative: none
    std::uint32_t bytesPerSector = 0;  // of the source disk
    std::uint64_t sourceStart = 0;
    std::uint64_t sectorsToCopy = 0;  // also the executor's progress total
    std::int32_t targetDisk = -1;
    std::uint64_t targetStart = 0;
    std::uint64_t targetSize = 0;
    std::int32_t newPartitionKind = 0;
    std::int32_t sourceStyle = 0;  // DiskStyle of the source when queued
    // Copy partition: the target's style (0 writes an MBR entry, else GPT);
    // copy disk: the source's style (0 MBR copy, 1 GPT copy); recovery: the
    // style of the table written (a new one on a disk whose table is gone).
    std::int32_t targetStyle = 0;
    std::string sizeText;
    std::uint8_t wholeDisk = 0;  // 1 for copy disk and recovery
    std::array<RecoveryEntry, kRecoveryEntryCount> entries{};
};

// A disk as the executor sees it: locked for the operation when its number is
// its slot. The handle stays owned by the engine's table of locked disks,
// which outlives the executor's thread.
struct OperationDisk {
    std::int32_t diskNumber = -1;
    const platform::DeviceHandle* handle = nullptr;
};

// What the executor's thread works with: the base block of the disk table,
// the caller's busy flag and result word, and the locked disks.
struct OperationParams {
    DiskTableBlock* baseBlock = nullptr;
    std::atomic<bool>* busy = nullptr;
    std::atomic<std::int32_t>* result = nullptr;  // 0 running, 1 success, 2 failure
    OperationDisk lockedDisks[kDiskSlots];

    // The handle of `disk` when it is locked for the operation, else null.
    const platform::DeviceHandle* lockedHandle(int disk) const {
        if (disk < 0 || disk >= kDiskSlots || lockedDisks[disk].diskNumber != disk) return nullptr;
        return lockedDisks[disk].handle;
    }
};
