/*
 * Follows the links of an MBR's extended partition through a layout already in memory. walkChain
 * does the walk and notes why it ended; chainEbrSectors and cutChainLoops each run it afresh and
 * use one part of its result. Cutting a loop changes only the layout passed in, so the disk keeps
 * it until the caller writes that back.
 */
#include "engine/disk/ExtendedChain.h"

#include <algorithm>

#include "engine/disk/EditableLayout.h"

namespace diskengine {

std::optional<std::size_t> firstContainerOf(const platform::DriveLayoutInformationEx& layout, std::size_t group) {
    for (std::size_t i = group; i < group + kEbrGroup && i < countedEntries(layout); ++i)
        if (isUsed(layout.PartitionEntry[i]) && isContainer(layout.PartitionEntry[i])) return i;
    return std::nullopt;
}

ChainWalk walkChain(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector) {
    ChainWalk walk;
    if (bytesPerSector == 0 || layout.PartitionStyle != platform::kPartitionStyleMbr) return walk;
    auto link = firstContainerOf(layout, 0);
    for (std::size_t group = kMbrSlots; link; group += kEbrGroup) {
        const std::uint64_t ebr = layout.PartitionEntry[*link].StartingOffset / bytesPerSector;
        // With EBRs 2048 and 5000 passed, a link to 2048 again ends the walk here, which also
        // keeps it finite.
        if (std::find(walk.ebrs.begin(), walk.ebrs.end(), ebr) != walk.ebrs.end()) {
            walk.loopLink = *link;
            break;
        }
        // A link past the groups the layout holds leads to an EBR the system
        // could not read: the chain ends there.
        if (group >= countedEntries(layout)) {
            // At group 4 the link is still the MBR's extended entry, which is not reported as
            // dead.
            if (group > kMbrSlots) walk.deadLink = *link;
            break;
        }
        walk.ebrs.push_back(ebr);
        link = firstContainerOf(layout, group);
    }
    return walk;
}

std::string ebrAtText(std::uint64_t sector) { return "the EBR at sector " + std::to_string(sector); }

std::vector<std::uint64_t> chainEbrSectors(const platform::DriveLayoutInformationEx& layout,
                                           std::uint32_t bytesPerSector) {
    return walkChain(layout, bytesPerSector).ebrs;
}

std::size_t cutChainLoops(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector) {
    const auto loop = walkChain(layout, bytesPerSector).loopLink;
    if (!loop) return 0;
    clearEntry(layout.PartitionEntry[*loop]);
    // The walk stops at the first loop, so there is at most one link to clear.
    return 1;
}

}  // namespace diskengine
