// The executor of the queued disk operation: one worker thread runs the
// operation of the first block after the base block on the disks locked for
// it, keeps the shared progress up to date and leaves the report of a
// failure in the shared error texts. The engine awaits the thread's end
// before it lets go of anything the thread uses.
#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"
#include "engine/disk/CopyChunks.h"
#include "engine/disk/DiskCopySteps.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/DiskTable.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/OperationState.h"
#include "engine/disk/PendingVolumes.h"
#include "engine/disk/RecoveryCheck.h"
#include "engine/disk/StartupFacts.h"
#include "fs/FsErrorLog.h"
#include "platform/Device.h"

using namespace diskengine;

std::atomic<std::int32_t> g_nOperationResult{0};
std::atomic<std::uint64_t> g_nCopyProgressRange{0};
std::atomic<std::int32_t> g_nOpSourceDisk{-1};
std::atomic<std::int32_t> g_nOpTargetDisk{-1};
std::string g_strOpName;
std::string g_strOpTarget;
std::string g_strOperationNote;

struct OperationRun {
    OperationParams params;
    std::promise<void> ended;
    std::shared_future<void> done = ended.get_future().share();
};

namespace {

constexpr std::int32_t kResultSuccess = 1;
constexpr std::int32_t kResultFailure = 2;
constexpr int kExitFailed = 0;
constexpr int kExitDone = 1;
constexpr int kExitUnlocked = 8;
constexpr std::uint64_t kUnitsPerRecovery = 31;  // 1 for the partition, 30 for its volume

constexpr const char* kCopyPartitionCaption = "Copy partition error!";
constexpr const char* kCopyDiskCaption = "Copy disk error!";
constexpr const char* kRecoveryCaption = "Partition recoverry error!";
constexpr const char* kLockLine = "There are some error occurred while getting disk lock infomation.";
constexpr const char* kCreateLine = "There are some error occurred while creating partition on disk.";
// What a finished copy says when it says more than the wizard's word.
constexpr const char* kCopyFinished = "Copy partition finished.";
constexpr const char* kWriteProtectedLine = "The destination disk is write-protected: nothing was written to it.";
constexpr const char* kNothingCopiedLine = "Nothing was copied: the destination disk is as it was.";
constexpr const char* kEntryUnconfirmed =
    "The partition of the copy was made on the destination disk, but the disk did not confirm that its entry "
    "reached it (system error %u): the disk may show the copy's partition or not.";
constexpr const char* kDeletionUnconfirmed =
    "The destination disk's partitions were deleted, but the disk did not confirm it (system error %u): it may "
    "still show them. Nothing of the source disk was copied to it.";

// A line that names the error of a flush that failed.
std::string unconfirmedLine(const char* format, std::uint32_t error) {
    char line[320] = {};
    std::snprintf(line, sizeof line, format, static_cast<unsigned>(error));
    return line;
}

// The result is stored before the busy flag clears: the window reads it once
// it sees the flag down.
int finish(const OperationParams& params, std::int32_t result, int exitCode) {
    if (params.result) params.result->store(result);
    if (params.busy) params.busy->store(false);
    return exitCode;
}

int fail(const OperationParams& params, std::string_view caption, std::string_view line, int source, int target,
         int exitCode = kExitFailed) {
    if (!caption.empty()) g_strErrorCaption.assign(caption);
    if (!line.empty()) appendErrorLine(line);
    g_bOperationFailed = 1;
    g_nOpSourceDisk = source;
    g_nOpTargetDisk = target;
    return finish(params, kResultFailure, exitCode);
}

void resetReport() {
    g_strErrorText.clear();
    g_strErrorTitle.clear();
    g_strErrorCaption.clear();
    g_strOpName.clear();
    g_strOpTarget.clear();
    g_strOperationNote.clear();
    fslog::ClearErrorLog();
    g_nOpSourceDisk = -1;
    g_nOpTargetDisk = -1;
}

void setProgressTotal(std::uint64_t total) {
    g_nProgressTotal = total;
    g_nProgressRange = total;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether the disk says it refuses every write; asked before a copy writes
// anything, so that the refusal leaves the disk as it was.
bool writeProtected(const platform::DeviceHandle& device) {
    return !platform::DiskIsWritable(device) && platform::GetLastError() == platform::kErrorWriteProtect;
}

// After a partition was created: wait for its volume, and when the main
// window did not letter it, find it and give it the letter here. False when
// the volume was awaited and has no letter in the end.
bool letterNewVolume(const platform::DeviceHandle& device, int disk, std::uint64_t start, int style,
                     std::string_view letterText, bool assign) {
    if (!g_bVolumePending) return true;
    const char letter = letterText.empty() ? 0 : letterText[0];
    if (CMyPartition::WaitForNewVolume(&g_nVolumeWaitResult) == 1 || !isLetter(letter)) return true;
    if (CMyPartition::FindPartitionVolume(disk, start, letter)) return true;
    if (!assign) return false;
    CMyPartition::AssignDriveLetter(device, disk, start, style, g_DiskGeometry[disk].bytesPerSector, letter, 0);
    return true;
}

// "sectors A-B of Hard disk N": where a partition copy's data goes.
std::string copyPlace(const DiskOperation& op) {
    return "sectors " + std::to_string(op.targetStart) + "-" + std::to_string(op.targetStart + op.sectorsToCopy - 1) +
           " of Hard disk " + std::to_string(op.targetDisk);
}

// How the copy's partition is made: as the queue placed it, a logical copy
// behind its own EBR inside the gap, a primary one at the gap's start.
struct CopiedEntry {
    bool mbr = true;
    bool primary = false;
};

CopiedEntry copiedEntryOf(const DiskOperation& op, const platform::DeviceHandle& device) {
    const bool mbr = op.targetStyle == kStyleBasicMbr;
    return {mbr, op.newPartitionKind == kKindLogical ? false : CMyPartition::HasEmptyMbrSlot(device)};
}

// The table writer's own checks of the copy's partition, asked before a
// sector of the copy is written: a copy whose partition could not be made is
// never begun.
bool copiedEntryFits(const DiskOperation& op, const DiskRecord& target, const platform::DeviceHandle& device) {
    const CopiedEntry how = copiedEntryOf(op, device);
    if (!how.mbr)
        return CMyPartition::CheckNewGptPartition(device, op.targetDisk, op.targetStart, op.targetSize,
                                                  target.bytesPerSector) == 1;
    return CMyPartition::CheckNewMbrPartition(device, op.targetDisk, how.primary, true, op.fileSystemName,
                                              op.targetStart, op.targetSize, target.bytesPerSector,
                                              target.sectorCount) == 1;
}

int createCopiedPartition(const OperationParams& params, const DiskOperation& op, const DiskRecord& target) {
    const int e = op.targetDisk;
    const platform::DeviceHandle* device = params.lockedHandle(e);
    if (device == nullptr) return fail(params, kCopyPartitionCaption, "Disk lock information error.", op.sourceDisk, e);
    const CopiedEntry how = copiedEntryOf(op, *device);
    g_nNewVolumeResult = 0;
    // A logical copy goes in behind the chain as the system reads it, never
    // asking how to go on from an empty EBR at its end: no one could answer
    // over the progress dialog. Its notes say what of the chain was replaced,
    // or, when the write failed, what the table is now.
    std::vector<std::string> notes;
    const int created = !how.mbr
                            ? CMyPartition::CreateGptPartition(*device, e, op.letterText, op.targetStart, op.targetSize,
                                                               target.bytesPerSector, 0, target.sectorCount)
                            : CMyPartition::CreateMbrPartitionForCopy(*device, e, op.letterText, how.primary,
                                                                      op.fileSystemName, op.targetStart, op.targetSize,
                                                                      target.bytesPerSector, target.sectorCount, notes);
    platform::DiskUpdateProperties(*device);
    // The copy's data is on the disk by now: a failure says where.
    const std::string dataLine =
        "The copy's data was written to " + copyPlace(op) + ", free space until then; no partition holds it.";
    const auto failWithNotes = [&](std::string_view line) {
        const int exit = fail(params, kCopyPartitionCaption, line, op.sourceDisk, e);
        for (const std::string& note : notes) appendErrorLine(note);
        return exit;
    };
    if (created != 1) {
        notes.push_back(dataLine);
        return failWithNotes(kCreateLine);
    }
    // Success is said only of an entry on the medium.
    if (const std::uint32_t error = diskengine::FlushDevice(*device)) {
        ForgetPendingVolume(e, op.targetStart);
        g_dwLastWriteError = error;
        return failWithNotes(unconfirmedLine(kEntryUnconfirmed, error));
    }
    if (!letterNewVolume(*device, e, op.targetStart, op.targetStyle, op.letterText, how.mbr)) {
        g_strErrorTitle = "Copy partition to partition error!\r\n Description: \r\n";
        return fail(params, "", "Assign drive letter failed.", -1, -1);
    }
    if (!notes.empty()) {
        g_strOperationNote = kCopyFinished;
        for (const std::string& note : notes) g_strOperationNote += " " + note;
    }
    return finish(params, kResultSuccess, kExitDone);
}

int runPartitionCopy(const OperationParams& params, const DiskTableBlock& block) {
    const DiskOperation& op = *block.operation;
    const int a = op.sourceDisk, e = op.targetDisk;
    g_strStatus.set(" \t  Copying partition");
    const platform::DeviceHandle* source = params.lockedHandle(a);
    const platform::DeviceHandle* target = params.lockedHandle(e);
    if (source == nullptr || target == nullptr)
        return fail(params, kCopyPartitionCaption, kLockLine, a, e, kExitUnlocked);
    if (writeProtected(*target)) return fail(params, kCopyPartitionCaption, kWriteProtectedLine, a, e);
    // Sectors are counted in each disk's own size; a copy between disks of
    // different sector sizes would land at the wrong place.
    if (g_DiskGeometry[a].bytesPerSector != block.disks[e].bytesPerSector)
        return fail(params, kCopyPartitionCaption, "The two disks have different sector sizes.", a, e);
    if (!copiedEntryFits(op, block.disks[e], *target)) {
        appendErrorLine(kCreateLine);
        return fail(params, kCopyPartitionCaption, kNothingCopiedLine, a, e);
    }
    setProgressTotal(op.sectorsToCopy);
    int status = 0;
    if (diskengine::CopyPartitionToPartition(source, target, a, e, &status, op.sourceStart, op.targetStart,
                                             op.sectorsToCopy, g_DiskGeometry[a].bytesPerSector) != 1)
        return fail(params, diskengine::CopyWasCancelled() ? "" : kCopyPartitionCaption, "", a, e);
    return createCopiedPartition(params, op, block.disks[e]);
}

// The checks that must pass before the target's layout is deleted.
std::string_view refuseDiskCopy(const OperationParams& params, const DiskOperation& op) {
    const int a = op.sourceDisk, b = op.targetDisk;
    if (params.lockedHandle(a) == nullptr || params.lockedHandle(b) == nullptr) return kLockLine;
    if (a == b) return "The source and the target are the same disk.";
    if (writeProtected(*params.lockedHandle(b))) return kWriteProtectedLine;
    if (op.sourceStyle != kStyleBasicMbr && op.sourceStyle != kStyleBasicGpt) return "Unknown partition style.";
    const std::uint64_t targetSectors = params.baseBlock->disks[b].sectorCount;
    if (targetSectors < op.sectorsToCopy) return "The target disk is smaller than the source disk.";
    if (g_DiskGeometry[a].bytesPerSector != g_DiskGeometry[b].bytesPerSector)
        return "The two disks have different sector sizes.";
    return {};
}

int runDiskCopy(const OperationParams& params, const DiskTableBlock& block) {
    const DiskOperation& op = *block.operation;
    const int a = op.sourceDisk, b = op.targetDisk;
    g_strStatus.set(" \t  Copying disk");
    if (b == g_nSystemDisk || b == g_nProgramDisk) {
        // Refused before any disk is touched: nothing failed, nothing ran.
        g_strOpName = "Copy disk";
        g_strOpTarget = "Hard disk " + std::to_string(b);
        g_nOpSourceDisk = -1;
        if (params.busy) params.busy->store(false);
        return kExitFailed;
    }
    g_nWorkCounter = 0;
    setProgressTotal(op.sectorsToCopy);
    if (const std::string_view refused = refuseDiskCopy(params, op); !refused.empty())
        return fail(params, kCopyDiskCaption, refused, a, -1);
    const platform::DeviceHandle& target = *params.lockedHandle(b);
    const bool emptied = CMyPartition::GetLayoutPartitionCount(target, b) != 0;
    if (emptied) {
        // The letters to release are those of the target's partitions as they
        // are now; the queued snapshot shows the source's partitions there.
        CMyPartition::RemoveDiskDriveLetters(params.baseBlock, b);
        if (!CMyPartition::DeleteAllPartitions(target, b, op.sourceStyle, a))
            return fail(params, kCopyDiskCaption, "", a, -1);
        // The old table must be gone from the medium before the copy's data
        // overwrites what its partitions held.
        if (const std::uint32_t error = diskengine::FlushDevice(target)) {
            g_dwLastWriteError = error;
            return fail(params, kCopyDiskCaption, unconfirmedLine(kDeletionUnconfirmed, error), a, -1);
        }
    } else if (op.sourceStyle == kStyleBasicGpt && !diskengine::systemReadsGpt(target) &&
               !CMyPartition::InitializeDiskGpt(target, b, a)) {
        return fail(params, kCopyDiskCaption, "", a, -1);
    }
    if (params.lockedHandle(a) == nullptr || params.lockedHandle(b) == nullptr)
        return fail(params, kCopyDiskCaption, "There are some error occurred while get disk lock infomation.", a, -1);
    if (diskengine::CopyDiskToDisk(params, block) != 1) {
        // What the copy's report says the target holds is said of its data:
        // its partitions went before.
        const std::string_view emptiedLine =
            emptied ? "The destination disk's partitions were deleted before the copy began." : "";
        return fail(params, diskengine::CopyWasCancelled() ? "" : kCopyDiskCaption, emptiedLine, a, -1);
    }
    return finish(params, kResultSuccess, kExitDone);
}

int runRecovery(const OperationParams& params, const DiskTableBlock& block) {
    const DiskOperation& op = *block.operation;
    g_strStatus.set(" \t  Recovering partition");
    g_nWorkCounter = 0;
    g_nProgressDone = 0;
    std::uint64_t total = 0;
    for (const RecoveryEntry& entry : op.entries)
        if (isUsedEntry(entry)) total += kUnitsPerRecovery;
    setProgressTotal(total);
    if (CMyPartition::RecoverPartitions(params, block) != 1)
        return fail(params, kRecoveryCaption, "", op.sourceDisk, op.targetDisk);
    return finish(params, kResultSuccess, kExitDone);
}

}  // namespace

int CMyPartition::StartOperationThread(std::atomic<std::uint64_t>*, std::atomic<std::uint64_t>*,
                                       std::atomic<std::uint64_t>*, std::atomic<std::uint64_t>*,
                                       std::atomic<bool>* busy, std::atomic<std::int32_t>* result) {
    // One executor at a time: an earlier one has ended before this starts.
    WaitForOperationThread();
    g_nWorkCounter = 0;
    g_nProgressTotal = 0;
    g_nProgressRange = 0;
    g_nProgressDone = 0;
    if (result) *result = 0;
    auto run = std::make_shared<OperationRun>();
    run->params.baseBlock = baseBlock_.get();
    run->params.busy = busy;
    run->params.result = result;
    for (int disk = 0; disk < kDiskSlots; ++disk)
        run->params.lockedDisks[disk] = {lockedDisks_[disk].diskNumber, &lockedDisks_[disk].handle};
    operationRun_ = run;
    const bool started = StartWorker(
        [run] {
            OperationThread(&run->params);
            run->ended.set_value();
        },
        busy);
    if (!started) operationRun_.reset();
    return 0;
}

int CMyPartition::OperationThread(OperationParams* params) {
    if (params->busy) params->busy->store(true);
    resetReport();
    g_nWorkCounter = 0;
    setProgressTotal(100);
    g_nProgressDone = 0;
    EnableAutoMount();
    const DiskTableBlock* block = params->baseBlock ? params->baseBlock->next.get() : nullptr;
    if (block == nullptr || block->operation == nullptr) return finish(*params, kResultFailure, kExitFailed);
    ClearPendingVolumes();
    DropDeadDriveLetters();
    g_nNewVolumeResult = 0;
    g_bVolumePending = 0;
    switch (block->operation->kind) {
        case kOperationCopyPartition: return runPartitionCopy(*params, *block);
        case kOperationCopyDisk: return runDiskCopy(*params, *block);
        case kOperationRecoverPartitions: return runRecovery(*params, *block);
        default:
            // Reporting success for an operation that did nothing would hide it.
            g_strErrorTitle = "Disk operation error!\r\n Description: \r\n";
            return fail(*params, "Disk operation error!", "Unknown operation.", block->operation->sourceDisk,
                        block->operation->targetDisk);
    }
}

void CMyPartition::WaitForOperationThread() {
    if (operationRun_) operationRun_->done.wait();
}

int CMyPartition::ResetOperationThread() {
    WaitForOperationThread();
    operationRun_.reset();
    return 1;
}
