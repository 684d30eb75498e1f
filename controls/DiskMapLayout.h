// Where the blocks of a disk-map bar go: after a label area of fixed width,
// each region's block gets an equal share of two thirds of the room left and a
// share of the last third by its size, with a 4-pixel gap between blocks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

inline constexpr int kDiskMapLabelWidth = 120;
// A bar holds at most this many blocks: the disk's first regions.
inline constexpr int kDiskMapSlots = 128;
inline constexpr int kDiskMapBlockGap = 4;
// The last block ends this far from the bar's right edge.
inline constexpr int kDiskMapRightMargin = 6;

struct DiskMapSpan {
    int left = 0;
    int right = 0;
    bool operator==(const DiskMapSpan&) const = default;
};

// The left and right edges of the blocks of a bar `clientWidth` pixels wide
// showing regions of `regionSectors` sectors on a disk of `diskSectors`, in
// disk order. At most kDiskMapSlots blocks; the last one shown ends at the
// right margin. Every block lies between the label area and the right
// margin (a block that finds no room there is left without width), whatever
// the bar's width, the regions' sizes or the disk's size.
std::vector<DiskMapSpan> LayOutDiskMap(int clientWidth, std::uint64_t diskSectors,
                                       std::span<const std::uint64_t> regionSectors);
