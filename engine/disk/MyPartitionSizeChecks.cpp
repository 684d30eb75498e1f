// File-system size checks: a FAT or NTFS file system whose own size disagrees
// with its partition, one that could not shrink as far as the partition
// suggests, and partitions that run past the end of their disk.
#include <algorithm>
#include <string_view>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"
#include "fs/FsErrorTable.h"
#include "fs/fat/FatEngine.h"
#include "fs/ntfs/NtfsEngine.h"
#include "platform/System.h"

namespace {

constexpr std::string_view kBiggerText =
    "The size of the file system is bigger than that in the partition table. Partition Recovery can restore the "
    "partition at its file system's size.";
constexpr std::string_view kSmallerText =
    "The size of the file system is smaller than that in the partition table. The space behind the file system "
    "holds none of its files.";
constexpr std::string_view kOpenFailedText =
    "Open NTFS file system failed. The file system is damaged; a scan of the partition can still find its files.";
constexpr std::string_view kOpenFatFailedText =
    "Open FAT file system failed. The file system is damaged; a scan of the partition can still find its files.";
constexpr std::string_view kUnreadableText = fslog::kUnreadableDiskText;
constexpr std::string_view kMinimumText =
    "The minimum size of the partition error. The file system may be damaged; a scan of the partition can still "
    "find its files.";
constexpr std::string_view kLastSectorText =
    "The last sector of the partition out of the disk. Partition Recovery can restore a partition that fits the "
    "disk.";
constexpr std::string_view kFirstSectorText =
    "The first position of the partition out of the disk. Partition Recovery can restore a partition that fits "
    "the disk.";

// A file system may be this much smaller than its partition without a problem.
constexpr std::int64_t kSizeSlackSectors = 2048;

enum class FsKind { Other, Ntfs, Fat32, Fat16 };

bool startsWithNoCase(const std::string& name, std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    return platform::CompareStringIgnoreCase(std::string_view(name).substr(0, prefix.size()), prefix) ==
           platform::kCstrEqual;
}

FsKind kindOf(const PartitionRecord& record) {
    if (startsWithNoCase(record.fileSystemName, "NTFS")) return FsKind::Ntfs;
    if (startsWithNoCase(record.fileSystemName, "FAT32")) return FsKind::Fat32;
    if (startsWithNoCase(record.fileSystemName, "FAT16") || startsWithNoCase(record.fileSystemName, "FAT"))
        return FsKind::Fat16;
    return FsKind::Other;
}

void flag(PartitionRecord& record, std::string_view text) {
    if (record.problem != 0) return;  // the first message stays
    record.problem = 1;
    record.problemText = std::string(text);
}

std::uint32_t diskSectorBytes(int disk) { return g_DiskGeometry[disk].bytesPerSector; }

std::uint32_t recordSectorBytes(const PartitionRecord& record, int disk) {
    return record.bytesPerSector != 0 ? record.bytesPerSector : diskSectorBytes(disk);
}

std::uint64_t byteOffsetOf(const PartitionRecord& record, int disk) {
    return record.startSector * diskSectorBytes(disk);
}

// The records a check walks: every record after the disk's head.
template <typename Visit>
void forEachRecord(DiskTableBlock* block, int disk, Visit visit) {
    PartitionRecord* head = block->disks[disk].partitionList.get();
    if (head == nullptr) return;
    for (PartitionRecord* record = head->next; record != nullptr; record = record->next) visit(*record);
}

// The sectors in use and the file system's own sector count; false when the
// partition was not measured.
bool measure(const platform::DeviceHandle& device, int disk, const PartitionRecord& record, FsKind kind,
             std::uint64_t& usedSectors, std::int64_t& fsSectors) {
    fsSectors = 0;
    if (kind == FsKind::Ntfs) {
        const std::int64_t used = ntfs::g_NtfsEngine.GetUsedSectors(
            &device, disk, static_cast<std::int64_t>(byteOffsetOf(record, disk)),
            static_cast<std::int64_t>(record.sectorCount), static_cast<std::uint32_t>(record.sectorsPerCluster),
            diskSectorBytes(disk), fsSectors);
        usedSectors = used > 0 ? static_cast<std::uint64_t>(used) : 0;
        return true;
    }
    std::uint64_t total = 0;
    const fat::CFatEngine fatEngine;
    usedSectors = fatEngine.CountFreeClusters(device, disk, byteOffsetOf(record, disk),
                                              static_cast<int>(diskSectorBytes(disk)), &total);
    fsSectors = static_cast<std::int64_t>(total);
    return true;
}

void checkOneFileSystem(int disk, PartitionRecord& record) {
    const FsKind kind = kindOf(record);
    if (kind == FsKind::Other || record.usedBytes != 0 || record.hasDriveLetter() || record.sectorsPerCluster == 0)
        return;
    const platform::DeviceHandle device = diskengine::openDiskForReading(disk);
    if (!device) return;
    std::uint64_t usedSectors = 0;
    std::int64_t fsSectors = 0;
    if (!measure(device, disk, record, kind, usedSectors, fsSectors)) return;
    const auto partitionSectors = static_cast<std::int64_t>(record.sectorCount);
    if (fsSectors > partitionSectors) flag(record, kBiggerText);
    if (fsSectors < partitionSectors - kSizeSlackSectors) flag(record, kSmallerText);
    // A file system that claims more than its partition holds counts at most
    // the whole partition in use (never more than the partition holds).
    usedSectors = std::min(usedSectors, record.sectorCount);
    record.usedBytes = usedSectors * recordSectorBytes(record, disk);
    // An overfull file system has no free space (never a wrapped count).
    record.freeBytes = record.sizeBytes > record.usedBytes ? record.sizeBytes - record.usedBytes : 0;
}

// Judges a file system's minimum size against its partition: a file system
// whose data needs more than the partition holds, or whose minimum could not
// be found, has a problem. A small minimum is none (a fresh or nearly empty
// volume has one), nor is a full volume, whose minimum is its size.
void judgeMinimum(PartitionRecord& record, std::uint64_t minimum) {
    if (minimum > record.sectorCount || minimum == 0) flag(record, kMinimumText);
}

// The problem of a volume the library could not open: the disk's failure to
// read, or damage.
std::string_view openFailureText(bool readFailed, std::string_view damaged = kOpenFailedText) {
    return readFailed ? kUnreadableText : damaged;
}

// One mount answers both questions asked of the library here, whether the
// volume opens and how small it could be: the listing keeps only
// whether that figure is sane, so the exact size a resize would accept is not
// planned.
void testNtfsMinimum(const platform::DeviceHandle& device, int disk, PartitionRecord& record) {
    const std::uint64_t clusterBytes =
        static_cast<std::uint64_t>(record.sectorsPerCluster) * recordSectorBytes(record, disk);
    const auto usedClusters = static_cast<std::int64_t>(clusterBytes == 0 ? 0 : record.usedBytes / clusterBytes);
    std::uint64_t minUnits = 0;
    int status = 0;
    const ntfs::NtfsError error =
        ntfs::g_NtfsEngine
            .EstimateMinimumSize(&device, static_cast<std::int64_t>(record.sectorCount), usedClusters,
                                 diskSectorBytes(disk), minUnits, status,
                                 static_cast<std::int64_t>(byteOffsetOf(record, disk)))
            .error;
    if (error == ntfs::NtfsError::TooBig) {
        flag(record, kBiggerText);
        return;
    }
    // Every other failure of the minimum is shown as the volume not opening.
    if (error != ntfs::NtfsError::None) {
        flag(record, openFailureText(error == ntfs::NtfsError::ReadFailed));
        return;
    }
    judgeMinimum(record, minUnits);
}

// The boot sector's figures first: a file system that claims more sectors
// than its partition holds is said to, and opened no further. The smallest
// size is the library's estimate, which reads only the boot and FSInfo sectors;
// the sectors in use are the listing's own measure where it made one.
void testFatMinimum(const platform::DeviceHandle& device, int disk, PartitionRecord& record, FsKind kind) {
    fat::FatDevice fatDevice;
    fatDevice.handle = &device;
    fatDevice.sector_size = static_cast<int>(recordSectorBytes(record, disk));
    fatDevice.length = g_DiskGeometry[disk].totalSectors;
    const fat::CFatEngine fatEngine;
    const std::uint64_t offset = byteOffsetOf(record, disk);
    const fat::FatSizeEstimate estimate = fatEngine.EstimateMinimumSize(
        fatDevice, device, offset, record.usedBytes, record.startSector, record.sectorCount);
    if (estimate.total > record.sectorCount) {
        flag(record, kBiggerText);
        return;
    }
    if (kind == FsKind::Fat32) {
        const fat::FatError opened = fatEngine.OpenForMinimumSize(fatDevice, device, record.startSector,
                                                                  record.sectorCount, record.endSector,
                                                                  fatDevice.sector_size);
        if (opened != fat::FatError::None) {
            flag(record, openFailureText(opened == fat::FatError::ReadFailed, kOpenFatFailedText));
            return;
        }
    }
    std::uint64_t minimum = estimate.minimum;
    const std::uint64_t usedSectors = diskSectorBytes(disk) == 0 ? 0 : record.usedBytes / diskSectorBytes(disk);
    if (record.usedBytes != 0) {
        minimum = std::max(minimum, usedSectors);
    } else {
        std::uint64_t total = 0;
        minimum = std::max(minimum, fatEngine.CountFreeClusters(device, disk, offset,
                                                                static_cast<int>(diskSectorBytes(disk)), &total));
    }
    judgeMinimum(record, minimum);
}

bool badDisk(int disk) {
    if (disk >= 0 && disk < kDiskSlots) return false;
    ShowErrorBox("Invalid disk ID.");
    return true;
}

}  // namespace

int CMyPartition::CheckFileSystemSize(int disk, DiskTableBlock* block) {
    if (badDisk(disk)) return -1;
    if (block == nullptr || block->disks[disk].diskNumber < 0) return 1;
    forEachRecord(block, disk, [disk](PartitionRecord& record) { checkOneFileSystem(disk, record); });
    return 1;
}

int CMyPartition::TestMinimumSize(int disk, DiskTableBlock* block) {
    if (badDisk(disk)) return -1;
    if (block == nullptr || block->disks[disk].diskNumber < 0) return 1;
    forEachRecord(block, disk, [disk](PartitionRecord& record) {
        const FsKind kind = kindOf(record);
        if (kind == FsKind::Other || record.sectorsPerCluster == 0) return;
        const platform::DeviceHandle device = diskengine::openDiskForReading(disk);
        if (!device) return;
        if (kind == FsKind::Ntfs) testNtfsMinimum(device, disk, record);
        else testFatMinimum(device, disk, record, kind);
    });
    return 1;
}

int CMyPartition::CheckPartitionBounds(int disk, DiskTableBlock* block) {
    if (badDisk(disk)) return -1;
    if (block == nullptr || block->disks[disk].diskNumber < 0) return 1;
    const std::uint64_t diskSectors = block->disks[disk].sectorCount;
    forEachRecord(block, disk, [diskSectors](PartitionRecord& record) {
        // An entry that starts past the disk's end is shown as the table
        // holds it: cut at the disk's end, it would end before it starts.
        if (record.startSector >= diskSectors) {
            flag(record, kFirstSectorText);
            return;
        }
        if (record.endSector >= diskSectors) {
            record.endSector = diskengine::lastSectorOf(diskSectors);
            record.sectorCount = diskengine::countFrom(record.startSector, record.endSector);
            flag(record, kLastSectorText);
        }
    });
    return 1;
}

void CMyPartition::RunSizeChecks(int disk, DiskTableBlock* block) {
    CheckFileSystemSize(disk, block);
    TestMinimumSize(disk, block);
    CheckPartitionBounds(disk, block);
}
