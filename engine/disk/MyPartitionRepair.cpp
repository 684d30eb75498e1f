// The one repair a scan offers, for extended partitions whose EBR chain leads
// nowhere or runs in a circle (ChainFaults.h says which, what each is offered,
// and which are left alone). One question names every fault and what its fix
// writes, and the answer that writes nothing is its default; where nothing is
// offered, a notice says why and where to turn. After the OK, the entries the
// fixes empty go in one layout write, the lost marks are written back into
// their EBRs, and the links that link EBRs in are written into theirs (the
// EBRs linked in on the medium before the link that reaches them), each
// sector's other bytes as they were; the disk is flushed and the table read
// back. A write that fails
// or does not read back puts the table's sectors back as they were, and the
// report says so, or names those that differ.
#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/ErrorBox.h"
#include "engine/disk/ChainFaults.h"
#include "engine/disk/CopyChunks.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/ExtendedChain.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"
#include "engine/disk/TableSectors.h"
#include "platform/part/Mbr.h"

using namespace diskengine;

namespace {

std::string faultsText(int disk, const std::vector<ChainFault>& faults) {
    std::string text = "Detected a error in the partition table of Disk " + std::to_string(disk) + ":";
    for (const ChainFault& fault : faults) text += "\r\n" + fault.text;
    return text;
}

std::string questionText(int disk, const std::vector<ChainFault>& faults) {
    return faultsText(disk, faults) + "\r\nFix the problem right now?";
}

bool hasFix(const ChainFault& fault) { return fault.fix != ChainFault::Fix::None; }

bool askToRepair(const std::string& question) {
    return ShowErrorBox(question, platform::kMbOkCancel | platform::kMbDefButton2) == platform::kIdOk;
}

platform::DeviceHandle openDiskForWriting(int disk) {
    return platform::OpenDevice(platform::physicalDriveName(disk), platform::kGenericRead | platform::kGenericWrite,
                                platform::kFileShareRead | platform::kFileShareWrite);
}

// The partitions (no containers) of a layout, by their byte extents.
std::vector<std::pair<std::uint64_t, std::uint64_t>> partitionsOf(const platform::DriveLayoutInformationEx& layout) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> partitions;
    for (std::size_t i = 0; i < countedEntries(layout); ++i) {
        const auto& entry = layout.PartitionEntry[i];
        if (isUsed(entry) && !isContainer(entry)) partitions.emplace_back(entry.StartingOffset, entry.PartitionLength);
    }
    std::sort(partitions.begin(), partitions.end());
    return partitions;
}

struct RepairTarget {
    int disk;
    std::uint32_t bytesPerSector;
    std::uint64_t diskSectors;
};

// The table the system reads now holds every partition written, every
// logical drive linked in, and none of the faults that were mended (a mark
// written back may let it read more).
bool readsBackAsWritten(const platform::DeviceHandle& device, const RepairTarget& t, const EditableLayout& written,
                        const std::vector<ChainFault>& mended) {
    const auto back = allocateLayout();
    if (!back || !readLayout(device, *back, true)) return false;
    const auto now = partitionsOf(back->layout);
    auto wanted = partitionsOf(written.layout);
    for (const ChainFault& fault : mended)
        for (const SectorRange drive : fault.linkedDrives)
            wanted.emplace_back(drive.first * t.bytesPerSector, (drive.last - drive.first + 1) * t.bytesPerSector);
    for (const auto& partition : wanted)
        if (!std::binary_search(now.begin(), now.end(), partition)) return false;
    for (const ChainFault& left :
         findChainFaults(back->layout, t.bytesPerSector, t.diskSectors, blockReaderOf(device, t.bytesPerSector)))
        for (const ChainFault& fault : mended)
            if (left.sector == fault.sector) return false;
    return true;
}

// Writes the 0x55AA mark back into the EBR at `sector`, its bytes otherwise
// as they were read.
bool writeMarkBack(const platform::DeviceHandle& device, std::uint32_t bytesPerSector, std::uint64_t sector) {
    auto bytes = readSector(device, bytesPerSector, sector);
    if (!bytes || bytes->size() < platform::part::kBootRecordBytes) return false;
    (*bytes)[platform::part::kBootMarkOffset] = 0x55;
    (*bytes)[platform::part::kBootMarkOffset + 1] = 0xAA;
    std::uint32_t done = 0;
    return platform::WriteAt(device, sector * bytesPerSector, *bytes, done) && done == bytes->size();
}

// The link entry of an EBR that leads to the EBR at `next` (relative to the
// extended partition's first sector), spanning that EBR and the logical drive
// it describes, as the partitioning tools write it; empty for none.
platform::part::MbrEntry linkTo(const ChainFault& fault, std::size_t next) {
    platform::part::MbrEntry link;
    if (next >= fault.linked.size()) return link;
    const std::uint64_t ebr = fault.linked[next], end = fault.linkedDrives[next].last;
    link.type = platform::kPartitionExtended;
    link.start = static_cast<std::uint32_t>(ebr - fault.extendedFirst);
    link.sectors = static_cast<std::uint32_t>(end - ebr + 1);
    link.chsFirst = platform::part::chsFor(ebr);
    link.chsLast = platform::part::chsFor(end);
    return link;
}

// Links the EBRs of a loop's fix in: the one whose link turned back leads to
// the first, each to the next, the last nowhere. The EBRs linked in get
// their links first, last of them first, and are on the medium before the
// link that makes the chain reach them: a cut before it leaves the chain as
// it was, and none after it leads to a link not yet written. Why it failed;
// empty when it did not.
std::string linkIn(const platform::DeviceHandle& device, std::uint32_t bytesPerSector, const ChainFault& fault) {
    const auto failedAt = [](std::uint64_t sector) {
        return "the link could not be written into the EBR at sector " + std::to_string(sector) + ".";
    };
    for (std::size_t k = fault.linked.size(); k-- > 0;)
        if (!writeBootRecordEntry(device, bytesPerSector, fault.linked[k], 1, linkTo(fault, k + 1)))
            return failedAt(fault.linked[k]);
    if (!fault.linked.empty() && FlushDevice(device) != platform::kErrorSuccess)
        return "the disk did not confirm that the links of the EBRs linked in reached the medium.";
    if (!writeBootRecordEntry(device, bytesPerSector, fault.holder, 1, linkTo(fault, 0))) return failedAt(fault.holder);
    return {};
}

// Why the fixed table is not known to be on the disk; empty when it is.
std::string writeFixedTable(const platform::DeviceHandle& device, const RepairTarget& t, const EditableLayout& fixed,
                            const std::vector<ChainFault>& faults) {
    if (!device) return "the new partition table could not be written to the disk.";
    const bool entries = std::any_of(faults.begin(), faults.end(),
                                     [](const ChainFault& f) { return f.fix == ChainFault::Fix::EmptyEntry; });
    if (entries && !writeLayout(device, fixed)) return "the new partition table could not be written to the disk.";
    for (const ChainFault& fault : faults) {
        if (fault.fix == ChainFault::Fix::RestoreMark && !writeMarkBack(device, t.bytesPerSector, fault.sector))
            return "the mark could not be written back into the EBR at sector " + std::to_string(fault.sector) + ".";
        if (fault.fix != ChainFault::Fix::LinkIn) continue;
        if (std::string failed = linkIn(device, t.bytesPerSector, fault); !failed.empty()) return failed;
    }
    platform::DiskUpdateProperties(device);
    if (FlushDevice(device) != platform::kErrorSuccess)
        return "the disk did not confirm that the new partition table reached the medium.";
    if (!readsBackAsWritten(device, t, fixed, faults))
        return "the partition table read back from the disk is not the one written.";
    return {};
}

// Puts the table's sectors back as they were read before the write; what the
// disk holds then.
std::string putBack(const platform::DeviceHandle& device, const TableSectors& before) {
    if (!device) return "The partition table is as it was.";
    return before.restore(device, {.unconfirmed = "The partition table was written back as it was, but the disk did "
                                                  "not confirm that it reached the medium.",
                                   .whole = "The partition table is as it was."});
}

void repair(const RepairTarget& t, EditableLayout& edit, const std::vector<ChainFault>& faults,
            const TableSectors& before) {
    for (const ChainFault& fault : faults)
        if (fault.fix == ChainFault::Fix::EmptyEntry) clearEntry(edit.layout.PartitionEntry[fault.entry]);
    const platform::DeviceHandle device = openDiskForWriting(t.disk);
    const std::string failure = writeFixedTable(device, t, edit, faults);
    if (failure.empty()) return;
    ShowErrorBox("The partition table of Disk " + std::to_string(t.disk) + " could not be fixed: " + failure + " " +
                 putBack(device, before));
}

// The sectors the fixes may change: sector 0 and every EBR of the chain (a
// layout write), the EBRs whose marks are written back, and the EBRs a
// loop's fix links in.
std::vector<std::uint64_t> tableSectorsOf(const platform::DriveLayoutInformationEx& layout,
                                          std::uint32_t bytesPerSector, const std::vector<ChainFault>& faults) {
    std::vector<std::uint64_t> sectors{0};
    const auto add = [&sectors](std::uint64_t sector) {
        if (std::find(sectors.begin(), sectors.end(), sector) == sectors.end()) sectors.push_back(sector);
    };
    for (const std::uint64_t ebr : chainEbrSectors(layout, bytesPerSector)) add(ebr);
    for (const ChainFault& fault : faults) {
        if (fault.fix == ChainFault::Fix::RestoreMark) add(fault.sector);
        for (const std::uint64_t ebr : fault.linked) add(ebr);
    }
    return sectors;
}

// Where nothing can be offered, the user is told once a run what was found
// and where to turn.
void tellOnce(std::set<std::string>& told, const std::string& text) {
    if (!told.insert(text).second) return;
    ShowErrorBox(text, platform::kMbOk | platform::kMbIconAsterisk);
}

}  // namespace

int CMyPartition::CheckExtendedPartition(int disk) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    const RepairTarget target{disk, g_DiskGeometry[disk].bytesPerSector, g_DiskGeometry[disk].totalSectors};
    const platform::DeviceHandle device = openDiskForReading(disk);
    if (!device || target.bytesPerSector == 0) {
        ShowErrorBox("Invalid disk ID.");
        return 1;
    }
    const auto edit = allocateLayout();
    if (!edit) return 0;
    if (!readLayout(device, *edit, true)) {
        ShowErrorBox("Get disk layout error.");
        platform::ExitProcess(kNoLayoutExitCode);
    }
    const auto faults = findChainFaults(edit->layout, target.bytesPerSector, target.diskSectors,
                                        blockReaderOf(device, target.bytesPerSector));
    if (faults.empty()) return 1;
    if (std::none_of(faults.begin(), faults.end(), hasFix)) {
        tellOnce(declinedRepairs_, faultsText(disk, faults));
        return 1;
    }
    // A table that could not be put back is not changed.
    const auto before =
        TableSectors::read(device, target.bytesPerSector, tableSectorsOf(edit->layout, target.bytesPerSector, faults));
    const std::string question = questionText(disk, faults);
    if (!before || declinedRepairs_.count(question) != 0) return 1;
    if (!askToRepair(question)) {
        // Every rescan after an operation checks the disk again: a user who
        // said no is not asked the same again.
        declinedRepairs_.insert(question);
        return 1;
    }
    std::vector<ChainFault> fixes;
    std::copy_if(faults.begin(), faults.end(), std::back_inserter(fixes), hasFix);
    repair(target, *edit, fixes, *before);
    return 1;
}
