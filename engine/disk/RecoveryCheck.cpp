/*
 * Decides whether a chosen set of partitions can be written into a disk's layout and, for MBR,
 * whether each becomes primary or logical or keeps an existing partition. checkRecovery tests the
 * style, each entry's place and the overlaps between entries, then the GPT room or the MBR slots;
 * an empty optional means accepted, a text is the refusal. planMbrRecovery runs the same MBR walk
 * and returns its placements, so check and plan follow one set of rules. Both rest on
 * keepingEntry, which matches existing partitions to entries; an existing partition that no entry
 * keeps takes up no slot. Sector ranges include their last sector.
 */
#include "engine/disk/RecoveryCheck.h"

#include <algorithm>
#include <vector>

#include "engine/disk/DiskConstants.h"
#include "engine/disk/EditableLayout.h"

namespace diskengine {
namespace {

// The EBR groups the MBR writer follows: the chain holds at most this many
// logical partitions.
constexpr std::size_t kMaxLogicals = 23;

constexpr const char* kOutsideDisk = "The partition reaches beyond the end of the disk.";
constexpr const char* kOutsideUsable = "The partition lies outside the usable sectors of the disk.";
// The one text for every refusal of placeLogical, and for a GPT table with too few entries.
constexpr const char* kNoSpace = "There is no space for partition table.";

// The last sector is included: start 2048 with 100 sectors gives 2048 to 2147. A count of 0 would
// put the end before the start, so callers test isUsedEntry first.
SectorRange rangeOf(const RecoveryEntry& entry) { return {entry.start, entry.start + entry.sectorCount - 1}; }

// A length below one sector still counts as one, so the end never falls before the start.
// bytesPerSector must not be 0.
SectorRange extentOf(const platform::PartitionInformationEx& entry, std::uint32_t bytesPerSector) {
    const std::uint64_t first = entry.StartingOffset / bytesPerSector;
    return {first, first + std::max<std::uint64_t>(entry.PartitionLength / bytesPerSector, 1) - 1};
}

// The first sector of the earliest other partition of the layout that
// begins inside the partition at `index`; 0 when none does.
std::uint64_t nextPartitionInside(const platform::DriveLayoutInformationEx& layout, std::size_t index,
                                  std::uint32_t bytesPerSector) {
    const SectorRange self = extentOf(layout.PartitionEntry[index], bytesPerSector);
    std::uint64_t inside = 0;
    for (std::size_t j = 0; j < countedEntries(layout); ++j) {
        if (j == index || !isExistingPartition(layout, j)) continue;
        const std::uint64_t first = layout.PartitionEntry[j].StartingOffset / bytesPerSector;
        // A partition with the same start does not count as inside. What counts starts after
        // self.first and so is never at sector 0, which leaves 0 free to mean none.
        if (first > self.first && first <= self.last && (inside == 0 || first < inside)) inside = first;
    }
    return inside;
}

std::optional<std::string> checkPlacement(const RecoveryEntry& entry, bool gpt,
                                          const platform::DriveLayoutInformationEx& layout,
                                          std::uint32_t bytesPerSector, std::uint64_t diskSectors) {
    // Subtracting after the size test avoids a sum that could overflow: on 1000 sectors, a
    // partition of 200 may start at 800 at the latest. It also makes the plain sum in the MBR
    // branch below harmless, as that sum is at most diskSectors.
    if (entry.sectorCount > diskSectors || entry.start > diskSectors - entry.sectorCount) return kOutsideDisk;
    if (gpt) {
        const std::uint64_t first = layout.Gpt.StartingUsableOffset / bytesPerSector;
        const std::uint64_t usable = layout.Gpt.UsableLength / bytesPerSector;
        // The order matters: the first two tests keep both subtractions from wrapping. With first
        // 34 and 1000 usable sectors, 100 sectors may start at 934 at the latest, since 934 - 34 =
        // 900 = 1000 - 100.
        if (entry.start < first || entry.sectorCount > usable || entry.start - first > usable - entry.sectorCount)
            return kOutsideUsable;
    } else if (entry.start + entry.sectorCount > kMbrSectorLimit) {
        return kBeyondMbrText;
    }
    return std::nullopt;
}

// "Partition overlapped." with the first two chosen partitions that share
// sectors.
std::optional<std::string> entriesOverlap(std::span<const RecoveryEntry> entries) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t j = i + 1; j < entries.size(); ++j)
            if (isUsedEntry(entries[i]) && isUsedEntry(entries[j]) &&
                rangesOverlap(rangeOf(entries[i]), rangeOf(entries[j])))
                return overlappedText(rangeOf(entries[j]), rangeOf(entries[i]));
    return std::nullopt;
}

// The MBR's four slots and its extended partition, as the writers will
// leave them after each entry: an entry is primary while at least two slots
// are free, else logical with its EBR 63 sectors before it; one that lies in
// the extended partition is always logical, and so is, where its EBR finds
// room, a logical drive the search found by its EBR, or one that lies among
// such drives. Four primaries always fit: an entry whose EBR finds no room is
// primary when it and the entries after it fit the free slots.
class MbrSlots {
public:
    // Starts from what will remain of the present layout: the kept partitions, their EBRs and the
    // extended partition. The entries must outlive the object, which holds only a view of them.
    MbrSlots(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
             std::span<const RecoveryEntry> entries)
        : entries_(entries) {
        for (const RecoveryEntry& entry : entries) {
            if (!isUsedEntry(entry) || !entry.logicalDrive) continue;
            const SectorRange range = rangeOf(entry);
            // Widens one range over all such drives: 10000 to 19999 and 50000 to 59999 give 10000
            // to 59999, so an entry at 30000 counts as lying among them.
            drives_ = hasDrives_ ? SectorRange{std::min(drives_.first, range.first), std::max(drives_.last, range.last)}
                                 : range;
            hasDrives_ = true;
        }
        bool hasContainer = false;
        SectorRange container;
        bool anyLogical = false, keptLogical = false;
        for (std::size_t i = 0; i < countedEntries(layout); ++i) {
            const auto& e = layout.PartitionEntry[i];
            if (!isUsed(e)) continue;
            if (isContainer(e)) {
                // Only a container in the first four entries is the extended partition; a later
                // one is a link of the EBR chain and takes no slot.
                if (i < kMbrSlots) {
                    hasContainer = true;
                    container = extentOf(e, bytesPerSector);
                }
                continue;
            }
            // Noted before the test for keeping, so that an extended partition whose logical
            // partitions all go can be told from one that was empty from the start.
            anyLogical = anyLogical || i >= kMbrSlots;
            const RecoveryEntry* keeping = keepingEntry(layout, i, bytesPerSector, entries);
            if (!keeping) continue;
            // A corrected entry takes the sectors it is corrected to.
            const SectorRange range = rangeOf(*keeping);
            if (i < kMbrSlots) {
                primaries_.push_back(range);
                ++slots_;
            } else {
                keptLogical = true;
                ++logicals_;
                // Limited to the start so the subtraction cannot wrap. With 63 hidden sectors, a
                // partition at 2111 has its EBR range at 2048 to 2110.
                const std::uint64_t gap = std::min<std::uint64_t>(e.Mbr.HiddenSectors, range.first);
                ebrs_.push_back({{range.first - gap, range.first - 1}, range});
            }
        }
        // The extended partition goes with its last logical partition only.
        if (hasContainer && (keptLogical || !anyLogical)) {
            // An extended partition that held no logical partition stays too and uses its slot.
            // This can be settled only after the loop, when every logical partition has been
            // looked at.
            hasExtended_ = true;
            extended_ = container;
            ++slots_;
        }
    }

    // `remaining`: this entry and the new ones after it. `primary` tells
    // which of the two the entry became.
    std::optional<std::string> place(const RecoveryEntry& entry, std::size_t remaining, bool& primary) {
        const SectorRange range = rangeOf(entry);
        primary = false;
        for (const Ebr& ebr : ebrs_)
            if (rangesOverlap(ebr.sectors, range))
                return overlappedText(range, "the EBR at sector " + std::to_string(ebr.sectors.first) +
                                                 " of the partition at sectors " + sectorsText(ebr.partition));
        const bool inExtended = hasExtended_ && rangesOverlap(extended_, range);
        const bool drive = entry.logicalDrive || (hasDrives_ && rangesOverlap(drives_, range));
        // A failure here is not final: placeLogical has changed nothing, and the entry may still
        // become primary below.
        if (drive && !inExtended && !placeLogical(entry)) return std::nullopt;
        // Cannot wrap: slots_ starts from at most four table entries and grows only while one is
        // free.
        const std::size_t free = kMbrSlots - slots_;
        if (!inExtended && free >= 2) return placePrimary(range, primary);
        const auto refused = placeLogical(entry);
        if (!refused) return std::nullopt;
        // Outside the extended partition at most one slot is free here, so only the last new entry
        // can take it. With 1 free and remaining 1 it becomes primary; with remaining 2 the
        // refusal stands, since the slot would be gone for the entry after it.
        if (!inExtended && free >= 1 && free >= remaining) return placePrimary(range, primary);
        return refused;
    }

private:
    struct Ebr {
        SectorRange sectors;
        SectorRange partition;  // the logical partition it holds
    };

    // Makes no test of its own: place has already ruled out the extended partition and the EBRs,
    // and that a slot is free.
    std::optional<std::string> placePrimary(SectorRange range, bool& primary) {
        primaries_.push_back(range);
        ++slots_;
        primary = true;
        return std::nullopt;
    }

    // Places the entry as a logical partition, or leaves everything as it
    // was and says why it cannot be.
    std::optional<std::string> placeLogical(const RecoveryEntry& entry) {
        const SectorRange range = rangeOf(entry);
        // The EBR must not reach sector 0, where the MBR lies: start 63 is refused, start 64 puts
        // the EBR at sector 1. The test also keeps the subtraction below from wrapping.
        if (entry.start <= kEbrGap) return kNoSpace;
        const SectorRange ebr{entry.start - kEbrGap, entry.start - 1};
        if (ebrMeetsAnything(ebr)) return kNoSpace;
        SectorRange extended{ebr.first, range.last};
        if (hasExtended_) {
            // The extended partition grows only at its end; its first sector stays where it is.
            if (ebr.first < extended_.first) return kNoSpace;
            extended = {extended_.first, std::max(extended_.last, range.last)};
        } else if (slots_ >= kMbrSlots) {
            return kNoSpace;
        }
        // The whole grown range counts, not just the new partition: with an extended partition at
        // 10000 to 19999 and a primary at 25000 to 29999, an entry at 40000 is refused, because
        // the extended partition would have to swallow the primary.
        for (const SectorRange& primary : primaries_)
            if (rangesOverlap(primary, extended)) return kNoSpace;
        if (logicals_ + 1 > kMaxLogicals) return kNoSpace;
        // Must come before hasExtended_ is set: only the first logical partition uses a slot, and
        // later ones share it.
        if (!hasExtended_) ++slots_;
        hasExtended_ = true;
        extended_ = extended;
        ebrs_.push_back({ebr, range});
        ++logicals_;
        return std::nullopt;
    }

    // Looks at all chosen entries, the ones not yet placed included, so an EBR accepted now cannot
    // land in a partition that is placed later.
    bool ebrMeetsAnything(SectorRange ebr) const {
        for (const RecoveryEntry& other : entries_)
            if (isUsedEntry(other) && rangesOverlap(rangeOf(other), ebr)) return true;
        return std::any_of(ebrs_.begin(), ebrs_.end(), [&](const Ebr& e) { return rangesOverlap(e.sectors, ebr); });
    }

    std::span<const RecoveryEntry> entries_;
    std::vector<SectorRange> primaries_;
    std::vector<Ebr> ebrs_;
    // An optional range would do, but it leads g++ -O3 to warn of a read of
    // the unset value.
    bool hasExtended_ = false;
    SectorRange extended_;
    // From the first to the last logical drive found by its EBR.
    bool hasDrives_ = false;
    SectorRange drives_;
    // Slots in use, the extended partition's included; at most kMbrSlots.
    std::size_t slots_ = 0;
    std::size_t logicals_ = 0;
};

// Asks about this entry alone, as a list of one, whether it keeps any existing partition; such an
// entry needs no new slot.
bool keepsExisting(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                   const RecoveryEntry& entry) {
    for (std::size_t i = 0; i < countedEntries(layout); ++i)
        if (isExistingPartition(layout, i) &&
            isKeptByEntries(layout, i, bytesPerSector, std::span(&entry, 1)))
            return true;
    return false;
}

// Walks the entries as the writers will make them; the placements so far and
// the refusal that stopped the walk.
std::optional<std::string> walkMbrEntries(const platform::DriveLayoutInformationEx& layout,
                                          std::uint32_t bytesPerSector, std::span<const RecoveryEntry> entries,
                                          std::vector<MbrPlacement>& placements) {
    // Entries that are unused, or not reached because of a refusal, stay None.
    placements.assign(entries.size(), MbrPlacement::None);
    MbrSlots slots(layout, bytesPerSector, entries);
    std::vector<bool> kept(entries.size(), false);
    std::size_t remaining = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A pass of its own, because place needs the number of new entries still to come before
        // the first one is placed.
        kept[i] = isUsedEntry(entries[i]) && keepsExisting(layout, bytesPerSector, entries[i]);
        if (isUsedEntry(entries[i]) && !kept[i]) ++remaining;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!isUsedEntry(entries[i])) continue;
        if (kept[i]) {
            placements[i] = MbrPlacement::Kept;
            continue;
        }
        bool primary = false;
        // The count passed includes this entry: of five used entries with two kept, the three new
        // ones get 3, 2 and 1.
        if (auto refused = slots.place(entries[i], remaining--, primary)) return refused;
        placements[i] = primary ? MbrPlacement::Primary : MbrPlacement::Logical;
    }
    return std::nullopt;
}

std::optional<std::string> checkMbrSlots(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                         std::span<const RecoveryEntry> entries) {
    std::vector<MbrPlacement> placements;
    return walkMbrEntries(layout, bytesPerSector, entries, placements);
}

std::optional<std::string> checkGptRoom(const platform::DriveLayoutInformationEx& layout,
                                        std::span<const RecoveryEntry> entries) {
    std::size_t wanted = 0;
    // Kept partitions are counted as well, since each entry, old or new, needs its place in the
    // table.
    for (const RecoveryEntry& entry : entries) wanted += isUsedEntry(entry) ? 1 : 0;
    const std::size_t room = std::min<std::size_t>(layout.Gpt.MaxPartitionCount, layout.PartitionEntry.size());
    if (wanted > room) return kNoSpace;
    return std::nullopt;
}

}  // namespace

// Finds the entry that keeps the existing partition at `index`, or null. The start must match
// exactly. An equal length wins at once, wherever it stands in the list; otherwise the first entry
// that is a valid correction is taken. The result points into `entries` and lives no longer than
// they do.
const RecoveryEntry* keepingEntry(const platform::DriveLayoutInformationEx& layout, std::size_t index,
                                  std::uint32_t bytesPerSector, std::span<const RecoveryEntry> entries) {
    if (bytesPerSector == 0) return nullptr;
    const auto& existing = layout.PartitionEntry[index];
    const std::uint64_t overlap = nextPartitionInside(layout, index, bytesPerSector);
    const RecoveryEntry* corrected = nullptr;
    for (const RecoveryEntry& entry : entries) {
        if (!isUsedEntry(entry) || existing.StartingOffset != entry.start * bytesPerSector) continue;
        if (existing.PartitionLength == entry.sectorCount * bytesPerSector) return &entry;
        if (corrected) continue;
        // When another partition begins inside this one, the corrected length must end before it:
        // with a start of 2048 and the other at 5000, up to 2952 sectors pass. Without such an
        // overlap the length may only grow, as roomToGrow refuses an equal or smaller one.
        if (overlap != 0 && entry.sectorCount <= overlap - entry.start) corrected = &entry;
        else if (overlap == 0 && roomToGrow(layout, index, bytesPerSector, entry.sectorCount)) corrected = &entry;
    }
    return corrected;
}

// True when the partition at `index` can be lengthened in place to `sectors` sectors without
// leaving its permitted area or touching another used entry.
bool roomToGrow(const platform::DriveLayoutInformationEx& layout, std::size_t index, std::uint32_t bytesPerSector,
                std::uint64_t sectors) {
    if (bytesPerSector == 0) return false;
    const auto& self = layout.PartitionEntry[index];
    const std::uint64_t first = self.StartingOffset / bytesPerSector;
    const std::uint64_t now = self.PartitionLength / bytesPerSector;
    if (sectors <= now || sectors > UINT64_MAX - first) return false;
    // Only the added sectors are tested: a partition at 2048 growing from 1000 to 1500 sectors
    // gains 3048 to 3547.
    const SectorRange gained{first + now, first + sectors - 1};
    const bool gpt = layout.PartitionStyle == platform::kPartitionStyleGpt;
    if (gpt) {
        const std::uint64_t usableEnd = (layout.Gpt.StartingUsableOffset + layout.Gpt.UsableLength) / bytesPerSector;
        if (gained.last >= usableEnd) return false;
    } else if (gained.last >= kMbrSectorLimit) {
        return false;
    }
    const bool logical = !gpt && index >= kMbrSlots;
    for (std::size_t j = 0; j < countedEntries(layout); ++j) {
        const auto& other = layout.PartitionEntry[j];
        if (j == index || !isUsed(other)) continue;
        SectorRange held = extentOf(other, bytesPerSector);
        if (!gpt && isContainer(other)) {
            // A logical partition lies inside this container, so the plain overlap test at the end
            // of the loop would refuse any growth; it needs this test of its own.
            if (j < kMbrSlots) {
                // The extended partition holds every logical one and no primary.
                if (logical ? gained.first < held.first || gained.last > held.last : rangesOverlap(held, gained))
                    return false;
                continue;
            }
            held.last = held.first;  // a link: the next EBR
        } else if (!gpt && j >= kMbrSlots) {
            // Growing over another logical partition's EBR would overwrite the chain, so the EBR
            // counts as taken: with 63 hidden sectors, a partition at 2111 holds from 2048 on.
            held.first -= std::min<std::uint64_t>(other.Mbr.HiddenSectors, held.first);  // from its EBR on
        }
        if (rangesOverlap(held, gained)) return false;
    }
    return true;
}

bool isKeptByEntries(const platform::DriveLayoutInformationEx& layout, std::size_t index,
                     std::uint32_t bytesPerSector, std::span<const RecoveryEntry> entries) {
    return keepingEntry(layout, index, bytesPerSector, entries) != nullptr;
}

// Gives the new length in sectors only when an entry keeps the partition with a different length;
// a partition that is not kept and one that stays unchanged both give nothing.
std::optional<std::uint64_t> correctedLength(const platform::DriveLayoutInformationEx& layout, std::size_t index,
                                             std::uint32_t bytesPerSector, std::span<const RecoveryEntry> entries) {
    const RecoveryEntry* entry = keepingEntry(layout, index, bytesPerSector, entries);
    if (!entry || layout.PartitionEntry[index].PartitionLength == entry->sectorCount * bytesPerSector)
        return std::nullopt;
    return entry->sectorCount;
}

// False for the extended partition and the EBR links of an MBR disk: they hold partitions but are
// none themselves.
bool isExistingPartition(const platform::DriveLayoutInformationEx& layout, std::size_t index) {
    const auto& entry = layout.PartitionEntry[index];
    if (!isUsed(entry)) return false;
    // The type byte of an MBR entry means nothing in a GPT entry.
    return layout.PartitionStyle == platform::kPartitionStyleGpt || !isContainer(entry);
}

std::optional<std::string> checkRecovery(const platform::DriveLayoutInformationEx& layout, int style,
                                         std::uint32_t bytesPerSector, std::uint64_t diskSectors,
                                         std::span<const RecoveryEntry> entries) {
    // Any style other than 1 is taken as MBR.
    const bool gpt = style == 1;
    if (layout.PartitionStyle != (gpt ? platform::kPartitionStyleGpt : platform::kPartitionStyleMbr))
        return "Unknown partition style.";
    if (std::none_of(entries.begin(), entries.end(), isUsedEntry)) return "There is no partition to recover.";
    for (const RecoveryEntry& entry : entries)
        if (isUsedEntry(entry))
            if (auto refused = checkPlacement(entry, gpt, layout, bytesPerSector, diskSectors)) return refused;
    // Comes after the placement checks, which bound each entry by the disk, so the range ends
    // compared here cannot have overflowed. The MBR walk in turn relies on entries that do not
    // overlap each other.
    if (auto overlapped = entriesOverlap(entries)) return overlapped;
    return gpt ? checkGptRoom(layout, entries) : checkMbrSlots(layout, bytesPerSector, entries);
}

// Returns one placement for each entry, in the same order. It makes none of checkRecovery's
// earlier tests and drops the text of a refusal; the refused entry and the used ones after it then
// show as None.
std::vector<MbrPlacement> planMbrRecovery(const platform::DriveLayoutInformationEx& layout,
                                          std::uint32_t bytesPerSector, std::span<const RecoveryEntry> entries) {
    std::vector<MbrPlacement> placements;
    walkMbrEntries(layout, bytesPerSector, entries, placements);
    return placements;
}

}  // namespace diskengine
