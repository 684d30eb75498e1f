// What the system knows of a disk's volumes: drive letters, labels, device
// paths, byte counts and partition numbers; and the whole-disk gap of a disk
// whose loader found nothing.
#include "engine/common/ErrorBox.h"
#include "engine/disk/ClosedExtended.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"
#include "platform/Volumes.h"

using namespace diskengine;

namespace {

// A GPT disk whose first partition starts before this byte (34 sectors of
// 512 bytes) has a layout this program does not name partitions from.
constexpr std::uint64_t kGptFirstPartitionByte = 17408;
// The first open does not count as a retry, so a volume that stays shut is tried 21 times, over
// about 20 seconds of waiting, before GetVolumeDevicePath gives up.
constexpr int kVolumeOpenRetries = 20;
constexpr std::uint32_t kVolumeRetryMilliseconds = 1000;

// Extended partitions, unregistered volumes and raw records are left out, so the placeholder step
// of LoadVolumeInfo passes them by.
bool namedFromLayout(std::int32_t kind) {
    switch (kind) {
        case kKindPrimary:
        case kKindLogical:
        case kKindLost:
        case kKindUnallocated:
        case kKindGptReserved:
        case kKindGptBasicData:
        case kKindGptUnallocated:
        case kKindDynamicDisk: return true;
        default: return false;
    }
}

// Asks with the older query first and turns its answer into the newer type, so callers read one
// form. After the older query just the offset, length and number are filled; the other fields keep
// their defaults. Nothing comes back when both queries fail.
std::optional<platform::PartitionInformationEx> partitionInfoOf(const platform::DeviceHandle& volume) {
    platform::PartitionInformation info;
    if (platform::DiskGetPartitionInfo(volume, info)) {
        platform::PartitionInformationEx ex;
        ex.StartingOffset = info.StartingOffset;
        ex.PartitionLength = info.PartitionLength;
        ex.PartitionNumber = info.PartitionNumber;
        return ex;
    }
    platform::PartitionInformationEx ex;
    if (platform::DiskGetPartitionInfoEx(volume, ex)) return ex;
    return std::nullopt;
}

// The head is the list's anchor and not a partition, so the search starts behind it; head itself
// must not be null.
PartitionRecord* recordAt(PartitionRecord* head, int disk, std::uint64_t start) {
    for (PartitionRecord* r = head->next; r != nullptr; r = r->next)
        if (r->startSector == start && r->diskNumber == disk) return r;
    return nullptr;
}

// The offset must be an entry's exact first byte; an entry that merely covers it does not match.
const LayoutEntry* entryAtByte(const DriveLayout& layout, std::uint64_t offset) {
    for (const LayoutEntry& entry : layout.entries)
        if (entry.startingOffset == offset) return &entry;
    return nullptr;
}

}  // namespace

// Writes devicePath only when the volume's start matches. A failed partition query and a volume
// that starts elsewhere both return 0, as success does, so a caller has to clear the string first
// and test it for emptiness afterwards, as nameLetteredVolume does.
int CMyPartition::GetVolumeDevicePath(int disk, std::string_view rootPath, std::uint64_t startSector,
                                      int bytesPerSector, std::string& devicePath) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    // The sector size is a divisor below, so zero must not pass. The first two characters of the
    // root make the device name: "c:\" gives "\\.\c:".
    if (bytesPerSector <= 0 || bytesPerSector % 512 != 0 || rootPath.size() < 2) return 9;
    const std::string name = "\\\\.\\" + std::string(rootPath.substr(0, 2));
    platform::DeviceHandle volume = platform::OpenDevice(name, platform::kGenericRead);
    for (int retry = 0; !volume && retry < kVolumeOpenRetries; ++retry) {
        platform::Sleep(kVolumeRetryMilliseconds);
        volume = platform::OpenDevice(name, platform::kGenericRead);
    }
    if (!volume) return 9;
    const auto info = partitionInfoOf(volume);
    if (!info) return 0;
    const std::uint64_t start = info->StartingOffset / static_cast<std::uint32_t>(bytesPerSector);
    // A volume may report a start that lies kLegacyVolumeShift sectors beyond the record's; it
    // still counts as the same partition.
    if (start == startSector || start == startSector + kLegacyVolumeShift)
        devicePath =
            "\\Device\\Harddisk" + std::to_string(disk) + "\\Partition" + std::to_string(info->PartitionNumber);
    return 0;
}

namespace {

// Gives the record of one lettered volume its name, path and sizes; false
// when the volume matches a record but yields no device path.
bool nameLetteredVolume(CMyPartition& engine, int disk, PartitionRecord* head, char letter) {
    const std::string root = std::string(1, letter) + ":\\";
    const std::uint32_t type = platform::GetDriveTypeA(root);
    // True here means "go on with the next letter", not "named". The same holds for the early
    // returns below, which leave the records untouched.
    if (type != platform::kDriveFixed && type != platform::kDriveRemovable) return true;
    const platform::DeviceHandle volume =
        platform::OpenDevice(platform::volumeDeviceName(letter), platform::kGenericRead);
    platform::SetLastError(platform::kErrorSuccess);
    platform::StorageDeviceNumber number;
    if (!volume || !platform::StorageGetDeviceNumber(volume, number)) return true;
    platform::VolumeInformation information;
    platform::GetVolumeInformationA(root, information);
    const std::string label = information.VolumeName.empty() ? "Local Disk" : information.VolumeName;
    const auto info = partitionInfoOf(volume);
    // This is the sector size of the disk being loaded, even when the volume lies on another disk.
    // The device number in the search below keeps such a volume from matching a record of this
    // disk.
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    if (!info || bytesPerSector == 0) return true;
    PartitionRecord* record =
        recordAt(head, static_cast<int>(number.DeviceNumber), info->StartingOffset / bytesPerSector);
    if (record == nullptr) return true;
    record->inLayout = 1;
    // GetVolumeDevicePath leaves the string alone when it fails, so an old path would otherwise
    // pass for a fresh one.
    record->volumeDevicePath.clear();
    engine.GetVolumeDevicePath(disk, root, record->startSector, static_cast<int>(bytesPerSector),
                               record->volumeDevicePath);
    if (record->volumeDevicePath.empty()) {
        ShowErrorBox("get partition name error.");
        return false;
    }
    // The label holds at least one character here, so the name has four or more ("c: X").
    // LoadVolumeInfo relies on that length to tell named records from placeholders.
    record->displayName = std::string(1, letter) + ": " + label;
    platform::DiskFreeSpace space;
    // The file system's figures replace the record's: a total of 1000 bytes with 400 free gives
    // 600 used. If the query fails or reports a total of zero, the earlier figures stay.
    if (platform::GetDiskFreeSpaceExA(root, space) && space.TotalNumberOfBytes != 0) {
        record->sizeBytes = space.TotalNumberOfBytes;
        record->freeBytes = space.TotalNumberOfFreeBytes;
        record->usedBytes = space.TotalNumberOfBytes - space.TotalNumberOfFreeBytes;
    }
    return true;
}

void nameFromLabel(CMyPartition& engine, PartitionRecord& record, std::uint32_t bytesPerSector) {
    std::string label;
    if (engine.ReadVolumeLabel(record.diskNumber, record.startSector, record.fileSystemName,
                               static_cast<int>(bytesPerSector), label) == 0)
        label.clear();
    record.displayName = label.empty() ? "(*)New Volume" : label;
}

void nameFromLayoutEntry(CMyPartition& engine, PartitionRecord& record, const DriveLayout& layout,
                         std::uint32_t bytesPerSector) {
    // The record must begin exactly where a layout entry does: start sector 2048 with 512-byte
    // sectors looks for byte 1048576. Without such an entry the record keeps its short name and
    // its inLayout value.
    if (entryAtByte(layout, record.startSector * bytesPerSector) == nullptr) return;
    nameFromLabel(engine, record, bytesPerSector);
    record.inLayout = 1;
}

// Chooses the source of the name by what the disk's layout query yields. A layout on a basic MBR
// disk, or on a GPT disk that passes the first-byte test, leads to the volume's label; other disks
// with a layout get a fixed text and inLayout 0.
void namePlaceholder(CMyPartition& engine, PartitionRecord& record, const platform::DeviceHandle& device,
                     std::int32_t style, std::uint32_t bytesPerSector) {
    const auto layout = queryDriveLayout(device, false);
    if (layout) {
        // The emptiness test must come before entries[0] is read. A first entry at byte 1048576
        // passes; one at byte 16384 does not.
        const bool gptNamed = style == kStyleBasicGpt && !layout->entries.empty() &&
                              layout->entries[0].startingOffset >= kGptFirstPartitionByte;
        if (style == kStyleBasicMbr || gptNamed) {
            nameFromLayoutEntry(engine, record, *layout, bytesPerSector);
            return;
        }
        record.displayName = style == kStyleBasicGpt ? "(*) GPT volume" : "(*) New volume";
        record.inLayout = 0;
        return;
    }
    if (style == kStyleBasicMbr) {
        const auto older = queryDriveLayout(device);
        // When the second query fails too, the whole process ends here with kNoLayoutExitCode, so
        // nothing after this call runs.
        if (!older) {
            ShowErrorBox("Get partition layout error.");
            platform::ExitProcess(kNoLayoutExitCode);
        }
        nameFromLayoutEntry(engine, record, *older, bytesPerSector);
        return;
    }
    if (style == kStyleBasicGpt) nameFromLabel(engine, record, bytesPerSector);
    else record.displayName = "(*) New volume";
    record.inLayout = 0;
}

// Gives records the system's partition numbers by comparing start sectors. bytesPerSector must not
// be zero; LoadVolumeInfo returns before this call if it is.
void numberPartitions(PartitionRecord* head, const platform::DeviceHandle& device, std::uint32_t bytesPerSector) {
    const auto layout = queryDriveLayout(device);
    if (!layout) return;
    for (PartitionRecord* r = head->next; r != nullptr; r = r->next) {
        for (const LayoutEntry& entry : layout->entries) {
            // An entry numbered 0 is passed over and the search goes on, so a record without a
            // numbered match keeps the number it had.
            if (entry.startingOffset / bytesPerSector == r->startSector && entry.partitionNumber != 0) {
                r->partitionNumber = static_cast<std::int32_t>(entry.partitionNumber);
                break;
            }
        }
    }
}

}  // namespace

// The order matters: lettered volumes are named first, then the placeholders still left, then
// partition numbers are set. The block must not be null, and the disk's list must already have its
// head record. Apart from a bad disk number, each outcome returns 0.
int CMyPartition::LoadVolumeInfo(int disk, DiskTableBlock* block) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    DiskRecord& diskRecord = block->disks[disk];
    PartitionRecord* head = diskRecord.partitionList.get();
    // A matching volume without a device path stops the load here, so neither placeholders nor
    // partition numbers are handled after it.
    for (char letter = 'a'; letter <= 'z'; ++letter)
        if (!nameLetteredVolume(*this, disk, head, letter)) return 0;
    const std::uint32_t bytesPerSector = diskRecord.bytesPerSector;
    if (bytesPerSector == 0) return 0;
    if (const platform::DeviceHandle device = openDiskForReading(disk)) {
        // Only the placeholders the loaders leave get a name here: a dynamic
        // volume without a label carries its letter alone ("e: ") and keeps it.
        for (PartitionRecord* r = head->next; r != nullptr; r = r->next)
            if (r->displayName.size() < 4 && !r->hasDriveLetter() && namedFromLayout(r->kind))
                namePlaceholder(*this, *r, device, diskRecord.style, bytesPerSector);
    }
    if (const platform::DeviceHandle device = openDiskForReading(disk)) numberPartitions(head, device, bytesPerSector);
    return 0;
}

// A negative diskNumber marks a slot that holds no disk.
bool CMyPartition::IsDiskInBlock(int disk, DiskTableBlock* block) {
    if (!checkDisk(disk) || block == nullptr) return false;
    return block->disks[disk].diskNumber >= 0;
}

// Returns 1 whether or not a gap was added, so the result does not tell a caller if the list
// changed.
int CMyPartition::AddUnallocatedRegions(int disk, DiskTableBlock* block) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    DiskRecord& record = block->disks[disk];
    // The gap spans the whole disk, so it may go only into an empty list; beside real records it
    // would overlap them.
    if (record.partitionList->next != nullptr) return 1;
    // Raw and dynamic disks share the MBR start sector; just the basic GPT style starts later or
    // earlier by its own constant.
    const std::uint64_t start = record.style == kStyleBasicGpt ? kGptFirstUsableSector : kMbrFirstUsableSector;
    const std::int32_t kind = record.style == kStyleBasicMbr   ? kKindUnallocated
                              : record.style == kStyleBasicGpt ? kKindGptUnallocated
                                                               : kKindRaw;
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    linkAfter(record.partitionList.get(),
              newGapRecord(disk, kind, start, lastSectorOf(record.sectorCount), bytesPerSector));
    // An MBR whose only entries are extended partitions that no copy goes
    // into leaves the loader no record: they stay out of the disk's gap too.
    if (record.style != kStyleBasicMbr || !usableSectorSize(bytesPerSector)) return 1;
    // If the disk cannot be opened, the gap stays whole and the call still succeeds.
    const platform::DeviceHandle device = openDiskForReading(disk);
    if (!device) return 1;
    for (const ClosedExtended& closed :
         closedExtendedPartitions(sectorReaderOf(device, bytesPerSector), record.sectorCount))
        keepRangeOutOfGaps(disk, record.partitionList.get(), closed.range.first, closed.range.last, bytesPerSector);
    return 1;
}
