/*
 * Judges from sizes and runs alone, without reading the device, whether a record's data can lie on
 * the volume. The size checks come first; the run list is decoded only when they pass, and one
 * that does not decode counts as exceeding.
 */
#include "engine/recovery/NtfsDataBounds.h"

#include <vector>

bool RunsExceedVolume(std::span<const ntfs::Run> runs, std::uint64_t volumeClusters, bool holesAllowed) {
    for (const ntfs::Run& run : runs) {
        if (run.isHole()) {
            if (!holesAllowed) return true;
            continue;
        }
        const auto lcn = static_cast<std::uint64_t>(run.lcn);
        // Subtracting avoids an overflow of lcn + length, and the test before it keeps the
        // difference from wrapping: on 1,000 clusters a run at 990 may have length 10, not 11.
        if (run.lcn < 0 || lcn >= volumeClusters || run.length > volumeClusters - lcn) return true;
    }
    return false;
}

bool DataExceedsVolume(const ntfs::Attribute& data, std::uint64_t volumeClusters, std::uint64_t clusterBytes,
                       std::vector<ntfs::Run>& runs) {
    if (!data.nonResident || volumeClusters == 0 || clusterBytes == 0) return false;
    const std::uint64_t volumeBytes =
        volumeClusters > UINT64_MAX / clusterBytes ? UINT64_MAX : volumeClusters * clusterBytes;
    if (data.initializedSize > data.dataSize || data.dataSize > data.allocatedSize) return true;
    const bool holesAllowed = data.isSparse() || data.isCompressed();
    if ((holesAllowed ? data.compressedSize : data.allocatedSize) > volumeBytes) return true;
    runs.clear();
    if (ntfs::decodeRunList(data, runs) != ntfs::Fault::None) return true;
    return RunsExceedVolume(runs, volumeClusters, holesAllowed);
}
