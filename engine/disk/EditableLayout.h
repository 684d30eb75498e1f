// A disk's drive layout as the partition writers edit it: read from the
// system (the extended record, or the older one where that query fails),
// changed in memory and handed back with the set call of the same form. The
// writers never write table sectors themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Device.h"
#include "platform/DiskStructures.h"

namespace diskengine {

struct EditableLayout {
    bool basic = false;  // read with the older query; written back with it
    platform::DriveLayoutInformationEx layout;
};

// A zero-filled layout record of the callers' 204,800-byte buffer; null, after
// the box "Run out of the memory.", when there is no memory for it.
std::unique_ptr<EditableLayout> allocateLayout();

// Fills `edit` from the disk (a GPT disk whose protective MBR alone is lost
// as the GPT disk it is: see getDriveLayoutEx); false when no query answered
// (then nothing may be written back: an unread layout would wipe the table).
bool readLayout(const platform::DeviceHandle& device, EditableLayout& edit, bool allowBasic);
// The set call of the form the layout was read in. A GPT entry is written
// into the slot its partition number names (the number the system reports it
// by), so that every entry keeps its slot; one without a number takes the
// first free slot.
bool writeLayout(const platform::DeviceHandle& device, const EditableLayout& edit);

// What a writer is about to do with the layout it reads.
enum class LayoutChange { Add, Remove };

// The layout a writer changes, of the partition style it writes: null after
// the writer's report when there is no memory, no handle (adding: "Open device
// failed."; removing: the "Delete partition error." report with the system's
// error), no layout that could be read, a layout of another style, or an MBR
// record that is not whole EBR groups.
std::unique_ptr<EditableLayout> layoutToChange(const platform::DeviceHandle& device, std::uint32_t style,
                                               LayoutChange change);

// The entries of the record that PartitionCount names and the buffer holds.
inline std::size_t countedEntries(const platform::DriveLayoutInformationEx& layout) {
    return std::min<std::size_t>(layout.PartitionCount, layout.PartitionEntry.size());
}

// An entry is empty when its StartingOffset is 0.
inline bool isUsed(const platform::PartitionInformationEx& entry) { return entry.StartingOffset != 0; }
// An MBR entry of type 0x05 or 0x0F.
bool isContainer(const platform::PartitionInformationEx& entry);

// Inclusive sector ranges.
struct SectorRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};
inline bool rangesOverlap(SectorRange a, SectorRange b) { return a.first <= b.last && b.first <= a.last; }

// The sectors of a layout entry (its first sector alone when it has none).
inline SectorRange entrySectors(const platform::PartitionInformationEx& entry, std::uint32_t bytesPerSector) {
    const std::uint64_t first = entry.StartingOffset / bytesPerSector;
    return {first, first + std::max<std::uint64_t>(entry.PartitionLength / bytesPerSector, 1) - 1};
}

// The sectors a new partition must keep clear of: every partition (on an MBR
// disk each logical one from its EBR on; extended containers are not counted,
// their placement rules are the writers').
std::vector<SectorRange> occupiedRanges(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                        bool gpt);
bool overlapsAny(const std::vector<SectorRange>& taken, SectorRange range);
// The first range of `taken` that `range` overlaps.
std::optional<SectorRange> firstOverlap(const std::vector<SectorRange>& taken, SectorRange range);

// "A-B", the first and last sector of a range.
std::string sectorsText(SectorRange range);
// "Partition overlapped." and the two partitions, by their sectors: the one
// asked for and what is in its way (`other`: "the extended partition at
// sectors A-B", say; the partition at `other`'s sectors in the second form).
std::string overlappedText(SectorRange wanted, std::string_view other);
std::string overlappedText(SectorRange wanted, SectorRange other);

// Whether a partition (no container) of the layout starts at `firstSector`.
bool partitionStartsAt(const platform::DriveLayoutInformationEx& layout, std::uint64_t firstSector,
                       std::uint32_t bytesPerSector);
// The sector count of the partition (no container) that starts at
// `firstSector`, when one does.
std::optional<std::uint64_t> partitionLengthAt(const platform::DriveLayoutInformationEx& layout,
                                               std::uint64_t firstSector, std::uint32_t bytesPerSector);
// The sectors of the partition (no container) that starts at `firstSector`,
// when one does (a partition of no sectors as its first one alone).
std::optional<SectorRange> partitionRangeAt(const platform::DriveLayoutInformationEx& layout, std::uint64_t firstSector,
                                            std::uint32_t bytesPerSector);

// Whether the partition a writer is asked to add is in the layout already:
// not at all, with exactly its extent (nothing to write), or starting there
// with another length (refused: it overlaps the one asked for).
enum class AlreadyThere { No, Same, OtherLength };
AlreadyThere partitionAlreadyThere(const platform::DriveLayoutInformationEx& layout, std::uint64_t firstSector,
                                   std::uint64_t sectorCount, std::uint32_t bytesPerSector);

// A partition number lowered by one place; 0 (a container or an empty slot)
// stays 0.
constexpr std::uint32_t lowerNumber(std::uint32_t number) { return number == 0 ? 0 : number - 1; }

// An emptied entry that the system is to write.
template <typename Entry>
void clearEntry(Entry& entry) {
    entry = Entry{};
    entry.RewritePartition = true;
}
template <>
inline void clearEntry(platform::PartitionInformationEx& entry) {
    const std::uint32_t style = entry.PartitionStyle;
    entry = platform::PartitionInformationEx{};
    entry.PartitionStyle = style;
    entry.RewritePartition = true;
}

inline constexpr std::size_t kMbrSlots = 4;
inline constexpr std::size_t kEbrGroup = 4;

// Removes MBR slot `removed` (0 to 3): the later slots move down over it, the
// last one is cleared, and the EBR links that follow are marked for rewriting.
template <typename Entry>
void removeMbrEntry(std::vector<Entry>& entries, std::uint32_t partitionCount, int removed) {
    if (entries.size() < kMbrSlots) return;
    if (removed >= 0 && removed < static_cast<int>(kMbrSlots) - 1) {
        for (std::size_t to = static_cast<std::size_t>(removed); to + 1 < kMbrSlots; ++to) {
            entries[to] = entries[to + 1];
            entries[to].PartitionNumber = lowerNumber(entries[to].PartitionNumber);
            entries[to].RewritePartition = true;
        }
    }
    clearEntry(entries[kMbrSlots - 1]);
    for (std::size_t k = kEbrGroup; k < partitionCount && k + 1 < entries.size(); k += kEbrGroup) {
        entries[k + 1].PartitionNumber = lowerNumber(entries[k + 1].PartitionNumber);
        entries[k + 1].RewritePartition = true;
    }
}

}  // namespace diskengine
