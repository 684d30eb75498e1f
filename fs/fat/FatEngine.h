// What the disk engine asks of FAT16 and FAT32 partitions: the sectors in use,
// the smallest size the file system could shrink to, and whether it opens.
// All sizes are counts of the partition's sectors.
#pragma once

#include <cstdint>
#include <optional>

#include "format/fat/FatType.h"
#include "fs/fat/FatLibIo.h"

namespace fat {

struct FatSizeLayout {
    std::int64_t clusters = 0;
    std::int64_t fat_sectors = 0;
};

// Clusters and FAT size of a `kind` file system of `size` sectors; nullopt when
// the cluster count falls outside what the kind allows.
std::optional<FatSizeLayout> fat_layout_for_size(std::int64_t size, std::int64_t align, FatType kind,
                                                 std::int64_t root_sectors, std::int64_t cluster_size, int sector_size);

struct FatFit {
    std::int64_t cluster_size = 0;
    FatSizeLayout layout;
};

// The largest cluster size from `cluster_size` down that gives a valid layout.
std::optional<FatFit> fat_fit_cluster_size(const FatRange& range, std::int64_t align, FatType kind,
                                           std::int64_t root_sectors, std::int64_t cluster_size, int sector_size);

class CFatEngine {
public:
    CFatEngine();  // resets the report layer the FAT code shares
    virtual ~CFatEngine() = default;
    CFatEngine(const CFatEngine&) = delete;
    CFatEngine& operator=(const CFatEngine&) = delete;

    // Used sectors; `total` receives the boot sector's sector count on every
    // path that reached the boot sector. 0 (total untouched) when the boot
    // sector cannot be read.
    std::uint64_t CountFreeClusters(const platform::DeviceHandle& handle, int disk, std::uint64_t offset,
                                    int bytes_per_sector, std::uint64_t* total) const;

    // The smallest size in sectors, 0 when there is no answer.
    std::uint64_t GetFat32MinimumSize(FatDevice& device, const platform::DeviceHandle& handle, std::uint64_t offset,
                                      std::uint64_t used_bytes, std::uint64_t start, std::uint64_t count) const;
    std::uint64_t GetFat16MinimumSize(FatDevice& device, const platform::DeviceHandle& handle, std::uint64_t offset,
                                      std::uint64_t used_bytes, std::uint64_t used_sectors, std::uint64_t start,
                                      std::uint64_t count) const;

    bool OpenForMinimumSize(FatDevice& device, const platform::DeviceHandle& handle, std::uint64_t start,
                            std::uint64_t length, std::uint64_t end, int sector_size) const;

    std::uint64_t SearchMinimumSize(FatDevice& device, std::uint64_t start, std::uint64_t count, std::int64_t S,
                                    std::int64_t E, std::int64_t F, std::int64_t needed, int sector_size) const;
    bool SizeFits(FatDevice& device, std::uint64_t start, std::int64_t size, std::int64_t S, std::int64_t E,
                  std::int64_t F, std::int64_t needed, int sector_size) const;
    static std::int64_t NewDataCapacity(const FatFit& fit, std::int64_t F);
    static bool InitRange(FatRange& range, FatDevice& device, std::int64_t start, std::int64_t length);
};

}  // namespace fat
