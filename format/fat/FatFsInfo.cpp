/*
 * Converts `FsInfo` to and from little-endian fields at fixed sector offsets, which both functions
 * must keep identical.
 */
#include "format/fat/FatFsInfo.h"

#include <algorithm>

namespace fat {

namespace {
constexpr std::size_t kFsInfoBytes = 512;
}

bool encodeFsInfo(const FsInfo& info, platform::MutableBytes sector) {
    if (sector.size() < kFsInfoBytes) return false;
    // Only the first 512 bytes are cleared; the rest of a larger sector keeps its contents.
    std::fill_n(sector.begin(), kFsInfoBytes, std::uint8_t{0});
    platform::putLe32(sector, 0, info.leadSignature);
    platform::putLe32(sector, 484, info.structSignature);
    platform::putLe32(sector, 488, info.freeCount);
    platform::putLe32(sector, 492, info.nextFree);
    platform::putLe32(sector, 508, info.trailSignature);
    return true;
}

std::optional<FsInfo> decodeFsInfo(platform::Bytes sector) {
    if (sector.size() < kFsInfoBytes) return std::nullopt;
    FsInfo info;
    // Signatures are copied unchecked, so callers need `signaturesValid` before relying on the
    // counts.
    info.leadSignature = *platform::le32(sector, 0);
    info.structSignature = *platform::le32(sector, 484);
    info.freeCount = *platform::le32(sector, 488);
    info.nextFree = *platform::le32(sector, 492);
    info.trailSignature = *platform::le32(sector, 508);
    return info;
}

}  // namespace fat
