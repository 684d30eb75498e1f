#include "engine/recovery/RecoveredFileCopy.h"

#include <algorithm>

#include "engine/recovery/NtfsScanTypes.h"

namespace {

constexpr std::uint32_t kErrorHandleDiskFull = 39;

// A failed or short read is tried this many times before the copy gives up.
constexpr int kReadAttempts = 2;
// Room for a block that starts and ends inside sectors of up to 4 KiB.
constexpr std::size_t kAlignmentSlack = 2 * 4096;

bool ReadWithRetry(ByteSource& device, std::uint64_t position, platform::MutableBytes out) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt)
        if (device.read(position, out)) return true;
    return false;
}

}  // namespace

bool IsTargetFullError(std::uint32_t error) {
    return error == platform::kErrorDiskFull || error == kErrorHandleDiskFull;
}

std::string DescribeWriteError(std::uint32_t error) {
    switch (error) {
        case platform::kErrorDiskFull:
        case kErrorHandleDiskFull: return "the target disk is full";
        case platform::kErrorAccessDenied: return "the target refuses writing (access denied)";
        case platform::kErrorWriteProtect: return "the target is write-protected";
        case platform::kErrorPathNotFound: return "the target folder is missing";
        case platform::kErrorInvalidName: return "the name is too long for the target";
        default: return "write error " + std::to_string(error);
    }
}

RecoveredFileCopier::RecoveredFileCopier() : buffer_(kIoBlockBytes + kAlignmentSlack), zeros_(kIoBlockBytes) {}

CopyOutcome RecoveredFileCopier::copy(ByteSource& device, const RecoveredFileData& file,
                                      const platform::OutputFile& out, const CopyWatch& watch) {
    CopyOutcome outcome;
    if (file.isResident) {
        put(out, file.resident, watch, outcome);
    } else {
        for (const FileExtent& extent : file.extents)
            if (!copyExtent(device, extent, std::max<std::uint32_t>(file.sectorBytes, 1), out, watch, outcome)) break;
    }
    if (outcome.failure.empty() && !outcome.stopped) outcome.failure = file.failure;
    if (outcome.failure.empty() && !outcome.stopped && outcome.zeroFilled > 0)
        outcome.failure = std::to_string(outcome.zeroFilled) + " bytes could not be read and are zeros";
    if (outcome.failure.empty() && !outcome.stopped && outcome.written < file.size)
        outcome.failure = "only part of it could be read";
    return outcome;
}

bool RecoveredFileCopier::copyExtent(ByteSource& device, const FileExtent& extent, std::uint32_t sectorBytes,
                                     const platform::OutputFile& out, const CopyWatch& watch, CopyOutcome& outcome) {
    for (std::uint64_t done = 0; done < extent.length;) {
        if (watch.stop && watch.stop->load()) {
            outcome.stopped = true;
            return false;
        }
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(extent.length - done, kIoBlockBytes));
        platform::Bytes bytes = platform::Bytes(zeros_).first(chunk);
        if (!extent.zeros) {
            const std::uint64_t position = extent.position + done;
            const std::uint64_t head = position % sectorBytes;
            const std::uint64_t span = (head + chunk + sectorBytes - 1) / sectorBytes * sectorBytes;
            if (span > buffer_.size()) buffer_ = AlignedBuffer(static_cast<std::size_t>(span));
            const platform::MutableBytes read = buffer_.span().first(static_cast<std::size_t>(span));
            if (!readBlock(device, position - head, read, sectorBytes, outcome)) return false;
            bytes = platform::Bytes(read).subspan(static_cast<std::size_t>(head), chunk);
        }
        if (!put(out, bytes, watch, outcome)) return false;
        done += chunk;
    }
    return true;
}

bool RecoveredFileCopier::readBlock(ByteSource& device, std::uint64_t position, platform::MutableBytes out,
                                    std::uint32_t sectorBytes, CopyOutcome& outcome) {
    if (ReadWithRetry(device, position, out)) return true;
    std::uint64_t unreadable = 0;
    for (std::size_t at = 0; at < out.size(); at += sectorBytes) {
        const platform::MutableBytes sector = out.subspan(at, std::min<std::size_t>(sectorBytes, out.size() - at));
        if (ReadWithRetry(device, position + at, sector)) continue;
        std::fill(sector.begin(), sector.end(), std::uint8_t{0});
        unreadable += sector.size();
    }
    if (unreadable == out.size()) {
        outcome.failure = "the device cannot be read at byte " + std::to_string(position);
        return false;
    }
    outcome.zeroFilled += unreadable;
    return true;
}

// Cuts `bytes` to the room left; false when they had to be cut.
bool RecoveredFileCopier::fitsRoom(platform::Bytes& bytes, const CopyWatch& watch, CopyOutcome& outcome) {
    const std::uint64_t left = watch.room > outcome.written ? watch.room - outcome.written : 0;
    if (bytes.size() <= left) return true;
    bytes = bytes.first(static_cast<std::size_t>(left));
    return false;
}

bool RecoveredFileCopier::put(const platform::OutputFile& out, platform::Bytes bytes, const CopyWatch& watch,
                              CopyOutcome& outcome) {
    const bool fits = fitsRoom(bytes, watch, outcome);
    std::uint32_t written = 0;
    const bool ok = bytes.empty() || platform::WriteFile(out, bytes, written);
    outcome.written += written;
    if (watch.written && written) watch.written(written);
    if (fits && ok && written == bytes.size()) return true;
    const std::uint32_t error = !fits || ok ? platform::kErrorDiskFull : platform::GetLastError();
    outcome.targetFull = IsTargetFullError(error);
    outcome.failure = DescribeWriteError(error);
    outcome.writeFailed = true;
    return false;
}
