// Moving and resizing a FAT16 or FAT32 file system to a new range of the same
// disk: only the clusters that must move are copied, the new FAT is built
// from the old chains, directory entries get their new first clusters, and
// the new boot sector, FSInfo sector and FATs are written. A resize that
// keeps the start keeps the file system whole at every write: the plan
// (FatLibResizePlan.cpp) orders the writes through stages that each keep one
// FAT copy (FatLibResizeStages.h), and a failure puts back what it can and
// says where the file system was left.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/fat/FatError.h"
#include "fs/fat/FatLibResizeEvacuate.h"
#include "fs/fat/FatLibSizes.h"
#include "fs/fat/FatLibTimer.h"
#include "fs/fat/FatLibVolume.h"

namespace fat {

// The kind the caller wants after the resize. A conversion is never chosen
// for the caller: Keep fails where only the other kind fits the new size.
enum class FatResizeKind { Keep, Fat16, Fat32 };

// Where the resize shows how far it is: both counters advance by the sectors
// copied; the timer follows the stage "moving data".
struct FatResizeProgress {
    std::atomic<std::uint64_t>* done = nullptr;
    std::atomic<std::uint64_t>* copy_progress = nullptr;
    FatProgressTimer* timer = nullptr;
};

inline constexpr int kFatResizeDone = 1;
inline constexpr int kFatResizeFailed = 2;

// The new file system's layout: its kind, cluster size and counts, where its
// FATs start (padding included) and, for FAT16, its root area's size.
struct FatNewLayout {
    FatType kind = FatType::Fat16;
    FatFit fit;
    std::int64_t fat_start = 0;
    std::int64_t root_sectors = 0;
    std::int64_t dataStart() const { return fat_start + 2 * fit.layout.fat_sectors + root_sectors; }
};

// How a resize gets from the old file system to the new one (see
// FatLibResizePlan.cpp). Between the two the disk passes through stages that
// keep one FAT copy, each a whole file system that its boot sector alone
// switches on.
struct FatResizePlan {
    enum class Mode : std::uint8_t {
        // The data area moves: the new FAT and directories are written in
        // places the old file system does not use, then switched on.
        Renumber,
        // The data area stays: clusters behind the new end move in place,
        // and the FAT is cut to (or grown by) the new cluster count.
        KeepDataStart,
        // The file system moves to a new start; only the partition table,
        // which the caller writes, switches from the old one to the new.
        Moved,
    };
    Mode mode = Mode::Renumber;
    FatNewLayout layout;
    int old_copy = 0;  // the old FAT copy the old file system keeps while the new one is written
    int new_copy = 1;  // the new FAT copy written before the switch
    // Old clusters that must leave their place before the switch (they lie
    // under the new FAT or root area, or behind the new end), every cluster
    // that changes with them, and the free clusters they move to.
    std::vector<std::int64_t> evacuate;
    std::vector<std::int64_t> targets;
    std::optional<FatChainIndex> chains;  // read when something must move
};

struct FatResizeContext {
    FatVolumePtr new_volume;
    FatVolume* old_volume = nullptr;
    std::int64_t fragment_sectors = 0;
    bool towards_start = false;  // the old data area starts at or after the new one
    std::int64_t offset = 0;     // between the two data areas, in fragments
    std::int64_t buffer_place = 0;
    std::int64_t buffer_fragments = 0;
    std::int64_t copied = 0;                 // fragments
    std::vector<std::int64_t> fragment_map;  // old fragment -> new fragment, or -1
    std::vector<std::int64_t> new_root_clusters;
    // Clusters of the new range found unreadable or unwritable on the way,
    // and the device sectors that refused the writes gone around.
    std::vector<std::int64_t> new_bad;
    std::vector<std::uint64_t> refused_sectors;
    // Read before anything is written, since writing the new system areas
    // may cover them: the old root directory's entries up to its end entry,
    // and (FAT32 to FAT32) the reserved sectors both layouts share.
    std::vector<std::uint8_t> old_root_entries;
    std::vector<std::uint8_t> reserved_copy;
    int sector_size = 0;
    FatResizeProgress progress;
};
using FatResizeContextPtr = std::unique_ptr<FatResizeContext>;

// The entry point: resizes the file system on sectors [start, end] to
// [new_start, new_end]. Stores in `*status` 1 (resized) or 2, and answers
// None or why the resize failed.
FatError fat_resize_partition(FatDevice& device, const platform::DeviceHandle& handle, std::uint64_t start,
                              std::uint64_t length, std::uint64_t end, std::uint64_t new_start, std::uint64_t new_size,
                              std::uint64_t new_end, int sector_size, const FatResizeProgress& progress, int* status,
                              FatResizeKind kind = FatResizeKind::Keep);

// Checks the volume first unless it was checked, then resizes it.
FatError fat_resize_checked(FatVolume& volume, const FatRange& new_range, int sector_size,
                            const FatResizeProgress& progress, FatResizeKind kind);
// The FAT copies must agree; sets the checked flag.
int fat_check_for_resize(FatVolume& volume, FatProgressTimer* timer, int sector_size);
// The driver; on success `volume` describes the new file system.
FatError fat_resize_volume(FatVolume& volume, const FatRange& new_range, int sector_size,
                           const FatResizeProgress& progress, FatResizeKind kind);

// "%.2f bite", "KB", "MB", "GB" (up to and including 2^40 bytes), "TB", "PB".
std::string fat_format_size_text(std::uint64_t bytes);

// The new layout for a kind the caller asks for, with at least `pad_floor`
// sectors of padding in front of the FATs; nullopt (logged unless `quiet`)
// when none fits or the data would not.
std::optional<FatNewLayout> fat_resize_layout(const FatVolume& old_volume, const FatRange& new_range, int sector_size,
                                              FatResizeKind kind, std::int64_t pad_floor, bool quiet);
// The layout of the old kind and cluster size whose data area starts where
// the old one does; nullopt when the reserved sectors cannot take the room
// the FATs leave.
std::optional<FatNewLayout> fat_resize_layout_keeping_data(const FatVolume& old_volume, const FatRange& new_range,
                                                           int sector_size);
// Chooses how to resize; nullopt (logged) when no way keeps the file system
// whole at every write. Only reads.
std::optional<FatResizePlan> fat_resize_plan(FatVolume& old_volume, const FatRange& new_range, int sector_size,
                                             FatResizeKind kind);
// Whether a resize to `new_range` has a plan (only reads, logs nothing).
bool fat_resize_has_plan(FatVolume& old_volume, const FatRange& new_range, int sector_size, FatResizeKind kind);
// The smallest size, from `from` sectors on, to which a resize that keeps
// the volume's start and ends as `kind` has a plan (only reads); the
// volume's own length when no smaller size has one.
std::int64_t fat_resize_smallest_size(FatVolume& volume, int sector_size, std::int64_t from, FatResizeKind kind);

// The steps of the driver, in their order.
FatResizeContextPtr fat_resize_context_new(FatVolume& old_volume, const FatRange& new_range, int sector_size,
                                           const FatNewLayout& layout);
// None, or whether a read, a write or the room for the data failed.
FatError fat_resize_copy_data(FatResizeContext& context);
// FAT16 to FAT32: the new root directory's clusters, zeroed. None, or
// NoSpace, ReadFailed or WriteFailed.
FatError fat_resize_make_root(FatResizeContext& context);
int fat_resize_build_fat(FatResizeContext& context);
int fat_resize_rewrite_dirs(FatResizeContext& context);

// The new cluster that holds old cluster `cluster`'s first fragment; 0 when
// it has none.
std::int64_t fat_resize_new_cluster(const FatResizeContext& context, std::int64_t cluster);
// Fragment `fragment` of the old volume at its place in the new one, or -1.
std::int64_t fat_resize_map_fragment(const FatResizeContext& context, std::int64_t fragment);

}  // namespace fat
