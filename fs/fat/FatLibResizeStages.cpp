#include "fs/fat/FatLibResizeStages.h"

#include <algorithm>
#include <vector>

#include "format/fat/FatBootSector.h"
#include "format/fat/FatFsInfo.h"
#include "fs/FsErrorLog.h"

namespace fat {

namespace {

constexpr std::int64_t kMaxReservedSectors = 65535;

using Record = std::array<std::uint8_t, 512>;

bool oldSide(FatStage stage) { return stage == FatStage::Old || stage == FatStage::OldOneFat; }

const FatVolumeInfo& layoutOf(const FatResizeStages& stages, FatStage stage) {
    return oldSide(stage) ? stages.old_volume->info : stages.new_volume->info;
}

// The FAT32 sector a stage keeps its boot backup or FSInfo in; 0 for none.
std::int64_t backupOf(const FatResizeStages& stages, FatStage stage) {
    const FatVolumeInfo& info = layoutOf(stages, stage);
    return info.kind == FatType::Fat32 ? info.boot_backup_sector : 0;
}

std::int64_t fsinfoOf(const FatResizeStages& stages, FatStage stage) {
    const FatVolumeInfo& info = layoutOf(stages, stage);
    return info.kind == FatType::Fat32 ? info.fsinfo_sector_no : 0;
}

// Writes a 512-byte record as sector `sector` of the range, zeros after it.
int writeRecord(const FatResizeStages& stages, const Record& record, std::int64_t sector) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stages.sector_size), 0);
    std::copy(record.begin(), record.end(), buffer.begin());
    return fat_range_write(stages.old_volume->range, buffer, sector, 1) == stages.sector_size ? 1 : 0;
}

// `boot` with its FAT fields (and on FAT32 its root cluster) changed; the
// rest as it stands.
Record withFats(const Record& boot, std::int64_t reserved, int count, std::int64_t fat_size,
                std::int64_t root_cluster) {
    auto b = decodeBootSector(boot);
    if (!b) return boot;
    b->reservedSectors = static_cast<std::uint16_t>(reserved);
    b->numberOfFats = static_cast<std::uint8_t>(count);
    if (b->hasFat32Extension()) {
        b->sectorsPerFat32 = static_cast<std::uint32_t>(fat_size);
        // One FAT: mirroring on, the only copy active.
        if (count == 1) b->extendedFlags = 0;
        b->rootCluster = static_cast<std::uint32_t>(root_cluster);
    } else {
        b->sectorsPerFat16 = static_cast<std::uint16_t>(fat_size);
    }
    Record out = boot;
    encodeBootSector(*b, out);
    return out;
}

// The boot sector that switches `stage` on. The old one names the root
// cluster the old file system has now (a resize may have moved it).
Record bootOf(const FatResizeStages& stages, FatStage stage) {
    const FatVolumeInfo& info = layoutOf(stages, stage);
    const std::int64_t root = info.root_cluster;
    switch (stage) {
        case FatStage::Old: return withFats(stages.old_boot, info.fat_start, info.fat_count, info.fat_sectors, root);
        case FatStage::OldOneFat: {
            const int k = stages.old_copy;
            return withFats(stages.old_boot, info.fat_start + k * info.fat_sectors, 1,
                            (info.fat_count - k) * info.fat_sectors, root);
        }
        case FatStage::NewOneFat: {
            const int k = stages.new_copy;
            return withFats(stages.new_boot, info.fat_start + k * info.fat_sectors, 1,
                            (info.fat_count - k) * info.fat_sectors, root);
        }
        case FatStage::New: break;
    }
    return stages.new_boot;
}

Record unknownFsInfo(const Record& from) {
    auto fsinfo = decodeFsInfo(from);
    if (!fsinfo || !fsinfo->signaturesValid()) {
        fsinfo = FsInfo{};
        fsinfo->leadSignature = kFsInfoLeadSignature;
        fsinfo->structSignature = kFsInfoStructSignature;
        fsinfo->trailSignature = kFsInfoTrailSignature;
    }
    fsinfo->freeCount = kFsInfoUnknown;
    fsinfo->nextFree = kFsInfoUnknown;
    Record out = from;
    encodeFsInfo(*fsinfo, out);
    return out;
}

// Every old FAT copy but the kept one written from the kept one as the disk
// holds it (a failed write may have reached part of it).
int copyKeptOldFat(FatResizeStages& stages) {
    const FatVolume& old = *stages.old_volume;
    const FatVolumeInfo& info = old.info;
    const auto bytes = static_cast<std::size_t>(info.fat_sectors * stages.sector_size);
    std::vector<std::uint8_t> fat(bytes);
    const FatCopySpan kept = fat_copy_span(info.fat_start, info.fat_sectors, stages.old_copy);
    if (!fat_range_read(old.range, fat, kept.first, kept.sectors)) return 0;
    for (int copy = 0; copy < info.fat_count; ++copy) {
        if (copy == stages.old_copy) continue;
        const FatCopySpan span = fat_copy_span(info.fat_start, info.fat_sectors, copy);
        if (fat_range_write(old.range, fat, span.first, span.sectors) != static_cast<std::int64_t>(bytes)) return 0;
    }
    return 1;
}

const char* placeText(FatStage stage) {
    switch (stage) {
        case FatStage::Old: return "at its old size";
        case FatStage::OldOneFat: return "at its old size, using one of its FAT copies";
        case FatStage::NewOneFat: return "at its new size, using one of its FAT copies";
        case FatStage::New: break;
    }
    return "at its new size";
}

}  // namespace

FatResizeStages fat_stages_new(FatVolume& old_volume, int sector_size, int old_copy, int new_copy) {
    FatResizeStages stages;
    stages.old_volume = &old_volume;
    stages.sector_size = sector_size;
    stages.old_copy = old_copy;
    stages.new_copy = new_copy;
    stages.old_boot = old_volume.info.boot_sector;
    stages.old_fsinfo = old_volume.info.fsinfo_sector;
    return stages;
}

bool fat_stage_possible(std::int64_t fat_start, std::int64_t fat_sectors, int copy) {
    return fat_start + copy * fat_sectors <= kMaxReservedSectors;
}

int fat_stage_forget_free_count(FatResizeStages& stages) {
    const std::int64_t sector = fsinfoOf(stages, FatStage::Old);
    if (sector == 0 || stages.fsinfo_unknown) return 1;
    if (!writeRecord(stages, unknownFsInfo(stages.old_fsinfo), sector)) return 0;
    stages.fsinfo_unknown = true;
    return 1;
}

int fat_stage_switch(FatResizeStages& stages, FatStage to) {
    const FatStage from = stages.stage;
    const Record boot = bootOf(stages, to);
    // A FAT32 stage's FSInfo and backup sectors that the stage before does
    // not use as such are written first; a backup they share follows the
    // boot sector, so it always describes a stage the disk can hold.
    const std::int64_t fsinfo = fsinfoOf(stages, to);
    if (fsinfo != 0 && fsinfo != fsinfoOf(stages, from) && !writeRecord(stages, unknownFsInfo(Record{}), fsinfo))
        return 0;
    const std::int64_t backup = backupOf(stages, to);
    const bool shared = backup != 0 && backup == backupOf(stages, from);
    if (backup != 0 && !shared && !writeRecord(stages, boot, backup)) return 0;
    if (!fat_stage_flush(stages) || !writeRecord(stages, boot, 0)) return 0;
    stages.stage = to;
    stages.unconfirmed = from;
    if (shared && !writeRecord(stages, boot, backup)) return 0;
    return fat_stage_flush(stages);
}

int fat_stage_flush(FatResizeStages& stages) {
    if (!fat_flush(&stages.old_volume->range)) return 0;
    stages.unconfirmed.reset();
    return 1;
}

int fat_stage_write_new_fat(FatResizeStages& stages, int copy) {
    const FatVolume& fresh = *stages.new_volume;
    const FatVolumeInfo& info = fresh.info;
    if (stages.stage == FatStage::NewOneFat) {
        // Once written over, what OldOneFat uses is gone: its FAT copy, and
        // its root area and data area, which follow it.
        const FatVolumeInfo& old = stages.old_volume->info;
        const FatCopySpan kept = fat_copy_span(old.fat_start, old.fat_sectors, stages.old_copy);
        const FatCopySpan span = fat_copy_span(info.fat_start, info.fat_sectors, copy);
        if (span.end() > kept.first) stages.old_stage_reached = true;
    }
    return fat_table_store_copy(*info.table, fresh, copy, stages.sector_size);
}

int fat_stage_write_old_fat(FatResizeStages& stages, std::int64_t first, std::int64_t end) {
    const FatVolume& old = *stages.old_volume;
    const FatVolumeInfo& info = old.info;
    if (first >= end) return 1;
    stages.old_fat_changed = true;
    const FatCopySpan kept = fat_copy_span(info.fat_start, info.fat_sectors, stages.old_copy);
    const auto ss = static_cast<std::size_t>(stages.sector_size);
    const auto part = std::span<const std::uint8_t>(info.table->entries)
                          .subspan(static_cast<std::size_t>(first) * ss, static_cast<std::size_t>(end - first) * ss);
    return fat_range_write(old.range, part, kept.first + first, end - first) == static_cast<std::int64_t>(part.size())
               ? 1
               : 0;
}

FatError fat_stage_fail(FatResizeStages& stages, FatError why) {
    // Each step back needs the writes of the one before it; the first that
    // fails leaves the stage the disk is in.
    if (stages.stage == FatStage::NewOneFat && !stages.old_stage_reached) fat_stage_switch(stages, FatStage::OldOneFat);
    if (stages.stage == FatStage::OldOneFat && copyKeptOldFat(stages)) fat_stage_switch(stages, FatStage::Old);
    if (stages.stage == FatStage::Old && stages.fsinfo_unknown && !stages.old_fat_changed &&
        writeRecord(stages, stages.old_fsinfo, fsinfoOf(stages, FatStage::Old)))
        stages.fsinfo_unknown = false;
    // The FSInfo sector holds true counts whether it lands or not.
    fat_stage_flush(stages);
    fslog::LogMessage("The file system was left whole %s.", placeText(stages.stage));
    if (stages.unconfirmed && *stages.unconfirmed != stages.stage)
        fslog::LogMessage(
            "The disk did not confirm that its last boot sector write reached it: if it lost it, the file system is "
            "whole %s instead.",
            placeText(*stages.unconfirmed));
    return why;
}

}  // namespace fat
