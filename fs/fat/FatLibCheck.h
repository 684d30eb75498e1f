// Checking a FAT16 or FAT32 file system without changing it: boot sector,
// FSInfo, the FAT, every directory chain, the FSInfo free count and the
// agreement of the FAT copies.
#pragma once

#include <atomic>
#include <cstdint>

#include "fs/fat/FatLibVolume.h"

namespace fat {

// Where the check shows how far it is: `total` becomes the cluster count,
// `done` a tenth of it, and the directory walk adds 1 per entry.
struct FatMaintProgress {
    std::atomic<std::uint64_t>* done = nullptr;
    std::atomic<std::uint64_t>* total = nullptr;
};

// Checks the file system on `range` into the empty `volume`: None when
// sound, else why not (Corrupt for a fault found) with the reason in the
// error log. Only reads.
FatError fat_check_volume(FatVolume& volume, const FatRange& range, const FatMaintProgress& progress = {});

}  // namespace fat
