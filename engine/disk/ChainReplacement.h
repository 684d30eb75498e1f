// The broken parts of an EBR chain that a partition recovery replaces when it
// places logical partitions: an extended entry of the MBR that leads to no
// EBR the system reads, a link at the chain's end that leads to none, and an
// EBR at the chain's end that holds no partition and links nowhere. The
// system reads no logical drive from any of them, so none takes a partition
// with it; the writers then go on from where the chain is whole and never
// have to ask how to go on from a broken end. Nothing is replaced for a
// recovery that places no logical partition. Pure: the caller reads and
// writes the layout.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/disk/DiskOperation.h"
#include "platform/DiskStructures.h"

namespace diskengine {

struct ChainReplacement {
    std::vector<std::string> notes;  // one sentence for each part replaced, for the review
    bool changed() const { return !notes.empty(); }
};

// Replaces those parts in `layout`, the MBR table a recovery of `entries`
// starts from, when the recovery then places a new logical partition; every
// entry inside a replaced extended partition is then marked a logical drive,
// so that an extended partition holds it again. Else changes nothing.
ChainReplacement replaceBrokenChain(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                    std::span<RecoveryEntry> entries);

// Replaces the link to an empty EBR at the chain's end in `layout`, the MBR
// table a partition copy places one new logical partition into behind the
// chain; the note calls the new partition "the copy". A copy never goes into
// an extended partition whose chain is broken (ClosedExtended.h), so nothing
// else of a chain is replaced for one.
ChainReplacement replaceEmptyChainEndForCopy(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector);

}  // namespace diskengine
