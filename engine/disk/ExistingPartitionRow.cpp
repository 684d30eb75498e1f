#include "engine/disk/ExistingPartitionRow.h"

#include <algorithm>

#include "engine/disk/BootSectorCopy.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/EditableLayout.h"
#include "engine/disk/FoundPartitionRows.h"
#include "engine/disk/LogicalDriveEbr.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/PartitionBootSector.h"
#include "engine/disk/RecoveryCheck.h"
#include "engine/disk/StartupFacts.h"
#include "engine/disk/TableSteps.h"

namespace diskengine {
namespace {

// The first sector of the earliest partition after `record`'s start that
// begins inside it; 0 when none does.
std::uint64_t firstOverlapStart(const PartitionRecord& record, const PartitionRecord* head) {
    std::uint64_t overlap = 0;
    for (const PartitionRecord* r = head ? head->next : nullptr; r != nullptr; r = r->next) {
        if (r == &record || !isDataPartitionKind(r->kind)) continue;
        if (r->startSector > record.startSector && r->startSector <= record.endSector &&
            (overlap == 0 || r->startSector < overlap))
            overlap = r->startSector;
    }
    return overlap;
}

// The user's stop, and whether it cut a look short.
struct Stop {
    const std::atomic<bool>* request = nullptr;
    bool cutShort = false;
};

// Whether the sectors [first, last] hold an EBR of a chain, or the boot
// sector of a volume other than `own` (its own copies are its own): a table
// that lost track of them still names them, or once did. Looked for where the
// tools put them, so that an entry far shorter than its volume costs the
// listing some 34 reads a MiB, not every sector; a stop ends the look, and
// then nothing is known to be free.
bool holdsOtherTables(const platform::DeviceHandle& device, std::uint32_t bytesPerSector, SectorRange range,
                      const RecognisedBootSector& own, Stop& stop) {
    const SectorTest other = [&own](std::uint64_t, const std::optional<std::vector<std::uint8_t>>& bytes) {
        if (!bytes) return true;  // what cannot be read is not known to be free
        if (holdsChainEbr(*bytes)) return true;
        const auto boot = recogniseBootSector(*bytes);
        return boot && !sameVolume(*boot, own);
    };
    const StepLook look =
        lookAtTableSteps(sectorReaderOf(device, bytesPerSector), bytesPerSector, range, other, stop.request);
    stop.cutShort = stop.cutShort || look.stopped;
    return look.stopped || look.found.has_value();
}

// Whether the table's entry at `record`'s start may grow to `sectors` over
// free space, as the recovery judges it (roomToGrow), within the disk, and
// over no sector where an EBR or another volume begins.
bool mayGrowTo(const platform::DeviceHandle& device, std::uint32_t bytesPerSector, std::uint64_t diskSectors,
               const PartitionRecord& record, std::uint64_t sectors, const RecognisedBootSector& boot, Stop& stop) {
    if (sectors > diskSectors || record.startSector > diskSectors - sectors) return false;
    const auto edit = allocateLayout();
    if (!edit || !readLayout(device, *edit, true)) return false;
    const auto& layout = edit->layout;
    for (std::size_t i = 0; i < countedEntries(layout); ++i) {
        const auto& entry = layout.PartitionEntry[i];
        if (!isExistingPartition(layout, i) || entry.StartingOffset != record.startSector * bytesPerSector) continue;
        const std::uint64_t now = entry.PartitionLength / bytesPerSector;
        return roomToGrow(layout, i, bytesPerSector, sectors) &&
               !holdsOtherTables(device, bytesPerSector, {record.startSector + now, record.startSector + sectors - 1},
                                 boot, stop);
    }
    return false;
}

// The sectors of the volume at `record`'s start when its entry disagrees
// with it and the volume's own extent can be written: an entry that runs into
// another partition while the volume ends before that one begins, or an entry
// cut below the volume with free space behind it; 0 otherwise. The volume's
// extent counts the disk's sectors, whatever the size of its own.
std::uint64_t correctedSectors(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                               std::uint64_t diskSectors, const PartitionRecord& record, const PartitionRecord* head,
                               Stop& stop) {
    const auto sector = readSector(device, bytesPerSector, record.startSector);
    const auto boot = sector ? recogniseBootSector(*sector) : std::nullopt;
    if (!boot) return 0;
    const std::uint64_t sectors = volumeOnDisk(*boot, bytesPerSector).partitionSectors;
    if (sectors == 0 || sectors == record.sectorCount) return 0;
    if (const std::uint64_t overlap = firstOverlapStart(record, head); overlap != 0)
        return sectors <= overlap - record.startSector ? sectors : 0;
    if (sectors > record.sectorCount && mayGrowTo(device, bytesPerSector, diskSectors, record, sectors, *boot, stop))
        return sectors;
    return 0;
}

// A found label ("(*)LABEL") under the letter an existing partition has.
std::string underLetter(const PartitionRecord& record, const std::string& label) {
    if (!record.hasDriveLetter()) return label;
    return record.displayName.substr(0, 3) + label.substr(label.rfind(')') + 1);
}

}  // namespace

ExistingRow existingPartitionRow(const platform::DeviceHandle& device, int disk, std::uint32_t bytesPerSector,
                                 const PartitionRecord& record, const PartitionRecord* head,
                                 const std::atomic<bool>* stop) {
    ExistingRow row{record.displayName, record.fileSystemName, record.startSector,
                    record.endSector,   record.sectorCount,    kRowStateExisting};
    if (!device || !usableSectorSize(bytesPerSector)) return row;
    Stop look{stop};
    const std::uint64_t sectors =
        correctedSectors(device, bytesPerSector, g_DiskGeometry[disk].totalSectors, record, head, look);
    row.stopped = look.cutShort;
    if (row.stopped) return row;
    if (sectors != 0) {
        row.sectorCount = sectors;
        row.last = record.startSector + sectors - 1;
        return row;
    }
    const auto copy = lostBootSectorCopy(device, bytesPerSector, record.startSector, record.sectorCount);
    const auto copyBytes = copy ? readSector(device, bytesPerSector, *copy) : std::nullopt;
    const auto boot = copyBytes ? recogniseBootSector(*copyBytes) : std::nullopt;
    if (!boot) return row;
    row.fileSystem = fileSystemName(boot->fileSystem);
    std::string label;
    g_MyPartition.ReadVolumeLabelAt(disk, record.startSector, *copy, row.fileSystem, static_cast<int>(bytesPerSector),
                                    label);
    row.label = underLetter(record, label.empty() ? "(*)" : label);
    row.state = kRowStateFoundByBackup;
    return row;
}

}  // namespace diskengine
