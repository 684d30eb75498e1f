// Whether a partition the search found was a logical drive: the EBR that
// described it still lies before it, though the chain that led to it (the
// MBR's extended entry, an earlier EBR) is gone. A recovery puts such a
// partition back into an extended partition rather than into the MBR's own
// table. Only reads.
#pragma once

#include <cstdint>
#include <span>

#include "engine/disk/DiskOperation.h"
#include "platform/Device.h"

namespace diskengine {

// EBRs lie at most this far before their logical drives: 63 sectors for the
// DOS-lineage tools, 1 MiB for every tool that aligns.
inline constexpr std::uint32_t kEbrSearchBytes = 1024 * 1024;

// Whether `sector` holds an EBR of a chain: the 0x55AA mark, its last two
// entries empty, its first a logical drive (a partition of a type other than
// a container's, not empty) or empty, its second a link to the next EBR or
// empty, not both empty; with `drive`, its first describing a logical drive.
bool holdsChainEbr(platform::Bytes sector, bool drive = false);

// Marks every used entry as a logical drive or not: whether its EBR lies
// before it, the nearest sector within kEbrSearchBytes (never sector 0) that
// ends in the boot mark, whose first entry is a partition starting exactly at
// the entry's start, whose second entry is empty or a link to the next EBR
// and whose other two are empty. An entry whose sectors before it cannot be
// read is not one. A logical drive keeps the type its EBR gives it
// (restoredMbrType).
//
// The type a recovered partition takes from the entry the disk still shows
// for it (`shown`): that type where it is one of the file system's own,
// hidden or not; the hidden form of the file system's type where the entry
// is hidden but of another file system; else 0 (the file system's own).
std::uint8_t restoredMbrType(std::uint8_t shown, std::int32_t fileSystem);
void markLogicalDrives(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                       std::span<RecoveryEntry> entries);

}  // namespace diskengine
