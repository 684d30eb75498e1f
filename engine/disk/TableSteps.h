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

}  // namespace diskengine
