// Moving and resizing a FAT16 or FAT32 file system to a new range of the same
// disk: only the clusters that must move are copied, the new FAT is built
// from the old chains, directory entries get their new first clusters, and
// the new boot sector, FSInfo sector and FATs are written.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/fat/FatError.h"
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
    // Clusters of the new range found unreadable or unwritable on the way.
    std::vector<std::int64_t> new_bad;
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

// The steps of the driver, in their order.
FatResizeContextPtr fat_resize_context_new(FatVolume& old_volume, const FatRange& new_range, int sector_size,
                                           FatResizeKind kind);
// None, or whether a read, a write or the room for the data failed.
FatError fat_resize_copy_data(FatResizeContext& context);
int fat_resize_make_root(FatResizeContext& context);
int fat_resize_build_fat(FatResizeContext& context);
int fat_resize_rewrite_dirs(FatResizeContext& context);

// The new cluster that holds old cluster `cluster`'s first fragment; 0 when
// it has none.
std::int64_t fat_resize_new_cluster(const FatResizeContext& context, std::int64_t cluster);
// Fragment `fragment` of the old volume at its place in the new one, or -1.
std::int64_t fat_resize_map_fragment(const FatResizeContext& context, std::int64_t fragment);

}  // namespace fat
