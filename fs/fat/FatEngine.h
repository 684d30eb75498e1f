// What the disk engine asks of FAT16 and FAT32 partitions: the sectors in use,
// the smallest size the file system could shrink to, and whether it opens.
// All sizes are counts of the partition's sectors.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "format/fat/FatBootSector.h"
#include "format/fat/FatFsInfo.h"
#include "format/fat/FatType.h"
#include "fs/fat/FatError.h"
#include "fs/fat/FatLibCheck.h"
#include "fs/fat/FatLibIo.h"
#include "fs/fat/FatLibSizes.h"

namespace fat {
struct FatFormatRequest;
}

namespace fat {

// Free entries among the data clusters of the first FAT of the volume at
// byte `offset`, read in blocks. A block that cannot be read ends the count
// (unreadable entries never count as free) and leaves `whole` false.
struct FatFreeEntries {
    std::uint64_t free = 0;
    bool whole = true;
};
FatFreeEntries fat_count_free_entries(const platform::DeviceHandle& handle, std::uint64_t offset,
                                      const FatLayout& layout);

// The boot sector at byte `offset` of the disk and, for FAT32, its FSInfo
// sector when that can be read; nullopt when the boot sector cannot.
struct FatBootView {
    BootSector boot;
    std::optional<FsInfo> fsinfo;
};
std::optional<FatBootView> fat_read_boot_view(const platform::DeviceHandle& handle, std::uint64_t offset);

// What the disk listing asks of a FAT partition's boot sector: the file
// system's own sector count, and the smallest size its clusters in use could
// fit (0 when the boot sector cannot be read or names no FAT file system).
struct FatSizeEstimate {
    std::uint64_t total = 0;
    std::uint64_t minimum = 0;
};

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

    // The smallest size in sectors, 0 when there is no answer: the smallest
    // size the library's resize accepts and completes (fat_resize_constraint).
    std::uint64_t GetFat32MinimumSize(FatDevice& device, const platform::DeviceHandle& handle, std::uint64_t offset,
                                      std::uint64_t used_bytes, std::uint64_t start, std::uint64_t count) const;
    std::uint64_t GetFat16MinimumSize(FatDevice& device, const platform::DeviceHandle& handle, std::uint64_t offset,
                                      std::uint64_t used_bytes, std::uint64_t used_sectors, std::uint64_t start,
                                      std::uint64_t count) const;

    // The listing's estimate of the smallest size, from the boot sector and
    // the FSInfo sector alone (the clusters in use as FSInfo counts them, or
    // else as `used_bytes` measured them, and a third more room): never more
    // than the file system's own size, to which a resize changes nothing.
    // The exact smallest size a resize accepts is GetFat32MinimumSize's.
    FatSizeEstimate EstimateMinimumSize(const FatDevice& device, const platform::DeviceHandle& handle,
                                        std::uint64_t offset, std::uint64_t used_bytes, std::uint64_t start,
                                        std::uint64_t count) const;

    // None when the file system opens, else why not.
    FatError OpenForMinimumSize(FatDevice& device, const platform::DeviceHandle& handle, std::uint64_t start,
                                std::uint64_t length, std::uint64_t end, int sector_size) const;

    static std::uint64_t SearchMinimumSize(FatDevice& device, std::uint64_t start, std::uint64_t count, std::int64_t S,
                                           std::int64_t E, std::int64_t F, std::int64_t needed, int sector_size);
    static bool SizeFits(FatDevice& device, std::uint64_t start, std::int64_t size, std::int64_t S, std::int64_t E,
                         std::int64_t F, std::int64_t needed, int sector_size);
    static std::int64_t NewDataCapacity(const FatFit& fit, std::int64_t F);
    static bool InitRange(FatRange& range, FatDevice& device, std::int64_t start, std::int64_t length);

    // The layout of exactly `requested` sectors per cluster, or the format's
    // own choice when `requested` is 1.
    static std::optional<FatFit> ChooseClusterSize(std::int64_t size, std::int64_t align, FatType kind,
                                                   std::int64_t root_sectors, std::int64_t requested, int sector_size);

    // Creates a file system on the request's range: None (true) when
    // written, else why not.
    FatError Format(const FatFormatRequest& request) const;
    bool FormatVolume(const FatFormatRequest& request) const;
    // Whether the format would find a cluster size for the range; writes nothing.
    bool CanFormat(const FatRange& range, std::int64_t cluster_size, std::string_view type) const;

    // Write `label` into the file system at byte `offset` of the disk: None
    // when the label entry and the boot sector's label were written, NotFat
    // when the boot sector names another file system, else what failed.
    static FatError WriteVolumeLabel(const platform::DeviceHandle& handle, std::uint64_t offset, std::string_view type,
                                     std::string_view label, int sector_size);
    static FatError WriteFat32Label(const platform::DeviceHandle& handle, std::uint64_t offset, std::string_view label,
                                    int sector_size);
    static FatError WriteFat16Label(const platform::DeviceHandle& handle, std::uint64_t offset, std::string_view label,
                                    int sector_size);
    static FatError WriteFormatLabel(const platform::DeviceHandle& handle, std::uint64_t offset, std::string_view type,
                                     std::string_view label, int sector_size);

    // Checks the file system on sectors [start, start + length) without
    // changing it: None when sound, else why not (Corrupt for a fault found)
    // with the reason in the error log. `*result`, when given, receives 1 for
    // sound and 0 otherwise; `progress` shows how far it is (the maintenance
    // progress of the wait dialog).
    FatError CheckFileSystem(const platform::DeviceHandle& handle, std::uint64_t start, std::uint64_t length,
                             std::uint64_t device_length, int sector_size, int* result,
                             const FatMaintProgress& progress = {}) const;
};

}  // namespace fat
