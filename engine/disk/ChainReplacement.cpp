/*
 * Takes the broken or empty end of an EBR chain out of a layout in memory, so that new logical
 * partitions can be placed behind what is whole. Each replace step clears one container entry and
 * adds a note, and the notes are also how ChainReplacement knows that something changed.
 * replaceBrokenChain runs the steps on copies and hands them back only if planMbrRecovery then
 * places a logical partition; replaceEmptyChainEndForCopy runs the last step straight on the
 * caller's layout.
 */
#include "engine/disk/ChainReplacement.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/disk/EditableLayout.h"
#include "engine/disk/ExtendedChain.h"
#include "engine/disk/RecoveryCheck.h"

namespace diskengine {
namespace {

// The end of a note: what the chain now leads to.
std::string goesOnTo(std::string_view placed) {
    return "is replaced: the chain goes on to " + std::string(placed) + ".";
}

// Entries past the counted ones are not looked at, so a group cut short by the count is judged by
// what it has.
bool groupEmpty(const platform::DriveLayoutInformationEx& layout, std::size_t group) {
    for (std::size_t i = group; i < group + kEbrGroup && i < countedEntries(layout); ++i)
        if (isUsed(layout.PartitionEntry[i])) return false;
    return true;
}

// An extended entry of the MBR that the system follows to no EBR: the layout
// holds no group after the MBR's own.
void replaceExtendedWithoutEbr(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                               std::span<RecoveryEntry> entries, std::string_view placed, ChainReplacement& done) {
    if (countedEntries(layout) > kMbrSlots) return;
    const auto slot = firstContainerOf(layout, 0);
    if (!slot) return;
    const SectorRange extended = entrySectors(layout.PartitionEntry[*slot], bytesPerSector);
    // The partition's first sector is the place of its EBR, so a drive must start after it: in
    // 2048 to 1050623, an entry at 4096 is marked and one at 2048 is not. Only the start is
    // tested, not the end.
    for (RecoveryEntry& entry : entries)
        if (isUsedEntry(entry) && entry.start > extended.first && entry.start <= extended.last)
            entry.logicalDrive = true;
    clearEntry(layout.PartitionEntry[*slot]);
    done.notes.push_back("The extended partition at sectors " + sectorsText(extended) +
                         ", whose first sector holds no EBR the system reads, is replaced by one that holds " +
                         std::string(placed) + ".");
}

// The chain's end: a link to no EBR the system reads. Whether it was one.
bool replaceDeadLink(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector, std::string_view placed,
                     ChainReplacement& done) {
    const ChainWalk walk = walkChain(layout, bytesPerSector);
    if (walk.ebrs.empty() || walk.loopLink || !walk.deadLink) return false;
    // Read before the entry is cleared, as the note still needs the old target.
    const std::uint64_t target = layout.PartitionEntry[*walk.deadLink].StartingOffset / bytesPerSector;
    clearEntry(layout.PartitionEntry[*walk.deadLink]);
    done.notes.push_back("The link of the EBR at sector " + std::to_string(walk.ebrs.back()) + " to sector " +
                         std::to_string(target) + ", which holds no EBR the system reads, " + goesOnTo(placed));
    return true;
}

// The chain's end: the link to a last EBR that holds nothing (the first EBR
// holding nothing is an extended partition without logical drives: whole).
void replaceEmptyEnd(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector, std::string_view placed,
                     ChainReplacement& done) {
    const ChainWalk walk = walkChain(layout, bytesPerSector);
    // The first EBR is kept even when empty, hence at least two. A chain with a bad link has no
    // proper end to judge here.
    if (walk.ebrs.size() < 2 || walk.loopLink || walk.deadLink) return;
    // With four entries to the MBR and to each EBR, a chain of three EBRs has its last group at 4
    // + 2 * 4 = 12, and the link to it among entries 8 to 11.
    const std::size_t last = kMbrSlots + (walk.ebrs.size() - 1) * kEbrGroup;
    if (!groupEmpty(layout, last)) return;
    const auto link = firstContainerOf(layout, last - kEbrGroup);
    if (!link) return;
    clearEntry(layout.PartitionEntry[*link]);
    // The empty group leaves the count together with its link; otherwise the layout would still
    // list an EBR that nothing leads to.
    layout.PartitionCount = static_cast<std::uint32_t>(last);
    done.notes.push_back("The EBR at sector " + std::to_string(walk.ebrs.back()) +
                         ", which ends the chain and holds no partition, " + goesOnTo(placed));
}

}  // namespace

ChainReplacement replaceBrokenChain(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                    std::span<RecoveryEntry> entries) {
    if (bytesPerSector == 0 || layout.PartitionStyle != platform::kPartitionStyleMbr) return {};
    constexpr std::string_view kTicked = "the ticked logical drives";
    // The steps edit these copies, so each early return below leaves the caller's layout and
    // entries as they were.
    platform::DriveLayoutInformationEx trial = layout;
    std::vector<RecoveryEntry> marked(entries.begin(), entries.end());
    ChainReplacement done;
    replaceExtendedWithoutEbr(trial, bytesPerSector, marked, kTicked, done);
    if (!replaceDeadLink(trial, bytesPerSector, kTicked, done)) replaceEmptyEnd(trial, bytesPerSector, kTicked, done);
    if (!done.changed()) return {};
    // The plan is made from the edited table and the marked entries, since both the cleared end
    // and the logicalDrive marks bear on where an entry can go.
    const auto plan = planMbrRecovery(trial, bytesPerSector, marked);
    if (std::none_of(plan.begin(), plan.end(), [](MbrPlacement p) { return p == MbrPlacement::Logical; })) return {};
    layout = std::move(trial);
    // The copy has as many elements as the span it was made from, so this fits; it carries the
    // logicalDrive marks back to the caller.
    std::copy(marked.begin(), marked.end(), entries.begin());
    return done;
}

ChainReplacement replaceEmptyChainEndForCopy(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector) {
    if (bytesPerSector == 0 || layout.PartitionStyle != platform::kPartitionStyleMbr) return {};
    ChainReplacement done;
    // No trial is needed: the caller has already settled on one new logical partition. When the
    // chain's end is not empty, the layout stays as it is and the result has no notes.
    replaceEmptyEnd(layout, bytesPerSector, "the copy", done);
    return done;
}

}  // namespace diskengine
