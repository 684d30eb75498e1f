#include "engine/disk/ChainFaults.h"

#include "engine/disk/EditableLayout.h"
#include "engine/disk/ExtendedChain.h"
#include "engine/disk/PartitionBootSector.h"
#include "platform/part/Mbr.h"

namespace diskengine {
namespace {

bool isBootSector(const std::optional<std::vector<std::uint8_t>>& sector) {
    return sector && recogniseBootSector(*sector).has_value();
}

bool holdsEbr(const std::optional<std::vector<std::uint8_t>>& sector) {
    if (!sector) return false;
    const auto record = platform::part::decodeBootRecord(*sector);
    return record && record->bootMark;
}

std::string ebrAt(std::uint64_t sector) { return "the EBR at sector " + std::to_string(sector); }

bool isExtendedEntry(const platform::PartitionInformationEx& entry) { return isUsed(entry) && isContainer(entry); }

// An extended entry of the MBR whose first sector holds no EBR. A sector that
// cannot be read is left alone, and so is an entry at whose first sector a
// volume starts, or whose damaged EBR still names a whole volume.
std::optional<ChainFault> extendedWithoutEbr(const platform::DriveLayoutInformationEx& layout, std::size_t slot,
                                             std::uint32_t bytesPerSector, const SectorReader& read) {
    const SectorRange extended = entrySectors(layout.PartitionEntry[slot], bytesPerSector);
    const auto first = read(extended.first);
    if (!first || holdsEbr(first) || isBootSector(first)) return std::nullopt;
    const auto damaged = platform::part::decodeBootRecord(*first);
    if (damaged && damaged->entries[0].start != 0 && isBootSector(read(extended.first + damaged->entries[0].start)))
        return std::nullopt;
    return ChainFault{slot, "The extended partition at sectors " + sectorsText(extended) + " (entry " +
                                std::to_string(slot + 1) +
                                " of the MBR) has no EBR at its first sector, so no logical drive can be read from "
                                "it. The fix empties this entry of the MBR; no sector of the partition is written."};
}

// A link of the chain the system follows that turns back or leads nowhere.
// The fix writes every EBR of the chain again, so a chain in which a volume's
// boot sector stands in the place of an EBR is left alone; so is a link to a
// sector that cannot be read, that holds a volume, or that holds an EBR the
// system does not follow (one outside the extended partition, say), which
// other tools may follow.
std::optional<ChainFault> badLink(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                  std::uint64_t diskSectors, const SectorReader& read) {
    const ChainWalk walk = walkChain(layout, bytesPerSector);
    if (walk.ebrs.empty() || (!walk.loopLink && !walk.deadLink)) return std::nullopt;
    for (const std::uint64_t ebr : walk.ebrs)
        if (isBootSector(read(ebr))) return std::nullopt;
    const std::uint64_t holder = walk.ebrs.back();
    const std::size_t link = walk.loopLink ? *walk.loopLink : *walk.deadLink;
    const std::uint64_t target = layout.PartitionEntry[link].StartingOffset / bytesPerSector;
    const std::string fix = " The fix empties this link: the chain then ends at " + ebrAt(holder) +
                            ", and every logical drive read now stays.";
    if (walk.loopLink)
        return ChainFault{link, "In the chain of logical drives, " + ebrAt(holder) + " links back to " + ebrAt(target) +
                                    ", so the chain runs in a circle." + fix};
    if (target >= diskSectors)
        return ChainFault{link, "In the chain of logical drives, " + ebrAt(holder) + " links to sector " +
                                    std::to_string(target) + ", past the end of the disk." + fix};
    const auto sector = read(target);
    if (!sector || holdsEbr(sector) || isBootSector(sector)) return std::nullopt;
    return ChainFault{link, "In the chain of logical drives, " + ebrAt(holder) + " links to sector " +
                                std::to_string(target) + ", which holds no EBR." + fix};
}

}  // namespace

std::vector<ChainFault> findChainFaults(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                        std::uint64_t diskSectors, const SectorReader& read) {
    std::vector<ChainFault> faults;
    if (bytesPerSector == 0 || layout.PartitionStyle != platform::kPartitionStyleMbr) return faults;
    for (std::size_t slot = 0; slot < kMbrSlots && slot < countedEntries(layout); ++slot) {
        if (!isExtendedEntry(layout.PartitionEntry[slot])) continue;
        if (auto fault = extendedWithoutEbr(layout, slot, bytesPerSector, read)) faults.push_back(std::move(*fault));
    }
    if (auto fault = badLink(layout, bytesPerSector, diskSectors, read)) faults.push_back(std::move(*fault));
    return faults;
}

}  // namespace diskengine
