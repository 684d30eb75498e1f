// Creating a FAT16 or FAT32 file system on a range of a disk, the writers of
// its boot sector, FSInfo sector and root area (which the resize shares),
// and writing a volume label into an existing one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fs/fat/FatLibSizes.h"
#include "fs/fat/FatLibVolume.h"

namespace fat {

// Where a new FAT32 file system keeps its FSInfo sector and its boot
// sector's backup.
inline constexpr std::int64_t kFat32FsInfoSector = 1;
inline constexpr std::int64_t kFat32BackupBootSector = 6;

struct FatFormatRequest {
    FatDevice* device = nullptr;
    const platform::DeviceHandle* handle = nullptr;
    std::uint64_t offset = 0;  // bytes, of the range's start
    int cluster_size = 1;      // sectors; 1 lets the format choose
    std::string label;         // empty for none
    std::uint64_t end = 0;
    std::uint64_t length = 0;
    std::uint64_t start = 0;
    std::string type_name;  // "FAT32", "FAT16" or "FAT", any case
    std::atomic<int>* stage = nullptr;
    std::atomic<std::uint64_t>* progress = nullptr;
};

// "FAT32" FAT32; "FAT16" or "FAT" FAT16 (any case); nullopt otherwise.
std::optional<FatType> fat_kind_from_name(std::string_view name);
// "512 byte", "1 KB", ... "64 KB" for 1 to 128 sectors.
const char* fat_cluster_size_name(std::int64_t sectors);

// None when the file system was written (the label too, when one was asked
// for), else why not (logged).
FatError fat_format_volume(const FatRange& range, const FatFormatRequest& request);
// A fresh file system of `kind` with the cluster size the format chooses,
// opened; null when it could not be written.
FatVolumePtr fat_create_volume(const FatRange& range, FatType kind);

// The model of a new file system on `range`: the layout of `fit`, two FATs,
// an empty table and, for FAT16, `root_sectors` of root area. FAT32 gets no
// root cluster yet.
FatVolumePtr fat_volume_for_layout(const FatRange& range, FatType kind, const FatFit& fit, std::int64_t fat_start,
                                   std::int64_t root_sectors, std::uint32_t serial);

// Builds sector 0 from the model into info.boot_sector. Over a boot sector
// of the same kind that it held before (a resize's), the loader, OEM name
// and label stay.
int fat_boot_sector_build(FatVolumeInfo& info, const FatVolume& volume);
// Writes info.boot_sector as sector 0 and, for FAT32, as its backup.
int fat_boot_sector_store(const FatVolume& volume);
// Recounts the table and builds the FSInfo sector into info.fsinfo_sector.
int fat_fsinfo_build(FatVolumeInfo& info, const FatVolume& volume);
int fat_fsinfo_write(const FatVolume& volume);
int fat_root_area_clear(FatVolume& volume, int sector_size);

// Writes `label` (cut to 11 characters, padded with blanks) into the root
// directory's volume-label entry (the existing one, else the first unused or
// deleted entry) and into the boot sector and its backup, and flushes the
// device. None, or NoLabelRoom, ReadFailed or WriteFailed (logged, with what
// the disk then holds): a boot sector that refuses the label takes the
// entry back with it.
FatError fat_write_volume_label(FatVolume& volume, std::string_view label);

// A label as the 11 bytes of a name field.
using FatLabelText = std::array<std::uint8_t, 11>;
// The root directory's label entry alone, as above; `text` receives the
// label as the entry holds it.
FatError fat_write_label_entry(FatVolume& volume, std::string_view label, FatLabelText& text);
// Puts `label` into a boot sector's extended record; false when it has none.
bool fat_boot_sector_set_label(std::span<std::uint8_t> sector, const FatLabelText& label);

}  // namespace fat
