// The disk table: a chain of blocks, each holding one layout of every disk.
#pragma once

#include <memory>

#include "engine/disk/DiskRecords.h"

// Disk numbers 0 to 63: the slots of every per-disk table.
inline constexpr int kDiskSlots = 64;

struct DiskOperation;  // a queued disk operation (DiskOperation.h)

// One layout of all disks: the base block holds them as they are, each later
// block as they will be after one more queued operation, which it owns. The
// engine owns the chain through its base block, each block the blocks after
// it through `next`; `previous` only leads back.
struct DiskTableBlock {
    DiskTableBlock();
    // Frees the blocks after this one, newest first, one at a time.
    ~DiskTableBlock();
    DiskTableBlock(const DiskTableBlock&) = delete;
    DiskTableBlock& operator=(const DiskTableBlock&) = delete;

    std::unique_ptr<DiskOperation> operation;
    DiskRecord disks[kDiskSlots];
    std::unique_ptr<DiskTableBlock> next;
    DiskTableBlock* previous = nullptr;
};
