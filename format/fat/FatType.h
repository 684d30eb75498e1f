// The three FAT variants, told apart by the number of data clusters.
#pragma once

#include <cstdint>

namespace fat {

enum class FatType : std::uint8_t { Fat12, Fat16, Fat32 };

// Cluster-count thresholds of the FAT specification: a volume with fewer than
// 4085 clusters is FAT12, with fewer than 65525 FAT16, otherwise FAT32.
inline constexpr std::uint64_t kMaxFat12Clusters = 4084;
inline constexpr std::uint64_t kMaxFat16Clusters = 65524;

// The first cluster number of the data area; 0 and 1 hold the FAT's media and
// state entries and never name data.
inline constexpr std::uint32_t kFirstDataCluster = 2;

constexpr FatType fatTypeForClusterCount(std::uint64_t clusters) {
    if (clusters <= kMaxFat12Clusters) return FatType::Fat12;
    if (clusters <= kMaxFat16Clusters) return FatType::Fat16;
    return FatType::Fat32;
}

constexpr const char* fatTypeName(FatType type) {
    switch (type) {
        case FatType::Fat12: return "FAT12";
        case FatType::Fat16: return "FAT16";
        case FatType::Fat32: return "FAT32";
    }
    return "FAT";
}

}  // namespace fat
