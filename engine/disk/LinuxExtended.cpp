#include "engine/disk/LinuxExtended.h"

#include <algorithm>
#include <vector>

#include "engine/disk/DiskIo.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/RecoveryCheck.h"
#include "engine/disk/RecoveryEntries.h"
#include "platform/part/Mbr.h"

namespace diskengine {
namespace {

// The logical drives the chain of the container at `extended` leads to.
std::vector<SectorRange> drivesOf(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                  SectorRange extended) {
    const auto read = [&](std::uint64_t lba, platform::MutableBytes sector) {
        const auto bytes = readSector(device, bytesPerSector, lba);
        if (!bytes) return false;
        std::copy_n(bytes->begin(), std::min(sector.size(), bytes->size()), sector.begin());
        return true;
    };
    std::vector<SectorRange> drives;
    const std::uint64_t sectors = extended.last - extended.first + 1;
    for (const auto& ebr : platform::part::walkExtendedChain(read, extended.first, sectors, extended.last + 1, true)) {
        const auto& drive = ebr.entries[0];
        if (drive.type != 0 && drive.start != 0 && drive.sectors != 0)
            drives.push_back({ebr.lba + drive.start, ebr.lba + drive.start + drive.sectors - 1});
    }
    return drives;
}

std::string containerText(SectorRange extended) {
    return "the extended partition of type 0x85 at sectors " + sectorsText(extended) +
           ", whose logical drives the system does not read";
}

// Takes the chosen drives of the container out of `entries`; why not, when a
// drive is left out or a chosen partition inside it is none of its drives.
std::optional<std::string> takeDrives(std::array<RecoveryEntry, kRecoveryEntryCount>& entries, SectorRange extended,
                                      const std::vector<SectorRange>& drives) {
    std::vector<bool> chosen(drives.size(), false);
    for (RecoveryEntry& entry : entries) {
        if (!isUsedEntry(entry) || entry.start < extended.first || entry.start > extended.last) continue;
        const SectorRange range{entry.start, entry.start + entry.sectorCount - 1};
        const auto drive = std::find_if(drives.begin(), drives.end(), [&](const SectorRange& d) {
            return d.first == range.first && d.last == range.last;
        });
        if (drive == drives.end())
            return "The partition at sectors " + sectorsText(range) + " lies inside " + containerText(extended) +
                   ": it cannot be written there.";
        chosen[static_cast<std::size_t>(drive - drives.begin())] = true;
        entry = RecoveryEntry{};
    }
    for (std::size_t i = 0; i < drives.size(); ++i)
        if (!chosen[i])
            return "The logical drive at sectors " + sectorsText(drives[i]) + " lies in " + containerText(extended) +
                   ": it cannot be deleted here. Tick it to keep it.";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> foldLinuxExtended(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                             const platform::DriveLayoutInformationEx& layout,
                                             std::array<RecoveryEntry, kRecoveryEntryCount>& entries) {
    if (bytesPerSector == 0 || layout.PartitionStyle != platform::kPartitionStyleMbr) return std::nullopt;
    for (std::size_t slot = 0; slot < kMbrSlots && slot < countedEntries(layout); ++slot) {
        const auto& container = layout.PartitionEntry[slot];
        if (!isUsed(container) || container.Mbr.PartitionType != platform::part::kLinuxExtendedType) continue;
        const SectorRange extended = entrySectors(container, bytesPerSector);
        if (auto refused = takeDrives(entries, extended, drivesOf(device, bytesPerSector, extended))) return refused;
        const auto free =
            std::find_if(entries.begin(), entries.end(), [](const RecoveryEntry& e) { return e.start == 0; });
        if (free == entries.end()) return std::string(kTooManyRecoveryPartitions);
        free->start = extended.first;
        free->sectorCount = extended.last - extended.first + 1;
    }
    return std::nullopt;
}

}  // namespace diskengine
