// The data step of a disk copy: the checks both ways share, and the MBR way,
// which copies the whole source sector for sector from sector 0, its first
// sector (the table) last, once the rest is on the target's medium.
//
// Everything that could refuse the copy is checked before the first write:
// the handles, the source's style, a target smaller than the source, and
// disks whose sectors differ in size (the copied tables count sectors, so
// they would describe the wrong bytes).
#include <vector>

#include "engine/common/ErrorBox.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/DiskCopyJob.h"
#include "engine/disk/DiskCopySteps.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskSignature.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/HeldFirstSector.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/PendingVolumes.h"
#include "engine/disk/StartupFacts.h"
#include "platform/part/Mbr.h"

namespace diskengine {
namespace {

// What a copy that ended early leaves: the table is written last, so the
// target claims no partition.
constexpr const char* kIncompleteTarget =
    "The destination disk is incomplete and must not be used: it holds part of the source disk's data and no "
    "partitions.";
constexpr const char* kNothingCopied = "None of the source disk's data reached the destination disk.";
// ... or, when the last flush failed, a table that may or may not be there.
constexpr const char* kTableUnconfirmed =
    "All of the source disk's data reached the destination disk and its partition table was written last, but the "
    "disk did not confirm the table: it may show all, some or none of the source's partitions, and must not be used "
    "before it is checked.";

void failDiskCopy(std::string_view line) {
    g_strErrorTitle.assign(kDiskCopyTitle);
    appendErrorLine(line);
}

// The disk's geometry as its handle reports it; the start-up scan's figures
// when the query fails.
CopyDisk describeDisk(int disk, const platform::DeviceHandle* handle) {
    CopyDisk described{disk, handle};
    platform::DiskGeometryEx geometry;
    if (platform::DiskGetDriveGeometryEx(*handle, geometry) && geometry.Geometry.BytesPerSector != 0) {
        described.bytesPerSector = geometry.Geometry.BytesPerSector;
        described.sectors = geometry.DiskSize / geometry.Geometry.BytesPerSector;
    } else if (disk >= 0 && disk < kDiskSlots) {
        described.bytesPerSector = g_DiskGeometry[disk].bytesPerSector;
        described.sectors = g_DiskGeometry[disk].totalSectors;
    }
    return described;
}

// The partitions whose letters the system should give their copied volumes.
std::vector<const RecoveryEntry*> registerLetters(const DiskOperation& operation) {
    std::vector<const RecoveryEntry*> registered;
    for (const RecoveryEntry& entry : operation.entries)
        if (entry.start != 0 && entry.driveLetter != 0 &&
            RegisterPendingVolume(operation.targetDisk, entry.start, entry.driveLetter))
            registered.push_back(&entry);
    return registered;
}

int checkedCopy(const DiskCopyJob& job) {
    if (job.target.bytes() < job.source.bytes()) {
        failDiskCopy("The destination disk is smaller than the source disk.");
        return 0;
    }
    if (job.source.bytesPerSector != job.target.bytesPerSector) {
        failDiskCopy("The source and destination disks have different sector sizes.");
        return 0;
    }
    switch (job.operation.targetStyle) {
        case kStyleBasicMbr: return CopyMbrDisk(job);
        case kStyleBasicGpt: return CopyGptDisk(job);
        default:
            g_strErrorTitle.assign(kDiskCopyTitle);
            setErrorLine("Copy disk error,unknown source disk style.");
            return 0;
    }
}

}  // namespace

void ReportDiskCopyFailure(const CopyOutcome& outcome) {
    if (outcome.failure == CopyFailure::Read) ShowErrorBox("Device read error.");
    ReportCopyFailure(kDiskCopyTitle, outcome);
    if (outcome.firstSectorWritten) appendErrorLine(kTableUnconfirmed);
    else appendErrorLine(outcome.written > 0 ? kIncompleteTarget : kNothingCopied);
}

void FinishDiskCopyProgress() { ReportDone(g_nWorkCounter, g_nProgressTotal); }

int CopyMbrDisk(const DiskCopyJob& job) {
    job.setResult(0);
    const auto registered = registerLetters(job.operation);
    const CopyRange range{0, 0, job.source.bytes(), job.source.bytesPerSector};
    HeldFirstSector table(job.source.bytesPerSector, HeldFirstSector::BlankPartitionEntries);
    const auto patch = [&table](std::uint64_t offset, platform::MutableBytes chunk) {
        if (offset == 0 && chunk.size() >= platform::part::kBootRecordBytes)
            platform::putLe32(chunk, platform::part::kMbrSignatureOffset, NewMbrSignature());
        table.hold(offset, chunk);
    };
    const CopyOutcome outcome =
        table.writeLast(*job.target.handle, 0, CopyChunks(*job.source.handle, *job.target.handle, range, job.buffer, patch));
    if (outcome.failure != CopyFailure::None) {
        // No volume of a half-copied disk is to be lettered.
        for (const RecoveryEntry* entry : registered) ForgetPendingVolume(job.operation.targetDisk, entry->start);
        ReportDiskCopyFailure(outcome);
        return 0;
    }
    platform::DiskUpdateProperties(*job.target.handle);
    FinishDiskCopyProgress();
    return 1;
}

int CopyDiskToDisk(const OperationParams& params, const DiskTableBlock& block) {
    g_nProgressDone = 0;
    CMyPartition::EnableAutoMount();
    const DiskOperation* operation = block.operation.get();
    const platform::DeviceHandle* to = operation ? params.lockedHandle(operation->targetDisk) : nullptr;
    const platform::DeviceHandle* from = operation ? params.lockedHandle(operation->sourceDisk) : nullptr;
    if (!usableHandle(to) || !usableHandle(from)) {
        if (params.result) *params.result = 2;
        failDiskCopy(usableHandle(to) ? "Invalid source disk handle." : "Invalid destination disk handle.");
        return 0;
    }
    const CopyBuffer buffer = StartCopy();
    if (!buffer) return 0;
    const DiskCopyJob job{params, *operation, describeDisk(operation->sourceDisk, from),
                          describeDisk(operation->targetDisk, to), buffer};
    const int result = checkedCopy(job);
    g_strDetailStatus.set("Updating system.");
    return result;
}

}  // namespace diskengine
