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

const char* const kRestoreMark =
    " The fix writes the mark back into that sector; nothing else is written, and the system then reads the "
    "logical drives it leads to.";

std::string pointToRecovery(const DriveBehind& behind) {
    if (behind.unread)
        return " No logical drive was found in the first " + std::to_string(kStepLookBytes >> 30) +
               " GiB behind it; the rest of the extended partition, behind sector " + std::to_string(behind.sector) +
               ", was not read and may hold drives, so nothing is changed here. Partition Recovery looks "
               "through the whole partition and writes back the drives it finds.";
    return " Logical drives lie further inside the extended partition (a marked EBR or a volume at sector " +
           std::to_string(behind.sector) +
           ", the first): nothing is changed here. Partition Recovery finds those drives and writes them back.";
}

// What the extended partition [first, last] (entry `slot` of the MBR) is
// offered when its first sector holds no EBR the system reads.
std::optional<ChainFault> extendedWithoutEbr(const platform::DriveLayoutInformationEx& layout, std::size_t slot,
                                             std::uint32_t bytesPerSector, const SectorReader& read) {
    const SectorRange extended = entrySectors(layout.PartitionEntry[slot], bytesPerSector);
    const auto first = read(extended.first);
    if (!first || holdsEbr(first) || isBootSector(first)) return std::nullopt;
    const std::string where = "The extended partition at sectors " + sectorsText(extended) + " (entry " +
                              std::to_string(slot + 1) + " of the MBR)";
    if (isEbrWithoutMark(*first, extended.first, extended.first, extended.last))
        return ChainFault{ChainFault::Fix::RestoreMark, slot, extended.first,
                          where +
                              " begins with an EBR that lost its 0x55AA mark, though its entries are whole, so "
                              "the system reads no logical drive from it." +
                              kRestoreMark};
    const auto damaged = platform::part::decodeBootRecord(*first);
    if (damaged && damaged->entries[0].start != 0 && isBootSector(read(extended.first + damaged->entries[0].start)))
        return std::nullopt;
    if (const auto behind = driveBehind(read, bytesPerSector, extended.first, extended.last))
        return ChainFault{ChainFault::Fix::None, slot, extended.first,
                          where + " has no EBR at its first sector." + pointToRecovery(*behind)};
    return ChainFault{ChainFault::Fix::EmptyEntry, slot, extended.first,
                      where +
                          " has no EBR at its first sector, so no logical drive can be read from it. The fix empties "
                          "this entry of the MBR; no sector of the partition is written."};
}

// The extended partition the chain of `layout` lies in.
std::optional<SectorRange> chainContainer(const platform::DriveLayoutInformationEx& layout,
                                          std::uint32_t bytesPerSector) {
    for (std::size_t i = 0; i < kMbrSlots && i < countedEntries(layout); ++i)
        if (isExtendedEntry(layout.PartitionEntry[i])) return entrySectors(layout.PartitionEntry[i], bytesPerSector);
    return std::nullopt;
}

// A link to `target`, a sector inside the disk that holds no EBR the system
// reads: what it is offered.
ChainFault linkToNoEbr(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                       const SectorReader& read, std::size_t link, std::uint64_t holder, std::uint64_t target,
                       const std::vector<std::uint8_t>& sector) {
    const std::string where =
        "In the chain of logical drives, " + ebrAt(holder) + " links to sector " + std::to_string(target);
    const auto container = chainContainer(layout, bytesPerSector);
    if (container && isEbrWithoutMark(sector, target, container->first, container->last))
        return ChainFault{ChainFault::Fix::RestoreMark, link, target,
                          where + ", an EBR that lost its 0x55AA mark, though its entries are whole." + kRestoreMark};
    if (container)
        if (const auto behind = driveBehind(read, bytesPerSector, target, container->last))
            return ChainFault{ChainFault::Fix::None, link, target,
                              where + ", which holds no EBR." + pointToRecovery(*behind)};
    return ChainFault{ChainFault::Fix::EmptyEntry, link, target,
                      where + ", which holds no EBR. The fix empties this link: the chain then ends at " +
                          ebrAt(holder) + ", and every logical drive read now stays."};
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
        return ChainFault{ChainFault::Fix::EmptyEntry, link, target,
                          "In the chain of logical drives, " + ebrAt(holder) + " links back to " + ebrAt(target) +
                              ", so the chain runs in a circle." + fix};
    if (target >= diskSectors)
        return ChainFault{ChainFault::Fix::EmptyEntry, link, target,
                          "In the chain of logical drives, " + ebrAt(holder) + " links to sector " +
                              std::to_string(target) + ", past the end of the disk." + fix};
    const auto sector = read(target);
    if (!sector || holdsEbr(sector) || isBootSector(sector)) return std::nullopt;
    return linkToNoEbr(layout, bytesPerSector, read, link, holder, target, *sector);
}

}  // namespace

bool isEbrWithoutMark(const std::vector<std::uint8_t>& sector, std::uint64_t self, std::uint64_t extendedFirst,
                      std::uint64_t extendedLast) {
    using platform::part::isAnyExtendedType;
    const auto record = platform::part::decodeBootRecord(sector);
    if (!record || record->bootMark || recogniseBootSector(sector)) return false;
    const auto& [drive, link, third, fourth] = record->entries;
    if (!third.unused() || !fourth.unused() || (drive.unused() && link.unused())) return false;
    const auto inside = [&](std::uint64_t first, std::uint64_t count) {
        return first >= extendedFirst && first <= extendedLast && count <= extendedLast - first + 1;
    };
    if (!drive.unused() && (drive.type == 0 || isAnyExtendedType(drive.type) || drive.start == 0 ||
                            drive.sectors == 0 || !inside(self + drive.start, drive.sectors)))
        return false;
    return link.unused() || (isAnyExtendedType(link.type) && link.start != 0 && extendedFirst + link.start != self &&
                             inside(extendedFirst + link.start, 1));
}

std::optional<DriveBehind> driveBehind(const SectorReader& read, std::uint32_t bytesPerSector, std::uint64_t from,
                                       std::uint64_t extendedLast) {
    if (from >= extendedLast) return std::nullopt;
    const SectorTest drive = [](std::uint64_t, const std::optional<std::vector<std::uint8_t>>& bytes) {
        return bytes && holdsTableOrVolume(*bytes, true);
    };
    const SectorRange reach = stepLookReach({from + 1, extendedLast}, bytesPerSector);
    if (const auto found = lookAtTableSteps(read, bytesPerSector, reach, drive).found) return DriveBehind{*found, false};
    if (reach.last < extendedLast) return DriveBehind{reach.last, true};
    return std::nullopt;
}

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
