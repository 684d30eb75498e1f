#include "engine/recovery/RecoveredFileCopy.h"

#include <algorithm>
#include <cstring>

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

platform::FileWriting WritingFor(const RecoveredFileData& file) {
    const bool large = !file.isResident && file.size >= kUnbufferedFileBytes;
    return large ? platform::FileWriting::Unbuffered : platform::FileWriting::Cached;
}

RecoveredFileCopier::RecoveredFileCopier() : buffer_(kIoBlockBytes + kAlignmentSlack), zeros_(kIoBlockBytes) {}

CopyOutcome RecoveredFileCopier::copy(ByteSource& device, const RecoveredFileData& file,
                                      const platform::OutputFile& out, const CopyWatch& watch) {
    CopyOutcome outcome;
    gathering_ = out.unbuffered() && !file.isResident;
    gatheredBytes_ = 0;
    if (gathering_ && !gathered_) gathered_ = AlignedBuffer(kGatherBytes + kIoBlockBytes + kAlignmentSlack);
    if (file.isResident) {
        put(out, file.resident, watch, outcome);
    } else {
        for (const FileExtent& extent : file.extents)
            if (!copyExtent(device, extent, std::max<std::uint32_t>(file.sectorBytes, 1), out, watch, outcome)) break;
        // What was gathered is kept, also when a read ended the copy; a
        // stopped file is removed anyway, and a refused write ends it.
        if (gathering_ && !outcome.stopped && !outcome.writeFailed) writeGathered(out, true, watch, outcome);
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
        if (gathering_) {
            if (!gather(device, extent, done, chunk, sectorBytes, out, watch, outcome)) return false;
            done += chunk;
            continue;
        }
        platform::Bytes bytes = platform::Bytes(zeros_).first(chunk);
        if (!extent.zeros && !readChunk(device, extent.position + done, chunk, sectorBytes, bytes, outcome))
            return false;
        if (!put(out, bytes, watch, outcome)) return false;
        done += chunk;
    }
    return true;
}

// Reads `chunk` bytes from `position` through the sector-aligned buffer;
// `bytes` is where they lie in it.
bool RecoveredFileCopier::readChunk(ByteSource& device, std::uint64_t position, std::size_t chunk,
                                    std::uint32_t sectorBytes, platform::Bytes& bytes, CopyOutcome& outcome) {
    const std::uint64_t head = position % sectorBytes;
    const std::uint64_t span = (head + chunk + sectorBytes - 1) / sectorBytes * sectorBytes;
    if (span > buffer_.size()) buffer_ = AlignedBuffer(static_cast<std::size_t>(span));
    const platform::MutableBytes read = buffer_.span().first(static_cast<std::size_t>(span));
    if (!readBlock(device, position - head, read, sectorBytes, outcome)) return false;
    bytes = platform::Bytes(read).subspan(static_cast<std::size_t>(head), chunk);
    return true;
}

// Adds one block to the gathered bytes: read straight into place where it
// starts on a sector and lands on an aligned place, else through the buffer.
bool RecoveredFileCopier::gather(ByteSource& device, const FileExtent& extent, std::uint64_t done,
                                 std::size_t chunk, std::uint32_t sectorBytes, const platform::OutputFile& out,
                                 const CopyWatch& watch, CopyOutcome& outcome) {
    const std::uint64_t position = extent.position + done;
    std::uint8_t* place = gathered_.data() + gatheredBytes_;
    const std::size_t span = (chunk + sectorBytes - 1) / sectorBytes * sectorBytes;
    if (extent.zeros) {
        std::memset(place, 0, chunk);
    } else if (position % sectorBytes == 0 && gatheredBytes_ % AlignedBuffer::kAlignment == 0) {
        if (!readBlock(device, position, {place, span}, sectorBytes, outcome)) return false;
    } else {
        platform::Bytes bytes;
        if (!readChunk(device, position, chunk, sectorBytes, bytes, outcome)) return false;
        std::memcpy(place, bytes.data(), chunk);
    }
    gatheredBytes_ += chunk;
    return gatheredBytes_ < kGatherBytes || writeGathered(out, false, watch, outcome);
}

// Writes the gathered bytes: all of them for the file's last write, else
// their whole aligned blocks, the rest moved to the front for the next.
bool RecoveredFileCopier::writeGathered(const platform::OutputFile& out, bool last, const CopyWatch& watch,
                                        CopyOutcome& outcome) {
    const std::size_t whole = last ? gatheredBytes_
                                   : gatheredBytes_ / platform::kUnbufferedAlignment * platform::kUnbufferedAlignment;
    if (!put(out, platform::Bytes(gathered_.data(), whole), watch, outcome)) return false;
    std::memmove(gathered_.data(), gathered_.data() + whole, gatheredBytes_ - whole);
    gatheredBytes_ -= whole;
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
