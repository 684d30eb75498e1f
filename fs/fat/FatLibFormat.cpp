#include "fs/fat/FatLibFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "format/fat/FatBootProgram.h"
#include "format/fat/FatBootSector.h"
#include "format/fat/FatFsInfo.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibClusters.h"
#include "fs/fat/FatLibDir.h"

namespace fat {

namespace {

constexpr std::uint8_t kMediaFixedDisk = 0xF8;
constexpr std::uint8_t kDriveNumberFixedDisk = 0x80;
constexpr int kFat16RootEntries = 512;
constexpr std::uint32_t kMaxTotalSectors16 = 65535;
constexpr std::array<std::uint8_t, 11> kNoLabel{'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};


template <std::size_t N>
std::array<std::uint8_t, N> textField(std::string_view text) {
    std::array<std::uint8_t, N> out{};
    out.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), N), out.begin());
    return out;
}

void advance(const FatFormatRequest& request, int stage, std::uint64_t by) {
    if (request.stage != nullptr) *request.stage = stage;
    if (request.progress != nullptr) *request.progress += by;
}

// The boot sector the model held before (the old one, for a resize), when it
// is one of a file system of the same kind: its loader and label outlive the
// resize. A format's model holds none.
std::optional<BootSector> previousBoot(const FatVolumeInfo& info) {
    const auto old = decodeBootSector(info.boot_sector);
    const bool fat32 = info.kind == FatType::Fat32;
    if (!old || !old->hasEndSignature() || old->hasFat32Extension() != fat32) return std::nullopt;
    return old;
}

// The label of the boot sector the model held before, of either kind.
std::array<std::uint8_t, 11> previousLabel(const FatVolumeInfo& info) {
    const auto old = decodeBootSector(info.boot_sector);
    if (old && old->hasEndSignature() && old->extended.bootSignature == kExtendedBootSignature)
        return old->extended.volumeLabel;
    return kNoLabel;
}

}  // namespace

std::optional<FatType> fat_kind_from_name(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper == "FAT32") return FatType::Fat32;
    if (upper == "FAT16" || upper == "FAT") return FatType::Fat16;
    return std::nullopt;
}

const char* fat_cluster_size_name(std::int64_t sectors) {
    switch (sectors) {
        case 1: return "512 byte";
        case 2: return "1 KB";
        case 4: return "2 KB";
        case 8: return "4 KB";
        case 16: return "8 KB";
        case 32: return "16 KB";
        case 64: return "32 KB";
        case 128: return "64 KB";
    }
    return "";
}

FatVolumePtr fat_volume_for_layout(const FatRange& range, FatType kind, const FatFit& fit, std::int64_t fat_start,
                                   std::int64_t root_sectors, std::uint32_t serial) {
    if (range.device == nullptr) return nullptr;
    const int ss = range.device->sector_size;
    auto volume = std::make_unique<FatVolume>();
    volume->range = range;
    volume->kind = &fat_fs_kinds[kind == FatType::Fat32 ? 1 : 0];
    FatVolumeInfo& info = volume->info;
    const bool fat32 = kind == FatType::Fat32;
    info.logical_factor = 1;
    info.sector_count = range.length;
    info.sectors_per_track = range.device->sectors_per_track;
    info.heads = range.device->heads;
    info.cluster_sectors = fit.cluster_size;
    info.cluster_size = static_cast<int>(fit.cluster_size) * ss;
    info.cluster_count = fit.layout.clusters;
    info.dir_entries_per_cluster = info.cluster_size / 32;
    info.kind = kind;
    info.fat_count = 2;
    info.fat_sectors = fit.layout.fat_sectors;
    info.serial = serial;
    info.fsinfo_sector_no = fat32 ? kFat32FsInfoSector : 0;
    info.boot_backup_sector = fat32 ? kFat32BackupBootSector : 0;
    info.fat_start = fat_start;
    info.root_dir_sectors = fat32 ? 0 : root_sectors;
    info.root_entries = fat32 ? 0 : static_cast<int>(root_sectors * ss / 32);
    info.root_dir_start = fat32 ? 0 : fat_start + 2 * info.fat_sectors;
    info.data_start = fat_start + 2 * info.fat_sectors + info.root_dir_sectors;
    const std::int64_t entryBytes = fat32 ? 4 : 2;
    info.table = fat_table_create(kind, static_cast<std::uint64_t>(info.fat_sectors * ss / entryBytes), ss);
    if (!info.table || !fat_table_resize(*info.table, info.cluster_count)) return nullptr;
    return volume;
}

int fat_boot_sector_build(FatVolumeInfo& info, const FatVolume& volume) {
    const bool fat32 = info.kind == FatType::Fat32;
    const int ss = sectorSizeOf(info);
    const auto old = previousBoot(info);
    BootSector b;
    b.jump = old ? old->jump : kBootJump;
    b.oemName = old ? old->oemName : textField<8>("MSWIN4.1");
    b.bytesPerSector = static_cast<std::uint16_t>(ss);
    b.sectorsPerCluster = static_cast<std::uint8_t>(info.cluster_sectors);
    b.reservedSectors = static_cast<std::uint16_t>(info.fat_start);
    b.numberOfFats = static_cast<std::uint8_t>(info.fat_count);
    b.rootEntries = static_cast<std::uint16_t>(info.root_entries);
    const bool small = !fat32 && info.sector_count <= kMaxTotalSectors16;
    b.totalSectors16 = small ? static_cast<std::uint16_t>(info.sector_count) : 0;
    b.totalSectors32 = small ? 0 : static_cast<std::uint32_t>(info.sector_count);
    b.media = kMediaFixedDisk;
    b.sectorsPerFat16 = fat32 ? 0 : static_cast<std::uint16_t>(info.fat_sectors);
    b.sectorsPerTrack = static_cast<std::uint16_t>(info.sectors_per_track);
    b.heads = static_cast<std::uint16_t>(info.heads);
    b.hiddenSectors = static_cast<std::uint32_t>(volume.range.start);
    if (fat32) {
        b.sectorsPerFat32 = static_cast<std::uint32_t>(info.fat_sectors);
        b.rootCluster = static_cast<std::uint32_t>(info.root_cluster);
        b.fsInfoSector = static_cast<std::uint16_t>(info.fsinfo_sector_no);
        b.backupBootSector = static_cast<std::uint16_t>(info.boot_backup_sector);
    }
    b.extended.driveNumber = kDriveNumberFixedDisk;
    b.extended.bootSignature = kExtendedBootSignature;
    b.extended.volumeId = info.serial;
    b.extended.volumeLabel = previousLabel(info);
    b.extended.fileSystemType = textField<8>(fat32 ? "FAT32" : "FAT16");
    b.endSignature = kBootEndSignature;
    // The fields are written over the old sector, so its loader stays; a new
    // file system (or one of the other kind) gets the program that says it
    // has none.
    if (!old) {
        info.boot_sector.fill(0);
        if (!writeBootProgram(info.boot_sector)) return 0;
    }
    return encodeBootSector(b, info.boot_sector) ? 1 : 0;
}

namespace {

// Writes a 512-byte record as file-system sector `sector`, the rest zeros.
int writeRecord(const FatVolume& volume, const std::array<std::uint8_t, 512>& record, std::int64_t sector) {
    const FatVolumeInfo& info = volume.info;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(sectorSizeOf(info)), 0);
    if (buffer.size() < record.size()) return 0;
    std::copy(record.begin(), record.end(), buffer.begin());
    const std::int64_t factor = info.logical_factor;
    return fat_range_write(volume.range, buffer, sector * factor, factor) == static_cast<std::int64_t>(buffer.size())
               ? 1
               : 0;
}

}  // namespace

int fat_boot_sector_store(const FatVolume& volume) {
    const FatVolumeInfo& info = volume.info;
    if (!writeRecord(volume, info.boot_sector, 0)) return 0;
    if (info.kind != FatType::Fat32 || info.boot_backup_sector == 0) return 1;
    return writeRecord(volume, info.boot_sector, info.boot_backup_sector);
}

int fat_fsinfo_build(FatVolumeInfo& info, const FatVolume& /*volume*/) {
    if (!info.table || !fat_table_recount(*info.table)) return 0;
    FsInfo fsinfo;
    fsinfo.leadSignature = kFsInfoLeadSignature;
    fsinfo.structSignature = kFsInfoStructSignature;
    fsinfo.freeCount = static_cast<std::uint32_t>(info.table->free_count);
    fsinfo.nextFree = static_cast<std::uint32_t>(info.table->last_alloc);
    fsinfo.trailSignature = kFsInfoTrailSignature;
    return encodeFsInfo(fsinfo, info.fsinfo_sector) ? 1 : 0;
}

int fat_fsinfo_write(const FatVolume& volume) {
    return writeRecord(volume, volume.info.fsinfo_sector, volume.info.fsinfo_sector_no);
}

int fat_root_area_clear(FatVolume& volume, int /*sector_size*/) { return fat_clear_root_dir(volume); }

namespace {

// The reserved sectors behind the boot sector in one write: the FAT32
// FSInfo sector and boot backup in their places, zeros elsewhere, so nothing
// of an earlier file system (an old FSInfo or boot backup) outlives the
// format, and no sector is written twice before the flush.
int writeReserved(const FatVolume& volume) {
    const FatVolumeInfo& info = volume.info;
    if (info.fat_start <= 1) return 1;
    const std::int64_t sectors = info.fat_start - 1;
    const auto ss = static_cast<std::size_t>(sectorSizeOf(info));
    std::vector<std::uint8_t> area(static_cast<std::size_t>(sectors) * ss, 0);
    const auto place = [&](const std::array<std::uint8_t, 512>& record, std::int64_t sector) {
        if (sector >= 1 && sector < info.fat_start)
            std::copy(record.begin(), record.end(), area.begin() + static_cast<std::ptrdiff_t>((sector - 1) * ss));
    };
    if (info.kind == FatType::Fat32) {
        place(info.fsinfo_sector, info.fsinfo_sector_no);
        place(info.boot_sector, info.boot_backup_sector);
    }
    return fat_range_write(volume.range, area, 1, sectors) == static_cast<std::int64_t>(area.size()) ? 1 : 0;
}

// The label entry in the root directory, and the label in the boot sector
// about to be written. The empty root must be on the medium first: it must
// not land over the entry.
FatError writeFormatLabel(FatVolume& volume, std::string_view label) {
    if (label.empty()) return FatError::None;
    FatLabelText text{};
    if (const FatError written = fat_write_label_entry(volume, label, text); written != FatError::None) return written;
    fat_boot_sector_set_label(volume.info.boot_sector, text);
    return FatError::None;
}

constexpr const char* kNoFileSystemYet =
    "The partition's boot sector is cleared: it holds no file system until a format completes.";

// A failure after the old boot sector went: the range holds no file system.
FatError noFileSystemYet() {
    fat_log_error(FatError::WriteFailed);
    fslog::LogMessage("%s", kNoFileSystemYet);
    return FatError::WriteFailed;
}

// The boot sector that makes the file system live, alone between two
// flushes: whatever it names is on the medium before it, and it is on the
// medium before the format says it is done.
FatError writeBootLast(const FatVolume& volume) {
    if (!fat_flush(&volume.range) || !writeRecord(volume, volume.info.boot_sector, 0)) return noFileSystemYet();
    if (fat_flush(&volume.range)) return FatError::None;
    fslog::LogMessage(
        "The disk did not confirm the new boot sector: the partition holds the new file system, or none until a "
        "format completes.");
    return FatError::WriteFailed;
}

// Device sector `sector` of the range into `sector_bytes`, with no message
// when the disk cannot return it.
bool readQuietly(const FatRange& range, std::int64_t sector, std::span<std::uint8_t> sector_bytes) {
    const FatDevice& device = *range.device;
    if (device.handle == nullptr || !device.handle->valid()) return false;
    const auto ss = static_cast<std::uint64_t>(device.sector_size);
    std::uint32_t error = 0;
    return fat_device_read_sectors(*device.handle, (range.start + static_cast<std::uint64_t>(sector)) * ss,
                                   sector_bytes, error,
                                   device.sector_size) == static_cast<std::int64_t>(sector_bytes.size());
}

// Zeros over device sector `sector` of the range: when it holds a FAT boot
// sector, or (`always`) when it holds anything or cannot be read. 1, or 0
// when the write failed.
int clearBootSector(const FatRange& range, std::int64_t sector, bool always) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(range.device->sector_size), 0);
    const bool read = readQuietly(range, sector, bytes);
    if (!read && !always) return 1;
    const auto boot = decodeBootSector(bytes);
    const bool clear = !read || (always ? std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b; })
                                        : boot && boot->hasEndSignature());
    if (!clear) return 1;
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    return fat_range_write(range, bytes, sector, 1) == static_cast<std::int64_t>(bytes.size()) ? 1 : 0;
}

// The device sector of the FAT32 backup that the range's old boot sector
// names, when it names one among its reserved sectors.
std::optional<std::int64_t> oldBackupSector(const FatRange& range) {
    const int ss = range.device->sector_size;
    std::vector<std::uint8_t> first(static_cast<std::size_t>(ss), 0);
    if (!readQuietly(range, 0, first)) return std::nullopt;
    const auto boot = decodeBootSector(first);
    if (!boot || !boot->hasEndSignature() || !boot->hasFat32Extension() || boot->bytesPerSector < ss ||
        boot->bytesPerSector % ss != 0 || boot->backupBootSector == 0 ||
        boot->backupBootSector >= boot->reservedSectors)
        return std::nullopt;
    const std::int64_t sector = std::int64_t{boot->backupBootSector} * (boot->bytesPerSector / ss);
    if (sector >= static_cast<std::int64_t>(range.length)) return std::nullopt;
    return sector;
}

// The boot sector of the file system the range held, and its FAT32 backup,
// cleared and on the medium before anything of that file system is
// overwritten: no old boot sector may describe the new, empty tables. The
// backup goes first: until the boot sector goes, the old file system is
// whole.
FatError clearOldBoot(const FatRange& range) {
    const auto backup = oldBackupSector(range);
    if ((backup && !clearBootSector(range, *backup, false)) || !clearBootSector(range, 0, true)) {
        fat_log_error(FatError::WriteFailed);
        fslog::LogMessage("The file system the partition held keeps its boot sector.");
        return FatError::WriteFailed;
    }
    if (fat_flush(&range)) return FatError::None;
    fslog::LogMessage(
        "The disk did not confirm that the old boot sectors were cleared; nothing else of the file system the "
        "partition held was overwritten.");
    return FatError::WriteFailed;
}

// Gives a FAT32 model its root cluster: the first free one, ended and zeroed.
int makeRootCluster(FatVolume& volume) {
    FatVolumeInfo& info = volume.info;
    const std::int64_t root = fat_table_alloc(*info.table);
    if (root == 0 || !fat_table_mark_end(*info.table, root) || !fat_zero_cluster(volume, root)) return 0;
    info.root_cluster = root;
    return 1;
}

std::uint32_t newSerial() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return static_cast<std::uint32_t>(std::rand());
}

// Everything of the new file system, the boot sector last; the old boot
// sectors are gone from the medium.
FatError writeNewVolume(FatVolume& volume, const FatFormatRequest& request) {
    FatVolumeInfo& info = volume.info;
    const bool fat32 = info.kind == FatType::Fat32;
    const int ss = sectorSizeOf(info);
    if (fat32 && !makeRootCluster(volume)) return noFileSystemYet();
    advance(request, 25, 2);
    if (!fat_boot_sector_build(info, volume)) return noFileSystemYet();
    advance(request, 26, 0);
    if (!fat_table_store_all(*info.table, volume, ss)) return noFileSystemYet();
    advance(request, 30, 5);
    if (!fat32 && !fat_root_area_clear(volume, ss)) return noFileSystemYet();
    // The tables and the empty root are on the medium before the reserved
    // sectors: a FAT32 backup boot sector never stands, without its boot
    // sector, for tables the disk does not hold yet.
    if (!fat_flush(&volume.range)) return noFileSystemYet();
    if (const FatError labelled = writeFormatLabel(volume, request.label); labelled != FatError::None) {
        fslog::LogMessage("%s", kNoFileSystemYet);
        return labelled;
    }
    if (fat32 && !fat_fsinfo_build(info, volume)) return noFileSystemYet();
    if (!writeReserved(volume)) return noFileSystemYet();
    return writeBootLast(volume);
}

}  // namespace

FatError fat_format_volume(const FatRange& range, const FatFormatRequest& request) {
    constexpr FatError kRefused = FatError::InvalidArgument;
    const auto refuse = [](const char* message) {
        fat_fail(message);
        return kRefused;
    };
    const auto kind = fat_kind_from_name(request.type_name);
    if (range.device == nullptr) return kRefused;
    if (!kind) return refuse("The format only writes FAT16 and FAT32 file systems.");
    const int ss = range.device->sector_size;
    if (ss <= 0 || ss % 512 != 0) return refuse("Meeting the invalid bytes_per_sector.");
    const std::int64_t rootSectors = *kind == FatType::Fat32 ? 0 : kFat16RootEntries * 32 / ss;
    const auto fit = CFatEngine::ChooseClusterSize(static_cast<std::int64_t>(range.length), 0, *kind, rootSectors,
                                                   request.cluster_size, ss);
    if (!fit) {
        fslog::LogMessage(
            "Partition too big/small for a %s file system.Please try other cluster size.The current cluster size "
            "is:%s",
            *kind == FatType::Fat16 ? "FAT16" : "FAT32", fat_cluster_size_name(request.cluster_size));
        return kRefused;
    }
    advance(request, 15, 15);
    const std::int64_t reserved = fat_kind_limits(*kind).reserved;
    FatVolumePtr volume = fat_volume_for_layout(range, *kind, *fit, reserved, rootSectors, newSerial());
    if (!volume) return fat_log_error(FatError::NoMemory);
    advance(request, 20, 5);
    advance(request, 22, 2);
    // From here on the disk is written.
    if (const FatError cleared = clearOldBoot(range); cleared != FatError::None) return cleared;
    return writeNewVolume(*volume, request);
}

FatVolumePtr fat_create_volume(const FatRange& range, FatType kind) {
    FatFormatRequest request;
    request.type_name = kind == FatType::Fat32 ? "FAT32" : "FAT16";
    if (fat_format_volume(range, request) != FatError::None) return nullptr;
    return fat_open_volume(range);
}

}  // namespace fat

namespace fat {

namespace {

FatError formatRequest(const FatFormatRequest& request) {
    if (request.device == nullptr || request.handle == nullptr) return FatError::InvalidArgument;
    request.device->handle = request.handle;
    FatRange range;
    if (!CFatEngine::InitRange(range, *request.device, static_cast<std::int64_t>(request.start),
                               static_cast<std::int64_t>(request.length)))
        return request.length == 0 ? FatError::InvalidArgument : FatError::OutsideDisk;
    return fat_format_volume(range, request);
}

}  // namespace

FatError CFatEngine::Format(const FatFormatRequest& request) const { return formatRequest(request); }

bool CFatEngine::FormatVolume(const FatFormatRequest& request) const {
    return formatRequest(request) == FatError::None;
}

bool CFatEngine::CanFormat(const FatRange& range, std::int64_t cluster_size, std::string_view type) const {
    const auto kind = fat_kind_from_name(type);
    if (!kind || range.device == nullptr) return false;
    const int ss = range.device->sector_size;
    if (ss <= 0 || ss % 512 != 0) return false;
    const std::int64_t rootSectors = *kind == FatType::Fat32 ? 0 : kFat16RootEntries * 32 / ss;
    return ChooseClusterSize(static_cast<std::int64_t>(range.length), 0, *kind, rootSectors, cluster_size, ss)
        .has_value();
}

}  // namespace fat
