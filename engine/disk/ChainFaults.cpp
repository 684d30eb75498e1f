/*
 * Compares a drive layout with what the sectors hold and turns each break of an extended partition
 * into a ChainFault that names a fix or none; it only reads, through the caller's BlockReader.
 * findChainFaults tries the extended entries of the MBR with extendedWithoutEbr, then the chain
 * with badLink, which hands a circle to loopFix and a dead link to emptiedLink. EmptyEntry and
 * LinkIn are offered only after lookBehindBreak ends Blank; another end gives Fix::None with the
 * text of pointToRecovery. RestoreMark is settled before that look, as it drops no sector.
 */
#include "engine/disk/ChainFaults.h"

#include <algorithm>

#include "engine/disk/EditableLayout.h"
#include "engine/disk/ExtendedChain.h"
#include "engine/disk/PartitionBootSector.h"
#include "platform/part/Mbr.h"

namespace diskengine {
namespace {

// A sector that could not be read gives false here, as in holdsEbr, so a caller for whom a failed
// read must stop the offer tests for it separately.
bool isBootSector(const std::optional<std::vector<std::uint8_t>>& sector) {
    return sector && recogniseBootSector(*sector).has_value();
}

bool holdsEbr(const std::optional<std::vector<std::uint8_t>>& sector) {
    if (!sector) return false;
    const auto record = platform::part::decodeBootRecord(*sector);
    // Only the mark is asked for: a marked sector whose entries make no sense still counts as an
    // EBR, and so is offered no fix.
    return record && record->bootMark;
}

ChainFault faultOf(ChainFault::Fix fix, std::size_t entry, std::uint64_t sector, std::string text) {
    ChainFault fault;
    fault.fix = fix;
    fault.entry = entry;
    fault.sector = sector;
    fault.text = std::move(text);
    return fault;
}

bool isExtendedEntry(const platform::PartitionInformationEx& entry) { return isUsed(entry) && isContainer(entry); }

const char* const kRestoreMark =
    " The fix writes the mark back into that sector; nothing else is written, and the system then reads the "
    "logical drives it leads to.";

const char* const kLeftAlone =
    " Nothing is changed here. Partition Recovery finds the logical drives and writes them back.";

// Why nothing is offered where the look behind the break did not find every
// sector a fix would drop blank.
std::string pointToRecovery(const BreakLook& look) {
    if (look.ends == BreakLook::Ends::Held)
        return " Sector " + std::to_string(look.sector) + " of the extended partition holds " + look.what +
               ", and a fix would drop it from the table." + kLeftAlone;
    // Unread ends here. The shift turns the reach into MiB: (256 << 20) >> 20 prints 256.
    return " Nothing was found in the first " + std::to_string(kBreakLookReachBytes >> 20) +
           " MiB of what a fix would drop; the rest, from sector " + std::to_string(look.sector) +
           " on, was not read and may hold drives, so nothing is changed here. Partition Recovery looks through the "
           "whole partition and writes back the drives it finds.";
}

bool isBlank(const BreakLook& look) { return look.ends == BreakLook::Ends::Blank; }

// What of its extended partition the chain `walk` of the layout holds: each
// of its EBRs, and from each the logical drive it describes.
std::vector<SectorRange> heldByChain(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                     const ChainWalk& walk) {
    std::vector<SectorRange> held;
    for (std::size_t k = 0; k < walk.ebrs.size(); ++k) {
        const std::uint64_t ebr = walk.ebrs[k];
        // The EBR's own sector is held even when it describes no drive.
        held.push_back({ebr, ebr});
        // Entries of the k-th EBR follow the MBR's own and those of the EBRs before it. With four
        // entries to each, the third EBR (k = 2) has entries 12 to 15.
        const std::size_t group = kMbrSlots + k * kEbrGroup;
        for (std::size_t i = group; i < group + kEbrGroup && i < countedEntries(layout); ++i) {
            const auto& entry = layout.PartitionEntry[i];
            // A container entry here is the link to the next EBR, which has its own turn in the
            // outer loop.
            if (!isUsed(entry) || isContainer(entry)) continue;
            const SectorRange drive = entrySectors(entry, bytesPerSector);
            // The gap between an EBR and its drive counts as held, so leftovers in it do not block
            // a fix: an EBR at 2048 with a drive at 4096 to 8191 holds 2048 to 8191. A drive that
            // lies before its EBR is held by itself, as no such range can be formed.
            held.push_back(drive.first > ebr ? SectorRange{ebr, drive.last} : drive);
        }
    }
    return held;
}

// What the extended partition [first, last] (entry `slot` of the MBR) is
// offered when its first sector holds no EBR the system reads.
std::optional<ChainFault> extendedWithoutEbr(const platform::DriveLayoutInformationEx& layout, std::size_t slot,
                                             std::uint32_t bytesPerSector, const BlockReader& read) {
    const SectorRange extended = entrySectors(layout.PartitionEntry[slot], bytesPerSector);
    const SectorReader sector = sectorReaderFrom(read, bytesPerSector);
    const auto first = sector(extended.first);
    // An unread sector proves nothing, a marked EBR is no fault of this kind, and a volume here
    // must not be dropped.
    if (!first || holdsEbr(first) || isBootSector(first)) return std::nullopt;
    const std::string where = "The extended partition at sectors " + sectorsText(extended) + " (entry " +
                              std::to_string(slot + 1) + " of the MBR)";
    // The first EBR lies at the extended partition's first sector, so the same number serves as
    // its own place and as the base its link counts from.
    if (isEbrWithoutMark(*first, extended.first, extended.first, extended.last))
        return faultOf(ChainFault::Fix::RestoreMark, slot, extended.first,
                       where +
                           " begins with an EBR that lost its 0x55AA mark, though its entries are whole, so "
                           "the system reads no logical drive from it." +
                           kRestoreMark);
    // The sector failed the stricter test above, yet its first entry may still lead to a drive.
    // That start counts from the EBR: with the partition at 2048 and a start of 2048, a volume's
    // boot sector at 4096 ends the matter without an offer.
    const auto damaged = platform::part::decodeBootRecord(*first);
    if (damaged && damaged->entries[0].start != 0 && isBootSector(sector(extended.first + damaged->entries[0].start)))
        return std::nullopt;
    // The look takes in the first sector too, so one with damaged but nonzero content ends it as
    // Held and the entry stays.
    const BreakLook look = lookBehindBreak(read, bytesPerSector, {extended});
    if (!isBlank(look))
        return faultOf(ChainFault::Fix::None, slot, extended.first,
                       where + " has no EBR at its first sector." + pointToRecovery(look));
    return faultOf(ChainFault::Fix::EmptyEntry, slot, extended.first,
                   where +
                       " has no EBR at its first sector, and every sector of it reads as zeros, so no logical "
                       "drive can be read from it. The fix empties this entry of the MBR; no sector of the "
                       "partition is written.");
}

// The extended partition the chain of `layout` lies in.
std::optional<SectorRange> chainContainer(const platform::DriveLayoutInformationEx& layout,
                                          std::uint32_t bytesPerSector) {
    // Container entries past the MBR's slots are links between EBRs, so the search must end before
    // them.
    for (std::size_t i = 0; i < kMbrSlots && i < countedEntries(layout); ++i)
        if (isExtendedEntry(layout.PartitionEntry[i])) return entrySectors(layout.PartitionEntry[i], bytesPerSector);
    return std::nullopt;
}

// The link that leads nowhere, emptied where what the chain then leaves out
// of its extended partition reads as zeros.
ChainFault emptiedLink(std::size_t link, std::uint64_t target, const std::string& where, std::uint64_t holder,
                       const BreakLook& look) {
    // The look has to cover what the chain leaves out once the link is gone. The callers make it,
    // since loopFix needs its own with a linkable range.
    if (!isBlank(look)) return faultOf(ChainFault::Fix::None, link, target, where + "." + pointToRecovery(look));
    return faultOf(ChainFault::Fix::EmptyEntry, link, target,
                   where + ". The fix empties this link: the chain then ends at " + ebrAtText(holder) +
                       ", and every logical drive read now stays.");
}

// The range must fit in a single piece: with pieces 100 to 199 and 300 to 399, the range 150 to
// 350 fails, because 200 to 299 belongs to the chain.
bool withinOne(const std::vector<SectorRange>& pieces, SectorRange range) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [range](SectorRange p) { return p.first <= range.first && range.last <= p.last; });
}

// The loop's fix: the marked EBRs behind the chain (in `left`, what of the
// extended partition it does not hold) linked in, in the order of the disk,
// or, where the look found none, the link emptied.
ChainFault loopFix(std::size_t link, std::uint64_t target, std::uint64_t holder, SectorRange container,
                   const std::vector<SectorRange>& left, const BlockReader& read, std::uint32_t bytesPerSector) {
    // Passing the container as linkable lets the look go on past marked EBRs of drives inside it
    // and collect them, where they would otherwise end it as Held.
    const BreakLook look = lookBehindBreak(read, bytesPerSector, left, container);
    const std::string where = "In the chain of logical drives, " + ebrAtText(holder) + " links back to " +
                              ebrAtText(target) + ", so the chain runs in a circle";
    if (!isBlank(look) || look.ebrs.empty()) return emptiedLink(link, target, where, holder, look);
    // The values follow the order of ChainFault's fields. The text stays empty until the loop
    // below has gathered the sector numbers.
    ChainFault fault{ChainFault::Fix::LinkIn, link, target, {}, container.first, holder, look.ebrs, {}};
    std::string sectors;
    const SectorReader sector = sectorReaderFrom(read, bytesPerSector);
    for (const std::uint64_t ebr : look.ebrs) {
        // The look gives only sector numbers, so each EBR is read again for its drive; if one
        // fails now, no part of the chain is linked.
        const auto bytes = sector(ebr);
        const auto record = bytes ? platform::part::decodeBootRecord(*bytes) : std::nullopt;
        if (!record) return faultOf(ChainFault::Fix::None, link, target, where + "." + kLeftAlone);
        const auto& drive = record->entries[0];
        // The drive's start counts from its EBR: an EBR at 10000 with start 2048 and 8192 sectors
        // holds 10000 to 20239, and its drive begins at 12048.
        const SectorRange held{ebr, ebr + drive.start + drive.sectors - 1};
        // An EBR whose drive runs into sectors the chain already holds would make two logical
        // drives overlap, so one such drive withdraws the whole fix.
        if (!withinOne(left, held)) return faultOf(ChainFault::Fix::None, link, target, where + "." + kLeftAlone);
        // Added in step with look.ebrs, so linkedDrives[i] is the drive of linked[i].
        fault.linkedDrives.push_back({ebr + drive.start, held.last});
        sectors += (sectors.empty() ? "" : ", ") + std::to_string(ebr);
    }
    fault.text = where + ", and the chain does not reach the marked EBRs of logical drives behind it (at sectors " +
                 sectors + "). The fix links them in: " + ebrAtText(holder) + " then links to sector " +
                 std::to_string(look.ebrs.front()) +
                 " and each of them to the next; nothing else is written, and the system then reads every logical "
                 "drive they describe.";
    return fault;
}

// A link of the chain the system follows that turns back or leads nowhere.
// The fix writes every EBR of the chain again, so a chain in which a volume's
// boot sector stands in the place of an EBR is left alone; so is a link to a
// sector that cannot be read, that holds a volume, or that holds an EBR the
// system does not follow (one outside the extended partition, say), which
// other tools may follow.
std::optional<ChainFault> badLink(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                  std::uint64_t diskSectors, const BlockReader& read) {
    const ChainWalk walk = walkChain(layout, bytesPerSector);
    // Without a first EBR there is no link to judge, and that case belongs to extendedWithoutEbr.
    // A walk with neither kind of bad link has found the chain whole.
    if (walk.ebrs.empty() || (!walk.loopLink && !walk.deadLink)) return std::nullopt;
    const SectorReader sector = sectorReaderFrom(read, bytesPerSector);
    for (const std::uint64_t ebr : walk.ebrs)
        if (isBootSector(sector(ebr))) return std::nullopt;
    const auto container = chainContainer(layout, bytesPerSector);
    if (!container) return std::nullopt;
    // The walk ends at the bad link, so the last EBR it passed is the one that holds it.
    const std::uint64_t holder = walk.ebrs.back();
    const std::size_t link = walk.loopLink ? *walk.loopLink : *walk.deadLink;
    const std::uint64_t target = layout.PartitionEntry[link].StartingOffset / bytesPerSector;
    const auto left = sectorsLeft(*container, heldByChain(layout, bytesPerSector, walk));
    if (walk.loopLink) return loopFix(link, target, holder, *container, left, read, bytesPerSector);
    const std::string where =
        "In the chain of logical drives, " + ebrAtText(holder) + " links to sector " + std::to_string(target);
    // This comes before the read below: a sector past the disk's end cannot be read, and the
    // failed read would end in no offer at all.
    if (target >= diskSectors)
        return emptiedLink(link, target, where + ", past the end of the disk", holder,
                           lookBehindBreak(read, bytesPerSector, left));
    const auto bytes = sector(target);
    if (!bytes || holdsEbr(bytes) || isBootSector(bytes)) return std::nullopt;
    if (isEbrWithoutMark(*bytes, target, container->first, container->last))
        return faultOf(ChainFault::Fix::RestoreMark, link, target,
                       where + ", an EBR that lost its 0x55AA mark, though its entries are whole." + kRestoreMark);
    // A target inside the partition that the chain does not hold is part of `left`, so data in
    // that sector keeps the look from ending Blank.
    return emptiedLink(link, target, where + ", which holds no EBR", holder,
                       lookBehindBreak(read, bytesPerSector, left));
}

}  // namespace

bool isEbrWithoutMark(const std::vector<std::uint8_t>& sector, std::uint64_t self, std::uint64_t extendedFirst,
                      std::uint64_t extendedLast) {
    using platform::part::isAnyExtendedType;
    const auto record = platform::part::decodeBootRecord(sector);
    if (!record || record->bootMark || recogniseBootSector(sector)) return false;
    const auto& [drive, link, third, fourth] = record->entries;
    // Refusing two empty entries matters: a sector of zeros has no mark and four unused entries,
    // and would otherwise pass as an EBR to be marked.
    if (!third.unused() || !fourth.unused() || (drive.unused() && link.unused())) return false;
    const auto inside = [&](std::uint64_t first, std::uint64_t count) {
        // The count is compared with the room left, so no sum can overflow, and `first` is checked
        // against the end before the subtraction. With the end at 9999 and first at 9000, up to
        // 1000 sectors fit.
        return first >= extendedFirst && first <= extendedLast && count <= extendedLast - first + 1;
    };
    // The drive's start counts from this EBR, while the link below counts from the extended
    // partition's first sector; mixing the two bases would misjudge each EBR but the first.
    if (!drive.unused() && (drive.type == 0 || isAnyExtendedType(drive.type) || drive.start == 0 ||
                            drive.sectors == 0 || !inside(self + drive.start, drive.sectors)))
        return false;
    // A link of start 0 leads back to the first EBR, and one may also lead to itself: with the
    // partition at 2048 and this EBR at 10240, a start of 8192 does. Either would give a circle
    // once the mark is back.
    return link.unused() || (isAnyExtendedType(link.type) && link.start != 0 && extendedFirst + link.start != self &&
                             inside(extendedFirst + link.start, 1));
}

std::vector<ChainFault> findChainFaults(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                        std::uint64_t diskSectors, const BlockReader& read) {
    std::vector<ChainFault> faults;
    // The sector size is a divisor further on, so zero must end here; a layout of another style
    // has no EBR chain.
    if (bytesPerSector == 0 || layout.PartitionStyle != platform::kPartitionStyleMbr) return faults;
    for (std::size_t slot = 0; slot < kMbrSlots && slot < countedEntries(layout); ++slot) {
        if (!isExtendedEntry(layout.PartitionEntry[slot])) continue;
        if (auto fault = extendedWithoutEbr(layout, slot, bytesPerSector, read)) faults.push_back(std::move(*fault));
    }
    // Checked once, outside the loop, because the walk takes the layout as a whole and not one
    // slot.
    if (auto fault = badLink(layout, bytesPerSector, diskSectors, read)) faults.push_back(std::move(*fault));
    return faults;
}

}  // namespace diskengine
