// What the two ways of a disk copy (MBR and GPT) work with, once the common
// checks have passed: the operation, the two locked disks with their own
// geometry, and the copy buffer.
#pragma once

#include <cstdint>

#include "engine/disk/CopyChunks.h"
#include "engine/disk/DiskOperation.h"

namespace diskengine {

inline constexpr const char* kDiskCopyTitle = "Copy disk to disk error!\r\n Description: \r\n";

struct CopyDisk {
    int number = -1;
    const platform::DeviceHandle* handle = nullptr;
    std::uint32_t bytesPerSector = 0;
    std::uint64_t sectors = 0;

    std::uint64_t bytes() const { return sectors * bytesPerSector; }
};

struct DiskCopyJob {
    const OperationParams& params;
    const DiskOperation& operation;
    CopyDisk source;
    CopyDisk target;
    const CopyBuffer& buffer;

    void setResult(std::int32_t word) const {
        if (params.result) *params.result = word;
    }
};

// Sector for sector from sector 0, with a new disk signature; the lettered
// partitions wait for their volumes. 1 when all was copied.
int CopyMbrDisk(const DiskCopyJob& job);
// The usable sectors both GPTs share, at the same sectors, then every listed
// partition made in the target's own GPT. 1 when all was done.
int CopyGptDisk(const DiskCopyJob& job);

// The report of a copy that ended early; a failed read is also shown in a box.
void ReportDiskCopyFailure(const CopyOutcome& outcome);
// Progress at its total once the copy is complete.
void FinishDiskCopyProgress();

}  // namespace diskengine
