// The sizes a FAT16 or FAT32 file system can take: the layout of one size
// and cluster size, the choice of a cluster size, the smallest size an open
// volume can shrink to, and the constraints that creating or resizing one
// accepts. All sizes are counts of sectors.
#pragma once

#include <cstdint>
#include <optional>

#include "format/fat/FatType.h"
#include "fs/fat/FatLibIo.h"

namespace fat {

struct FatVolume;

// a / b rounded up, for positive b.
inline std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// What the layout calculation allows of each kind.
struct FatKindLimits {
    std::int64_t reserved;          // reserved sectors in front of the FATs
    std::int64_t smallest_cluster;  // sectors of 512 bytes: see fat_smallest_cluster
    std::int64_t largest_cluster;   // sectors
    std::int64_t fewest;            // clusters
    std::int64_t most;              // clusters
};
FatKindLimits fat_kind_limits(FatType kind);
// The smallest cluster of a kind in sectors of `sector_size` bytes: the
// bytes of the kind's smallest cluster, but never less than one sector.
std::int64_t fat_smallest_cluster(FatType kind, int sector_size);
// Where the cluster-size choice starts for a file system of `size` sectors.
std::int64_t fat_starting_cluster_size(FatType kind, std::int64_t size);

struct FatSizeLayout {
    std::int64_t clusters = 0;
    std::int64_t fat_sectors = 0;
};

// Clusters and FAT size of a `kind` file system of `size` sectors, `align`
// sectors of which may go to padding; nullopt when the cluster count falls
// outside what the kind allows.
std::optional<FatSizeLayout> fat_layout_for_size(std::int64_t size, std::int64_t align, FatType kind,
                                                 std::int64_t root_sectors, std::int64_t cluster_size, int sector_size);

struct FatFit {
    std::int64_t cluster_size = 0;
    FatSizeLayout layout;
};

// The largest cluster size from `cluster_size` down that gives a valid layout.
std::optional<FatFit> fat_fit_cluster_size(const FatRange& range, std::int64_t align, FatType kind,
                                           std::int64_t root_sectors, std::int64_t cluster_size, int sector_size);

// The cluster size a new file system of `size` sectors gets: upwards from the
// kind's starting size, then downwards from it, then 4, 2 and 1 sectors.
std::optional<FatFit> fat_choose_cluster_size(std::int64_t size, std::int64_t align, FatType kind,
                                              std::int64_t root_sectors, int sector_size);

// The smallest size, with the volume's start, of a FAT16 or FAT32 layout
// that holds `needed` data sectors, plus 64 sectors of margin.
std::int64_t fat_min_size_of_volume(const FatVolume& volume, std::int64_t needed);

// Where an end of a file system may lie: offset modulo grain (grain 0 keeps
// the offset as given).
struct FatAlignment {
    std::int64_t offset = 0;
    std::int64_t grain = 1;
};
inline constexpr FatAlignment fat_any_alignment{0, 1};
// nullopt for a negative grain.
std::optional<FatAlignment> fat_alignment_new(std::int64_t offset, std::int64_t grain);

struct FatSizeConstraint {
    FatAlignment start_align;
    FatAlignment end_align;
    FatRange start_range;  // where the start may lie
    FatRange end_range;    // where the end may lie
    std::int64_t min_size = 0;
    std::int64_t max_size = 0;
};
// nullopt unless both sizes are above 0.
std::optional<FatSizeConstraint> fat_constraint_new(const FatAlignment& start_align, const FatAlignment& end_align,
                                                    const FatRange& start_range, const FatRange& end_range,
                                                    std::int64_t min_size, std::int64_t max_size);
std::optional<FatSizeConstraint> fat_any_constraint(FatDevice& device);
std::optional<FatSizeConstraint> fat_create_constraint_fat16(FatDevice& device);
std::optional<FatSizeConstraint> fat_create_constraint_fat32(FatDevice& device);
enum class FatResizeKind;  // FatLibResize.h
// The smallest size is the smallest that a resize keeping the volume's start
// and ending as `kind` accepts and completes: it holds the clusters files and
// directories own (lost ones come out free) and every directory cluster once
// more (the resize copies all directories), with 64 sectors of margin, and
// the resize has an order of writes for it that keeps the file system whole;
// the volume's own size when no smaller one does. Only reads.
std::optional<FatSizeConstraint> fat_resize_constraint(FatVolume& volume, FatResizeKind kind);
// The same for a resize that keeps the kind.
std::optional<FatSizeConstraint> fat_resize_constraint(FatVolume& volume);

// 1 when range B lies within 20,480 sectors, or a tenth of each range's
// length, of range A (the shift of both ends counted together).
int fat_small_move(std::int64_t start_a, std::int64_t end_a, std::int64_t start_b, std::int64_t end_b);

}  // namespace fat
