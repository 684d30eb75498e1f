// Adding a partition to a basic MBR disk through the drive-layout calls: a
// primary partition in a free slot of the MBR's own table, or a logical one
// inside the extended partition (made around it when the disk has none), with
// its EBR 63 sectors before it, or in the first EBR's own entry when that
// holds no partition and the new one lies between it and the next EBR. A
// partition copy's logical partition goes in behind the chain, an empty EBR
// at its end replaced in the same write: the copy runs where no one could
// answer the question that mends the chain's end. A copy never goes into or
// grows an extended partition whose chain is broken, or one of Linux's type
// 0x85 (ClosedExtended.h): its writer refuses it with the reason before the
// copy's first write, as the wizard does before Finish.
//
// Nothing is written unless the whole new layout is sound: the layout was
// read, the new partition and its EBR meet no partition or EBR, lie inside the
// disk and within the 2^32 sectors an MBR entry can address, and the extended
// partition covers every logical one and no primary.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "engine/common/ErrorBox.h"
#include "engine/disk/ChainReplacement.h"
#include "engine/disk/ClosedExtended.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/ExtendedChain.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/PendingVolumes.h"
#include "engine/disk/TableSectors.h"
#include "platform/System.h"

using namespace diskengine;
using platform::PartitionInformationEx;

namespace {

// The groups searched for the end of the EBR chain, and for partition numbers.
constexpr std::size_t kChainEntries = 96;

constexpr const char* kNoSpace = "There is no space for partition table.";
constexpr const char* kChainProblem = "There is some problem in the partition table.";

std::uint8_t partitionTypeFor(std::string_view fileSystem) {
    std::string name(fileSystem);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "FAT32") return platform::kPartitionFat32;
    if (name == "FAT16" || name == "FAT") return platform::kPartitionHuge;
    return platform::kPartitionIfs;
}

struct Request {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::uint32_t bytesPerSector = 0;
    std::uint8_t type = 0;
    bool boot = false;
    std::uint32_t number = 0;
    std::uint64_t diskSectors = 0;

    std::uint64_t last() const { return first + count - 1; }
};

PartitionInformationEx mbrEntry(std::uint64_t first, std::uint64_t count, std::uint32_t bytesPerSector,
                                std::uint8_t type, std::uint64_t hidden, std::uint32_t number, bool boot = false) {
    PartitionInformationEx entry;
    entry.PartitionStyle = platform::kPartitionStyleMbr;
    entry.StartingOffset = first * bytesPerSector;
    entry.PartitionLength = count * bytesPerSector;
    entry.PartitionNumber = number;
    entry.RewritePartition = true;
    entry.Mbr = {type, boot, true, static_cast<std::uint32_t>(hidden)};
    return entry;
}

std::optional<std::size_t> extendedSlot(const platform::DriveLayoutInformationEx& layout) {
    for (std::size_t i = 0; i < kMbrSlots; ++i)
        if (isUsed(layout.PartitionEntry[i]) && isContainer(layout.PartitionEntry[i])) return i;
    return std::nullopt;
}

std::optional<std::size_t> emptySlot(const platform::DriveLayoutInformationEx& layout) {
    for (std::size_t i = 0; i < kMbrSlots; ++i)
        if (!isUsed(layout.PartitionEntry[i])) return i;
    return std::nullopt;
}

std::uint32_t nextPartitionNumber(const platform::DriveLayoutInformationEx& layout) {
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < kChainEntries && i < layout.PartitionEntry.size(); ++i)
        highest = std::max(highest, layout.PartitionEntry[i].PartitionNumber);
    return highest + 1;
}

enum class Placed { Done, Overlapped, NoSpace, ChainProblem };

// Where a placement stopped: what it met when it overlapped.
struct Placement {
    Placed placed = Placed::Done;
    std::string clash;

    Placement(Placed p = Placed::Done, std::string c = {}) : placed(p), clash(std::move(c)) {}
};

std::string partitionAt(SectorRange range) { return "the partition at sectors " + sectorsText(range); }

// The new logical partition's EBR group: it ends the chain, so the rest of
// the group is empty, and the record counts it.
void closeGroup(platform::DriveLayoutInformationEx& layout, std::size_t logical) {
    const std::size_t group = logical - logical % kEbrGroup;
    for (std::size_t i = logical + 1; i < group + kEbrGroup; ++i) clearEntry(layout.PartitionEntry[i]);
    layout.PartitionCount =
        std::max<std::uint32_t>(layout.PartitionCount, static_cast<std::uint32_t>(group + kEbrGroup));
}

Placement placePrimary(platform::DriveLayoutInformationEx& layout, const Request& r) {
    const auto slot = emptySlot(layout);
    if (!slot) return Placed::NoSpace;
    // A primary partition inside the extended one would be both.
    if (const auto extended = extendedSlot(layout)) {
        const SectorRange container = entrySectors(layout.PartitionEntry[*extended], r.bytesPerSector);
        if (rangesOverlap(container, {r.first, r.last()}))
            return {Placed::Overlapped, "the extended partition at sectors " + sectorsText(container)};
    }
    layout.PartitionEntry[*slot] = mbrEntry(r.first, r.count, r.bytesPerSector, r.type, r.first, r.number, r.boot);
    // The EBR chain stays in the record, so the logical partitions stay too.
    layout.PartitionCount = std::max<std::uint32_t>(layout.PartitionCount, kMbrSlots);
    return Placed::Done;
}

Placed placeInNewExtended(platform::DriveLayoutInformationEx& layout, const Request& r,
                          const std::vector<SectorRange>& taken) {
    const auto slot = emptySlot(layout);
    if (!slot) return Placed::NoSpace;
    if (layout.PartitionCount > kMbrSlots) return Placed::ChainProblem;
    if (r.first <= kEbrGap || overlapsAny(taken, {r.first - kEbrGap, r.first - 1})) return Placed::NoSpace;
    const std::uint64_t ebr = r.first - kEbrGap;
    layout.PartitionEntry[*slot] =
        mbrEntry(ebr, r.count + kEbrGap, r.bytesPerSector, platform::kPartitionExtended, ebr, 0);
    layout.PartitionEntry[kMbrSlots] = mbrEntry(r.first, r.count, r.bytesPerSector, r.type, kEbrGap, r.number);
    closeGroup(layout, kMbrSlots);
    return Placed::Done;
}

// Where the chain ends: the link entry that is to point at the new EBR and
// the entry of the new logical partition.
struct ChainEnd {
    std::size_t link = 0;
    std::size_t logical = 0;
};

// The question before the repair says which EBR is wrong, what is wrong with
// it and what the repair writes, so that the user can answer it.
std::string emptyEbrQuestion(const platform::DriveLayoutInformationEx& layout, std::size_t group, const Request& r) {
    const SectorRange before = entrySectors(layout.PartitionEntry[group - kEbrGroup], r.bytesPerSector);
    const std::uint64_t emptyEbr = layout.PartitionEntry[group - 3].StartingOffset / r.bytesPerSector;
    return "Detected one problem in the partition table: the extended boot record at sector " +
           std::to_string(emptyEbr) + ", linked after the logical partition at sectors " + sectorsText(before) +
           ", describes no partition.\r\nWould you like to fix the problem now? The link will point to a new extended "
           "boot record at sector " +
           std::to_string(r.first - kEbrGap) + " for the new logical partition at sectors " +
           sectorsText({r.first, r.last()}) + ".";
}

// The chain ends in an empty EBR after a logical partition: its link is
// replaced by the new EBR's, after the user's OK.
std::optional<ChainEnd> repairEmptyEbr(const platform::DriveLayoutInformationEx& layout, std::size_t group,
                                       const Request& r) {
    if (group == kMbrSlots || !isUsed(layout.PartitionEntry[group - 3])) return std::nullopt;
    if (ShowErrorBox(emptyEbrQuestion(layout, group, r), platform::kMbOkCancel | platform::kMbDefButton2) !=
        platform::kIdOk)
        return std::nullopt;
    return ChainEnd{group - 3, group};
}

std::optional<ChainEnd> findChainEnd(const platform::DriveLayoutInformationEx& layout, const Request& r, bool& broken) {
    broken = false;
    for (std::size_t g = kMbrSlots; g < kChainEntries && g + kEbrGroup < layout.PartitionEntry.size(); g += kEbrGroup) {
        if (isUsed(layout.PartitionEntry[g + 1])) continue;
        if (isUsed(layout.PartitionEntry[g])) return ChainEnd{g + 1, g + kEbrGroup};
        const auto repaired = repairEmptyEbr(layout, g, r);
        broken = !repaired;
        return repaired;
    }
    return std::nullopt;
}

// The extended partition grows to cover the new logical one, never over a
// primary partition.
bool coverWithExtended(platform::DriveLayoutInformationEx& layout, std::size_t extended, const Request& r) {
    PartitionInformationEx& container = layout.PartitionEntry[extended];
    const SectorRange now = entrySectors(container, r.bytesPerSector);
    if (r.last() <= now.last) return true;
    const SectorRange grown{now.first, r.last()};
    for (std::size_t i = 0; i < kMbrSlots; ++i) {
        const auto& entry = layout.PartitionEntry[i];
        if (i != extended && isUsed(entry) && rangesOverlap(entrySectors(entry, r.bytesPerSector), grown)) return false;
    }
    container.PartitionLength = (grown.last - grown.first + 1) * r.bytesPerSector;
    container.PartitionNumber = 0;
    container.RewritePartition = true;
    return true;
}

// The EBR of the chain that lies in `range`: one whose own entry is empty has
// no partition entry that keeps new partitions clear of it.
std::optional<std::uint64_t> ebrWithin(const platform::DriveLayoutInformationEx& layout, SectorRange range,
                                       std::uint32_t bytesPerSector) {
    for (const std::uint64_t ebr : chainEbrSectors(layout, bytesPerSector))
        if (ebr >= range.first && ebr <= range.last) return ebr;
    return std::nullopt;
}

// Whether the new logical partition goes into the first EBR's own entry:
// that EBR holds no logical partition (its drive deleted as DOS deletes it,
// or the extended partition still empty), and the partition lies behind it
// and before the EBR it links to, where the deleted drive was.
bool fitsFirstEbr(const platform::DriveLayoutInformationEx& layout, std::uint64_t extendedStart, const Request& r) {
    if (layout.PartitionCount < kMbrSlots + kEbrGroup || isUsed(layout.PartitionEntry[kMbrSlots])) return false;
    const std::vector<std::uint64_t> ebrs = chainEbrSectors(layout, r.bytesPerSector);
    if (ebrs.empty() || ebrs[0] != extendedStart || r.first <= extendedStart) return false;
    return ebrs.size() < 2 || r.last() < ebrs[1];
}

Placed placeInExtended(platform::DriveLayoutInformationEx& layout, std::size_t extended, const Request& r,
                       const std::vector<SectorRange>& taken) {
    const std::uint64_t extendedStart = entrySectors(layout.PartitionEntry[extended], r.bytesPerSector).first;
    if (fitsFirstEbr(layout, extendedStart, r)) {
        if (!coverWithExtended(layout, extended, r)) return Placed::NoSpace;
        layout.PartitionEntry[kMbrSlots] =
            mbrEntry(r.first, r.count, r.bytesPerSector, r.type, r.first - extendedStart, r.number);
        return Placed::Done;
    }
    if (r.first < extendedStart + kEbrGap) return Placed::NoSpace;
    const SectorRange newEbr{r.first - kEbrGap, r.first - 1};
    if (overlapsAny(taken, newEbr) || ebrWithin(layout, newEbr, r.bytesPerSector)) return Placed::NoSpace;
    bool broken = false;
    const auto end = findChainEnd(layout, r, broken);
    if (!end) return broken ? Placed::ChainProblem : Placed::NoSpace;
    if (!coverWithExtended(layout, extended, r)) return Placed::NoSpace;
    const std::uint64_t ebr = r.first - kEbrGap;
    layout.PartitionEntry[end->link] =
        mbrEntry(ebr, r.count + kEbrGap, r.bytesPerSector, platform::kPartitionExtended, ebr - extendedStart, 0);
    layout.PartitionEntry[end->logical] = mbrEntry(r.first, r.count, r.bytesPerSector, r.type, kEbrGap, r.number);
    closeGroup(layout, end->logical);
    return Placed::Done;
}

Placement place(platform::DriveLayoutInformationEx& layout, const Request& r, bool primary) {
    const auto taken = occupiedRanges(layout, r.bytesPerSector, false);
    if (const auto clash = firstOverlap(taken, {r.first, r.last()})) return {Placed::Overlapped, partitionAt(*clash)};
    if (const auto ebr = ebrWithin(layout, {r.first, r.last()}, r.bytesPerSector))
        return {Placed::Overlapped, "the EBR at sector " + std::to_string(*ebr)};
    if (primary) return placePrimary(layout, r);
    if (const auto extended = extendedSlot(layout)) return placeInExtended(layout, *extended, r, taken);
    return placeInNewExtended(layout, r, taken);
}

// Reports a placement of `r` that failed; 0.
int refuse(const Placement& placement, const Request& r) {
    if (placement.placed == Placed::Overlapped) ShowErrorBox(overlappedText({r.first, r.last()}, placement.clash));
    else setErrorLine(placement.placed == Placed::ChainProblem ? kChainProblem : kNoSpace);
    return 0;
}

// The sectors a write of `after` over `before` may change: sector 0 and the
// EBRs of both chains.
std::vector<std::uint64_t> tableSectorsOf(const platform::DriveLayoutInformationEx& before,
                                          const platform::DriveLayoutInformationEx& after,
                                          std::uint32_t bytesPerSector) {
    std::vector<std::uint64_t> sectors{0};
    for (const auto* layout : {&before, &after})
        for (const std::uint64_t ebr : chainEbrSectors(*layout, bytesPerSector))
            if (std::find(sectors.begin(), sectors.end(), ebr) == sectors.end()) sectors.push_back(ebr);
    return sectors;
}

// Whether a writer writes what it found it could, or only says whether it
// could.
enum class Mode { Write, CheckOnly };

// What a copy's partition meets of the extended partitions that no copy
// goes into: why it may not go where `r` asks (into one, or, a logical one,
// anywhere on a disk that has one), and whether the disk has any.
struct ClosedToCopy {
    std::optional<std::string> refusal;
    bool any = false;
};

ClosedToCopy closedToCopy(const platform::DeviceHandle& device, const Request& r, bool primary) {
    const auto closed = closedExtendedPartitions(sectorReaderOf(device, r.bytesPerSector), r.diskSectors);
    const std::uint64_t ebrRoom = primary ? 0 : std::min(kEbrGap, r.first);
    if (const ClosedExtended* meets = closedMeeting(closed, {r.first - ebrRoom, r.last()}))
        return {meets->reason, true};
    // A logical one would go into its chain or grow it, or make a second
    // extended partition beside one of Linux's type.
    if (!primary && !closed.empty()) return {closed.front().reason, true};
    return {std::nullopt, !closed.empty()};
}

// A copy's primary partition beside an extended partition that no copy goes
// into: its entry goes into a free slot of sector 0 itself, every other byte
// of the sector as it is, and no EBR is written. The system's layout call
// would write the EBRs of the chain again as it reads them, which may change
// them (a link back into the chain gets the CHS values of its target, say).
// 1 when written (or, checking only, when it would be).
int writeEntryIntoMbr(const platform::DeviceHandle& device, int disk, std::string_view letter, const Request& r,
                      Mode mode, std::vector<std::string>& notes) {
    const auto before = TableSectors::read(device, r.bytesPerSector, {0});
    const auto mbr = readBootRecord(device, r.bytesPerSector, 0);
    if (!before || !mbr || !mbr->bootMark) {
        setErrorLine("The partition table could not be read whole: nothing was written to it.");
        return 0;
    }
    const auto free = std::find_if(mbr->entries.begin(), mbr->entries.end(),
                                   [](const platform::part::MbrEntry& e) { return e.type == 0; });
    if (free == mbr->entries.end()) return refuse(Placed::NoSpace, r);
    if (mode == Mode::CheckOnly) return 1;
    platform::part::MbrEntry entry;
    entry.type = r.type;
    entry.start = static_cast<std::uint32_t>(r.first);
    entry.sectors = static_cast<std::uint32_t>(r.count);
    entry.chsFirst = platform::part::chsFor(r.first);
    entry.chsLast = platform::part::chsFor(r.last());
    const auto slot = static_cast<std::size_t>(free - mbr->entries.begin());
    const bool pending = letter.size() >= 2 && letter[1] == ':' && RegisterPendingVolume(disk, r.first, letter[0]);
    if (!writeBootRecordEntry(device, r.bytesPerSector, 0, slot, entry)) {
        if (pending) ForgetPendingVolume(disk, r.first);
        notes = {before->restore(device)};
        return 0;
    }
    platform::DiskUpdateProperties(device);
    notes.clear();
    return 1;
}

// Reads, edits and writes the layout; 1 when written or already there (or,
// checking only, when it would be). With `notes` (a copy's partition), the
// refusals of closedToCopy come first, a primary partition beside a closed
// extended partition goes into sector 0 alone, a logical partition goes in
// behind the chain with an empty EBR at its end replaced in the same write,
// which the notes then say, and a write that fails puts the table back as it
// was, and the notes say what it is.
int writeMbrPartition(const platform::DeviceHandle& device, int disk, std::string_view letter, bool primary, Request r,
                      std::vector<std::string>* notes, Mode mode) {
    const auto edit = layoutToChange(device, platform::kPartitionStyleMbr, LayoutChange::Add);
    if (!edit) return 0;
    auto& layout = edit->layout;
    switch (partitionAlreadyThere(layout, r.first, r.count, r.bytesPerSector)) {
        case AlreadyThere::Same: return 1;
        case AlreadyThere::OtherLength:
            return refuse({Placed::Overlapped, partitionAt(*partitionRangeAt(layout, r.first, r.bytesPerSector))}, r);
        case AlreadyThere::No: break;
    }
    const ClosedToCopy closed = notes != nullptr ? closedToCopy(device, r, primary) : ClosedToCopy{};
    if (closed.refusal) {
        setErrorLine(*closed.refusal);
        return 0;
    }
    r.number = nextPartitionNumber(layout);
    const platform::DriveLayoutInformationEx asRead = layout;
    std::vector<std::string> replaced;
    if (notes != nullptr && !primary) replaced = replaceEmptyChainEndForCopy(layout, r.bytesPerSector).notes;
    if (const Placement placement = place(layout, r, primary); placement.placed != Placed::Done)
        return refuse(placement, r);
    if (closed.any && primary) return writeEntryIntoMbr(device, disk, letter, r, mode, *notes);
    // The layout write goes sector by sector: one that fails midway leaves a
    // chain the disk never had unless the sectors before it go back.
    std::optional<TableSectors> before;
    if (notes != nullptr) {
        before = TableSectors::read(device, r.bytesPerSector, tableSectorsOf(asRead, layout, r.bytesPerSector));
        if (!before) {
            setErrorLine("The partition table could not be read whole: nothing was written to it.");
            return 0;
        }
    }
    if (mode == Mode::CheckOnly) return 1;

    const bool pending = letter.size() >= 2 && letter[1] == ':' && RegisterPendingVolume(disk, r.first, letter[0]);
    if (!writeLayout(device, *edit)) {
        if (pending) ForgetPendingVolume(disk, r.first);
        if (before) *notes = {before->restore(device)};
        return 0;
    }
    platform::DiskUpdateProperties(device);
    platform::FsctlDismountVolume(device);
    platform::DiskUpdateProperties(device);
    if (notes != nullptr) *notes = std::move(replaced);
    return 1;
}

int createMbrPartition(const platform::DeviceHandle& device, int disk, std::string_view letter, bool primary,
                       Request request, std::uint64_t diskSectors, std::vector<std::string>* notes, Mode mode) {
    const bool write = mode == Mode::Write;
    std::optional<DetailStatus> status;
    if (write) {
        status.emplace("Creating partition.");
        CMyPartition::EnableAutoMount();
    }
    if (disk < 0 || disk >= kDiskSlots) {
        appendErrorLine("Invalid disk ID.");
        return 0;
    }
    const std::uint64_t firstSector = request.first, sectorCount = request.count;
    if (firstSector == 0 || sectorCount == 0 || !usableSectorSize(request.bytesPerSector)) return 0;
    if (sectorCount > kMbrSectorLimit - std::min(firstSector, kMbrSectorLimit)) {
        setErrorLine(kBeyondMbrText);
        return 0;
    }
    if (firstSector + sectorCount > diskSectors) {
        setErrorLine("The partition reaches beyond the end of the disk.");
        return 0;
    }
    request.diskSectors = diskSectors;
    const int result = writeMbrPartition(device, disk, letter, primary, request, notes, mode);
    if (write) SettleAfterLayoutWrite(kSettleMs);
    return result;
}

}  // namespace

int CMyPartition::CreateMbrPartition(const platform::DeviceHandle& device, int disk, std::string_view letter,
                                     std::uint8_t primary, std::uint8_t bootIndicator, std::string_view fileSystem,
                                     std::uint64_t firstSector, std::uint64_t sectorCount, std::uint32_t bytesPerSector,
                                     std::uint64_t diskSectors, std::uint8_t mbrType) {
    const std::uint8_t type = mbrType != 0 ? mbrType : partitionTypeFor(fileSystem);
    const Request request{firstSector, sectorCount, bytesPerSector, type, bootIndicator != 0, 0};
    return createMbrPartition(device, disk, letter, primary == 1, request, diskSectors, nullptr, Mode::Write);
}

int CMyPartition::CreateMbrPartitionForCopy(const platform::DeviceHandle& device, int disk, std::string_view letter,
                                            bool primary, std::string_view fileSystem, std::uint64_t firstSector,
                                            std::uint64_t sectorCount, std::uint32_t bytesPerSector,
                                            std::uint64_t diskSectors, std::vector<std::string>& notes) {
    notes.clear();
    const Request request{firstSector, sectorCount, bytesPerSector, partitionTypeFor(fileSystem), false, 0};
    return createMbrPartition(device, disk, letter, primary, request, diskSectors, &notes, Mode::Write);
}

int CMyPartition::CheckNewMbrPartition(const platform::DeviceHandle& device, int disk, bool primary, bool forCopy,
                                       std::string_view fileSystem, std::uint64_t firstSector,
                                       std::uint64_t sectorCount, std::uint32_t bytesPerSector,
                                       std::uint64_t diskSectors) {
    const Request request{firstSector, sectorCount, bytesPerSector, partitionTypeFor(fileSystem), false, 0};
    std::vector<std::string> notes;
    return createMbrPartition(device, disk, "", primary, request, diskSectors, forCopy ? &notes : nullptr,
                              Mode::CheckOnly);
}
