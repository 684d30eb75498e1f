/*
 * Lets a recovery keep a type-0x85 container whole. foldLinuxExtended reads the container's EBR
 * chain, takes the chosen drives out of the entries and puts one entry for the container in their
 * place; a partition that fits the first EBR's empty entry becomes a fill. writeLinuxDriveFills
 * later writes the fills and linuxDriveFillsInPlace checks them, both against the entry that
 * driveEntry builds. Folding only reads the disk, but it may have blanked some entries before it
 * refuses, so they are no longer the caller's choice after a refusal.
 */
#include "engine/disk/LinuxExtended.h"

#include <algorithm>
#include <vector>

#include "engine/disk/DiskIo.h"
#include "engine/disk/RecoveryCheck.h"
#include "engine/disk/RecoveryEntries.h"
#include "platform/part/Mbr.h"

namespace diskengine {
namespace {

using platform::part::BootRecord;

// The logical drives the chain of the container at `extended` leads to.
std::vector<SectorRange> drivesOf(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                  SectorRange extended) {
    // The chain walker reads through this callback; the copy is cut to the shorter buffer, as its
    // buffer and the disk's sector may differ in size.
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
        // A drive's start counts from its own EBR: an EBR at 2048 with start 2048 and 1000 sectors
        // gives the drive 4096 to 5095. An EBR with an empty first entry adds no drive.
        if (drive.type != 0 && drive.start != 0 && drive.sectors != 0)
            drives.push_back({ebr.lba + drive.start, ebr.lba + drive.start + drive.sectors - 1});
    }
    return drives;
}

std::string containerText(SectorRange extended) {
    return "the extended partition of type 0x85 at sectors " + sectorsText(extended) +
           ", whose logical drives the system does not read";
}

std::uint8_t typeOf(std::int32_t fileSystem) {
    switch (fileSystem) {
        case kRecoveryFsFat32: return platform::kPartitionFat32;
        case kRecoveryFsFat: return platform::kPartitionHuge;
        default: return platform::kPartitionIfs;
    }
}

// The first EBR of the container, as DOS leaves it when it deletes the first
// logical drive: marked, its own entry empty, its link empty or to the next
// EBR, its last two entries empty. `range` fits where the drive was: behind
// the EBR, before the EBR the link leads to, inside the container, over no
// drive of the chain.
bool fitsEmptyFirstEbr(const std::optional<BootRecord>& first, SectorRange extended, SectorRange range,
                       const std::vector<SectorRange>& drives) {
    if (!first || !first->bootMark) return false;
    const auto& [own, link, third, fourth] = first->entries;
    if (!own.unused() || !third.unused() || !fourth.unused()) return false;
    const bool linked = platform::part::isAnyExtendedType(link.type) && link.start != 0;
    // A second entry that is neither a link nor empty is data of some other kind, so the sector is
    // not taken for such an EBR.
    if (!linked && !link.unused()) return false;
    if (range.first <= extended.first || range.last > extended.last) return false;
    // The link counts from the container's first sector. With the container at 2048 and a link of
    // 10240 the next EBR is at 12288, so the range may end at 12287 at the latest.
    if (linked && range.last >= extended.first + link.start) return false;
    return std::none_of(drives.begin(), drives.end(), [&](SectorRange d) { return rangesOverlap(d, range); });
}

// Takes the chosen drives of the container out of `entries`, and the one
// chosen partition that goes into its first EBR's empty entry; why not, when
// a drive is left out or another partition is chosen inside it.
std::optional<std::string> takeDrives(std::array<RecoveryEntry, kRecoveryEntryCount>& entries, SectorRange extended,
                                      const std::vector<SectorRange>& drives, const std::optional<BootRecord>& first,
                                      std::vector<LinuxDriveFill>& fills) {
    std::vector<bool> chosen(drives.size(), false);
    bool filled = false;
    for (RecoveryEntry& entry : entries) {
        // The start alone decides whether an entry belongs to the container; one that starts
        // inside and runs past its end cannot fill the empty EBR entry.
        if (!isUsedEntry(entry) || entry.start < extended.first || entry.start > extended.last) continue;
        const SectorRange range{entry.start, entry.start + entry.sectorCount - 1};
        // Both ends must match. A partition with a drive's start but another length overlaps that
        // drive, so it fails the fit test too and is refused.
        const auto drive = std::find_if(drives.begin(), drives.end(), [&](const SectorRange& d) {
            return d.first == range.first && d.last == range.last;
        });
        if (drive != drives.end()) {
            chosen[static_cast<std::size_t>(drive - drives.begin())] = true;
        } else if (!filled && fitsEmptyFirstEbr(first, extended, range, drives)) {
            // The first EBR has one empty entry to give, so a second partition that would fit is
            // refused.
            filled = true;
            fills.push_back({extended, range, typeOf(entry.fileSystem)});
        } else {
            return "The partition at sectors " + sectorsText(range) + " lies inside " + containerText(extended) +
                   ": it cannot be written there.";
        }
        // Blanking the slot makes room for the container's own entry, which the fold puts into a
        // slot whose start is 0.
        entry = RecoveryEntry{};
    }
    // Checked after the loop, because the chosen drives may stand in the entries in any order.
    for (std::size_t i = 0; i < drives.size(); ++i)
        if (!chosen[i])
            return "The logical drive at sectors " + sectorsText(drives[i]) + " lies in " + containerText(extended) +
                   ": it cannot be deleted here. Tick it to keep it.";
    return std::nullopt;
}

platform::part::MbrEntry driveEntry(const LinuxDriveFill& fill) {
    platform::part::MbrEntry entry;
    entry.chsFirst = platform::part::chsFor(fill.drive.first);
    entry.type = fill.type;
    entry.chsLast = platform::part::chsFor(fill.drive.last);
    // The first EBR is the container's first sector, so the start counts from there: a container
    // at 2048 and a drive from 4096 to 8191 give start 2048 and 4096 sectors.
    entry.start = static_cast<std::uint32_t>(fill.drive.first - fill.extended.first);
    entry.sectors = static_cast<std::uint32_t>(fill.drive.last - fill.drive.first + 1);
    return entry;
}

}  // namespace

LinuxExtendedFold foldLinuxExtended(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                    const platform::DriveLayoutInformationEx& layout,
                                    std::array<RecoveryEntry, kRecoveryEntryCount>& entries) {
    LinuxExtendedFold fold;
    if (bytesPerSector == 0 || layout.PartitionStyle != platform::kPartitionStyleMbr) return fold;
    for (std::size_t slot = 0; slot < kMbrSlots && slot < countedEntries(layout); ++slot) {
        const auto& container = layout.PartitionEntry[slot];
        if (!isUsed(container) || container.Mbr.PartitionType != platform::part::kLinuxExtendedType) continue;
        const SectorRange extended = entrySectors(container, bytesPerSector);
        fold.refusal = takeDrives(entries, extended, drivesOf(device, bytesPerSector, extended),
                                  readBootRecord(device, bytesPerSector, extended.first), fold.fills);
        if (fold.refusal) return fold;
        // A container without chosen drives or a fill has freed no slot but still needs one, so a
        // full array ends in a refusal.
        const auto free =
            std::find_if(entries.begin(), entries.end(), [](const RecoveryEntry& e) { return e.start == 0; });
        if (free == entries.end()) {
            fold.refusal = kTooManyRecoveryPartitions;
            return fold;
        }
        free->start = extended.first;
        free->sectorCount = extended.last - extended.first + 1;
    }
    return fold;
}

std::string linuxFillNote(const LinuxDriveFill& fill) {
    return "The logical drive at sectors " + sectorsText(fill.drive) + " goes back into the empty entry of the EBR " +
           "at sector " + std::to_string(fill.extended.first) + ", the first of the extended partition of type 0x85 " +
           "at sectors " + sectorsText(fill.extended) + ".";
}

bool writeLinuxDriveFills(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                          std::span<const LinuxDriveFill> fills) {
    for (const LinuxDriveFill& fill : fills) {
        auto bytes = readSector(device, bytesPerSector, fill.extended.first);
        const auto record = bytes ? platform::part::decodeBootRecord(*bytes) : std::nullopt;
        // The sector is read afresh, so an entry written since the fold is not overwritten. A
        // second run over the same fill fails here too, as its entry is no longer empty.
        if (!record || !record->bootMark || !record->entries[0].unused()) return false;
        // Starting from the table as read keeps the link in the second entry, without which the
        // rest of the chain could not be reached.
        auto table = record->entries;
        table[0] = driveEntry(fill);
        std::uint32_t done = 0;
        // Nothing is rolled back here: when the second fill fails, the first is already on the
        // disk.
        if (!platform::part::encodeBootTable(*bytes, table) ||
            !platform::WriteAt(device, fill.extended.first * bytesPerSector, *bytes, done) || done != bytes->size())
            return false;
    }
    return true;
}

bool linuxDriveFillsInPlace(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                            std::span<const LinuxDriveFill> fills) {
    // The whole entry must match, its type and CHS fields included; without fills the answer is
    // true.
    return std::all_of(fills.begin(), fills.end(), [&](const LinuxDriveFill& fill) {
        const auto record = readBootRecord(device, bytesPerSector, fill.extended.first);
        return record && record->bootMark && record->entries[0] == driveEntry(fill);
    });
}

}  // namespace diskengine
