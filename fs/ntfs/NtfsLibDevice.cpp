#include "fs/ntfs/NtfsLibDevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fs/FsErrorLog.h"

namespace ntfs {

namespace {

// A long read is split so that one transfer never needs a huge bounce buffer
// and its length always fits the 32-bit count of a device read.
constexpr std::int64_t kTransferChunkBytes = 4 * 1024 * 1024;

void logReadFailure(std::uint32_t error) {
    switch (error) {
        case platform::kErrorFileInvalid:
            fslog::LogMessage(
                "The volume for a file has been externally altered so that the opened file is no longer valid.");
            break;
        case platform::kErrorSharingViolation:
            fslog::LogMessage("The process cannot access the file because it is being used by another process.");
            break;
        case platform::kErrorNotReady: fslog::LogMessage("Read MFT sector error.Device is not ready."); break;
        default: fslog::LogMessage("Read MFT sector error."); break;
    }
}

// Reads whole sectors [abs, abs + span.size()); the bytes read, 0 when none.
std::int64_t readAligned(ntfs_device dev, std::int64_t abs, std::span<std::uint8_t> span) {
    platform::SetLastError(platform::kErrorSuccess);
    std::uint32_t got = 0;
    platform::ReadAt(*dev, static_cast<std::uint64_t>(abs), span, got);
    if (got != 0) return got;
    std::uint32_t error = 0;
    const std::int64_t fallback = read_sectors_one_by_one(dev, abs, span, error);
    if (fallback == 0) logReadFailure(error);
    return fallback;
}

// One piece of at most kTransferChunkBytes; the caller's bytes delivered.
std::int64_t readPiece(ntfs_device dev, std::int64_t abs, std::int64_t count, std::uint8_t* out) {
    const std::int64_t first = abs - abs % kDeviceSectorBytes;
    const std::int64_t end = abs + count;
    const std::int64_t last = (end + kDeviceSectorBytes - 1) / kDeviceSectorBytes * kDeviceSectorBytes;
    if (first == abs && last == end) return readAligned(dev, abs, {out, static_cast<std::size_t>(count)});
    std::vector<std::uint8_t> bounce(static_cast<std::size_t>(last - first));
    const std::int64_t got = readAligned(dev, first, bounce);
    const std::int64_t useful = std::min(count, got - (abs - first));
    if (useful <= 0) return 0;
    std::memcpy(out, bounce.data() + (abs - first), static_cast<std::size_t>(useful));
    return useful;
}

// Writes whole sectors [abs, abs + span.size()); the bytes written, 0 when none.
std::int64_t writeAligned(ntfs_device dev, std::int64_t abs, std::span<const std::uint8_t> span) {
    std::uint32_t put = 0;
    platform::WriteAt(*dev, static_cast<std::uint64_t>(abs), span, put);
    if (put != 0) return put;
    return write_sectors_one_by_one(dev, abs, span);
}

// One piece of at most kTransferChunkBytes; the caller's bytes written. The
// sectors that the piece covers only in part are read first and keep every
// byte outside it.
std::int64_t writePiece(ntfs_device dev, std::int64_t abs, std::int64_t count, const std::uint8_t* in) {
    const std::int64_t first = abs - abs % kDeviceSectorBytes;
    const std::int64_t end = abs + count;
    const std::int64_t last = (end + kDeviceSectorBytes - 1) / kDeviceSectorBytes * kDeviceSectorBytes;
    if (first == abs && last == end) return writeAligned(dev, abs, {in, static_cast<std::size_t>(count)});
    std::vector<std::uint8_t> bounce(static_cast<std::size_t>(last - first));
    const std::span<std::uint8_t> head(bounce.data(), kDeviceSectorBytes);
    const std::span<std::uint8_t> tail(bounce.data() + bounce.size() - kDeviceSectorBytes, kDeviceSectorBytes);
    if (first != abs && readAligned(dev, first, head) != kDeviceSectorBytes) return 0;
    if (last != end && (last - first > kDeviceSectorBytes || first == abs) &&
        readAligned(dev, last - kDeviceSectorBytes, tail) != kDeviceSectorBytes)
        return 0;
    std::memcpy(bounce.data() + (abs - first), in, static_cast<std::size_t>(count));
    const std::int64_t put = writeAligned(dev, first, bounce);
    return std::clamp<std::int64_t>(put - (abs - first), 0, count);
}

bool badArguments(ntfs_device dev, std::int64_t pos, std::int64_t count, const void* buf,
                  std::int64_t partition_offset) {
    return buf == nullptr || count < 0 || pos < 0 || partition_offset < 0 || dev == nullptr || !dev->valid();
}

}  // namespace

std::int64_t ntfs_pread(ntfs_device dev, std::int64_t pos, std::int64_t count, void* buf,
                        std::int64_t partition_offset) {
    if (badArguments(dev, pos, count, buf, partition_offset)) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    if (count == 0) return 0;
    auto* out = static_cast<std::uint8_t*>(buf);
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t piece = std::min(count - done, kTransferChunkBytes);
        const std::int64_t got = readPiece(dev, partition_offset + pos + done, piece, out + done);
        done += std::max<std::int64_t>(got, 0);
        if (got < piece) break;
    }
    return done;
}

std::int64_t ntfs_pwrite(ntfs_device dev, std::int64_t pos, std::int64_t count, const void* buf,
                         std::int64_t partition_offset) {
    if (badArguments(dev, pos, count, buf, partition_offset)) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    if (count == 0) return 0;
    const auto* in = static_cast<const std::uint8_t*>(buf);
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t piece = std::min(count - done, kTransferChunkBytes);
        const std::int64_t put = writePiece(dev, partition_offset + pos + done, piece, in + done);
        done += std::max<std::int64_t>(put, 0);
        if (put < piece) break;
    }
    return done;
}

std::int64_t write_sectors_one_by_one(ntfs_device dev, std::int64_t abs_pos, std::span<const std::uint8_t> buf) {
    std::int64_t total = 0;
    for (std::size_t at = 0; at < buf.size(); at += kDeviceSectorBytes) {
        std::uint8_t sector[kDeviceSectorBytes] = {};
        const std::size_t len = std::min<std::size_t>(kDeviceSectorBytes, buf.size() - at);
        std::memcpy(sector, buf.data() + at, len);
        std::uint32_t put = 0;
        platform::WriteAt(*dev, static_cast<std::uint64_t>(abs_pos) + at, {sector, kDeviceSectorBytes}, put);
        if (put == 0) return 0;
        total += std::min<std::int64_t>(put, static_cast<std::int64_t>(len));
    }
    return total;
}

std::int64_t read_sectors_one_by_one(ntfs_device dev, std::int64_t abs_pos, std::span<std::uint8_t> buf,
                                     std::uint32_t& win32_error) {
    win32_error = 0;
    std::int64_t total = 0;
    for (std::size_t at = 0; at < buf.size(); at += kDeviceSectorBytes) {
        const std::size_t len = std::min<std::size_t>(kDeviceSectorBytes, buf.size() - at);
        std::uint32_t got = 0;
        platform::ReadAt(*dev, static_cast<std::uint64_t>(abs_pos) + at, buf.subspan(at, len), got);
        if (got == 0) {
            win32_error = platform::GetLastError();
            return 0;
        }
        total += got;
    }
    return total;
}

}  // namespace ntfs
