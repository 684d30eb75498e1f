// The data steps of the two copy operations, run on the executor's thread
// with the handles of the locked disks. Each answers 1 when every chunk was
// written (and, for a GPT disk copy, every partition created), else 0 with
// its report in the shared error texts.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/disk/DiskOperation.h"
#include "engine/disk/DiskTable.h"

namespace diskengine {

// Copies `sectorCount` sectors of a partition from `sourceStart` on the
// source disk to `targetStart` on the target, giving the copied FAT16, FAT32
// or NTFS file system a new serial number. `status` becomes 2 after an
// invalid target handle or write position, else stays 0.
int CopyPartitionToPartition(const platform::DeviceHandle* source, const platform::DeviceHandle* target, int sourceDisk,
                             int targetDisk, int* status, std::uint64_t sourceStart, std::uint64_t targetStart,
                             std::uint64_t sectorCount, std::uint32_t bytesPerSector);

// Copies the source disk of the queued disk copy in `block` onto its target:
// sector for sector with a new signature (MBR), or the data area followed by
// the listed partitions (GPT).
int CopyDiskToDisk(const OperationParams& params, const DiskTableBlock& block);

}  // namespace diskengine
