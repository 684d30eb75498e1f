// Whether a file's data, as its MFT record describes it, fits the volume: a
// damaged record can claim a size or runs far beyond what the volume holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/ntfs/NtfsAttribute.h"
#include "format/ntfs/NtfsRunList.h"

// True when a run lies past the volume's last cluster, or is a hole in data
// that may hold none (neither sparse nor compressed).
bool RunsExceedVolume(std::span<const ntfs::Run> runs, std::uint64_t volumeClusters, bool holesAllowed);

// True when the first extent of an unnamed $DATA attribute claims more than a
// volume of `volumeClusters` clusters can hold: sizes that contradict each
// other or pass the volume (a sparse or compressed file may be larger than
// the volume, but not hold more clusters than it has), or runs past its end.
// A resident attribute, or a volume of unknown size, never does. The runs are
// decoded into `runs`, which a caller that judges many records keeps for all.
bool DataExceedsVolume(const ntfs::Attribute& data, std::uint64_t volumeClusters, std::uint64_t clusterBytes,
                       std::vector<ntfs::Run>& runs);
