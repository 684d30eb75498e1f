/*
 * Opens a FAT16 or FAT32 volume from a range of device sectors and refuses what does not pass as
 * one. An open checks the boot sector, decodes it into the volume's info, reads the information
 * sector on FAT32 and loads the first FAT; each step uses what the one before it stored, so the
 * order is fixed. The full open then adds work buffers and the accounting of clusters. Probes run
 * the same opens on a copy of the range, or check only the boot sector to tell whether a given
 * kind is present and how long it is.
 */
#include "fs/fat/FatLibVolume.h"

#include <algorithm>
#include <vector>

#include "format/fat/FatBootSector.h"
#include "format/fat/FatFsInfo.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibAccount.h"

namespace fat {

// The order matters: fat_boot_sector_decode picks index 0 for FAT16 and 1 for FAT32, and volumes
// keep a pointer into this array.
const FatFsKind fat_fs_kinds[2] = {{"FAT16"}, {"FAT32"}};

namespace {

// The maintenance code's own FAT12 bound, a little above the one readers use.
constexpr std::int64_t kMaxKindFat12Clusters = 4086;

}  // namespace

namespace {

FatError notFat(const char* message) {
    fat_fail(message);
    return FatError::NotFat;
}

}  // namespace

// Besides checking, this leaves the sector in info.boot_sector, from which fat_boot_sector_decode
// works, so it has to run first.
FatError fat_boot_sector_check(FatVolumeInfo& info, const FatRange& range) {
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(range.device->sector_size));
    // A device sector shorter than the stored boot sector would make the copy below read past the
    // buffer.
    if (sector.size() < info.boot_sector.size()) return FatError::InvalidArgument;
    if (!fat_range_read(range, sector, 0, 1)) return fat_read_failure(FatError::OutsideDisk);
    std::copy_n(sector.begin(), info.boot_sector.size(), info.boot_sector.begin());
    const auto boot = decodeBootSector(info.boot_sector);
    if (!boot || !boot->hasEndSignature()) return fat_log_error(FatError::NotFat);
    if (boot->oemName[0] == 0) return notFat("File system has an invalid signature for a FAT file system.");
    // Zero needs its own test, since 0 % 512 is 0 as well.
    if (boot->bytesPerSector == 0 || boot->bytesPerSector % 512 != 0)
        return notFat("File system has an invalid sector size for a FAT file system.");
    if (boot->sectorsPerCluster == 0) return notFat("File system has an invalid cluster size for a FAT file system.");
    if (boot->reservedSectors == 0)
        return notFat("File system has an invalid number of reserved sectors for a FAT filesystem.");
    if (boot->numberOfFats == 0 || boot->numberOfFats >= 5) return notFat("File system has an invalid number of FATS.");
    return FatError::None;
}

FatType fat_detect_kind(const BootSector& boot, const FatRange& range, int device_sector_size) {
    // FAT32 keeps its root directory in a cluster chain, so its boot sector gives no fixed root
    // entries.
    if (boot.rootEntries == 0) return FatType::Fat32;
    // These cases would make a divisor below zero: the entries per device sector, the factor L or
    // the cluster size. Answering FAT12 makes the decode refuse the volume.
    if (device_sector_size < 32 || boot.bytesPerSector < device_sector_size || boot.sectorsPerCluster == 0)
        return FatType::Fat12;
    const std::int64_t L = boot.bytesPerSector / device_sector_size;
    // The range may be larger than the file system it holds (a file system
    // shrunk inside its partition); counting clusters the boot sector does
    // not claim would take a small FAT12 volume for FAT16.
    std::int64_t length = static_cast<std::int64_t>(range.length);
    if (boot.totalSectors() != 0) length = std::min<std::int64_t>(length, std::int64_t{boot.totalSectors()} * L);
    // In device sectors already, so it is not multiplied by L: 512 entries of 32 bytes, 16 to a
    // 512-byte sector, take 32 sectors.
    const std::int64_t rootSectors = boot.rootEntries / (device_sector_size / 32);
    // With 20480 sectors, L = 1, 1 reserved sector, FATs of 20 sectors, 32 root sectors and 4
    // sectors per cluster, this is (20480 - 1 - 40 - 32) / 4 = 5101 clusters, which is above the
    // bound and so FAT16.
    const std::int64_t clusters =
        (length - boot.reservedSectors * L - 2 * std::int64_t{boot.sectorsPerFat16} * L - rootSectors) /
        boot.sectorsPerCluster / L;
    return clusters > kMaxKindFat12Clusters ? FatType::Fat16 : FatType::Fat12;
}

FatError fat_boot_sector_decode(FatVolumeInfo& info, FatVolume& volume) {
    const auto boot = decodeBootSector(info.boot_sector);
    const int deviceSector = volume.range.device->sector_size;
    // A file system whose sectors are not whole device sectors cannot be
    // addressed through the range.
    if (!boot || deviceSector <= 0 || boot->bytesPerSector % deviceSector != 0)
        return notFat("File system has an invalid sector size for a FAT file system.");
    if (fat_detect_kind(*boot, volume.range, deviceSector) == FatType::Fat12)
        return fat_log_error(FatError::Unsupported);
    // FAT12 is ruled out by now, so the root entry count alone decides between the two kinds left.
    const LayoutResult result = computeLayoutAs(*boot, boot->rootEntries == 0 ? FatType::Fat32 : FatType::Fat16);
    if (!result.layout) return notFat(std::string(describeBootProblem(result.problem)).c_str());
    const FatLayout& l = *result.layout;
    // Device sectors per file system sector: 2048-byte sectors on a 512-byte device give 4.
    // Positions stored below are in file system sectors and need this factor before they go to the
    // range.
    info.logical_factor = boot->bytesPerSector / deviceSector;
    info.sector_count = boot->totalSectors();
    info.sectors_per_track = boot->sectorsPerTrack;
    info.heads = boot->heads;
    info.cluster_sectors = boot->sectorsPerCluster;
    info.cluster_size = static_cast<int>(l.bytesPerCluster);
    info.kind = l.type;
    info.fat_count = boot->numberOfFats;
    info.fat_sectors = static_cast<std::int64_t>(l.sectorsPerFat);
    info.serial = boot->extended.volumeId;
    // FAT16 has neither an information sector nor a backup boot sector; 0 stands for none.
    info.fsinfo_sector_no = l.type == FatType::Fat32 ? boot->fsInfoSector : 0;
    info.boot_backup_sector = l.type == FatType::Fat32 ? boot->backupBootSector : 0;
    info.fat_start = static_cast<std::int64_t>(l.fatStartSector);
    info.root_dir_start = static_cast<std::int64_t>(l.rootDirStartSector);
    info.root_dir_sectors = static_cast<std::int64_t>(l.rootDirSectors);
    info.data_start = static_cast<std::int64_t>(l.firstDataSector);
    info.root_cluster = l.rootCluster;
    info.root_entries = boot->rootEntries;
    const std::int64_t entryBytes = l.type == FatType::Fat32 ? 4 : 2;
    // Entries one FAT can hold, less the two reserved ones: 20 sectors of 512 bytes hold 5120
    // FAT16 entries, enough for 5118 clusters.
    const std::int64_t fatCapacity = info.fat_sectors * boot->bytesPerSector / entryBytes - 2;
    // A boot sector may claim more clusters than its FAT has entries for; the smaller number keeps
    // every cluster inside the table, whose recount fails otherwise.
    info.cluster_count = std::min(static_cast<std::int64_t>(l.clusterCount), fatCapacity);
    info.dir_entries_per_cluster = info.cluster_size / 32;
    volume.kind = &fat_fs_kinds[l.type == FatType::Fat32 ? 1 : 0];
    return FatError::None;
}

int fat_fsinfo_read(FatVolume& volume) {
    FatVolumeInfo& info = volume.info;
    // Room for one file system sector, which can span several device sectors.
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(volume.range.device->sector_size) * info.logical_factor);
    if (!fat_range_read(volume.range, sector, info.fsinfo_sector_no * info.logical_factor, info.logical_factor))
        return 0;
    std::copy_n(sector.begin(), info.fsinfo_sector.size(), info.fsinfo_sector.begin());
    const auto fsinfo = decodeFsInfo(info.fsinfo_sector);
    if (!fsinfo || fsinfo->structSignature != kFsInfoStructSignature) {
        // Only a cancel fails the read; after any other answer the open goes on with the sector as
        // it was found.
        const int answer = fat_report(kFatSeverityWarning, kFatAnswerIgnore | kFatAnswerCancel,
                                      "The information sector has the wrong signature.");
        if (answer == kFatAnswerCancel) return 0;
    }
    return 1;
}

int fat_load_table(FatVolume& volume, int sector_size) {
    FatVolumeInfo& info = volume.info;
    const std::int64_t entryBytes = info.kind == FatType::Fat32 ? 4 : 2;
    // Sized by what the FAT on disk can hold, not by the cluster count: 100 sectors of 512 bytes
    // make 12800 FAT32 entries.
    info.table = fat_table_create(info.kind, static_cast<std::uint64_t>(info.fat_sectors * sector_size / entryBytes),
                                  sector_size);
    if (!info.table) return 0;
    if (!fat_table_load(*info.table, volume, 0, sector_size)) {
        // A failed load leaves partly filled entries, so the table is dropped; a null table makes
        // fat_compare_copies return 0.
        info.table.reset();
        return 0;
    }
    return 1;
}

namespace {

// The open's steps; None, or why a step failed.
FatError openInto(FatVolume& volume) {
    // Clears what an earlier operation recorded, so that the failure codes below speak of this
    // open.
    fat_read_failure_reset();
    if (const FatError boot = fat_boot_sector_check(volume.info, volume.range); boot != FatError::None) return boot;
    if (const FatError kind = fat_boot_sector_decode(volume.info, volume); kind != FatError::None) return kind;
    if (volume.info.kind == FatType::Fat32 && !fat_fsinfo_read(volume)) return fat_read_failure(FatError::Corrupt);
    // Bytes per file system sector, got back from the cluster: 2048 bytes in 4 sectors give 512.
    // The boot sector check has refused 0 sectors per cluster, so the division is defined.
    const int sectorSize = volume.info.cluster_size / static_cast<int>(volume.info.cluster_sectors);
    if (!fat_load_table(volume, sectorSize)) return fat_read_failure(FatError::Corrupt);
    return FatError::None;
}

// `volume` when `failure` is None, else null; `why` receives the code.
FatVolumePtr answerOpen(FatVolumePtr volume, FatError failure, FatError* why) {
    // Written on success too, so a caller's variable never keeps an old code.
    if (why != nullptr) *why = failure;
    if (failure != FatError::None) volume.reset();
    return volume;
}

}  // namespace

FatVolumePtr fat_open_volume(const FatRange& range, FatError* why) {
    auto volume = std::make_unique<FatVolume>();
    volume->range = range;
    const FatError failure = openInto(*volume);
    return answerOpen(std::move(volume), failure, why);
}

int fat_alloc_work_buffers(FatVolume& volume, int sector_size) {
    FatVolumeInfo& info = volume.info;
    if (sector_size <= 0 || info.cluster_count < 1) return 0;
    info.work_buffer.assign(static_cast<std::size_t>(kWorkBufferSectors * sector_size), 0);
    // Indexed by cluster number, which runs from 2 to the count plus 1: 100 clusters need 102
    // slots.
    info.cluster_info.assign(static_cast<std::size_t>(info.cluster_count) + 2, 0);
    return 1;
}

FatVolumePtr fat_open_volume_full(const FatRange& range, FatError* why) {
    FatVolumePtr volume = fat_open_volume(range, why);
    if (!volume) return nullptr;
    const int sectorSize = volume->info.cluster_size / static_cast<int>(volume->info.cluster_sectors);
    // The accounting runs only once the buffers exist. A failure in either discards the opened
    // volume and replaces the None that fat_open_volume left in `why`.
    if (!fat_alloc_work_buffers(*volume, sectorSize) || !fat_account_all(*volume, sectorSize))
        return answerOpen(std::move(volume), fat_read_failure(FatError::Corrupt), why);
    return volume;
}

namespace {

// The probes open on a private copy of the range, so nothing the open does
// to it reaches the caller's.
template <typename Open>
FatVolumePtr probeWith(const FatRange& range, Open open, FatError* why) {
    FatRange copy = range;
    if (copy.start < range.start || copy.end > range.end) {
        fslog::LogMessage("The file system is bigger than it's volume!");
        if (why != nullptr) *why = FatError::InvalidArgument;
        return nullptr;
    }
    return open(copy, why);
}

}  // namespace

FatVolumePtr fat_probe_volume(const FatRange& range, FatError* why) { return probeWith(range, fat_open_volume, why); }

FatVolumePtr fat_probe_volume_full(const FatRange& range, FatError* why) {
    return probeWith(range, fat_open_volume_full, why);
}

std::optional<FatRange> fat_probe_kind(const FatFsKind& kind, const FatRange& range) {
    const std::string_view name = kind.name != nullptr ? kind.name : "";
    FatType wanted;
    if (name == "FAT32" || name == "fat32") wanted = FatType::Fat32;
    else if (name == "FAT16" || name == "fat16") wanted = FatType::Fat16;
    else return std::nullopt;
    FatVolume volume;
    volume.range = range;
    // The device is tested first because the boot sector check reads its sector size without a
    // test of its own.
    if (range.device == nullptr || fat_boot_sector_check(volume.info, volume.range) != FatError::None)
        return std::nullopt;
    const auto boot = decodeBootSector(volume.info.boot_sector);
    if (!boot) return std::nullopt;
    // Taken before the decode so that there is still an answer when the decode refuses the layout.
    const FatType found = fat_detect_kind(*boot, range, range.device->sector_size);
    if (fat_boot_sector_decode(volume.info, volume) != FatError::None) {
        // Without a decoded layout there is no length to go by, so the range is returned whole.
        if (found == wanted) return range;
        return std::nullopt;
    }
    if (volume.info.kind != wanted) return std::nullopt;
    FatRange result = range;
    // The result covers what the boot sector claims, not the whole range: 20480 sectors at a
    // factor of 4 are 81920 device sectors from the same start.
    const std::int64_t length = static_cast<std::int64_t>(volume.info.sector_count) * volume.info.logical_factor;
    if (!fat_range_set(&result, static_cast<std::int64_t>(range.start), length)) return std::nullopt;
    return result;
}

// Frees the volume with its table and buffers and leaves the caller's pointer null, so closing
// twice does nothing.
void fat_close_volume(FatVolumePtr& volume) { volume.reset(); }

}  // namespace fat
