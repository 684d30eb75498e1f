// Dynamic disks: every partition of this disk that its LDM database lists
// becomes a record, named from its boot sector, its label and its volume's
// drive letter; the free stretches around them become gaps.
#include <algorithm>
#include <cstdint>
#include <new>

#include "engine/common/ErrorBox.h"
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

// Exit code used when addGaps ends the process because the highest end sector is out of range.
constexpr std::uint32_t kBadEndExitCode = 9;
// The leading gap is counted from here on dynamic MBR and GPT disks alike.
constexpr std::uint64_t kDynamicFirstUsableSector = kGptFirstUsableSector;

// Text that would run past the end of the sector counts as no match, because slice then yields
// nothing.
bool sameBytesNoCase(platform::Bytes sector, std::size_t offset, std::string_view text) {
    const auto bytes = platform::slice(sector, offset, text.size());
    if (!bytes) return false;
    return platform::part::equalNoCase(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                       text, text.size());
}

// Unlike the basic-disk readers, a foreign boot sector leaves the name empty,
// and FAT12 is named with FAT16.
std::string dynamicFileSystemName(platform::Bytes sector) {
    if (sameBytesNoCase(sector, 3, "NTFS")) return "NTFS";
    if (sameBytesNoCase(sector, 0x52, "FAT32")) return "FAT32";
    // Three letters are enough here, so both "FAT12" and "FAT16" match. FAT32 keeps its own text
    // at 0x52 and was tested before this.
    if (sameBytesNoCase(sector, 0x36, "FAT")) return "FAT16";
    return {};
}

// Fills the byte counts from the mounted volume, so it needs a drive letter. When the query fails
// or reports a total of zero, the record's counts stay untouched.
void takeFreeSpace(PartitionRecord& record, char letter) {
    platform::DiskFreeSpace space;
    const std::string root = std::string(1, letter) + ":\\";
    if (!platform::GetDiskFreeSpaceExA(root, space) || space.TotalNumberOfBytes == 0) return;
    record.sizeBytes = space.TotalNumberOfBytes;
    record.freeBytes = space.TotalNumberOfFreeBytes;
    // Free space above the total would wrap the unsigned subtraction, so used space becomes 0 in
    // that case.
    record.usedBytes = space.TotalNumberOfBytes >= space.TotalNumberOfFreeBytes
                           ? space.TotalNumberOfBytes - space.TotalNumberOfFreeBytes
                           : 0;
}

// Any style other than dynamic GPT is treated as MBR, here and in gapKind.
std::int32_t partitionKind(int style) { return style == kStyleDynamicGpt ? kKindGptBasicData : kKindPrimary; }
std::int32_t gapKind(int style) { return style == kStyleDynamicGpt ? kKindGptUnallocated : kKindUnallocated; }

// Needs at least one record behind head, since head->next is dereferenced below. LoadDynamicDisk
// returns before calling this for an empty list.
void addGaps(PartitionRecord* head, int disk, int style, std::uint64_t sectorCount) {
    const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
    addInteriorGaps(head, disk, gapKind(style), bytesPerSector, sectorCount);
    const std::uint64_t highestEnd = largestEnd(head);
    // Read as signed, the sector after the end is zero or negative once highestEnd reaches 2^63 -
    // 1. The largest unsigned value wraps to 0 and is caught too.
    const auto afterEnd = static_cast<std::int64_t>(highestEnd + 1);
    if (afterEnd <= 0) {
        ShowErrorBox("error : 965");
        platform::ExitProcess(kBadEndExitCode);
    }
    PartitionRecord* last = lastRecord(head);
    // The first test keeps the subtraction from wrapping on a tiny disk. The slack only decides
    // whether a gap is worth listing: the gap itself runs to the disk's last sector, sectorCount -
    // 1.
    if (sectorCount >= kTrailingSlackSectors && highestEnd + 1 <= sectorCount - kTrailingSlackSectors)
        linkAfter(last, newGapRecord(disk, gapKind(style), last->endSector + 1, sectorCount - 1, bytesPerSector));
    // The comparison with the first usable sector comes before the subtraction, which would
    // otherwise wrap for a partition starting below it. A stretch of exactly kMinGapSectors gets
    // no record.
    const PartitionRecord* first = head->next;
    if (first->startSector > kDynamicFirstUsableSector &&
        first->startSector - kDynamicFirstUsableSector > kMinGapSectors)
        linkAfter(head, newGapRecord(disk, gapKind(style), kDynamicFirstUsableSector, first->startSector - 1,
                                     bytesPerSector));
}

}  // namespace

// Returns 1 when the whole database was walked, even if it lists no partition of this disk, and 0
// otherwise. After a failure in mid-walk, the records already inserted stay linked behind head,
// without gaps.
int CMyPartition::LoadDynamicDisk(int disk, int style, std::uint32_t bytesPerSector, std::uint64_t sectorCount,
                                  PartitionRecord* head, DiskTableBlock* block) {
    if (!usableSectorSize(bytesPerSector)) {
        ShowErrorBox("Byte per sector error.");
        return 0;
    }
    if (head == nullptr || reinterpret_cast<std::uintptr_t>(head) == UINTPTR_MAX) {
        ShowErrorBox("Invalid pointer.");
        return 0;
    }
    const platform::DeviceHandle device = openDiskForReading(disk);
    if (!device) {
        ShowErrorBox("Open device failed.");
        return 0;
    }
    platform::part::PrivateHeader header;
    // Stays 0 for a style that is neither dynamic MBR nor dynamic GPT, which then takes the
    // unsupported path below.
    int headerFound = 0;
    if (style == kStyleDynamicMbr) headerFound = ReadMbrPrivateHeader(device, bytesPerSector, sectorCount, header);
    if (style == kStyleDynamicGpt) headerFound = ReadGptPrivateHeader(device, bytesPerSector, sectorCount, header);
    // The database's own id for this disk, found through the header's disk GUID.
    // AddDynamicPartition compares it with each partition record to pick out those on this disk.
    std::uint64_t diskObjectId = 0;
    if (!headerFound || !FindDiskObjectId(device, bytesPerSector, header.databaseStart, header.databaseSize,
                                          header.diskGuid, diskObjectId)) {
        LoadUnsupportedDynamicDisk(disk, block);
        return 0;
    }
    const DynamicDiskContext context{device, disk, style, bytesPerSector, sectorCount, diskObjectId, header, head};
    bool stopped = false;
    // Returning true ends the walk. Records of other types, or with an undecodable head, are
    // passed over; a partition record ends it only when AddDynamicPartition returns 0.
    const auto visit = [&](platform::Bytes record) {
        const auto kind = platform::part::decodeVblkRecordHead(record);
        if (!kind || kind->type != platform::part::kVblkPartition) return false;
        std::uint64_t componentId = 0;
        stopped = AddDynamicPartition(context, record, componentId) == 0;
        return stopped;
    };
    // The walker counts sectors from the start of the database, so j is shifted by databaseStart
    // before it becomes a byte offset. The division checks that the multiplication cannot
    // overflow.
    const auto read = [&](std::uint64_t j, platform::MutableBytes sector) {
        if (header.databaseStart + j > UINT64_MAX / bytesPerSector) return false;
        const auto bytes = readBytes(device, (header.databaseStart + j) * bytesPerSector, platform::part::kLdmReadBytes,
                                     bytesPerSector);
        if (!bytes) return false;
        std::copy(bytes->begin(), bytes->end(), sector.begin());
        return true;
    };
    if (platform::part::walkVblkRecords(header.databaseSize, read, visit) == platform::part::WalkEnd::kReadFailed) {
        ShowErrorBox("Read disk failed.");
        return 0;
    }
    // AddDynamicPartition has already shown its error box, so nothing more is reported.
    if (stopped) return 0;
    if (head->next == nullptr) return 1;
    addGaps(head, disk, style, sectorCount);
    return 1;
}

// Returns 1 to go on with the walk, whether the record was added or skipped, and 0 to abandon the
// disk after an error box.
int CMyPartition::AddDynamicPartition(const DynamicDiskContext& context, platform::Bytes record,
                                      std::uint64_t& componentId) {
    const auto vblk = platform::part::decodePartitionVblk(record);
    // A record whose fields run past its own bytes is no partition.
    if (!vblk || vblk->diskId != context.diskObjectId) return 1;
    componentId = vblk->componentId;
    // A nonzero size also keeps the inclusive end sector computed below from falling before the
    // start.
    if (vblk->size == 0 || vblk->size > context.sectorCount) {
        ShowErrorBox("Invalid partition size.");
        return 0;
    }
    // Partition starts in the database are relative to the disk's data area. With logicalDiskStart
    // 63 and a record start of 1000, the partition begins at sector 1063.
    const std::uint64_t logicalStart = context.header.logicalDiskStart;
    if (vblk->start > UINT64_MAX - logicalStart) return 1;
    const std::uint64_t start = logicalStart + vblk->start;
    // A start already in the list is skipped, so a repeated record does not produce a second
    // entry.
    if (start == 0 || start >= context.sectorCount || startTaken(context.head, start)) return 1;
    const auto boot = readBytes(context.device, start * context.bytesPerSector, 512, context.bytesPerSector);
    if (!boot) {
        ShowErrorBox("Read disk error.");
        return 0;
    }
    OwnedRecord partition(new (std::nothrow) PartitionRecord{});
    if (partition == nullptr) {
        // Going on would list the disk without this partition.
        ShowErrorBox("Can not get more memory!");
        return 0;
    }
    partition->diskNumber = context.disk;
    partition->startSector = start;
    partition->tableSector = start;
    partition->sectorCount = vblk->size;
    // The end is inclusive: start 1063 with size 100 ends at 1162.
    partition->endSector = start + vblk->size - 1;
    partition->kind = partitionKind(context.style);
    partition->usable = 1;
    partition->bytesPerSector = context.bytesPerSector;
    partition->fileSystemName = dynamicFileSystemName(*boot);
    // Naming must come before insertSorted, which takes over ownership of the record.
    nameDynamicPartition(context, *partition, vblk->componentId);
    insertSorted(context.head, std::move(partition), start);
    return 1;
}

// Goes from component to volume to drive letter through the database. If either lookup fails or
// finds nothing, the name stays without a letter and the byte counts are not filled in.
void CMyPartition::nameDynamicPartition(const DynamicDiskContext& context, PartitionRecord& partition,
                                        std::uint64_t componentId) {
    std::string label;
    if (ReadVolumeLabel(context.disk, partition.startSector, partition.fileSystemName,
                        static_cast<int>(context.bytesPerSector), label) == 0)
        label.clear();
    partition.displayName = label.empty() ? "(*)" : label;
    const auto& header = context.header;
    std::uint64_t volumeId = 0;
    std::uint8_t found = 0;
    char letter = 0;
    if (!FindComponentVolume(context.device, header.databaseStart, header.databaseSize, componentId,
                             context.bytesPerSector, volumeId, found) ||
        !found)
        return;
    if (!FindVolumeDriveLetter(context.device, volumeId, header.databaseStart, header.databaseSize,
                               context.bytesPerSector, letter) ||
        letter == 0)
        return;
    // The letter takes the place of the first three characters, so a partition without a label
    // goes from "(*)" to "D: " for letter D.
    partition.displayName.replace(0, std::min<std::size_t>(3, partition.displayName.size()),
                                  std::string(1, letter) + ": ");
    takeFreeSpace(partition, letter);
}
