// Adding and removing GPT partition entries through the extended drive-layout
// calls. A new entry goes after the last one in the record and takes the
// first free slot of the entry array; it must lie within the disk's first and
// last usable sectors, meet no other entry, and find room in the array. Every
// other entry keeps its slot, whichever is added or removed.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/PendingVolumes.h"
#include "engine/disk/VolumeLocation.h"
#include "platform/System.h"

using namespace diskengine;
using platform::PartitionInformationEx;

namespace {

struct GptType {
    platform::Guid id;
    std::u16string_view name;
};

GptType gptTypeFor(bool reserved) {
    if (reserved) return {platform::kPartitionMsftReservedGuid, u"Microsoft Reserved Partition"};
    return {platform::kPartitionBasicDataGuid, u"Basic Data Partition"};
}

PartitionInformationEx gptEntry(std::uint64_t first, std::uint64_t count, std::uint32_t bytesPerSector,
                                std::uint32_t number, const GptType& type, const platform::Guid& id) {
    PartitionInformationEx entry;
    entry.PartitionStyle = platform::kPartitionStyleGpt;
    entry.StartingOffset = first * bytesPerSector;
    entry.PartitionLength = count * bytesPerSector;
    entry.PartitionNumber = number;
    entry.RewritePartition = true;
    entry.Gpt.PartitionType = type.id;
    entry.Gpt.PartitionId = id;
    std::copy(type.name.begin(), type.name.end(), entry.Gpt.Name.begin());
    return entry;
}

// The sectors the disk's GPT lets partitions use.
SectorRange usableSectors(const platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector) {
    const std::uint64_t first = layout.Gpt.StartingUsableOffset / bytesPerSector;
    const std::uint64_t count = layout.Gpt.UsableLength / bytesPerSector;
    return {first, count == 0 ? first : first + count - 1};
}

// The first slot of the entry array (its MaxPartitionCount entries, no more
// than the record's buffer holds) that no entry's number names: entries are
// numbered by their slots, and each keeps its own.
std::optional<std::uint32_t> firstFreeSlot(const platform::DriveLayoutInformationEx& layout) {
    const std::size_t slots = std::min<std::size_t>(layout.Gpt.MaxPartitionCount, layout.PartitionEntry.size());
    if (layout.PartitionCount >= slots) return std::nullopt;
    std::vector<std::uint8_t> taken(slots, 0);
    for (std::size_t i = 0; i < countedEntries(layout); ++i) {
        const std::uint32_t number = layout.PartitionEntry[i].PartitionNumber;
        if (isUsed(layout.PartitionEntry[i]) && number != 0 && number <= slots) taken[number - 1] = 1;
    }
    for (std::size_t slot = 0; slot < slots; ++slot)
        if (!taken[slot]) return static_cast<std::uint32_t>(slot);
    return std::nullopt;
}

// Whether a new entry's disk and sectors can be asked for at all; an invalid
// disk is reported.
bool usableGptRequest(int disk, std::uint64_t first, std::uint64_t count, std::uint32_t bytesPerSector) {
    if (disk < 0 || disk >= kDiskSlots) {
        appendErrorLine("Invalid disk ID.");
        return false;
    }
    return first != 0 && count != 0 && usableSectorSize(bytesPerSector);
}

// With `checkOnly`, nothing is written: 1 when the entry would be.
int addGptEntry(const platform::DeviceHandle& device, int disk, std::string_view letter, std::uint64_t first,
                std::uint64_t count, std::uint32_t bytesPerSector, const GptType& type, const platform::Guid& id,
                bool checkOnly) {
    const auto edit = layoutToChange(device, platform::kPartitionStyleGpt, LayoutChange::Add);
    if (!edit) return 0;
    auto& layout = edit->layout;
    const SectorRange wanted{first, first + count - 1};
    switch (partitionAlreadyThere(layout, first, count, bytesPerSector)) {
        case AlreadyThere::Same: return 1;
        case AlreadyThere::OtherLength:
            ShowErrorBox(overlappedText(wanted, *partitionRangeAt(layout, first, bytesPerSector)));
            return 0;
        case AlreadyThere::No: break;
    }
    if (const auto clash = firstOverlap(occupiedRanges(layout, bytesPerSector, true), wanted)) {
        ShowErrorBox(overlappedText(wanted, *clash));
        return 0;
    }
    const SectorRange usable = usableSectors(layout, bytesPerSector);
    if (wanted.first < usable.first || wanted.last > usable.last) {
        setErrorLine("The partition lies outside the usable sectors of the disk.");
        return 0;
    }
    const auto slot = firstFreeSlot(layout);
    if (!slot) {
        setErrorLine("There is no space for partition table.");
        return 0;
    }
    const std::uint32_t n = layout.PartitionCount;
    if (isUsed(layout.PartitionEntry[n])) {
        setErrorLine("Get Partition Count Error.");
        return 0;
    }
    if (checkOnly) return 1;
    layout.PartitionEntry[n] = gptEntry(first, count, bytesPerSector, *slot + 1, type, id);
    layout.PartitionCount = n + 1;

    const bool pending = letter.size() >= 2 && letter[1] == ':' && RegisterPendingVolume(disk, first, letter[0]);
    const bool written = writeLayout(device, *edit);
    platform::DiskUpdateProperties(device);
    platform::FsctlDismountVolume(device);
    if (!written) {
        if (pending) ForgetPendingVolume(disk, first);
        return 0;
    }
    platform::DiskUpdateProperties(device);
    return 1;
}

// Removes every entry that starts at `firstSector`; an entry moved into a
// freed place is looked at too.
void removeGptEntries(platform::DriveLayoutInformationEx& layout, std::uint64_t firstSector,
                      std::uint32_t bytesPerSector) {
    for (std::uint32_t i = 0; i < layout.PartitionCount && i < layout.PartitionEntry.size();) {
        const auto& entry = layout.PartitionEntry[i];
        if (!isUsed(entry) || entry.StartingOffset != firstSector * bytesPerSector) {
            ++i;
            continue;
        }
        const std::uint32_t last = layout.PartitionCount - 1;
        for (std::uint32_t k = i; k < last; ++k) layout.PartitionEntry[k] = layout.PartitionEntry[k + 1];
        clearEntry(layout.PartitionEntry[last]);
        layout.PartitionCount = last;
    }
}

}  // namespace

int CMyPartition::CreateGptPartition(const platform::DeviceHandle& device, int disk, std::string_view letter,
                                     std::uint64_t firstSector, std::uint64_t sectorCount, std::uint32_t bytesPerSector,
                                     std::uint8_t reserved, std::uint64_t /*diskSectors*/) {
    const DetailStatus status("Creating partition.");
    const GptType type = gptTypeFor(reserved != 0);
    const platform::Guid id = platform::NewGuid();
    if (!usableGptRequest(disk, firstSector, sectorCount, bytesPerSector)) return 0;
    EnableAutoMount();
    const int result = addGptEntry(device, disk, letter, firstSector, sectorCount, bytesPerSector, type, id, false);
    SettleAfterLayoutWrite(kSettleMs);
    return result;
}

int CMyPartition::CheckNewGptPartition(const platform::DeviceHandle& device, int disk, std::uint64_t firstSector,
                                       std::uint64_t sectorCount, std::uint32_t bytesPerSector) {
    if (!usableGptRequest(disk, firstSector, sectorCount, bytesPerSector)) return 0;
    return addGptEntry(device, disk, "", firstSector, sectorCount, bytesPerSector, gptTypeFor(false), {}, true);
}

int CMyPartition::DeleteGptPartition(const platform::DeviceHandle& device, int disk, std::uint64_t firstSector,
                                     std::uint32_t bytesPerSector, std::string_view letter) {
    if (disk < 0 || disk >= kDiskSlots) {
        appendErrorLine("Invalid disk ID.");
        return 0;
    }
    if (!usableSectorSize(bytesPerSector)) return 0;
    const auto edit = layoutToChange(device, platform::kPartitionStyleGpt, LayoutChange::Remove);
    if (!edit) return 0;
    if (!partitionStartsAt(edit->layout, firstSector, bytesPerSector)) return 1;
    releasePartitionLetter(letter, disk, firstSector * bytesPerSector);
    removeGptEntries(edit->layout, firstSector, bytesPerSector);
    const bool written = writeLayout(device, *edit);
    platform::FsctlDismountVolume(device);
    if (!written) return 0;
    platform::DiskUpdateProperties(device);
    return 1;
}
