/*
 * Decides which partition table a recovery writes onto, reads or builds that table, and readies
 * the chosen entries for it. chooseRecoveryTable picks the style, recoveryStartLayout supplies a
 * layout of that style, and prepareRecoveryEntries then adapts the entries and, on an MBR, the
 * layout with them, so the two belong together afterwards. The CMyPartition methods run these
 * steps for a disk number, with the geometry from g_DiskGeometry and the choices from the found
 * list.
 */
#include "engine/disk/RecoveryTable.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/disk/ChainReplacement.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/ExtendedChain.h"
#include "engine/disk/LinuxExtended.h"
#include "engine/disk/LogicalDriveEbr.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/RecoveryCheck.h"
#include "engine/disk/RecoveryEntries.h"
#include "engine/disk/StartupFacts.h"
#include "platform/part/DiskLayout.h"
#include "platform/part/Gpt.h"

namespace diskengine {
namespace {

// The primary partitions an MBR's own table holds.
constexpr std::size_t kMbrPrimaries = 4;
// The entries of the GPT the system makes for a new disk.
constexpr std::uint32_t kNewGptEntries = 128;

bool isBasicStyle(int style) { return style == kStyleBasicMbr || style == kStyleBasicGpt; }

// The empty GPT a new disk gets: the entry arrays after the primary header
// and before the backup header, the usable sectors between them.
void emptyGpt(platform::DriveLayoutInformationEx& layout, std::uint32_t bytesPerSector, std::uint64_t sectorCount) {
    layout.PartitionStyle = platform::kPartitionStyleGpt;
    layout.Gpt.MaxPartitionCount = kNewGptEntries;
    const std::uint64_t array =
        platform::part::gptArraySectors(kNewGptEntries, platform::part::kGptEntryBytes, bytesPerSector);
    // Sector 0 holds the protective MBR and sector 1 the header, so the array begins at sector 2.
    // With 512-byte sectors, 128 entries of 128 bytes take 32 sectors and the first usable one is
    // 34.
    const std::uint64_t firstUsable = 2 + array;
    // Returns before a usable range is set, which also keeps the subtraction below from wrapping
    // on a tiny disk. With firstUsable 34 the smallest disk accepted has 69 sectors: its last
    // usable sector is 69 - 2 - 32 = 35, so two are usable.
    if (sectorCount < 2 * firstUsable + 1) return;
    const std::uint64_t lastUsable = sectorCount - 2 - array;
    layout.Gpt.StartingUsableOffset = firstUsable * bytesPerSector;
    layout.Gpt.UsableLength = (lastUsable - firstUsable + 1) * bytesPerSector;
}

// Four primary partitions always fit an empty MBR; more fit as logical ones
// where each finds room for its EBR.
bool mbrHoldsAll(std::uint32_t bytesPerSector, std::span<const RecoveryEntry> chosen) {
    // Asking the planner itself, with no existing partition in the way, keeps this answer in step
    // with checkRecovery, which applies the same rule.
    const platform::DriveLayoutInformationEx empty;
    const auto plan = planMbrRecovery(empty, bytesPerSector, chosen);
    // A free entry is planned as None too, so None means "no room" only for a used one.
    for (std::size_t i = 0; i < chosen.size(); ++i)
        if (isUsedEntry(chosen[i]) && plan[i] == MbrPlacement::None) return false;
    return true;
}

}  // namespace

// The order of the tests is their precedence, and the first that holds decides: the disk's own
// style, a GPT header left behind, the size of the disk, the end of an entry, the number of
// entries. The MBR is what remains when none of them asks for a GPT.
RecoveryTableChoice chooseRecoveryTable(int diskStyle, const platform::DeviceHandle& device,
                                        std::uint32_t bytesPerSector, std::uint64_t sectorCount,
                                        std::span<const RecoveryEntry> chosen) {
    if (isBasicStyle(diskStyle)) return {diskStyle, {}};
    // The default result has style -1, which later steps take as "no table can be written";
    // recoveryMakesNewTable answers false for it.
    if (diskStyle != kStyleUnreadable || !device || !usableSectorSize(bytesPerSector) || sectorCount == 0) return {};
    if (platform::part::hasGptHeader(sectorDiskOf(device, bytesPerSector, sectorCount)))
        return {kStyleBasicGpt, "a GPT header is still on the disk"};
    if (sectorCount > kMbrSectorLimit) return {kStyleBasicGpt, "the disk has more sectors than an MBR addresses"};
    std::size_t count = 0;
    bool logicalDrives = false;
    for (const RecoveryEntry& entry : chosen) {
        if (!isUsedEntry(entry)) continue;
        ++count;
        logicalDrives = logicalDrives || entry.logicalDrive;
        // Compares the count with the room left after the start, as start + sectorCount could
        // overflow. The min makes that room 0 for a start at or past the limit, so a used entry
        // there always asks for a GPT. With a limit of 2^32, a start of 4294967000 leaves 296
        // sectors: a count of 296 passes, 297 does not.
        if (entry.sectorCount > kMbrSectorLimit - std::min(entry.start, kMbrSectorLimit))
            return {kStyleBasicGpt, "a ticked partition lies past the 2^32 sectors an MBR addresses"};
    }
    if (count > kMbrPrimaries && !mbrHoldsAll(bytesPerSector, chosen))
        return {kStyleBasicGpt, std::to_string(count) + " partitions are ticked, an MBR holds " +
                                    std::to_string(kMbrPrimaries) +
                                    " primary partitions, and the others find no room before them for the EBRs of "
                                    "logical ones"};
    // The style is MBR either way from here; the marks change only the reason given.
    if (logicalDrives)
        return {kStyleBasicMbr, "logical drives were found by their EBRs: an extended partition holds them again"};
    return {kStyleBasicMbr, "no GPT header is left and the ticked partitions fit an MBR"};
}

bool recoveryMakesNewTable(int diskStyle, int tableStyle) {
    // The second test matters for an unreadable disk for which no style could be chosen: its
    // tableStyle is -1, and no new table may be begun for it.
    return diskStyle == kStyleUnreadable && isBasicStyle(tableStyle);
}

bool diskHasTable(const platform::DeviceHandle& device) {
    const auto layout = allocateLayout();
    // A layout that cannot be read counts as no table, as does one that is read but is neither MBR
    // nor GPT.
    if (!layout || !readLayout(device, *layout, false)) return false;
    const std::uint32_t style = layout->layout.PartitionStyle;
    return style == platform::kPartitionStyleMbr || style == platform::kPartitionStyleGpt;
}

std::unique_ptr<EditableLayout> recoveryStartLayout(const platform::DeviceHandle& device, int diskStyle, int tableStyle,
                                                    std::uint32_t bytesPerSector, std::uint64_t sectorCount) {
    auto layout = allocateLayout();
    if (!layout) return nullptr;
    if (!recoveryMakesNewTable(diskStyle, tableStyle)) {
        if (!readLayout(device, *layout, tableStyle == kStyleBasicMbr)) return nullptr;
        // Only an MBR has a chain of EBRs. Cutting its loops before the layout is handed out lets
        // later walks along the chain come to an end.
        if (tableStyle == kStyleBasicMbr) cutChainLoops(layout->layout, bytesPerSector);
        return layout;
    }
    // `diskStyle` is only what the caller passed, so the system is asked directly before an empty
    // table is offered in place of the disk's own.
    if (diskHasTable(device)) return nullptr;
    layout->layout.PartitionCount = 0;
    if (tableStyle == kStyleBasicGpt) emptyGpt(layout->layout, bytesPerSector, sectorCount);
    else layout->layout.PartitionStyle = platform::kPartitionStyleMbr;
    return layout;
}

const char* tableStyleName(int tableStyle) { return tableStyle == kStyleBasicGpt ? "GPT" : "MBR"; }

PreparedEntries prepareRecoveryEntries(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                                       int tableStyle, platform::DriveLayoutInformationEx& layout,
                                       const std::array<RecoveryEntry, kRecoveryEntryCount>& entries) {
    PreparedEntries prepared;
    prepared.entries = entries;
    // A GPT has no EBR chain to fold into or replace, so its entries go on as they came.
    if (tableStyle != kStyleBasicMbr) return prepared;
    // Folding comes first because replaceBrokenChain must work on the entries that folding leaves.
    // A refusal ends the work before the chain is replaced, with notes and linuxFills still empty.
    LinuxExtendedFold fold = foldLinuxExtended(device, bytesPerSector, layout, prepared.entries);
    prepared.refusal = std::move(fold.refusal);
    if (prepared.refusal) return prepared;
    prepared.linuxFills = std::move(fold.fills);
    prepared.notes = replaceBrokenChain(layout, bytesPerSector, prepared.entries).notes;
    return prepared;
}

std::string gptRepairText(const platform::DeviceHandle& device, std::uint32_t bytesPerSector,
                          std::uint64_t sectorCount) {
    if (!device || !usableSectorSize(bytesPerSector)) return {};
    const auto disk = sectorDiskOf(device, bytesPerSector, sectorCount);
    const auto gpt = platform::part::readGptDisk(disk);
    if (!gpt) return {};
    std::vector<std::string> parts;
    if (!systemReadsGpt(device)) parts.push_back("its protective MBR is written anew");
    // At most one copy is named. When the GPT was read from its backup, the primary is the one to
    // write; only otherwise is the backup compared with it.
    if (gpt->fromBackup) parts.push_back("its primary copy is written from its backup");
    else if (!platform::part::gptCopiesMatch(disk)) parts.push_back("its backup copy is written from its primary");
    if (parts.empty()) return {};
    // With both parts the text reads "GPT kept: its protective MBR is written anew and its primary
    // copy is written from its backup."
    std::string text = "GPT kept: " + parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) text += " and " + parts[i];
    return text + ".";
}

}  // namespace diskengine

namespace {

// `disk` indexes g_DiskGeometry directly, so callers must have passed it through checkDisk.
diskengine::RecoveryTableChoice recoveryTableOf(CMyPartition& engine, int disk, const platform::DeviceHandle& device) {
    const DiskGeometryEntry& geometry = g_DiskGeometry[disk];
    auto chosen = diskengine::chosenRecoveryEntries(engine.FoundListHead());
    const int style = engine.GetDiskStyle(disk);
    // Only a new table's style depends on the logical drives.
    if (style == kStyleUnreadable) diskengine::markLogicalDrives(device, geometry.bytesPerSector, chosen);
    return diskengine::chooseRecoveryTable(style, device, geometry.bytesPerSector, geometry.totalSectors, chosen);
}

}  // namespace

namespace diskengine {

void markLogicalDrivesOf(int disk, std::span<RecoveryEntry> entries) {
    // Guards the index into g_DiskGeometry; for a number out of range the entries simply stay
    // unmarked.
    if (disk < 0 || disk >= kDiskSlots) return;
    markLogicalDrives(openDiskForReading(disk), g_DiskGeometry[disk].bytesPerSector, entries);
}

std::array<RecoveryEntry, kRecoveryEntryCount> recoveryEntriesOf(const CMyPartition& engine, int disk) {
    auto entries = chosenRecoveryEntries(engine.FoundListHead());
    markLogicalDrivesOf(disk, entries);
    return entries;
}

}  // namespace diskengine

int CMyPartition::RecoveryTableStyle(int disk) {
    if (!checkDisk(disk)) return -1;
    return recoveryTableOf(*this, disk, diskengine::openDiskForReading(disk)).style;
}

// Makes the whole choice again from the disk and the found list instead of keeping the reason from
// an earlier RecoveryTableStyle call. It is empty for a disk that keeps its own table.
std::string CMyPartition::RecoveryTableReason(int disk) {
    if (!checkDisk(disk)) return {};
    return recoveryTableOf(*this, disk, diskengine::openDiskForReading(disk)).reason;
}

namespace {

// The table a recovery of `disk` starts from, read through `device`.
std::unique_ptr<diskengine::EditableLayout> startTableThrough(const platform::DeviceHandle& device, int disk,
                                                              int diskStyle, int tableStyle) {
    if (!device) return nullptr;
    const DiskGeometryEntry& geometry = g_DiskGeometry[disk];
    return diskengine::recoveryStartLayout(device, diskStyle, tableStyle, geometry.bytesPerSector,
                                           geometry.totalSectors);
}

}  // namespace

// With `placing` the entries are marked and then fully prepared, which may replace parts of the
// chain in the table. Without it they are only folded, unmarked, and no broken chain is replaced.
// Style, table and entries are all worked out through one device handle.
diskengine::RecoveryStart CMyPartition::ReadRecoveryStart(int disk, bool placing) {
    diskengine::RecoveryStart start;
    if (!checkDisk(disk)) return start;
    const platform::DeviceHandle device = diskengine::openDiskForReading(disk);
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    start.tableStyle = recoveryTableOf(*this, disk, device).style;
    start.table = startTableThrough(device, disk, GetDiskStyle(disk), start.tableStyle);
    auto entries = diskengine::chosenRecoveryEntries(FoundListHead());
    // Stored before the table is tested, so that a start without a table still carries the chosen
    // entries.
    start.prepared.entries = entries;
    if (!start.table) return start;
    if (!placing) {
        diskengine::LinuxExtendedFold fold =
            diskengine::foldLinuxExtended(device, bytesPerSector, start.table->layout, start.prepared.entries);
        start.prepared.refusal = std::move(fold.refusal);
        start.prepared.linuxFills = std::move(fold.fills);
        return start;
    }
    // The marks must be set before prepareRecoveryEntries copies the entries; its result then
    // takes the place of the unmarked ones stored above.
    diskengine::markLogicalDrives(device, bytesPerSector, entries);
    start.prepared =
        diskengine::prepareRecoveryEntries(device, bytesPerSector, start.tableStyle, start.table->layout, entries);
    return start;
}

std::string CMyPartition::RecoveryGptRepairs(int disk) {
    if (!checkDisk(disk) || GetDiskStyle(disk) != kStyleBasicGpt) return {};
    const DiskGeometryEntry& geometry = g_DiskGeometry[disk];
    return diskengine::gptRepairText(diskengine::openDiskForReading(disk), geometry.bytesPerSector,
                                     geometry.totalSectors);
}

// The style comes from the caller and is not chosen again. Loops in an MBR's chain are cut, but
// its broken parts are not replaced as ReadRecoveryStart does when placing.
std::unique_ptr<diskengine::EditableLayout> CMyPartition::ReadRecoveryTable(int disk, int tableStyle) {
    if (!checkDisk(disk)) return nullptr;
    return startTableThrough(diskengine::openDiskForReading(disk), disk, GetDiskStyle(disk), tableStyle);
}
