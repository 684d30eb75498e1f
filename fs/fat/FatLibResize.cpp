#include "fs/fat/FatLibResize.h"

#include <cstdio>

#include "fs/FsErrorLog.h"
#include "fs/fat/FatLibAccount.h"
#include "fs/fat/FatLibFormat.h"
#include "fs/fat/FatLibResizeStages.h"
#include "fs/fat/FatLibSizes.h"

namespace fat {

namespace {

using Mode = FatResizePlan::Mode;

FatError writeFailed() { return fat_log_error(FatError::WriteFailed); }

// The directories rewritten under their new cluster numbers: they are read
// back as they are rewritten, and a read the disk refuses is no failed write.
FatError rewriteDirs(FatResizeContext& context) {
    fat_read_failure_reset();
    if (fat_resize_rewrite_dirs(context)) return FatError::None;
    return fat_read_failure(FatError::None) == FatError::ReadFailed ? FatError::ReadFailed : writeFailed();
}

void advance(const FatResizeProgress& progress, std::uint64_t sectors) {
    if (progress.done != nullptr) *progress.done += sectors;
    if (progress.copy_progress != nullptr) *progress.copy_progress += sectors;
}

// The old file system keeps one FAT copy from here on, and its FSInfo
// sector says its counts are unknown, which holds for every later stage.
FatError keepOneOldFat(FatResizeStages& stages) {
    if (stages.stage != FatStage::Old) return FatError::None;
    if (!fat_stage_forget_free_count(stages) || !fat_stage_switch(stages, FatStage::OldOneFat)) return writeFailed();
    return FatError::None;
}

// Moves the old clusters in the way, then accounts every cluster again.
FatError evacuate(FatResizeStages& stages, const FatResizePlan& plan, const FatResizeProgress& progress) {
    if (plan.evacuate.empty()) return FatError::None;
    if (const FatError kept = keepOneOldFat(stages); kept != FatError::None) return kept;
    if (const FatError moved = fat_resize_evacuate(stages, *plan.chains, plan.evacuate, plan.targets);
        moved != FatError::None)
        return moved;
    FatVolume& old = *stages.old_volume;
    advance(progress, plan.evacuate.size() * static_cast<std::uint64_t>(old.info.cluster_sectors));
    fat_read_failure_reset();
    if (!fat_account_all(old, stages.sector_size)) return fat_read_failure(FatError::Corrupt);
    return FatError::None;
}

// The new file system switched on: one new FAT copy where the old stage does
// not look, the boot sector naming it alone, the other copy, the boot sector
// naming both, and the FSInfo sector with the new counts.
FatError switchToNew(FatResizeStages& stages, FatVolume& fresh) {
    FatVolumeInfo& info = fresh.info;
    stages.new_volume = &fresh;
    if (!fat_boot_sector_build(info, fresh)) return writeFailed();
    stages.new_boot = info.boot_sector;
    const int kept = stages.new_copy;
    if (!fat_stage_write_new_fat(stages, kept) || !fat_stage_switch(stages, FatStage::NewOneFat)) return writeFailed();
    if (!fat_stage_write_new_fat(stages, 1 - kept) || !fat_stage_switch(stages, FatStage::New)) return writeFailed();
    if (info.kind == FatType::Fat32 && (!fat_fsinfo_build(info, fresh) || !fat_fsinfo_write(fresh)))
        return writeFailed();
    return FatError::None;
}

// The data area moves: data and directories copied under the new cluster
// numbers to clusters free in both file systems, then switched on.
FatError renumber(FatResizeStages& stages, const FatResizePlan& plan, const FatRange& range,
                  const FatResizeProgress& progress, FatResizeContextPtr& context) {
    if (const FatError moved = evacuate(stages, plan, progress); moved != FatError::None) return moved;
    FatVolume& old = *stages.old_volume;
    fat_read_failure_reset();
    context = fat_resize_context_new(old, range, stages.sector_size, plan.layout);
    if (!context) return fat_read_failure(FatError::NoSpace);
    context->progress = progress;
    if (const FatError copied = fat_resize_copy_data(*context); copied != FatError::None) return copied;
    if (const FatError root = fat_resize_make_root(*context); root != FatError::None) return root;
    // Fails when the new file system has no place for a cluster in use.
    if (!fat_resize_build_fat(*context)) return FatError::NoSpace;
    if (const FatError kept = keepOneOldFat(stages); kept != FatError::None) return kept;
    if (const FatError rewritten = rewriteDirs(*context); rewritten != FatError::None) return rewritten;
    return switchToNew(stages, *context->new_volume);
}

// The data area stays: the clusters behind the new end move in place, and
// the new FAT is the old one cut to (or grown by) the new cluster count.
FatError keepDataStart(FatResizeStages& stages, const FatResizePlan& plan, const FatRange& range,
                       const FatResizeProgress& progress, FatResizeContextPtr& context) {
    if (const FatError kept = keepOneOldFat(stages); kept != FatError::None) return kept;
    if (const FatError moved = evacuate(stages, plan, progress); moved != FatError::None) return moved;
    const FatVolume& old = *stages.old_volume;
    fat_read_failure_reset();
    context = fat_resize_context_new(*stages.old_volume, range, stages.sector_size, plan.layout);
    if (!context) return fat_read_failure(FatError::NoSpace);
    FatVolumeInfo& info = context->new_volume->info;
    FatEntryTable& table = *info.table;
    // Chains that files and directories own keep their entries; clusters
    // marked in use that nothing owns come out free.
    const std::int64_t last = std::min(info.cluster_count, old.info.cluster_count) + 1;
    for (std::int64_t c = 2; c <= last; ++c) {
        const std::uint32_t owner = fat_cluster_owner(old, c);
        if (owner == kOwnerBad) fat_table_mark_bad(table, c);
        else if (owner != kOwnerNone) fat_table_set(table, c, fat_table_get(*old.info.table, c));
    }
    info.root_cluster = old.info.root_cluster;
    if (!fat_table_recount(table)) return FatError::NoSpace;
    return switchToNew(stages, *context->new_volume);
}

// The new system areas of a file system that moves: FATs first, then the
// directories that point into them, then the reserved sectors and FSInfo,
// and the boot sector last, alone between two flushes, so that a boot sector
// found there always names a whole file system. Until the caller's partition
// table names the new start, the old file system is the one found on the
// disk, and it is whole only until the first FAT is written. `boot_written`
// tells whether the boot sector went out.
FatError writeMovedVolume(FatResizeContext& context, bool& boot_written) {
    FatVolume& fresh = *context.new_volume;
    FatVolumeInfo& info = fresh.info;
    const int ss = context.sector_size;
    if (!fat_table_store_all(*info.table, fresh, ss)) return writeFailed();
    if (const FatError rewritten = rewriteDirs(context); rewritten != FatError::None) return rewritten;
    const auto& reserved = context.reserved_copy;
    if (!reserved.empty()) {
        const auto sectors = static_cast<std::int64_t>(reserved.size()) / ss;
        if (fat_range_write(fresh.range, reserved, 1, sectors) != static_cast<std::int64_t>(reserved.size()))
            return writeFailed();
    }
    if (info.kind == FatType::Fat32 && (!fat_fsinfo_build(info, fresh) || !fat_fsinfo_write(fresh)))
        return writeFailed();
    if (!fat_boot_sector_build(info, fresh) || !fat_flush(&fresh.range) || !fat_boot_sector_store(fresh))
        return writeFailed();
    boot_written = true;
    return fat_flush(&fresh.range) ? FatError::None : writeFailed();
}

FatError moved(FatVolume& old, const FatResizePlan& plan, const FatRange& range, int sector_size,
               const FatResizeProgress& progress, FatResizeContextPtr& context) {
    fat_read_failure_reset();
    context = fat_resize_context_new(old, range, sector_size, plan.layout);
    if (!context) return fat_read_failure(FatError::NoSpace);
    context->progress = progress;
    const auto untouched = [](FatError why) {
        fslog::LogMessage("The file system was left whole at its old size.");
        return why;
    };
    if (const FatError copied = fat_resize_copy_data(*context); copied != FatError::None) return untouched(copied);
    if (const FatError root = fat_resize_make_root(*context); root != FatError::None) return untouched(root);
    if (!fat_resize_build_fat(*context)) return untouched(FatError::NoSpace);
    bool bootWritten = false;
    const FatError written = writeMovedVolume(*context, bootWritten);
    if (written == FatError::None) return written;
    if (bootWritten)
        fslog::LogMessage(
            "The file system at its old place may no longer be whole, and the disk did not confirm that the one at "
            "its new place reached it whole.");
    else
        fslog::LogMessage(
            "The file system at its old place may no longer be whole, and the one at its new place is not complete.");
    return written;
}

// A resize that went around places refusing writes succeeded, on a disk
// that is failing: the user is told where.
void reportRefusedWrites(const FatResizeContext& context) {
    const std::vector<std::uint64_t>& refused = context.refused_sectors;
    if (refused.empty()) return;
    const auto first = static_cast<unsigned long long>(refused.front());
    if (refused.size() == 1)
        fslog::LogMessage(
            "The file system was resized, but the disk refused writes at sector %llu and is failing: what was meant "
            "for that place went elsewhere, and its cluster is marked bad.",
            first);
    else
        fslog::LogMessage(
            "The file system was resized, but the disk refused writes at %llu places, the first at sector %llu, and "
            "is failing: what was meant for those places went elsewhere, and their clusters are marked bad.",
            static_cast<unsigned long long>(refused.size()), first);
}

// A failure while clusters moved in place may leave some marked in use that
// no file holds: the copies chained before anything pointed at them, or the
// clusters left behind before they were freed. The file system as the disk
// now holds it is accounted again, and the user told how many there are;
// not after a read the disk refused, which the count would meet again.
void reportLostClusters(const FatResizeStages& stages, FatError why) {
    if (why == FatError::ReadFailed || !stages.old_fat_changed ||
        (stages.stage != FatStage::Old && stages.stage != FatStage::OldOneFat))
        return;
    const FatVolumePtr now = fat_open_volume_full(stages.old_volume->range);
    if (!now || now->info.lost_clusters == 0) return;
    fslog::LogMessage(
        "%lld clusters are marked in use in the FAT but belong to no file or directory: running the resize again "
        "frees them.",
        static_cast<long long>(now->info.lost_clusters));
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
    // Planning only reads: the old root directory, the directory tree.
    fat_read_failure_reset();
    std::optional<FatResizePlan> plan = fat_resize_plan(volume, new_range, sector_size, kind);
    if (!plan) return fat_read_failure(FatError::NoSpace);
    FatResizeContextPtr context;
    FatError done = FatError::None;
    if (plan->mode == Mode::Moved) {
        done = moved(volume, *plan, new_range, sector_size, progress, context);
    } else {
        FatResizeStages stages = fat_stages_new(volume, sector_size, plan->old_copy, plan->new_copy);
        done = plan->mode == Mode::Renumber ? renumber(stages, *plan, new_range, progress, context)
                                            : keepDataStart(stages, *plan, new_range, progress, context);
        // The FSInfo sector written last is on the medium before the success is told.
        if (done == FatError::None && !fat_stage_flush(stages)) done = writeFailed();
        if (done != FatError::None) {
            fat_stage_fail(stages, done);
            reportLostClusters(stages, done);
            return done;
        }
    }
    if (done != FatError::None) return done;
    reportRefusedWrites(*context);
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
    const auto constraint = fat_resize_constraint(*volume, kind);
    if (!constraint) return answer(FatError::Corrupt);
    // The smallest size samples the sizes above the one the data needs, so
    // a size below it may still have a plan: such a size is taken. A resize
    // stopped part way leaves a file system whose smallest size may lie a
    // little above the size it was going to, which the same resize asked
    // again must reach.
    if (static_cast<std::uint64_t>(constraint->min_size) > new_size &&
        !fat_resize_has_plan(*volume, fresh, sector_size, kind)) {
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
