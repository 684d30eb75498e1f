// The in-memory picture of one FAT16 or FAT32 file system on a range of a
// disk, and opening it: boot sector, layout, FSInfo and the first FAT.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "format/fat/FatBootSector.h"
#include "fs/fat/FatError.h"
#include "fs/fat/FatLibIo.h"
#include "fs/fat/FatLibTable.h"

namespace fat {

struct FatFsKind {
    const char* name;
};
// "FAT16" and "FAT32".
extern const FatFsKind fat_fs_kinds[2];

struct FatVolumeInfo {
    std::array<std::uint8_t, 512> boot_sector{};
    std::array<std::uint8_t, 512> fsinfo_sector{};
    int logical_factor = 1;  // device sectors per file-system sector
    std::uint64_t sector_count = 0;
    int sectors_per_track = 0;
    int heads = 0;
    int cluster_size = 0;  // bytes
    std::int64_t cluster_sectors = 0;
    std::int64_t cluster_count = 0;
    int dir_entries_per_cluster = 0;
    FatType kind = FatType::Fat16;
    int fat_count = 0;
    std::int64_t fat_sectors = 0;
    std::uint32_t serial = 0;
    std::int64_t fsinfo_sector_no = 0;
    std::int64_t boot_backup_sector = 0;
    std::int64_t fat_start = 0;
    std::int64_t root_dir_start = 0;
    std::int64_t root_dir_sectors = 0;
    std::int64_t data_start = 0;
    std::int64_t root_cluster = 0;
    int root_entries = 0;
    std::uint64_t dir_clusters = 0;
    // Clusters in use that no file or directory holds (fat_cluster_is_lost),
    // as the full open's accounting counted them.
    std::int64_t lost_clusters = 0;
    FatEntryTablePtr table;
    // Filled by the full open only: one owner word per cluster number
    // (cluster count + 2) and a work buffer of kWorkBufferSectors.
    std::vector<std::uint32_t> cluster_info;
    std::vector<std::uint8_t> work_buffer;
    // The resize code's copy unit; unset (0) until it chooses one.
    int fragment_bytes = 0;
    std::int64_t fragment_sectors = 0;
    std::int64_t fragment_count = 0;
    std::int64_t buffer_fragments = 0;
    std::int64_t fragments_per_cluster = 0;
};

inline constexpr std::int64_t kWorkBufferSectors = 1024;

struct FatVolume {
    const FatFsKind* kind = nullptr;
    FatRange range;
    bool checked = false;
    FatVolumeInfo info;
    // Advanced by 1 per directory entry the cluster accounting visits, for
    // whoever shows the maintenance progress; none by default.
    std::atomic<std::uint64_t>* maint_done = nullptr;
};
using FatVolumePtr = std::unique_ptr<FatVolume>;

// Opens the volume on a private copy of the range, which must lie within it.
// Each open leaves in `why`, when given, None or the reason it failed.
FatVolumePtr fat_probe_volume(const FatRange& range, FatError* why = nullptr);
FatVolumePtr fat_open_volume(const FatRange& range, FatError* why = nullptr);
// The open that also accounts every cluster to its owner (only reads).
FatVolumePtr fat_probe_volume_full(const FatRange& range, FatError* why = nullptr);
FatVolumePtr fat_open_volume_full(const FatRange& range, FatError* why = nullptr);
void fat_close_volume(FatVolumePtr& volume);

// The kind a boot sector describes on a range: FAT32 without a fixed root
// directory, else FAT16 or, for 4086 clusters or fewer, FAT12.
FatType fat_detect_kind(const BootSector& boot, const FatRange& range, int device_sector_size);
// The range a FAT16 or FAT32 file system of the named kind ("FAT16",
// "fat16", "FAT32", "fat32") occupies from the start of `range`; nullopt
// for any other name or another kind.
std::optional<FatRange> fat_probe_kind(const FatFsKind& kind, const FatRange& range);
int fat_alloc_work_buffers(FatVolume& volume, int sector_size);

// None, or why sector 0 is not a usable FAT16 or FAT32 boot sector (logged).
FatError fat_boot_sector_check(FatVolumeInfo& info, const FatRange& range);
FatError fat_boot_sector_decode(FatVolumeInfo& info, FatVolume& volume);
int fat_fsinfo_read(FatVolume& volume);
int fat_load_table(FatVolume& volume, int sector_size);

// Bytes per sector of the volume.
inline int sectorSizeOf(const FatVolumeInfo& info) {
    return info.cluster_size / static_cast<int>(info.cluster_sectors);
}

}  // namespace fat
