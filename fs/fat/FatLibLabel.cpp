// Volume labels: the root directory's label entry and the boot sector's copy.
#include <algorithm>
#include <optional>
#include <vector>

#include "format/fat/FatBootSector.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibDir.h"
#include "fs/fat/FatLibFormat.h"
#include "platform/System.h"

namespace fat {

namespace {

constexpr int kMaxLabelSectorSize = 40960;

bool isLabelEntry(std::span<const std::uint8_t> raw) {
    const std::uint8_t attributes = raw[11];
    return raw[0] != 0 && raw[0] != kDeletedMarker && (attributes & kAttrLongNameMask) != kAttrLongName &&
           (attributes & kAttrVolumeLabel) != 0;
}

FatDirCursorPtr openRoot(FatVolume& volume) {
    const FatVolumeInfo& info = volume.info;
    const bool fat32 = info.kind == FatType::Fat32;
    return fat_dir_open(volume, fat32 ? static_cast<std::uint64_t>(info.root_cluster) : 0, "\\",
                        info.cluster_size / static_cast<int>(info.cluster_sectors));
}

// The index of the root's label entry, else of its first unused or deleted
// entry; nullopt when there is neither or the root cannot be read.
std::optional<std::int64_t> labelSlot(FatVolume& volume) {
    FatDirCursorPtr root = openRoot(volume);
    if (!root) return std::nullopt;
    std::optional<std::int64_t> free;
    std::int64_t index = 0;
    for (auto raw = fat_dir_next(*root); !raw.empty(); raw = fat_dir_next(*root), ++index) {
        if (isLabelEntry(raw)) return index;
        if ((raw[0] == 0 || raw[0] == kDeletedMarker) && !free) free = index;
        // Nothing follows the end entry, a label least of all.
        if (raw[0] == 0) break;
    }
    if (root->failed) return std::nullopt;
    return free;
}

int writeLabelEntry(FatVolume& volume, std::int64_t slot, const DirEntry& entry) {
    FatDirCursorPtr root = openRoot(volume);
    if (!root) return 0;
    std::span<std::uint8_t> raw = fat_dir_next(*root);
    for (std::int64_t index = 0; index < slot && !raw.empty(); ++index) raw = fat_dir_next(*root);
    if (raw.empty() || !encodeDirEntry(entry, raw, 0)) return 0;
    fat_dir_mark_dirty(*root);
    return fat_dir_close(root);
}

// The label field of one boot sector on disk, when its extended record has one.
int writeBootLabel(FatVolume& volume, std::int64_t sector, const FatLabelText& label) {
    FatVolumeInfo& info = volume.info;
    const std::int64_t factor = info.logical_factor;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(volume.range.device->sector_size * factor));
    if (!fat_range_read(volume.range, buffer, sector * factor, factor)) return 0;
    if (!fat_boot_sector_set_label(buffer, label)) return 1;
    if (fat_range_write(volume.range, buffer, sector * factor, factor) != static_cast<std::int64_t>(buffer.size()))
        return 0;
    if (sector == 0) std::copy_n(buffer.begin(), info.boot_sector.size(), info.boot_sector.begin());
    return 1;
}

}  // namespace

bool fat_boot_sector_set_label(std::span<std::uint8_t> sector, const FatLabelText& label) {
    auto boot = decodeBootSector(sector);
    if (!boot || boot->extended.bootSignature != kExtendedBootSignature) return false;
    boot->extended.volumeLabel = label;
    encodeExtendedBootRecord(boot->extended, sector,
                             boot->hasFat32Extension() ? kExtendedRecordOffsetFat32 : kExtendedRecordOffsetFat16);
    return true;
}

FatError fat_write_label_entry(FatVolume& volume, std::string_view label, FatLabelText& text) {
    const platform::SystemTime now = platform::GetLocalTime();
    const DirEntry entry = volumeLabelEntry(
        label, encodeDosDate(now.year, static_cast<std::uint8_t>(now.month), static_cast<std::uint8_t>(now.day)),
        encodeDosTime(static_cast<std::uint8_t>(now.hour), static_cast<std::uint8_t>(now.minute),
                      static_cast<std::uint8_t>(now.second)));
    fat_read_failure_reset();
    const auto slot = labelSlot(volume);
    if (!slot) {
        const FatError why = fat_read_failure(FatError::NoLabelRoom);
        fat_log_error(why);
        return why;
    }
    if (!writeLabelEntry(volume, *slot, entry)) return fat_log_error(FatError::WriteFailed);
    std::copy(entry.name.begin(), entry.name.end(), text.begin());
    return FatError::None;
}

FatError fat_write_volume_label(FatVolume& volume, std::string_view label) {
    FatLabelText text{};
    if (const FatError written = fat_write_label_entry(volume, label, text); written != FatError::None) return written;
    const FatVolumeInfo& info = volume.info;
    // The boot sectors' copies of the label follow the entry; each may land
    // before or after the others, and none of them leaves the volume less
    // than whole, so one flush before the success is told does.
    if (!writeBootLabel(volume, 0, text)) return fat_log_error(FatError::WriteFailed);
    if (info.kind == FatType::Fat32 && info.boot_backup_sector != 0 && info.boot_backup_sector < info.fat_start &&
        !writeBootLabel(volume, info.boot_backup_sector, text))
        return fat_log_error(FatError::WriteFailed);
    if (!fat_flush(&volume.range)) return fat_log_error(FatError::WriteFailed);
    return FatError::None;
}

namespace {

bool labelSectorSizeOk(int sector_size) {
    return sector_size > 0 && sector_size % 512 == 0 && sector_size <= kMaxLabelSectorSize;
}

// The device sectors behind a handle, for the ranges of the label writers.
std::uint64_t deviceSectors(const platform::DeviceHandle& handle, int sector_size) {
    platform::DiskGeometryEx geometry{};
    if (!platform::DiskGetDriveGeometryEx(handle, geometry)) return 0;
    return geometry.DiskSize / static_cast<std::uint64_t>(sector_size);
}

// Opens the file system at byte `offset` when its boot sector names `kind`
// (either kind when none) and writes the label.
FatError labelOnDisk(const platform::DeviceHandle& handle, std::uint64_t offset, std::string_view label,
                     int sector_size, std::optional<FatType> kind) {
    if (!labelSectorSizeOk(sector_size) || !handle.valid() || offset % static_cast<std::uint64_t>(sector_size) != 0)
        return FatError::InvalidArgument;
    FatDevice device;
    device.handle = &handle;
    device.sector_size = sector_size;
    device.length = deviceSectors(handle, sector_size);
    const std::int64_t start = static_cast<std::int64_t>(offset / static_cast<std::uint64_t>(sector_size));
    FatRange range;
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(sector_size));
    fat_read_failure_reset();
    if (!fat_range_init(&range, &device, start, 1) || !fat_range_read(range, sector, 0, 1))
        return fat_read_failure(FatError::OutsideDisk);
    const auto boot = decodeBootSector(sector);
    if (!boot || !boot->hasEndSignature()) return FatError::NotFat;
    const std::string_view type(reinterpret_cast<const char*>(boot->extended.fileSystemType.data()), 5);
    const bool fat32 = boot->hasFat32Extension() && type == "FAT32";
    const bool fat16 = !boot->hasFat32Extension() && type == "FAT16";
    if (kind ? (*kind == FatType::Fat32 ? !fat32 : !fat16) : !fat32 && !fat16) return FatError::NotFat;
    const std::int64_t factor = boot->bytesPerSector / sector_size;
    if (factor < 1) return FatError::NotFat;
    if (!fat_range_set(&range, start, std::int64_t{boot->totalSectors()} * factor)) return FatError::OutsideDisk;
    FatError why = FatError::None;
    FatVolumePtr volume = fat_open_volume(range, &why);
    return volume ? fat_write_volume_label(*volume, label) : why;
}

}  // namespace

FatError CFatEngine::WriteVolumeLabel(const platform::DeviceHandle& handle, std::uint64_t offset, std::string_view type,
                                      std::string_view label, int sector_size) {
    const auto kind = fat_kind_from_name(type);
    if (!kind) return FatError::InvalidArgument;
    return *kind == FatType::Fat32 ? WriteFat32Label(handle, offset, label, sector_size)
                                   : WriteFat16Label(handle, offset, label, sector_size);
}

FatError CFatEngine::WriteFat32Label(const platform::DeviceHandle& handle, std::uint64_t offset, std::string_view label,
                                     int sector_size) {
    return labelOnDisk(handle, offset, label, sector_size, FatType::Fat32);
}

FatError CFatEngine::WriteFat16Label(const platform::DeviceHandle& handle, std::uint64_t offset, std::string_view label,
                                     int sector_size) {
    return labelOnDisk(handle, offset, label, sector_size, FatType::Fat16);
}

FatError CFatEngine::WriteFormatLabel(const platform::DeviceHandle& handle, std::uint64_t offset,
                                      std::string_view /*type*/, std::string_view label, int sector_size) {
    return labelOnDisk(handle, offset, label, sector_size, std::nullopt);
}

}  // namespace fat
