// Removing a primary or logical partition from a basic MBR disk through the
// drive-layout calls. A removed logical partition's EBR drops out of the
// chain; the extended partition keeps its extent while logical partitions
// remain in it, and goes with the last one.
#include <optional>
#include <string>

#include "engine/disk/DiskTable.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/VolumeLocation.h"

using namespace diskengine;
using platform::PartitionInformationEx;

namespace {

// The layout entry of the partition (not a container) that starts at
// `firstSector`: the MBR's slots first, then the logical entries of the chain.
std::optional<std::size_t> findPartition(const platform::DriveLayoutInformationEx& layout, std::uint64_t firstSector,
                                         std::uint32_t bytesPerSector) {
    const auto startsThere = [&](std::size_t i) {
        const auto& entry = layout.PartitionEntry[i];
        return isUsed(entry) && !isContainer(entry) && entry.StartingOffset / bytesPerSector == firstSector;
    };
    for (std::size_t i = 0; i < kMbrSlots; ++i)
        if (startsThere(i)) return i;
    for (std::size_t g = kMbrSlots; g < layout.PartitionCount && g < layout.PartitionEntry.size(); g += kEbrGroup)
        if (startsThere(g)) return g;
    return std::nullopt;
}

void removePrimary(platform::DriveLayoutInformationEx& layout, std::size_t slot) {
    removeMbrEntry(layout.PartitionEntry, layout.PartitionCount, static_cast<int>(slot));
    bool anyLeft = false;
    for (std::size_t i = 0; i < kMbrSlots; ++i) anyLeft = anyLeft || isUsed(layout.PartitionEntry[i]);
    // The last partition of the disk: the empty layout is written.
    if (!anyLeft) layout.PartitionCount = 0;
}

// Every EBR group after `group` moves down one group; the last one is freed.
void closeChainGap(platform::DriveLayoutInformationEx& layout, std::size_t group) {
    const std::size_t count = std::min<std::size_t>(layout.PartitionCount, layout.PartitionEntry.size());
    for (std::size_t from = group + kEbrGroup; from < count; ++from) {
        PartitionInformationEx& to = layout.PartitionEntry[from - kEbrGroup];
        to = layout.PartitionEntry[from];
        to.PartitionNumber = lowerNumber(to.PartitionNumber);
        to.RewritePartition = true;
    }
    for (std::size_t i = count - kEbrGroup; i < count; ++i) clearEntry(layout.PartitionEntry[i]);
    layout.PartitionCount = static_cast<std::uint32_t>(count - kEbrGroup);
}

void removeLogical(platform::DriveLayoutInformationEx& layout, std::size_t group) {
    PartitionInformationEx& link = layout.PartitionEntry[group + 1];
    if (group == kMbrSlots) {
        // The only logical partition: the extended partition goes with it.
        // Otherwise the second EBR's group moves to the first EBR's sector and
        // the extended partition keeps its extent.
        if (!isUsed(link))
            for (std::size_t i = 0; i < kMbrSlots; ++i)
                if (isUsed(layout.PartitionEntry[i]) && isContainer(layout.PartitionEntry[i]))
                    clearEntry(layout.PartitionEntry[i]);
    } else {
        // The previous EBR links past the removed one.
        PartitionInformationEx& previous = layout.PartitionEntry[group - 3];
        previous = link;
        previous.RewritePartition = true;
    }
    closeChainGap(layout, group);
}

}  // namespace

int CMyPartition::DeleteMbrPartition(const platform::DeviceHandle& device, int disk, std::uint64_t firstSector,
                                     std::uint32_t bytesPerSector, std::string_view letter) {
    if (!usableSectorSize(bytesPerSector)) return 0;
    if (disk < 0 || disk >= kDiskSlots) {
        appendErrorLine("Invalid disk ID.");
        return 0;
    }
    const auto edit = layoutToChange(device, platform::kPartitionStyleMbr, LayoutChange::Remove);
    if (!edit) return 0;
    auto& layout = edit->layout;
    const auto index = findPartition(layout, firstSector, bytesPerSector);
    if (!index) return 1;
    releasePartitionLetter(letter, disk, firstSector * bytesPerSector);
    if (*index < kMbrSlots) removePrimary(layout, *index);
    else removeLogical(layout, *index);
    const bool written = writeLayout(device, *edit);
    platform::DiskUpdateProperties(device);
    return written ? 1 : 0;
}
