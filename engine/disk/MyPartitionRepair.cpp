// The one repair a scan offers, for extended partitions whose EBR chain leads
// nowhere or runs in a circle (ChainFaults.h says which, and which are left
// alone). One question names every fault and what its fix writes, and the
// answer that writes nothing is its default. After the OK, the entries the
// fixes empty go in one layout write, which is flushed and read back; a
// write that fails or does not read back puts the table's sectors back as
// they were, and the report says so, or names those that differ.
#include <algorithm>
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

using namespace diskengine;

namespace {

std::string questionText(int disk, const std::vector<ChainFault>& faults) {
    std::string text = "Detected a error in the partition table of Disk " + std::to_string(disk) + ":";
    for (const ChainFault& fault : faults) text += "\r\n" + fault.text;
    return text + "\r\nFix the problem right now?";
}

bool askToRepair(const std::string& question) {
    return ShowErrorBox(question, platform::kMbOkCancel | platform::kMbDefButton2) == platform::kIdOk;
}

platform::DeviceHandle openDiskForWriting(int disk) {
    return platform::OpenDevice(platform::physicalDriveName(disk), platform::kGenericRead | platform::kGenericWrite,
                                platform::kFileShareRead | platform::kFileShareWrite);
}

SectorReader sectorReader(const platform::DeviceHandle& device, std::uint32_t bytesPerSector) {
    return [&device, bytesPerSector](std::uint64_t sector) { return readSector(device, bytesPerSector, sector); };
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

// The table the system reads now holds the partitions written and none of
// the faults that were mended.
bool readsBackAsWritten(const platform::DeviceHandle& device, const RepairTarget& t, const EditableLayout& written) {
    const auto back = allocateLayout();
    if (!back || !readLayout(device, *back, true)) return false;
    return partitionsOf(back->layout) == partitionsOf(written.layout) &&
           findChainFaults(back->layout, t.bytesPerSector, t.diskSectors, sectorReader(device, t.bytesPerSector))
               .empty();
}

// Why the fixed table is not known to be on the disk; empty when it is.
std::string writeFixedTable(const platform::DeviceHandle& device, const RepairTarget& t, const EditableLayout& fixed) {
    if (!device || !writeLayout(device, fixed)) return "the new partition table could not be written to the disk.";
    platform::DiskUpdateProperties(device);
    if (FlushDevice(device) != platform::kErrorSuccess)
        return "the disk did not confirm that the new partition table reached the medium.";
    if (!readsBackAsWritten(device, t, fixed))
        return "the partition table read back from the disk is not the one written.";
    return {};
}

// Puts the table's sectors back as they were read before the write; what the
// disk holds then.
std::string putBack(const platform::DeviceHandle& device, const TableSectors& before) {
    if (!device) return "The partition table is as it was.";
    const std::vector<std::uint64_t> differ = before.putBack(device);
    if (FlushDevice(device) != platform::kErrorSuccess)
        return "The partition table was written back as it was, but the disk did not confirm that it reached the "
               "medium.";
    if (differ.empty()) return "The partition table is as it was.";
    return "The partition table could not be put back as it was: " + sectorListText(differ) +
           (differ.size() == 1 ? " differs" : " differ") + " from before.";
}

void repair(const RepairTarget& t, EditableLayout& edit, const std::vector<ChainFault>& faults,
            const TableSectors& before) {
    for (const ChainFault& fault : faults) clearEntry(edit.layout.PartitionEntry[fault.entry]);
    const platform::DeviceHandle device = openDiskForWriting(t.disk);
    const std::string failure = writeFixedTable(device, t, edit);
    if (failure.empty()) return;
    ShowErrorBox("The partition table of Disk " + std::to_string(t.disk) + " could not be fixed: " + failure + " " +
                 putBack(device, before));
}

// The sectors a layout write may change: sector 0 and every EBR of the chain.
std::vector<std::uint64_t> tableSectorsOf(const platform::DriveLayoutInformationEx& layout,
                                          std::uint32_t bytesPerSector) {
    std::vector<std::uint64_t> sectors{0};
    for (const std::uint64_t ebr : chainEbrSectors(layout, bytesPerSector)) sectors.push_back(ebr);
    return sectors;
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
                                        sectorReader(device, target.bytesPerSector));
    if (faults.empty()) return 1;
    // A table that could not be put back is not changed.
    const auto before =
        TableSectors::read(device, target.bytesPerSector, tableSectorsOf(edit->layout, target.bytesPerSector));
    const std::string question = questionText(disk, faults);
    if (!before || declinedRepairs_.count(question) != 0) return 1;
    if (!askToRepair(question)) {
        // Every rescan after an operation checks the disk again: a user who
        // said no is not asked the same again.
        declinedRepairs_.insert(question);
        return 1;
    }
    repair(target, *edit, faults, *before);
    return 1;
}
