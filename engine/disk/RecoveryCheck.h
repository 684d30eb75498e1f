// The test a partition recovery passes before it changes anything: the
// chosen partitions must fit the disk and its table as the writers will place
// them, so that no removal is made for a recovery that cannot finish.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/disk/DiskOperation.h"
#include "platform/DiskStructures.h"

namespace diskengine {

// An entry the recovery writes: neither its start nor its count is 0.
constexpr bool isUsedEntry(const RecoveryEntry& entry) { return entry.start != 0 && entry.sectorCount != 0; }

// Whether an existing partition of the layout is kept: a chosen entry has
// exactly its first sector and its length.
bool isKeptByEntries(const platform::PartitionInformationEx& existing, std::uint32_t bytesPerSector,
                     std::span<const RecoveryEntry> entries);

// Whether the partition entry of `layout` at `index` is a partition the
// recovery weighs (an MBR container is not; every GPT entry is).
bool isExistingPartition(const platform::DriveLayoutInformationEx& layout, std::size_t index);

// The report line that refuses the recovery of `entries` onto a disk of
// `diskSectors` sectors whose current table is `layout` (`style` 0 MBR, 1
// GPT), or nullopt when the writers can place every entry in order.
std::optional<std::string> checkRecovery(const platform::DriveLayoutInformationEx& layout, int style,
                                         std::uint32_t bytesPerSector, std::uint64_t diskSectors,
                                         std::span<const RecoveryEntry> entries);

// How the recovery step places each entry on an MBR disk: an existing
// partition it keeps, a new primary or logical partition, or none (the entry
// is refused, as is every later one; a free entry is None too).
enum class MbrPlacement { None, Kept, Primary, Logical };

// The placement of every entry, in order, as the writers will make them onto
// a disk whose current table is `layout`; the same rule checkRecovery applies.
std::vector<MbrPlacement> planMbrRecovery(const platform::DriveLayoutInformationEx& layout,
                                          std::uint32_t bytesPerSector, std::span<const RecoveryEntry> entries);

}  // namespace diskengine
