#include "engine/disk/TableSteps.h"

#include <algorithm>
#include <limits>

#include "engine/disk/DiskIo.h"
#include "engine/disk/LogicalDriveEbr.h"
#include "engine/disk/PartitionBootSector.h"
#include "platform/part/Mbr.h"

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

// The last sector of what the table or volume at `sector` holds: an EBR's
// logical drive, a volume's partition; the sector alone for anything else.
std::uint64_t structureEnd(std::uint64_t sector, const std::optional<std::vector<std::uint8_t>>& bytes,
                           std::uint32_t bytesPerSector) {
    if (!bytes) return sector;
    std::uint64_t sectors = 1;
    if (const auto boot = recogniseBootSector(*bytes)) {
        sectors = std::max<std::uint64_t>(volumeOnDisk(*boot, bytesPerSector).partitionSectors, 1);
    } else if (const auto ebr = platform::part::decodeBootRecord(*bytes); ebr && !ebr->entries[0].unused()) {
        const auto& drive = ebr->entries[0];
        sectors = std::max<std::uint64_t>(std::uint64_t{drive.start} + drive.sectors, 1);
    }
    return sector > kLastSector - (sectors - 1) ? kLastSector : sector + sectors - 1;
}

}  // namespace

SectorReader sectorReaderOf(const platform::DeviceHandle& device, std::uint32_t bytesPerSector) {
    return [&device, bytesPerSector](std::uint64_t sector) { return readSector(device, bytesPerSector, sector); };
}

std::optional<std::uint64_t> nextTableStep(std::uint64_t sector, std::uint32_t bytesPerSector) {
    if (bytesPerSector == 0) return std::nullopt;
    const std::uint64_t perMiB = std::max<std::uint64_t>(kAlignBytes / bytesPerSector, 1);
    const auto track = roundUp(sector, kTrackSectors), mib = roundUp(sector, perMiB);
    if (!track || !mib) return track ? track : mib;
    return std::min(*track, *mib);
}

StepLook lookAtTableSteps(const SectorReader& read, std::uint32_t bytesPerSector, SectorRange range,
                          const SectorTest& test, const std::atomic<bool>* stop) {
    for (auto step = nextTableStep(range.first, bytesPerSector); step && *step <= range.last;
         step = *step == kLastSector ? std::nullopt : nextTableStep(*step + 1, bytesPerSector)) {
        if (stop != nullptr && stop->load()) return {std::nullopt, true};
        if (test(*step, read(*step))) return {*step, false};
    }
    return {};
}

SectorRange stepLookReach(SectorRange range, std::uint32_t bytesPerSector) {
    const std::uint64_t sectors = kStepLookBytes / std::max<std::uint32_t>(bytesPerSector, 1);
    if (range.last - range.first >= sectors) range.last = range.first + sectors - 1;
    return range;
}

bool holdsTableOrVolume(platform::Bytes bytes, bool drive) {
    return recogniseBootSector(bytes).has_value() || holdsChainEbr(bytes, drive);
}

std::optional<std::uint64_t> lastHeldSector(const SectorReader& read, std::uint32_t bytesPerSector, SectorRange range) {
    std::optional<std::uint64_t> last;
    std::optional<std::vector<std::uint8_t>> held;
    const SectorTest taken = [&held](std::uint64_t, const std::optional<std::vector<std::uint8_t>>& bytes) {
        if (bytes && !holdsTableOrVolume(*bytes, false)) return false;
        held = bytes;
        return true;
    };
    for (std::uint64_t at = range.first; at <= range.last;) {
        std::optional<std::uint64_t> found;
        if (taken(at, read(at))) found = at;
        else if (at < range.last) {
            const SectorRange reach = stepLookReach({at + 1, range.last}, bytesPerSector);
            found = lookAtTableSteps(read, bytesPerSector, reach, taken).found;
            if (!found && reach.last < range.last) return range.last;
        }
        if (!found) break;
        last = std::max(*found, structureEnd(*found, held, bytesPerSector));
        if (*last >= range.last) break;
        at = *last + 1;
    }
    return last;
}

}  // namespace diskengine
