#include "fs/fat/FatLibResize.h"

#include <cstdio>

#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibFormat.h"
#include "fs/fat/FatLibSizes.h"

namespace fat {

namespace {

// The new system areas: FATs first, then the directories that point into
// them, then the reserved sectors and FSInfo, and the boot sector last, which
// is what makes the new file system the one found on the disk.
FatError writeNewVolume(FatResizeContext& context) {
    FatVolume& fresh = *context.new_volume;
    FatVolumeInfo& info = fresh.info;
    const int ss = context.sector_size;
    if (!fat_table_store_all(*info.table, fresh, ss)) return fat_log_error(FatError::WriteFailed);
    if (!fat_resize_rewrite_dirs(context)) return fat_log_error(FatError::WriteFailed);
    const auto& reserved = context.reserved_copy;
    if (!reserved.empty()) {
        const auto sectors = static_cast<std::int64_t>(reserved.size()) / ss;
        if (fat_range_write(fresh.range, reserved, 1, sectors) != static_cast<std::int64_t>(reserved.size()))
            return fat_log_error(FatError::WriteFailed);
    }
    if (info.kind == FatType::Fat32 && (!fat_fsinfo_build(info, fresh) || !fat_fsinfo_write(fresh)))
        return fat_log_error(FatError::WriteFailed);
    if (!fat_boot_sector_build(info, fresh) || !fat_boot_sector_store(fresh))
        return fat_log_error(FatError::WriteFailed);
    return FatError::None;
}

}  // namespace

std::string fat_format_size_text(std::uint64_t bytes) {
    const double b = static_cast<double>(bytes);
    const double kib = 1024.0, mib = kib * kib, gib = mib * kib, tib = gib * kib, pib = tib * kib;
    char text[64];
    if (b < kib) std::snprintf(text, sizeof text, "%.2f bite", b);
    else if (b < mib) std::snprintf(text, sizeof text, "%.2f KB", b / kib);
    else if (b < gib) std::snprintf(text, sizeof text, "%.2f MB", b / mib);
    else if (b <= tib) std::snprintf(text, sizeof text, "%.2f GB", b / gib);
    else if (b < pib) std::snprintf(text, sizeof text, "%.2f TB", b / tib);
    else std::snprintf(text, sizeof text, "%.2f PB", b / pib);
    return text;
}

int fat_check_for_resize(FatVolume& volume, FatProgressTimer* /*timer*/, int sector_size) {
    // Only disagreeing FATs stop a resize here. A cluster size other than the
    // one a format would choose is no fault of the file system: refusing it
    // would refuse most volumes other tools made.
    if (!fat_compare_copies(volume, sector_size)) return 0;
    volume.checked = true;
    return 1;
}

FatError fat_resize_volume(FatVolume& volume, const FatRange& new_range, int sector_size,
                           const FatResizeProgress& progress, FatResizeKind kind) {
    // The context only reads: the old root directory and reserved sectors.
    fat_read_failure_reset();
    FatResizeContextPtr context = fat_resize_context_new(volume, new_range, sector_size, kind);
    if (!context) return fat_read_failure(FatError::NoSpace);
    context->progress = progress;
    if (const FatError copied = fat_resize_copy_data(*context); copied != FatError::None) return copied;
    // Both fail when the new file system has no place for a cluster in use.
    if (!fat_resize_make_root(*context) || !fat_resize_build_fat(*context)) return FatError::NoSpace;
    if (const FatError written = writeNewVolume(*context); written != FatError::None) return written;
    FatVolume& fresh = *context->new_volume;
    volume.info = std::move(fresh.info);
    volume.range = fresh.range;
    volume.kind = fresh.kind;
    return FatError::None;
}

FatError fat_resize_checked(FatVolume& volume, const FatRange& new_range, int sector_size,
                            const FatResizeProgress& progress, FatResizeKind kind) {
    if (volume.kind == nullptr) return FatError::InvalidArgument;
    fat_read_failure_reset();
    if (!volume.checked && !fat_check_for_resize(volume, progress.timer, sector_size))
        return fat_read_failure(FatError::Corrupt);
    return fat_resize_volume(volume, new_range, sector_size, progress, kind);
}

FatError fat_resize_partition(FatDevice& device, const platform::DeviceHandle& handle, std::uint64_t start,
                              std::uint64_t length, std::uint64_t end, std::uint64_t new_start, std::uint64_t new_size,
                              std::uint64_t new_end, int sector_size, const FatResizeProgress& progress, int* status,
                              FatResizeKind kind) {
    const auto answer = [&](FatError error) {
        if (status != nullptr) *status = error == FatError::None ? kFatResizeDone : kFatResizeFailed;
        return error;
    };
    device.handle = &handle;
    FatRange range, fresh;
    if (end != start + length - 1 || new_end != new_start + new_size - 1) return answer(FatError::InvalidArgument);
    if (!fat_range_init(&range, &device, static_cast<std::int64_t>(start), static_cast<std::int64_t>(length)) ||
        !fat_range_init(&fresh, &device, static_cast<std::int64_t>(new_start), static_cast<std::int64_t>(new_size)))
        return answer(length == 0 || new_size == 0 ? FatError::InvalidArgument : FatError::OutsideDisk);
    FatError why = FatError::None;
    FatVolumePtr volume = fat_probe_volume_full(range, &why);
    if (!volume) {
        fat_fail("Open file system failed.");
        return answer(why);
    }
    const auto constraint = fat_resize_constraint(*volume);
    if (!constraint) return answer(FatError::Corrupt);
    if (static_cast<std::uint64_t>(constraint->min_size) > new_size) {
        const auto bytes = static_cast<std::uint64_t>(sector_size);
        fslog::LogMessage(
            "The new size of the partition is too small.Please specify another one.The new size is :%s.The minimum "
            "size is :%s.",
            fat_format_size_text(new_size * bytes).c_str(),
            fat_format_size_text(static_cast<std::uint64_t>(constraint->min_size) * bytes).c_str());
        return answer(FatError::NoSpace);
    }
    return answer(fat_resize_checked(*volume, fresh, sector_size, progress, kind));
}

}  // namespace fat
