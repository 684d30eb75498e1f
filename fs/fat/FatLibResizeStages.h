// The stages a resize passes the disk through: the old file system, the old
// one keeping a single FAT copy, the new one keeping a single copy, and the
// new one. Each stage is a whole file system that its boot sector alone
// switches on (a FAT32 backup boot sector follows it), and the writes between
// two switches reach only sectors that neither stage uses. A switch flushes
// the device before its boot sector, so that what the stage uses is on the
// medium when the boot sector names it, and after it, so that the boot
// sector is on the medium before anything of the stage before is written
// over: a disk's write cache may land writes in any order between flushes.
// A stage that keeps copy k of n lists k as its only FAT: its reserved
// sectors end where copy k starts, and its FAT size spans copies k to n - 1,
// so its data area stays where it was and the sectors of the later copies go
// unread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "fs/fat/FatError.h"
#include "fs/fat/FatLibVolume.h"

namespace fat {

enum class FatStage : std::uint8_t { Old, OldOneFat, NewOneFat, New };

// Where one FAT copy lies: sectors [first, first + sectors) of the range.
struct FatCopySpan {
    std::int64_t first = 0;
    std::int64_t sectors = 0;
    std::int64_t end() const { return first + sectors; }
};

// Copy `copy` of a layout whose FATs start at `fat_start`.
inline FatCopySpan fat_copy_span(std::int64_t fat_start, std::int64_t fat_sectors, int copy) {
    return {fat_start + copy * fat_sectors, fat_sectors};
}

struct FatResizeStages {
    FatVolume* old_volume = nullptr;
    const FatVolume* new_volume = nullptr;  // once the new layout is built
    int sector_size = 0;
    int old_copy = 0;  // the old FAT copy OldOneFat keeps
    int new_copy = 1;  // the new FAT copy NewOneFat keeps
    FatStage stage = FatStage::Old;
    std::array<std::uint8_t, 512> old_boot{};  // as the open read them
    std::array<std::uint8_t, 512> old_fsinfo{};
    std::array<std::uint8_t, 512> new_boot{};  // the new file system's, once built
    bool fsinfo_unknown = false;               // the FSInfo sector says its counts are unknown
    // The old FAT was written (clusters moved in place): the FSInfo counts
    // read at the open no longer hold, and stay unknown after a step back.
    bool old_fat_changed = false;
    // A write after the switch to NewOneFat may have reached what OldOneFat
    // uses (its FAT copy, its root area or its data area): that stage can no
    // longer be switched back on.
    bool old_stage_reached = false;
    // The stage before the last switch, while the disk has not confirmed that
    // switch's boot sector: until then it may hold either stage (both whole).
    std::optional<FatStage> unconfirmed;
};

FatResizeStages fat_stages_new(FatVolume& old_volume, int sector_size, int old_copy, int new_copy);

// Whether a stage keeping copy `copy` of a layout can be described: its
// reserved sectors must fit their 16-bit field.
bool fat_stage_possible(std::int64_t fat_start, std::int64_t fat_sectors, int copy);

// Writes the FSInfo sector with unknown counts, which holds for every stage
// (FAT32 only; 1 for others). A new FAT32 file system over an old FAT16 one
// gets its own at its place too.
int fat_stage_forget_free_count(FatResizeStages& stages);
// Writes the boot sector of stage `to`, and its backup, and moves there,
// flushing the device before the boot sector and after it; 1, or 0 when a
// write or a flush failed (the stage is the one the disk's boot sector names,
// and `unconfirmed` the one it may still hold).
int fat_stage_switch(FatResizeStages& stages, FatStage to);
// Writes the new table as the new file system's FAT copy `copy`.
int fat_stage_write_new_fat(FatResizeStages& stages, int copy);
// Writes sectors [first, end) of the old table (counted from the FAT's start)
// to the old FAT copy the stage keeps.
int fat_stage_write_old_fat(FatResizeStages& stages, std::int64_t first, std::int64_t end);

// Flushes the device; 1, or 0 (logged) when the disk did not confirm.
int fat_stage_flush(FatResizeStages& stages);

// After a failure: puts back what can be put back (the old boot sector and
// FAT copies, the FSInfo sector), logs at which size and in which form the
// file system was left, and answers `why`.
FatError fat_stage_fail(FatResizeStages& stages, FatError why);

}  // namespace fat
