/*
 * Moves a byte range from one device to another through a single reused buffer, and turns the way
 * the copy ended into the texts and globals of the error report. StartCopy comes first, because
 * the copy loop takes its start time from the global clock value and its memory from the returned
 * buffer. Transfer helpers give back 0 for success and a nonzero system error otherwise, which the
 * loop packs into a CopyOutcome. The loop does not flush: a caller that needs the data on the
 * medium calls FlushDevice and builds a Flush outcome itself.
 */
#include "engine/disk/CopyChunks.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "engine/common/ErrorBox.h"
#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"
#include "engine/disk/OperationErrors.h"
#include "fs/FsErrorLog.h"

namespace diskengine {
namespace {

constexpr const char* kCalculating = "Calculating...";

// Rounds up, so a partial last block counts: 1,024,000 bytes make 3 blocks, 0 bytes make none.
std::uint64_t blocksIn(std::uint64_t bytes) { return (bytes + kEstimateBlockBytes - 1) / kEstimateBlockBytes; }

// One whole read of `chunk` at `offset`, tried kReadAttempts times; the
// Win32 error of the last attempt, or kErrorSuccess.
std::uint32_t readWhole(const platform::DeviceHandle& device, std::uint64_t offset, platform::MutableBytes chunk) {
    std::uint32_t error = platform::kErrorSuccess;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        std::uint32_t done = 0;
        const bool ok = platform::ReadAt(device, offset, chunk, done);
        if (ok && done == chunk.size()) return platform::kErrorSuccess;
        // A short read sets no system error, so it is given the end-of-file code. The last error
        // is fetched straight after the failed call, before another call can replace it.
        error = ok ? platform::kErrorHandleEof : platform::GetLastError();
    }
    // The loop takes 0 as success, so a failure that left no error code must still return a
    // nonzero one.
    return error == platform::kErrorSuccess ? platform::kErrorCrc : error;
}

// One whole write; a write cut short is a failure too. `done` counts the
// bytes the target took either way.
std::uint32_t writeWhole(const platform::DeviceHandle& device, std::uint64_t offset, platform::Bytes chunk,
                         std::uint32_t& done) {
    // Cleared first, since the caller adds it to the bytes written even when the write fails.
    done = 0;
    const bool ok = platform::WriteAt(device, offset, chunk, done);
    if (ok && done == chunk.size()) return platform::kErrorSuccess;
    const std::uint32_t error = ok ? platform::kErrorHandleEof : platform::GetLastError();
    return error == platform::kErrorSuccess ? platform::kErrorIoDevice : error;
}

// What refused a write, for the report.
std::string writeFailureLine(std::uint32_t error) {
    if (error == platform::kErrorWriteProtect) return "The write was refused: the destination disk is write-protected.";
    return "Writing to the destination disk failed (system error " + std::to_string(error) + ").";
}

std::string flushFailureLine(std::uint32_t error) {
    return "The destination disk did not confirm that the data written to it reached the disk (system error " +
           std::to_string(error) + ").";
}

// Empty until a test sets it, and the loop calls it only when it is set.
std::function<void()>& lastChunkHold() {
    static std::function<void()> hold;
    return hold;
}

}  // namespace

void SetLastChunkHoldForTest(std::function<void()> hold) { lastChunkHold() = std::move(hold); }

std::uint32_t FlushDevice(const platform::DeviceHandle& device) {
    if (platform::FlushFileBuffers(device)) return platform::kErrorSuccess;
    const std::uint32_t error = platform::GetLastError();
    return error == platform::kErrorSuccess ? platform::kErrorIoDevice : error;
}

void RemainingTime::update(std::uint64_t done, std::int64_t nowSeconds) {
    // Capped so that the estimate never sees more blocks done than there are in total.
    const std::uint64_t counted = std::min(done, totalBlocks_);
    EstimateTimeRemaining(static_cast<std::int64_t>(totalBlocks_), static_cast<std::int64_t>(counted), startSeconds_,
                          nowSeconds);
}

void StartCopyClock() {
    g_nStartSeconds = MonotonicSeconds();
    g_strElapsedTime.set(kCalculating);
    g_strRemaining.set(kCalculating);
    g_nWorkCounter = 0;
}

CopyBuffer CopyBuffer::allocate(std::uint32_t size) {
    CopyBuffer buffer;
    buffer.bytes = AlignedBuffer::tryAllocate(size);
    // The size stays 0 when the allocation fails, so span() is then empty.
    if (buffer.bytes) buffer.size = size;
    return buffer;
}

CopyBuffer StartCopy() {
    StartCopyClock();
    CopyBuffer buffer = CopyBuffer::allocate();
    if (!buffer) ShowErrorBox("Run out of the memory.");
    return buffer;
}

// The buffer must not be empty, or the offset would never advance. With the default buffer and
// 512-byte sectors, 1,024,000 bytes go as chunks of 409,600, 409,600 and 204,800 bytes, adding
// 800, 800 and 400 to the progress.
CopyOutcome CopyChunks(const platform::DeviceHandle& source, const platform::DeviceHandle& target,
                       const CopyRange& range, const CopyBuffer& buffer, const ChunkPatch& patch) {
    RemainingTime estimate(blocksIn(range.length), g_nStartSeconds);
    const std::uint32_t unit = range.sectorBytes == 0 ? 1 : range.sectorBytes;
    std::uint64_t offset = 0;
    while (offset < range.length) {
        if (g_bStopRequested) return {CopyFailure::Cancelled, 0, offset, offset};
        estimate.update(offset / kEstimateBlockBytes, MonotonicSeconds());
        const std::uint64_t left = range.length - offset;
        if (left <= buffer.size && lastChunkHold()) lastChunkHold()();
        const auto chunk = buffer.span().first(static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size)));
        if (const auto error = readWhole(source, range.sourceOffset + offset, chunk))
            return {CopyFailure::Read, error, offset, offset};
        // The patch edits the buffer between read and write, so the source keeps its own bytes.
        if (patch) patch(offset, chunk);
        std::uint32_t done = 0;
        if (const auto error = writeWhole(target, range.targetOffset + offset, chunk, done))
            return {CopyFailure::Write, error, offset, offset + done};
        ReportDone(g_nWorkCounter, g_nWorkCounter + chunk.size() / unit);
        offset += chunk.size();
    }
    return {CopyFailure::None, 0, offset, offset};
}

void ReportCopyFailure(std::string_view title, const CopyOutcome& outcome) {
    g_strErrorTitle.assign(title);
    switch (outcome.failure) {
        case CopyFailure::None: return;
        case CopyFailure::Read: appendErrorLine("Device read error."); return;
        case CopyFailure::Write:
        case CopyFailure::Flush:
            g_dwLastWriteError = outcome.error;
            fslog::LogMessage("Write sector error.");
            appendErrorLine(outcome.failure == CopyFailure::Flush ? flushFailureLine(outcome.error)
                                                                  : writeFailureLine(outcome.error));
            return;
        case CopyFailure::Cancelled:
            // Undoes the title set above the switch, as a cancel carries no error heading.
            g_strErrorTitle.clear();
            g_strErrorCaption.assign(kCopyCancelledCaption);
            appendErrorLine("The copy was cancelled.");
            return;
    }
}

// The caption doubles as the cancel flag, so ask before another report replaces it.
bool CopyWasCancelled() { return g_strErrorCaption == kCopyCancelledCaption; }

}  // namespace diskengine
