// The GPT way of a disk copy: the target keeps the GPT the executor made for
// it; the usable sectors the two GPTs share are copied to the same sector
// numbers (sector k of the source lands on sector k of the target, so every
// partition's data sits where its entry will say), and every listed partition
// is then made in the target's GPT at its source sectors, once the data is on
// the target's medium: no entry ever describes data not yet there.
#include <algorithm>
#include <optional>
#include <string>

#include "engine/common/ProgressState.h"
#include "engine/disk/DiskCopyJob.h"
#include "engine/disk/DiskIo.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/PendingVolumes.h"
#include "fs/FsErrorLog.h"
#include "platform/part/Gpt.h"

namespace diskengine {
namespace {

constexpr const char* kCreateFailed = "There are some error occurred while creating partition on disk.";

struct SectorSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

void logFailure(const char* message) {
    g_strErrorTitle.assign(kDiskCopyTitle);
    fslog::LogMessage("%s", message);
}

bool sectorSizeUsable(std::uint32_t bytesPerSector) { return bytesPerSector != 0 && bytesPerSector % 256 == 0; }

// The disk's primary GPT header; nullopt, with the failure logged, when it
// cannot be read or is no valid header.
std::optional<platform::part::GptHeader> readHeader(const CopyDisk& disk) {
    const auto sector = readBytes(*disk.handle, disk.bytesPerSector, disk.bytesPerSector, disk.bytesPerSector);
    if (!sector) {
        g_dwLastWriteError = platform::GetLastError();
        logFailure("Read sector error.");
        return std::nullopt;
    }
    auto header = platform::part::decodeGptHeader(*sector);
    if (!header) logFailure("The is A BAD MAGIC found in GPT partition.");
    return header;
}

// The usable sectors of both disks, inside both disks.
std::optional<SectorSpan> sharedUsableSectors(const DiskCopyJob& job) {
    const auto source = readHeader(job.source);
    if (!source) return std::nullopt;
    const auto target = readHeader(job.target);
    if (!target) return std::nullopt;
    const std::uint64_t diskLast = std::min(job.source.sectors, job.target.sectors) - 1;
    const SectorSpan span{std::max(source->firstUsableLba, target->firstUsableLba),
                          std::min({source->lastUsableLba, target->lastUsableLba, diskLast})};
    if (span.first == 0 || span.first > span.last) {
        logFailure("The is A BAD MAGIC found in GPT partition.");
        return std::nullopt;
    }
    return span;
}

bool listed(const RecoveryEntry& entry) { return entry.start != 0 && entry.sectorCount != 0; }

// Every listed partition lies within `span`, so that it is copied whole and
// the target's GPT can hold it at the same sectors.
bool partitionsFit(const DiskOperation& operation, const SectorSpan& span) {
    for (const RecoveryEntry& entry : operation.entries) {
        if (!listed(entry)) continue;
        if (entry.start < span.first || entry.sectorCount - 1 > span.last - entry.start) return false;
    }
    return true;
}

bool createPartition(const DiskCopyJob& job, const RecoveryEntry& entry) {
    g_strElapsedTime.set("");
    g_strRemaining.set("");
    g_nNewVolumeResult = 0;
    const std::string letter = entry.driveLetter != 0 ? std::string{entry.driveLetter, ':'} : std::string{};
    const platform::DeviceHandle& target = *job.target.handle;
    const int created =
        CMyPartition::CreateGptPartition(target, job.target.number, letter, entry.start, entry.sectorCount,
                                         job.target.bytesPerSector, 0, job.target.sectors);
    platform::DiskUpdateProperties(target);
    if (created != 1) return false;
    int waited = 0;
    if (g_bVolumePending != 0 && CMyPartition::WaitForNewVolume(&waited) != 1 &&
        !CMyPartition::FindPartitionVolume(job.target.number, entry.start, entry.driveLetter)) {
        CMyPartition::AssignDriveLetter(target, job.target.number, entry.start, job.operation.sourceStyle,
                                        job.target.bytesPerSector, entry.driveLetter, 0);
    }
    return true;
}

}  // namespace

int CopyGptDisk(const DiskCopyJob& job) {
    if (!sectorSizeUsable(job.source.bytesPerSector) || !sectorSizeUsable(job.target.bytesPerSector)) {
        job.setResult(2);
        g_strErrorTitle.assign(kDiskCopyTitle);
        appendErrorLine(sectorSizeUsable(job.source.bytesPerSector) ? "Sector per cluster of destination disk error."
                                                                    : "Sector per cluster of source disk error.");
        return 0;
    }
    job.setResult(0);
    const auto span = sharedUsableSectors(job);
    if (!span) return 0;
    if (!partitionsFit(job.operation, *span)) {
        g_strErrorTitle.assign(kDiskCopyTitle);
        appendErrorLine("A partition of the source disk lies outside the usable sectors of the destination disk.");
        return 0;
    }
    const std::uint32_t bytesPerSector = job.source.bytesPerSector;
    const std::uint64_t start = span->first * bytesPerSector;
    const CopyRange range{start, start, (span->last - span->first + 1) * bytesPerSector, bytesPerSector};
    CopyOutcome outcome = CopyChunks(*job.source.handle, *job.target.handle, range, job.buffer);
    if (outcome.failure == CopyFailure::None)
        if (const std::uint32_t error = FlushDevice(*job.target.handle))
            outcome = {CopyFailure::Flush, error, outcome.offset, outcome.written};
    if (outcome.failure != CopyFailure::None) {
        ReportDiskCopyFailure(outcome);
        return 0;
    }
    for (const RecoveryEntry& entry : job.operation.entries) {
        if (!listed(entry)) continue;
        if (!createPartition(job, entry)) {
            g_strErrorTitle.assign(kDiskCopyTitle);
            appendErrorLine(kCreateFailed);
            g_strErrorCaption.assign("Copy disk to disk error!");
            return 0;
        }
    }
    if (const std::uint32_t error = FlushDevice(*job.target.handle)) {
        ReportDiskCopyFailure({CopyFailure::Flush, error, outcome.offset, outcome.written, true});
        return 0;
    }
    platform::DiskUpdateProperties(*job.target.handle);
    FinishDiskCopyProgress();
    return 1;
}

}  // namespace diskengine
