// A queued disk operation, as far as the disk engine reads it: the disks it
// reads from and writes to. The partition operations own the rest of it.
#pragma once

#include <cstdint>

struct DiskOperation {
    std::int32_t sourceDisk = -1;  // negative: none
    std::int32_t targetDisk = -1;
};
