// The sectors a partition recovery may write, read before its first change:
// sector 0, both GPT copies (headers and entry arrays), the EBRs of the chain
// the table holds now, and the sector 63 before every chosen partition, where
// its EBR would go. A step that fails writes back every one of them that
// changed and reads them all again, so that its report can say that the
// table is as it was before, byte for byte, or name the sectors that are not.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/disk/DiskOperation.h"
#include "platform/Device.h"
#include "platform/DiskStructures.h"

namespace diskengine {

// How a put-back words an unconfirmed flush and a table whole again: the
// start-up repair says it its own way.
struct TableRestoreTexts {
    const char* unconfirmed =
        "The partition table was written back, but the disk did not confirm that it reached "
        "the medium: it may still hold what the step wrote.";
    const char* whole = "The partition table was put back as it was.";
};

class TableSectors {
public:
    // nullopt when one of the sectors cannot be read: a step that could not
    // put it back must not begin.
    static std::optional<TableSectors> read(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                            const std::vector<std::uint64_t>& sectors);

    // The sectors that differ now from what was read (an unreadable one too).
    std::vector<std::uint64_t> changed(const platform::DeviceHandle& device) const;

    // Writes back every sector that changed; the sectors that still differ
    // afterwards.
    std::vector<std::uint64_t> putBack(const platform::DeviceHandle& device) const;

    // Puts back what changed and flushes it onto the medium; the line a
    // report gives of what the table now is.
    std::string restore(const platform::DeviceHandle& device, const TableRestoreTexts& texts = {}) const;

private:
    std::uint32_t bytesPerSector_ = 0;
    std::map<std::uint64_t, std::vector<std::uint8_t>> before_;
};

// The sectors the recovery of `entries` may write onto a disk of
// `diskSectors` sectors whose table is `layout` (or that gets a new one).
std::vector<std::uint64_t> recoveryTableSectors(const platform::DriveLayoutInformationEx& layout,
                                                std::uint32_t bytesPerSector, std::uint64_t diskSectors,
                                                std::span<const RecoveryEntry> entries);

// "sector 0" or "sectors 0, 1 and 2048", the first few of a long list.
std::string sectorListText(const std::vector<std::uint64_t>& sectors);

}  // namespace diskengine
