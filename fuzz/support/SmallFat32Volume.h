// A small FAT32 volume in memory for the fuzzers of the FAT folder readers:
// one 512-byte sector per cluster, one FAT, the root folder in cluster 2, and
// the fuzzer's bytes as the data area from there on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/ByteReader.h"
#include "format/fat/FatBootSector.h"

namespace fuzzfat {

inline constexpr std::uint32_t kSector = 512;

inline void check(bool condition) {
    if (!condition) std::abort();
}

inline fat::FatLayout SmallFat32Layout(std::uint32_t clusters) {
    fat::FatLayout l;
    l.type = fat::FatType::Fat32;
    l.bytesPerSector = kSector;
    l.sectorsPerCluster = 1;
    l.bytesPerCluster = kSector;
    l.numberOfFats = 1;
    l.fatStartSector = 1;
    l.sectorsPerFat = 1;
    l.rootDirStartSector = 2;
    l.firstDataSector = 2;
    l.rootCluster = 2;
    l.clusterCount = clusters;
    l.totalSectors = 2 + clusters;
    return l;
}

// The volume's bytes: every cluster ends its chain, or (as after a deletion,
// `cleared`) every one but the root folder's is free; `data` fills the data
// area as far as it goes.
inline std::vector<std::uint8_t> SmallFat32Volume(const fat::FatLayout& layout, const std::uint8_t* data,
                                                  std::size_t size, bool cleared = false) {
    std::vector<std::uint8_t> volume(layout.totalSectors * kSector);
    for (std::uint32_t c = 0; c < layout.clusterCount + 2; ++c)
        platform::putLeN(volume, kSector + c * 4, 4, cleared && c != layout.rootCluster ? 0 : 0x0FFFFFFF);
    std::copy_n(data, std::min<std::size_t>(size, layout.clusterCount * kSector), volume.begin() + 2 * kSector);
    return volume;
}

}  // namespace fuzzfat
