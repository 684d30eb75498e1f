// The FAT32 FSInfo sector: the free-cluster count and the next-free hint.
#pragma once

#include "format/ByteReader.h"

#include <cstdint>
#include <optional>

namespace fat {

inline constexpr std::uint32_t kFsInfoLeadSignature = 0x41615252;    // "RRaA"
inline constexpr std::uint32_t kFsInfoStructSignature = 0x61417272;  // "rrAa"
inline constexpr std::uint32_t kFsInfoTrailSignature = 0xAA550000;
inline constexpr std::uint32_t kFsInfoUnknown = 0xFFFFFFFF;

struct FsInfo {
    std::uint32_t leadSignature = 0;
    std::uint32_t structSignature = 0;
    std::uint32_t freeCount = kFsInfoUnknown;
    std::uint32_t nextFree = kFsInfoUnknown;
    std::uint32_t trailSignature = 0;

    bool signaturesValid() const {
        return leadSignature == kFsInfoLeadSignature && structSignature == kFsInfoStructSignature &&
               trailSignature == kFsInfoTrailSignature;
    }
    // The free count when it is known and possible on a volume of
    // `clusterCount` clusters; a hint only, never trusted blindly.
    std::optional<std::uint32_t> freeClusters(std::uint64_t clusterCount) const {
        if (freeCount == kFsInfoUnknown || freeCount > clusterCount) return std::nullopt;
        return freeCount;
    }
};

// Decodes the first 512 bytes of `sector`; nullopt when it is shorter.
std::optional<FsInfo> decodeFsInfo(platform::Bytes sector);

// Writes `info` as the first 512 bytes of `sector`, zeros between the
// fields; false when `sector` is shorter.
bool encodeFsInfo(const FsInfo& info, platform::MutableBytes sector);

}  // namespace fat
