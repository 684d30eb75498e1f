// Holding the disks of the queued operations open while they run, and
// reading every disk again afterwards, on a worker of its own.
#include <string>

#include "engine/common/ErrorBox.h"
#include "engine/disk/DiskConstants.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"
#include "platform/System.h"
#include "platform/Volumes.h"

using namespace diskengine;

// StartRescan clears it, and it turns 1 when the rescan has ended or could not start. It is atomic
// because the rescan thread sets it while other threads may be reading it.
std::atomic<std::uint8_t> g_bRescanDone{0};

namespace {

platform::DeviceHandle openForOperation(int disk) {
    return platform::OpenDevice(platform::physicalDriveName(disk), platform::kGenericRead | platform::kGenericWrite,
                                platform::kFileShareRead | platform::kFileShareWrite);
}

}  // namespace

void diskengine::showThreadStartFailure(platform::Win32Error error) {
    if (error == platform::kErrorCommitmentLimit)
        ShowErrorBox(
            "The paging file is too small for this operation to complete.Please change the virtual memory "
            "size.'");
    else if (error == platform::kErrorNotEnoughMemory)
        ShowErrorBox(
            "Not enough storage is available to process this command.Please close some programs to get more "
            "memory and try again.'");
    else ShowErrorBox("Error happened,error code :" + std::to_string(error));
}

// True means there is nothing to stop for, not that a handle is held: a number outside the slots,
// such as -1, passes as well.
bool CMyPartition::lockDisk(int disk) {
    if (disk < 0 || disk >= kDiskSlots) return true;
    LockedDiskEntry& entry = lockedDisks_[disk];
    // An operation whose source and target are the same disk, or a later one on a disk already
    // taken, shares the handle opened first.
    if (entry.diskNumber != -1 || entry.handle) return true;
    entry.diskNumber = disk;
    entry.handle = openForOperation(disk);
    if (entry.handle) return true;
    if (platform::GetLastError() == platform::kErrorSharingViolation)
        ShowErrorBox(
            "Lock device failed. Please make sure the device is ready and close other disk manage software "
            "and try again.");
    else ShowErrorBox("Lock disk error.Operation abort.");
    return false;
}

int CMyPartition::LockDisks() {
    for (LockedDiskEntry& entry : lockedDisks_) entry = LockedDiskEntry{};
    bool locked = true;
    // The walk starts behind the base block, and `locked` in the condition ends it at the first
    // failure, so only one message appears.
    for (const DiskTableBlock* block = baseBlock_ ? baseBlock_->next.get() : nullptr; locked && block != nullptr;
         block = block->next.get()) {
        if (block->operation == nullptr) continue;
        locked = lockDisk(block->operation->sourceDisk) && lockDisk(block->operation->targetDisk);
    }
    // Dynamic disks are taken even when no queued operation names them.
    for (int disk = 0; locked && disk < kDiskSlots; ++disk)
        if ((g_nPartitionStyle[disk] == kStyleDynamicMbr || g_nPartitionStyle[disk] == kStyleDynamicGpt) &&
            !lockedDisks_[disk].handle) {
            // lockDisk treats a slot with any number but -1 as done, so the number is cleared to
            // make it open the disk.
            lockedDisks_[disk].diskNumber = -1;
            locked = lockDisk(disk);
        }
    if (locked) return 1;
    // No operation runs now: the disks taken so far are let go at once.
    UnlockDisks();
    return 0;
}

int CMyPartition::UnlockDisks() {
    // The executor works with these handles until its thread has ended.
    WaitForOperationThread();
    for (LockedDiskEntry& entry : lockedDisks_) {
        // The unlock needs the open handle, so it comes before the slot is reset.
        if (entry.handle) platform::FsctlUnlockVolume(entry.handle);
        entry = LockedDiskEntry{};
    }
    return 1;
}

// Returns 1 even if the thread cannot start; the end of the rescan shows only in g_bRescanDone.
int CMyPartition::StartRescan() {
    // Cleared before the thread starts, or a window that begins to wait at once could see the 1 of
    // an earlier rescan.
    g_bRescanDone = 0;
    rescanParams_.baseBlock = baseBlock_.get();
    // The thread works with `this` and a pointer to its member, so the object must outlive the
    // thread.
    DiskScanParams* params = &rescanParams_;
    if (platform::StartThread([this, params] { RescanDisksThread(params); })) return 1;
    showThreadStartFailure(platform::GetLastError());
    // Nothing will rescan: the windows that wait for the rescan go on.
    g_bRescanDone = 1;
    return 1;
}

int CMyPartition::RescanDisksThread(DiskScanParams* params) {
    DiskTableBlock* block = params->baseBlock;
    QueryDriveLayouts();
    g_bRescanDone = 0;
    DropDeadDriveLetters();
    for (int disk = 0; disk < kDiskSlots; ++disk) {
        // Each slot is emptied and set to -1 before its disk is probed, so a disk that has gone
        // leaves no old partitions behind.
        freeRecordsAfter(block->disks[disk].partitionList.get());
        block->disks[disk].diskNumber = -1;
        if (!openDiskForReading(disk)) continue;
        int count = 0;
        ReloadDisk(disk, block, &count);
    }
    g_bRescanDone = 1;
    return 1;
}

int CMyPartition::ReloadDisk(int disk, DiskTableBlock* block, int* /*count*/) {
    if (!checkDisk(disk)) return kStatusBadDisk;
    OpenDiskAndReadGeometry(disk, block);
    bool bootMark = false;
    bool opened = false;
    {
        // The handle lives only in this inner block and is gone before dispatchDisk runs.
        const platform::DeviceHandle device = openDiskForReading(disk);
        opened = device.valid();
        const std::uint32_t bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
        // A sector size of 0 is replaced by 512 for this read, and a failed read counts as no boot
        // mark.
        const auto sector = opened ? readBytes(device, 0, 512, bytesPerSector ? bytesPerSector : 512) : std::nullopt;
        bootMark = sector && (*sector)[510] == 0x55 && (*sector)[511] == 0xAA;
    }
    // After an operation its blocks are dropped before the rescan starts, so
    // the block read here is the base block, which the dispatch reads too.
    if (opened) dispatchDisk(disk, block, bootMark);
    const DiskRecord& record = block->disks[disk];
    // After a rescan's reset, a disk that could not be opened still has -1 here; it gets no gaps
    // or size checks, and neither does a write-protected one.
    if (record.diskNumber >= 0 && record.writable && usableSectorSize(g_DiskGeometry[disk].bytesPerSector)) {
        LoadVolumeInfo(disk, block);
        AddUnallocatedRegions(disk, block);
        RunSizeChecks(disk, block);
    }
    return 0;
}

int CMyPartition::OpenDiskAndReadGeometry(int disk, DiskTableBlock* block) {
    DiskRecord& record = block->disks[disk];
    freeRecordsAfter(record.partitionList.get());
    const platform::DeviceHandle device = openDiskForReading(disk);
    if (!device) {
        const platform::Win32Error error = platform::GetLastError();
        if (error == platform::kErrorSharingViolation || error == platform::kErrorAccessDenied) refuseDisk(disk, error);
        return 0;
    }
    record.writable = platform::DiskIsWritable(device) ? 1 : 0;
    // Set before the geometry is loaded, so a disk that opens but yields no geometry still counts
    // as present, with its g_DiskGeometry entry unchanged.
    record.diskNumber = disk;
    record.identifier = makeIdentifier();
    std::uint64_t sizeBytes = 0;
    DiskGeometryEntry geometry;
    if (!loadGeometry(device, geometry, sizeBytes)) return 0;
    g_DiskGeometry[disk] = geometry;
    record.cylinders = geometry.cylinders;
    record.tracksPerCylinder = geometry.tracksPerCylinder;
    record.sectorsPerTrack = geometry.sectorsPerTrack;
    record.bytesPerSector = geometry.bytesPerSector;
    record.sizeBytes = sizeBytes;
    record.sectorCount = geometry.totalSectors;
    record.layoutEntryCount = 0;
    record.name = "Disk " + std::to_string(disk);
    if (!queryDriveLayout(device)) {
        record.style = kStyleUnreadable;
        return 0;
    }
    // The style comes from the global table; the layout queried above only shows whether the
    // disk's table can be read.
    record.style = g_nPartitionStyle[disk];
    // Sector sizes of 512 and 4096 pass; 520 leaves a remainder of 8 and ends the process.
    if (geometry.bytesPerSector % 512 != 0) {
        ShowErrorBox("Get disk geometry(byte per sector) error.");
        platform::ExitProcess(kBadSectorSizeExitCode);
    }
    return 0;
}

// Answers from the last block of the chain, whichever block is passed in. A null block is tested
// first and gives 0 even with a bad disk number.
int CMyPartition::GetBlockDiskStyle(int disk, DiskTableBlock* block) {
    if (block == nullptr) return 0;
    if (!checkDisk(disk)) return kStatusBadDisk;
    while (block->next != nullptr) block = block->next.get();
    return block->disks[disk].style;
}
