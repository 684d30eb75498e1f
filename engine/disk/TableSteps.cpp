/*
 * Visits, in ascending order, the sectors of a range that are multiples of 63 or lie on a MiB
 * boundary, and hands what was read of each to the caller's test. The look ends when the test
 * takes a sector, the stop flag is set or the range runs out. Disk access comes in through the
 * reader passed in; the stepping itself is arithmetic on sector numbers.
 */
#include "engine/disk/TableSteps.h"

#include <algorithm>
#include <limits>

#include "engine/disk/DiskIo.h"

namespace diskengine {
namespace {

constexpr std::uint64_t kTrackSectors = 63;
constexpr std::uint64_t kAlignBytes = 1024 * 1024;
constexpr std::uint64_t kLastSector = std::numeric_limits<std::uint64_t>::max();

std::optional<std::uint64_t> roundUp(std::uint64_t sector, std::uint64_t step) {
    const std::uint64_t past = sector % step;
    if (past == 0) return sector;
    if (sector > kLastSector - (step - past)) return std::nullopt;
    return sector + (step - past);
}

}  // namespace

SectorReader sectorReaderOf(const platform::DeviceHandle& device, std::uint32_t bytesPerSector) {
    return [&device, bytesPerSector](std::uint64_t sector) { return readSector(device, bytesPerSector, sector); };
}

std::optional<std::uint64_t> nextTableStep(std::uint64_t sector, std::uint32_t bytesPerSector) {
    if (bytesPerSector == 0) return std::nullopt;
    // At least 1, because roundUp divides by it and a sector larger than a MiB would give 0.
    const std::uint64_t perMiB = std::max<std::uint64_t>(kAlignBytes / bytesPerSector, 1);
    const auto track = roundUp(sector, kTrackSectors), mib = roundUp(sector, perMiB);
    // Near the highest sector number one rounding can overflow while the other still fits, and the
    // one that fits is then the next step.
    if (!track || !mib) return track ? track : mib;
    return std::min(*track, *mib);
}

StepLook lookAtTableSteps(const SectorReader& read, std::uint32_t bytesPerSector, SectorRange range,
                          const SectorTest& test, const std::atomic<bool>* stop) {
    // nextTableStep returns a sector that is itself a step, so going on from *step + 1 is what
    // moves the loop forward. The check for the last sector keeps that addition from wrapping to
    // 0. From 0 with 512-byte sectors: 0, 63, 126 and so on to 2016, then 2048, 2079.
    for (auto step = nextTableStep(range.first, bytesPerSector); step && *step <= range.last;
         step = *step == kLastSector ? std::nullopt : nextTableStep(*step + 1, bytesPerSector)) {
        if (stop != nullptr && stop->load()) return {std::nullopt, true};
        if (test(*step, read(*step))) return {*step, false};
    }
    return {};
}


}  // namespace diskengine
