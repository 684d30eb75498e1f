// Where the partitioning tools put EBRs and the volumes behind them: every
// 63rd sector of the disk (the track boundaries of the DOS-lineage tools)
// and every MiB (every tool that aligns). A look for a table or a volume
// that reads only these sectors finds whatever a tool made, at some 34 reads
// of one sector for each MiB, however far it has to look; a look that reads
// every sector would cost 2,048 for each. Only reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/disk/EditableLayout.h"
#include "format/ByteReader.h"
#include "platform/Device.h"

namespace diskengine {

// One sector of the disk; nullopt when it cannot be read.
using SectorReader = std::function<std::optional<std::vector<std::uint8_t>>(std::uint64_t sector)>;

// Sectors of `bytesPerSector` bytes read through `device`, which must outlive
// the reader.
SectorReader sectorReaderOf(const platform::DeviceHandle& device, std::uint32_t bytesPerSector);

// The first sector at or after `sector` where a tool puts a table or a
// volume; nullopt past the highest sector number.
std::optional<std::uint64_t> nextTableStep(std::uint64_t sector, std::uint32_t bytesPerSector);

// Whether a sector that was read (nullopt: it could not be) ends the look.
using SectorTest = std::function<bool(std::uint64_t sector, const std::optional<std::vector<std::uint8_t>>& bytes)>;

struct StepLook {
    std::optional<std::uint64_t> found;  // the first sector `test` took
    bool stopped = false;                // `stop` ended the look first
};

// Reads the steps of `range` in order until `test` takes one; `stop`, when
// given, is looked at before every read, so that a user's Stop ends the look
// within one read.
StepLook lookAtTableSteps(const SectorReader& read, std::uint32_t bytesPerSector, SectorRange range,
                          const SectorTest& test, const std::atomic<bool>* stop = nullptr);

// How much of the disk one look at the steps covers, some 70,000 reads: a
// look that finds nothing there leaves the rest of its range unread, so that
// a damaged chain in a large extended partition costs seconds, not the hours
// of reading the whole. What lies past that reach is taken as held.
inline constexpr std::uint64_t kStepLookBytes = std::uint64_t{2} << 30;

// The part of `range` one look covers: its first kStepLookBytes.
SectorRange stepLookReach(SectorRange range, std::uint32_t bytesPerSector);

// Whether `bytes` hold a marked EBR of a chain (`drive`: one that describes a
// logical drive) or a volume's boot sector the searches know.
bool holdsTableOrVolume(platform::Bytes bytes, bool drive);

// The last sector held by the marked EBRs (each with the logical drive it
// describes) and volumes in `range`: a look at the steps that passes over each
// drive and volume it finds, and looks at the sector right behind each too
// (where the next EBR of a chain of the DOS-lineage tools begins). A sector
// that cannot be read counts as held, and so does all of `range` past the
// reach of a look that found nothing (stepLookReach). Nullopt when the look
// finds nothing and reads to the end of `range`.
std::optional<std::uint64_t> lastHeldSector(const SectorReader& read, std::uint32_t bytesPerSector, SectorRange range);

}  // namespace diskengine
