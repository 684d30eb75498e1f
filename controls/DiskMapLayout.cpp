#include "controls/DiskMapLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// The region's part of the disk as the bar weighs it: a single-precision
// fraction, 0 for a disk that reports no size, never more than the whole.
float ShareOfDisk(std::uint64_t region, std::uint64_t disk) {
    if (disk == 0) return 0.0f;
    const double ratio =
        static_cast<double>(static_cast<std::int64_t>(region)) / static_cast<double>(static_cast<std::int64_t>(disk));
    if (!(ratio > 0.0)) return 0.0f;
    return static_cast<float>(std::min(ratio, 1.0));
}

}  // namespace

std::vector<DiskMapSpan> LayOutDiskMap(int clientWidth, std::uint64_t diskSectors,
                                       std::span<const std::uint64_t> regionSectors) {
    std::vector<DiskMapSpan> spans;
    if (regionSectors.empty()) return spans;
    const std::size_t shown = std::min<std::size_t>(regionSectors.size(), kDiskMapSlots);
    const int regions = static_cast<int>(std::min<std::size_t>(regionSectors.size(), INT32_MAX));
    // A bar no wider than its label has no room, rather than a negative one.
    const double room = std::max(0, clientWidth - kDiskMapLabelWidth);
    const int twoThirds = static_cast<int>(std::trunc(2 * (room / 3)));
    const int oneThird = static_cast<int>(std::trunc(room / 3));
    const int equalShare = twoThirds / regions;
    const int limit = std::max(kDiskMapLabelWidth, clientWidth - kDiskMapRightMargin);

    spans.reserve(shown);
    int x = kDiskMapLabelWidth;
    for (std::size_t i = 0; i < shown; ++i) {
        const float ratio = ShareOfDisk(regionSectors[i], diskSectors);
        const double wanted = x + equalShare + static_cast<double>(oneThird) * ratio;
        const int left = std::min(x, limit);
        const int right = i + 1 == shown ? limit : static_cast<int>(std::clamp(std::trunc(wanted), 0.0, double(limit)));
        spans.push_back({left, std::max(left, right)});
        x = right + kDiskMapBlockGap;
    }
    return spans;
}
