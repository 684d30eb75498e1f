#include "format/fat/FatFsInfo.h"

namespace fat {

std::optional<FsInfo> decodeFsInfo(platform::Bytes sector) {
    constexpr std::size_t kFsInfoBytes = 512;
    if (sector.size() < kFsInfoBytes) return std::nullopt;
    FsInfo info;
    info.leadSignature = *platform::le32(sector, 0);
    info.structSignature = *platform::le32(sector, 484);
    info.freeCount = *platform::le32(sector, 488);
    info.nextFree = *platform::le32(sector, 492);
    info.trailSignature = *platform::le32(sector, 508);
    return info;
}

}  // namespace fat
