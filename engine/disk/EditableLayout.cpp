/*
 * Reads a disk's partition layout into memory, writes it back, and answers questions about the
 * sectors its partitions take. A change starts at layoutToChange, which allocates, reads and
 * checks the layout; the caller edits the result and hands it to writeLayout. That picks the set
 * call from the partition style and from the `basic` flag readLayout left in the same object, so
 * the two must work on one EditableLayout. The range and lookup functions take a layout alone,
 * count in whole sectors and never touch the disk.
 */
#include "engine/disk/EditableLayout.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/OperationErrors.h"
#include "fs/FsErrorLog.h"
#include "platform/part/DiskLayout.h"

namespace diskengine {

std::unique_ptr<EditableLayout> allocateLayout() {
    try {
        return std::make_unique<EditableLayout>();
    } catch (const std::bad_alloc&) {
        ShowErrorBox("Run out of the memory.");
        return nullptr;
    }
}

bool readLayout(const platform::DeviceHandle& device, EditableLayout& edit, bool allowBasic) {
    edit.basic = false;
    if (getDriveLayoutEx(device, edit.layout)) return true;
    if (!allowBasic) return false;
    platform::DriveLayoutInformation older;
    // The older record's count is checked against the extended array first, since the copy loop
    // below indexes that array without a test of its own.
    if (!platform::DiskGetDriveLayout(device, older) || older.PartitionCount > edit.layout.PartitionEntry.size())
        return false;
    edit.basic = true;
    edit.layout.PartitionStyle = platform::kPartitionStyleMbr;
    edit.layout.PartitionCount = older.PartitionCount;
    edit.layout.Mbr.Signature = older.Signature;
    // Entries past the older record's count must read as empty, whatever the array held before.
    std::fill(edit.layout.PartitionEntry.begin(), edit.layout.PartitionEntry.end(), platform::PartitionInformationEx{});
    for (std::size_t i = 0; i < older.PartitionCount; ++i)
        edit.layout.PartitionEntry[i] = platform::part::exEntry(older.PartitionEntry[i]);
    return true;
}

namespace {

// The system writes a GPT's entries into the array in the order of the
// record, and reports each numbered by its slot. Each entry goes back into
// the slot its number names, so that a write moves no entry to another slot
// (another system's mount table or a boot entry may name it by its number);
// an entry without a number, or whose slot another one holds, takes the
// first slot left free.
platform::DriveLayoutInformationEx gptInSlots(const platform::DriveLayoutInformationEx& layout) {
    platform::DriveLayoutInformationEx slotted(layout.PartitionEntry.size());
    slotted.PartitionStyle = layout.PartitionStyle;
    slotted.Gpt = layout.Gpt;
    auto& slots = slotted.PartitionEntry;
    const auto place = [&](std::size_t slot, const platform::PartitionInformationEx& entry) {
        slots[slot] = entry;
        // The count has to reach the highest slot filled: an entry placed in slot 5 raises it to
        // at least 6, and the empty slots below are counted with it.
        slotted.PartitionCount = std::max(slotted.PartitionCount, static_cast<std::uint32_t>(slot + 1));
    };
    std::vector<const platform::PartitionInformationEx*> unnumbered;
    for (std::size_t i = 0; i < countedEntries(layout); ++i) {
        const auto& entry = layout.PartitionEntry[i];
        if (!isUsed(entry)) continue;
        // Numbers start at 1, so number 3 names slot 2. Number 0 wraps round to a huge value,
        // which the test on 0 below keeps out.
        const std::size_t slot = entry.PartitionNumber - std::size_t{1};
        // When two entries carry the same number, the one earlier in the record keeps the slot and
        // the later one waits with the unnumbered.
        if (entry.PartitionNumber != 0 && slot < slots.size() && !isUsed(slots[slot])) place(slot, entry);
        else unnumbered.push_back(&entry);
    }
    // Runs only after every numbered entry is placed, so none loses its slot to an unnumbered one.
    // `free` never has to go back, because slots are filled here and not emptied. The record
    // counts no more entries than there are slots, so one is left for each.
    std::size_t free = 0;
    for (const auto* entry : unnumbered) {
        while (free < slots.size() && isUsed(slots[free])) ++free;
        if (free < slots.size()) place(free, *entry);
    }
    return slotted;
}

}  // namespace

bool writeLayout(const platform::DeviceHandle& device, const EditableLayout& edit) {
    // GPT is tested before `basic`, because only the extended record can carry GPT entries.
    if (edit.layout.PartitionStyle == platform::kPartitionStyleGpt)
        return platform::DiskSetDriveLayoutEx(device, gptInSlots(edit.layout));
    if (!edit.basic) return platform::DiskSetDriveLayoutEx(device, edit.layout);
    platform::DriveLayoutInformation older;
    // More entries than the older record holds are refused whole; writing just those that fit
    // would drop partitions from the table.
    if (edit.layout.PartitionCount > older.PartitionEntry.size()) return false;
    older.PartitionCount = edit.layout.PartitionCount;
    older.Signature = edit.layout.Mbr.Signature;
    for (std::size_t i = 0; i < older.PartitionCount; ++i)
        older.PartitionEntry[i] = platform::part::basicEntry(edit.layout.PartitionEntry[i]);
    return platform::DiskSetDriveLayout(device, older);
}

std::unique_ptr<EditableLayout> layoutToChange(const platform::DeviceHandle& device, std::uint32_t style,
                                               LayoutChange change) {
    auto edit = allocateLayout();
    if (!edit) return nullptr;
    if (!device) {
        if (change == LayoutChange::Add) {
            appendErrorLine("Open device failed.");
            return nullptr;
        }
        g_strErrorTitle = "Delete partition error!\r\n Description: \r\n";
        appendErrorLine("Delete partition error.");
        g_dwLastWriteError = platform::GetLastError();
        return nullptr;
    }
    // A GPT disk is read only through the extended query; the older one knows
    // MBR disks alone.
    const bool gpt = style == platform::kPartitionStyleGpt;
    if (!readLayout(device, *edit, !gpt)) {
        setErrorLine(gpt ? "This windows operating system DOES NOT support GPT partition style."
                         : "Get partition layout error.");
        return nullptr;
    }
    // The query reports whatever style the disk has, so a GPT disk can turn up where an MBR one
    // was asked for. After the older query this always matches, as readLayout sets MBR itself.
    if (edit->layout.PartitionStyle != style) {
        setErrorLine("Unknown partition style.");
        return nullptr;
    }
    // Entries come in fours, the MBR's own and then four for each EBR: a count of 8 is the MBR and
    // one EBR, while 6 would leave a group half there.
    if (!gpt && edit->layout.PartitionCount % kEbrGroup != 0) {
        setErrorLine("There is some problem in the partition table.");
        return nullptr;
    }
    return edit;
}

// Reads the MBR part of the entry, so callers rule out GPT before they ask.
bool isContainer(const platform::PartitionInformationEx& entry) {
    return platform::isContainerPartition(entry.Mbr.PartitionType);
}

std::vector<SectorRange> occupiedRanges(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector,
                                        bool gpt) {
    std::vector<SectorRange> taken;
    if (bytesPerSector == 0) return taken;
    const std::size_t count = std::min<std::size_t>(layout.PartitionCount, layout.PartitionEntry.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = layout.PartitionEntry[i];
        // An entry shorter than one sector is left out, since its inclusive last sector would fall
        // before its first.
        if (!isUsed(entry) || entry.PartitionLength < bytesPerSector || (!gpt && isContainer(entry))) continue;
        SectorRange range{entry.StartingOffset / bytesPerSector, 0};
        range.last = range.first + entry.PartitionLength / bytesPerSector - 1;
        // A logical partition's EBR sits HiddenSectors before it.
        const std::uint32_t ebrGap = entry.Mbr.HiddenSectors;
        // Indexes from 4 on belong to EBR groups. A logical partition at sector 2111 with 63
        // hidden sectors is taken from 2048 on; a gap larger than the start would wrap below zero
        // and is ignored.
        if (!gpt && i >= kMbrSlots && ebrGap <= range.first) range.first -= ebrGap;
        taken.push_back(range);
    }
    return taken;
}

bool overlapsAny(const std::vector<SectorRange>& taken, SectorRange range) {
    return std::any_of(taken.begin(), taken.end(), [&](SectorRange t) { return rangesOverlap(t, range); });
}

// First means first in the list, which occupiedRanges fills in entry order, not the lowest sector.
std::optional<SectorRange> firstOverlap(const std::vector<SectorRange>& taken, SectorRange range) {
    const auto at = std::find_if(taken.begin(), taken.end(), [&](SectorRange t) { return rangesOverlap(t, range); });
    if (at == taken.end()) return std::nullopt;
    return *at;
}

std::string sectorsText(SectorRange range) { return std::to_string(range.first) + "-" + std::to_string(range.last); }

std::string overlappedText(SectorRange wanted, std::string_view other) {
    return "Partition overlapped. The partition at sectors " + sectorsText(wanted) + " overlaps " + std::string(other) +
           ".";
}

std::string overlappedText(SectorRange wanted, SectorRange other) {
    return overlappedText(wanted, "the partition at sectors " + sectorsText(other));
}

// Offsets and lengths are rounded down to whole sectors. A result of 0 is a partition shorter than
// one sector, which is not the same as no result.
std::optional<std::uint64_t> partitionLengthAt(const platform::DriveLayoutInformationEx& layout,
                                               std::uint64_t firstSector, std::uint32_t bytesPerSector) {
    if (bytesPerSector == 0) return std::nullopt;
    const bool gpt = layout.PartitionStyle == platform::kPartitionStyleGpt;
    const std::size_t count = std::min<std::size_t>(layout.PartitionCount, layout.PartitionEntry.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = layout.PartitionEntry[i];
        if (isUsed(entry) && (gpt || !isContainer(entry)) && entry.StartingOffset / bytesPerSector == firstSector)
            return entry.PartitionLength / bytesPerSector;
    }
    return std::nullopt;
}

std::optional<SectorRange> partitionRangeAt(const platform::DriveLayoutInformationEx& layout, std::uint64_t firstSector,
                                            std::uint32_t bytesPerSector) {
    const auto length = partitionLengthAt(layout, firstSector, bytesPerSector);
    if (!length) return std::nullopt;
    // Without the minimum of 1, a length of 0 at sector 100 would end at 99; with it the range is
    // 100 to 100.
    return SectorRange{firstSector, firstSector + std::max<std::uint64_t>(*length, 1) - 1};
}

bool partitionStartsAt(const platform::DriveLayoutInformationEx& layout, std::uint64_t firstSector,
                       std::uint32_t bytesPerSector) {
    return partitionLengthAt(layout, firstSector, bytesPerSector).has_value();
}

AlreadyThere partitionAlreadyThere(const platform::DriveLayoutInformationEx& layout, std::uint64_t firstSector,
                                   std::uint64_t sectorCount, std::uint32_t bytesPerSector) {
    const auto length = partitionLengthAt(layout, firstSector, bytesPerSector);
    if (!length) return AlreadyThere::No;
    // Compares whole sectors: with 2048 asked for, an entry of 2048 is Same and one of 4096 is
    // OtherLength.
    return *length == sectorCount ? AlreadyThere::Same : AlreadyThere::OtherLength;
}

}  // namespace diskengine
