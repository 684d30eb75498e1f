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

// The chosen entry that keeps the existing partition at `index` of the
// layout: one with exactly its first sector and its length; or one with its
// first sector that is the entry corrected to its file system, which the
// recovery writes in place (slot, type, boot flag, GUIDs and name stay):
// shorter, for an entry that runs into a partition after it, ending before
// that partition begins; longer, for an entry cut below its volume, over
// sectors no other partition, EBR or container holds (roomToGrow). Null when
// none keeps it.
const RecoveryEntry* keepingEntry(const platform::DriveLayoutInformationEx& layout, std::size_t index,
                                  std::uint32_t bytesPerSector, std::span<const RecoveryEntry> entries);

// Whether the existing partition at `index` of the layout may grow to
// `sectors` from its first sector: the sectors it gains lie within what the
// table can address (an MBR's 2^32 sectors, a GPT's usable ones), inside the
// extended partition for a logical one and outside it for a primary one, and
// meet no other partition or EBR. The disk's end is the caller's to weigh.
bool roomToGrow(const platform::DriveLayoutInformationEx& layout, std::size_t index, std::uint32_t bytesPerSector,
                std::uint64_t sectors);

// Whether the existing partition at `index` is kept (see keepingEntry).
bool isKeptByEntries(const platform::DriveLayoutInformationEx& layout, std::size_t index,
                     std::uint32_t bytesPerSector, std::span<const RecoveryEntry> entries);

// The new sector count of the existing partition at `index` when a chosen
// entry keeps it corrected; nullopt when it is kept as it is or not at all.
std::optional<std::uint64_t> correctedLength(const platform::DriveLayoutInformationEx& layout, std::size_t index,
                                             std::uint32_t bytesPerSector, std::span<const RecoveryEntry> entries);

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
