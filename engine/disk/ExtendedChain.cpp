#include "engine/disk/ExtendedChain.h"

#include <algorithm>
#include <optional>

#include "engine/disk/EditableLayout.h"

namespace diskengine {
namespace {

// The first container entry of the four from `group`: the extended partition
// in the MBR's own group, the link to the next EBR in an EBR's.
std::optional<std::size_t> firstContainer(const platform::DriveLayoutInformationEx& layout, std::size_t group) {
    for (std::size_t i = group; i < group + kEbrGroup && i < countedEntries(layout); ++i)
        if (isUsed(layout.PartitionEntry[i]) && isContainer(layout.PartitionEntry[i])) return i;
    return std::nullopt;
}

// Walks the chain; `loops` receives the link entries that lead back.
std::vector<std::uint64_t> walkChain(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                     std::vector<std::size_t>* loops) {
    std::vector<std::uint64_t> ebrs;
    if (bytesPerSector == 0 || layout.PartitionStyle != platform::kPartitionStyleMbr) return ebrs;
    auto link = firstContainer(layout, 0);
    for (std::size_t group = kMbrSlots; link; group += kEbrGroup) {
        const std::uint64_t ebr = layout.PartitionEntry[*link].StartingOffset / bytesPerSector;
        if (std::find(ebrs.begin(), ebrs.end(), ebr) != ebrs.end()) {
            if (loops) loops->push_back(*link);
            break;
        }
        // A link past the groups the layout holds leads to an EBR the system
        // could not read: the chain ends there.
        if (group >= countedEntries(layout)) break;
        ebrs.push_back(ebr);
        link = firstContainer(layout, group);
    }
    return ebrs;
}

}  // namespace

std::vector<std::uint64_t> chainEbrSectors(const platform::DriveLayoutInformationEx& layout,
                                           std::uint32_t bytesPerSector) {
    return walkChain(layout, bytesPerSector, nullptr);
}

std::size_t cutChainLoops(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector) {
    std::vector<std::size_t> loops;
    walkChain(layout, bytesPerSector, &loops);
    for (const std::size_t link : loops) clearEntry(layout.PartitionEntry[link]);
    return loops.size();
}

}  // namespace diskengine
