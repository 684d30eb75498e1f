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

// The sector of the root that holds the label entry, as the disk holds it
// and with the new entry: only that sector is written, so a place elsewhere
// in the root that refuses writes leaves the label alone, and a refused
// write leaves the old entry whole.
struct LabelSector {
    std::int64_t sector = 0;  // device sector of the range
    std::vector<std::uint8_t> before, after;
};

std::optional<LabelSector> labelSector(FatVolume& volume, std::int64_t slot, const DirEntry& entry) {
    FatDirCursorPtr root = openRoot(volume);
    if (!root) return std::nullopt;
    std::span<std::uint8_t> raw = fat_dir_next(*root);
    for (std::int64_t index = 0; index < slot && !raw.empty(); ++index) raw = fat_dir_next(*root);
    if (raw.empty()) return std::nullopt;
    const FatVolumeInfo& info = volume.info;
    const std::int64_t factor = info.logical_factor;
    const std::int64_t first = root->fixed_root
                                   ? info.root_dir_start
                                   : fat_cluster_first_sector(volume, static_cast<std::int64_t>(root->cluster));
    const auto bytes = static_cast<std::size_t>(volume.range.device->sector_size);
    const std::size_t at = static_cast<std::size_t>(root->entry) * kDirEntryBytes / bytes * bytes;
    LabelSector place;
    place.sector = first * factor + static_cast<std::int64_t>(at / bytes);
    const auto sector = std::span(root->buffer).subspan(at, bytes);
    place.before.assign(sector.begin(), sector.end());
    if (!encodeDirEntry(entry, raw, 0)) return std::nullopt;
    place.after.assign(sector.begin(), sector.end());
    return place;
}

int writeSector(const FatVolume& volume, std::int64_t sector, std::span<const std::uint8_t> bytes) {
    return fat_range_write(volume.range, bytes, sector, 1) == static_cast<std::int64_t>(bytes.size()) ? 1 : 0;
}

DirEntry labelEntryNow(std::string_view label) {
    const platform::SystemTime now = platform::GetLocalTime();
    return volumeLabelEntry(
        label, encodeDosDate(now.year, static_cast<std::uint8_t>(now.month), static_cast<std::uint8_t>(now.day)),
        encodeDosTime(static_cast<std::uint8_t>(now.hour), static_cast<std::uint8_t>(now.minute),
                      static_cast<std::uint8_t>(now.second)));
}

// Writes the label entry; `place` receives its sector before and after.
FatError placeLabelEntry(FatVolume& volume, const DirEntry& entry, LabelSector& place) {
    fat_read_failure_reset();
    const auto slot = labelSlot(volume);
    if (!slot) {
        const FatError why = fat_read_failure(FatError::NoLabelRoom);
        fat_log_error(why);
        return why;
    }
    fat_read_failure_reset();
    auto found = labelSector(volume, *slot, entry);
    if (!found) return fat_log_error(fat_read_failure(FatError::NoLabelRoom));
    place = std::move(*found);
    if (!writeSector(volume, place.sector, place.after)) return fat_log_error(FatError::WriteFailed);
    return FatError::None;
}

// One boot sector as the disk holds it, with the new label where its
// extended record has one (`labelled`).
struct BootCopy {
    std::int64_t sector = 0;  // file-system sector
    std::vector<std::uint8_t> bytes;
    bool labelled = false;
};

// Sector 0 and the FAT32 backup, read before anything is written.
std::optional<std::vector<BootCopy>> readBootCopies(const FatVolume& volume, const FatLabelText& label) {
    const FatVolumeInfo& info = volume.info;
    std::vector<BootCopy> copies{{0, {}, false}};
    if (info.kind == FatType::Fat32 && info.boot_backup_sector != 0 && info.boot_backup_sector < info.fat_start)
        copies.push_back({info.boot_backup_sector, {}, false});
    const std::int64_t factor = info.logical_factor;
    for (BootCopy& copy : copies) {
        copy.bytes.resize(static_cast<std::size_t>(volume.range.device->sector_size * factor));
        if (!fat_range_read(volume.range, copy.bytes, copy.sector * factor, factor)) return std::nullopt;
        copy.labelled = fat_boot_sector_set_label(copy.bytes, label);
    }
    return copies;
}

int writeBootCopy(FatVolume& volume, const BootCopy& copy) {
    if (!copy.labelled) return 1;
    const std::int64_t factor = volume.info.logical_factor;
    if (fat_range_write(volume.range, copy.bytes, copy.sector * factor, factor) !=
        static_cast<std::int64_t>(copy.bytes.size()))
        return 0;
    if (copy.sector == 0)
        std::copy_n(copy.bytes.begin(), volume.info.boot_sector.size(), volume.info.boot_sector.begin());
    return 1;
}

constexpr const char* kUnchanged = "The label was not changed.";

// The writes of a label change on the medium; else (logged) what the disk
// may hold.
bool confirmed(const FatVolume& volume) {
    if (fat_flush(&volume.range)) return true;
    fslog::LogMessage(
        "The disk did not confirm the label change: the root folder and the boot sectors each hold the old label or "
        "the new one.");
    return false;
}

// A failed label change: what the disk holds, once the disk confirmed it.
FatError failedWith(const FatVolume& volume, const char* holds) {
    if (confirmed(volume)) fslog::LogMessage("%s", holds);
    return FatError::WriteFailed;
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
    const DirEntry entry = labelEntryNow(label);
    LabelSector place;
    if (const FatError written = placeLabelEntry(volume, entry, place); written != FatError::None) return written;
    std::copy(entry.name.begin(), entry.name.end(), text.begin());
    return FatError::None;
}

FatError fat_write_volume_label(FatVolume& volume, std::string_view label) {
    const DirEntry entry = labelEntryNow(label);
    FatLabelText text{};
    std::copy(entry.name.begin(), entry.name.end(), text.begin());
    fat_read_failure_reset();
    const auto boots = readBootCopies(volume, text);
    LabelSector place;
    const FatError placed = boots ? placeLabelEntry(volume, entry, place) : fat_read_failure(FatError::ReadFailed);
    if (placed != FatError::None) {
        fslog::LogMessage("%s", kUnchanged);
        return placed;
    }
    // The root's entry is the label; the boot sectors' copies follow it once
    // it is on the medium, so that no moment has a boot sector naming a label
    // the root does not. The copies may land in either order, and one flush
    // before the success is told does for them. A boot sector that refuses
    // the label takes the entry back with it.
    if (!fat_flush(&volume.range)) {
        fslog::LogMessage(
            "The disk did not confirm the new label entry in the root folder: the root folder holds the old label "
            "or the new one, and the boot sectors keep the old one.");
        return FatError::WriteFailed;
    }
    if (!writeBootCopy(volume, boots->front())) {
        fat_log_error(FatError::WriteFailed);
        const bool putBack = writeSector(volume, place.sector, place.before);
        return failedWith(volume, putBack ? kUnchanged
                                          : "The new label is written in the root folder, but the boot sector keeps "
                                            "the old one.");
    }
    if (boots->size() > 1 && !writeBootCopy(volume, boots->back())) {
        fat_log_error(FatError::WriteFailed);
        return failedWith(volume, "The new label is written, but the backup boot sector keeps the old one.");
    }
    return confirmed(volume) ? FatError::None : FatError::WriteFailed;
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
