// The cluster bitmap ($Bitmap's data): one bit per cluster, set when in use.
#pragma once

#include <cstdint>

#include "format/ByteReader.h"

namespace ntfs {

// The clear bits among the first `clusters` bits of `bitmap` (bit 0 of byte 0 is
// cluster 0). Clusters beyond the bytes given are not counted, so a long bitmap
// can be counted in byte-aligned pieces, each with the clusters it still covers.
std::uint64_t countFreeClusters(platform::Bytes bitmap, std::uint64_t clusters);

}  // namespace ntfs
