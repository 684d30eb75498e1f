/*
 * Judges a volume in stages, each filling the model that a later one reads: boot sector, FSInfo,
 * table, work buffers, ownership of clusters, and last the comparison of the FAT copies. The first
 * stage that fails ends the check, so a later fault stays unseen until the earlier one is gone.
 * The engine method builds a range from the caller's start and length and runs the same check on a
 * volume that lives only for the call.
 */
#include "fs/fat/FatLibCheck.h"

#include "format/fat/FatFsInfo.h"
#include "fs/FsErrorLog.h"
#include "fs/fat/FatEngine.h"
#include "fs/fat/FatLibAccount.h"

namespace fat {

namespace {

// The FSInfo free count, when it states one: 0xFFFFFFFF says it is unknown,
// which the FAT32 specification allows.
int checkFreeCount(const FatVolume& volume) {
    const FatVolumeInfo& info = volume.info;
    const auto fsinfo = decodeFsInfo(info.fsinfo_sector);
    // A sector that does not decode passes here too, because only a stated count can disagree with
    // the table.
    if (!fsinfo || fsinfo->freeCount == kFsInfoUnknown) return 1;
    if (static_cast<std::int64_t>(fsinfo->freeCount) == info.table->free_count) return 1;
    fslog::LogMessage("File system is reporting the free space as %lld clusters, not %lld clusters.",
                      static_cast<long long>(fsinfo->freeCount), static_cast<long long>(info.table->free_count));
    return 0;
}

}  // namespace

FatError fat_check_volume(FatVolume& volume, const FatRange& range, const FatMaintProgress& progress) {
    volume.range = range;
    FatVolumeInfo& info = volume.info;
    // Clears what earlier calls left, since the failures below pass through fat_read_failure.
    fat_read_failure_reset();
    if (const FatError boot = fat_boot_sector_check(info, volume.range); boot != FatError::None) return boot;
    if (const FatError kind = fat_boot_sector_decode(info, volume); kind != FatError::None) return kind;
    if (info.kind == FatType::Fat32 && !fat_fsinfo_read(volume)) return fat_read_failure(FatError::Corrupt);
    if (progress.total != nullptr) *progress.total = static_cast<std::uint64_t>(info.cluster_count);
    if (progress.done != nullptr) *progress.done = static_cast<std::uint64_t>(info.cluster_count / 10);
    // Has to be set before fat_account_all, whose walk counts entries through the volume.
    volume.maint_done = progress.done;
    const int ss = sectorSizeOf(info);
    if (!fat_load_table(volume, ss) || !fat_alloc_work_buffers(volume, ss) || !fat_account_all(volume, ss))
        return fat_read_failure(FatError::Corrupt);
    // The accounting succeeded by this point, so this is a fault in the file system itself and not
    // a failed read.
    if (const std::int64_t lost = info.lost_clusters; lost != 0) {
        fslog::LogMessage("%lld clusters are marked in use in the FAT but belong to no file or directory.",
                          static_cast<long long>(lost));
        return FatError::Corrupt;
    }
    if (info.kind == FatType::Fat32 && !checkFreeCount(volume)) return FatError::Corrupt;
    if (!fat_compare_copies(volume, ss)) return fat_read_failure(FatError::Corrupt);
    // Set only after the last stage; an early return leaves it alone.
    volume.checked = true;
    return FatError::None;
}

FatError CFatEngine::CheckFileSystem(const platform::DeviceHandle& handle, std::uint64_t start, std::uint64_t length,
                                     std::uint64_t device_length, int sector_size, int* result,
                                     const FatMaintProgress& progress) const {
    FatDevice device;
    device.handle = &handle;
    device.sector_size = sector_size;
    device.length = device_length;
    FatRange range;
    // The answer if InitRange refuses: an empty range is a bad argument, any other refusal lies
    // outside the disk.
    FatError answer = length == 0 ? FatError::InvalidArgument : FatError::OutsideDisk;
    if (InitRange(range, device, static_cast<std::int64_t>(start), static_cast<std::int64_t>(length))) {
        FatVolume volume;
        answer = fat_check_volume(volume, range, progress);
    }
    if (result != nullptr) *result = answer == FatError::None ? 1 : 0;
    return answer;
}

}  // namespace fat
