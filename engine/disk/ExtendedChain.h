// The EBR chain of an MBR drive layout as the system reports it: group 4
// holds the entries of the first EBR, at the extended partition's first
// sector, and every later group those of the EBR that the link entry of the
// group before leads to. An EBR whose own entry is empty but whose link is
// good is part of the chain (DOS and the tools of its line delete the first
// logical drive so, since the MBR's extended entry has to go on pointing at
// the first EBR). A link that leads back to an EBR already passed (an earlier
// one, or its own) makes the chain loop: the system reads each EBR once and
// stops there, but the link stays on the disk for every other tool to follow
// for ever. A link whose EBR the system could not read (out of the extended
// partition or the disk, unreadable, or no EBR at all) leads nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DiskStructures.h"

namespace diskengine {

struct ChainWalk {
    // The sector of each group's EBR, in chain order.
    std::vector<std::uint64_t> ebrs;
    // The link entry that leads back to an EBR already passed.
    std::optional<std::size_t> loopLink;
    // The link entry of an EBR (never the MBR's extended entry) whose target
    // the system could not read.
    std::optional<std::size_t> deadLink;
};

ChainWalk walkChain(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector);

// The first container entry of the four from `group`: the extended partition
// in the MBR's own group, the link to the next EBR in an EBR's.
std::optional<std::size_t> firstContainerOf(const platform::DriveLayoutInformationEx& layout, std::size_t group);

// The sector of each group's EBR, in chain order: one per group of the
// layout that the chain reaches.
std::vector<std::uint64_t> chainEbrSectors(const platform::DriveLayoutInformationEx& layout,
                                           std::uint32_t bytesPerSector);

// "the EBR at sector N".
std::string ebrAtText(std::uint64_t sector);

// Clears every link entry that leads back to an EBR already passed, so the
// chain ends at the EBR that held it; how many it cleared.
std::size_t cutChainLoops(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector);

}  // namespace diskengine
