#include "fs/ntfs/NtfsLibDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "fs/FsErrorLog.h"
#include "fs/ntfs/NtfsError.h"

namespace ntfs {

namespace {

// A long transfer is split so that one piece never needs a huge bounce buffer
// and its length always fits the 32-bit count of a device transfer.
constexpr std::int64_t kTransferChunkBytes = 4 * 1024 * 1024;
constexpr std::uint32_t kSmallestSectorBytes = 512;
// The largest sector a device may report and still be believed.
constexpr std::uint32_t kLargestSectorBytes = 65536;

constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();

constexpr const char* kFlushFailedText =
    "Write error: the disk did not confirm that the writes made so far reached it (its write cache could not be "
    "flushed).";

}  // namespace

// The flush state of one disk. Every write counts twice: before its transfer,
// since even a refused write may have moved part of its sectors, and after
// it, so that a flush that began meanwhile never covers it. A flush confirmed
// by the disk covers what was counted when it began.
struct ntfs_disk_flush {
    std::atomic<std::uint64_t> written{0};
    std::mutex turn;            // one flush at a time
    std::uint64_t flushed = 0;  // under `turn`
};

struct ntfs_device_shared {
    std::shared_ptr<ntfs_disk_flush> disk;
    std::mutex mutex;
    ntfs_device_failures failures;  // under `mutex`
};

namespace {

// The flush state of each disk devices are made on, by the disk's device
// number (by its handle where it has none): a flush through any handle of a
// disk is the disk's.
class DiskFlushes {
public:
    std::shared_ptr<ntfs_disk_flush> of(const platform::DeviceHandle& disk) {
        platform::StorageDeviceNumber number{};
        const Key key = platform::StorageGetDeviceNumber(disk, number)
                            ? Key{number.DeviceType, number.DeviceNumber, nullptr}
                            : Key{0, 0, disk.object()};
        std::lock_guard lock(mutex_);
        std::erase_if(disks_, [](const auto& entry) { return entry.second.expired(); });
        std::shared_ptr<ntfs_disk_flush> found = disks_[key].lock();
        if (!found) {
            found = std::make_shared<ntfs_disk_flush>();
            disks_[key] = found;
        }
        return found;
    }

private:
    using Key = std::tuple<std::uint32_t, std::uint32_t, const void*>;
    std::mutex mutex_;
    std::map<Key, std::weak_ptr<ntfs_disk_flush>> disks_;
};

DiskFlushes& diskFlushes() {
    static DiskFlushes flushes;
    return flushes;
}

void countWrite(const ntfs_device& dev) {
    if (dev.shared) ++dev.shared->disk->written;
}

// Records what the disk refused through the device.
template <class Change>
void noteFailure(const ntfs_device& dev, Change change) {
    if (!dev.shared) return;
    std::lock_guard lock(dev.shared->mutex);
    change(dev.shared->failures);
}

void noteReadRefused(const ntfs_device& dev) {
    noteFailure(dev, [](ntfs_device_failures& f) {
        f.read = true;
        ++f.reads_refused;
    });
}
void noteShortRead(const ntfs_device& dev) {
    noteFailure(dev, [](ntfs_device_failures& f) { f.read = true; });
}
void noteWriteRefused(const ntfs_device& dev) {
    noteFailure(dev, [](ntfs_device_failures& f) { f.write = true; });
}

// Says which bytes the disk did not give: the reader above knows what they
// were for (an MFT record, the boot sector, an index block, ...).
void logReadFailure(std::uint32_t error, std::int64_t abs, std::int64_t count) {
    const auto first = static_cast<long long>(abs);
    const auto last = static_cast<long long>(abs + std::max<std::int64_t>(count, 1) - 1);
    switch (error) {
        case platform::kErrorFileInvalid:
            fslog::LogMessage(
                "The volume for a file has been externally altered so that the opened file is no longer valid.");
            break;
        case platform::kErrorSharingViolation:
            fslog::LogMessage("The process cannot access the file because it is being used by another process.");
            break;
        case platform::kErrorNotReady:
            fslog::LogMessage("Bytes %lld to %lld of the disk cannot be read: the device is not ready.", first, last);
            break;
        default: fslog::LogMessage("Bytes %lld to %lld of the disk cannot be read.", first, last); break;
    }
}

std::int64_t sectorOf(const ntfs_device& dev) { return dev.sector_size; }

// One device sector at `abs` through a local buffer, for a piece shorter than
// a sector (a device takes whole sectors only); the caller's bytes moved.
std::uint32_t readShortSector(const ntfs_device& dev, std::int64_t abs, std::span<std::uint8_t> out) {
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(sectorOf(dev)));
    std::uint32_t got = 0;
    platform::ReadAt(*dev.handle, static_cast<std::uint64_t>(abs), sector, got);
    if (got < out.size()) return 0;
    std::memcpy(out.data(), sector.data(), out.size());
    return static_cast<std::uint32_t>(out.size());
}

// Reads whole sectors [abs, abs + span.size()); the bytes read, 0 when none.
std::int64_t readAligned(const ntfs_device& dev, std::int64_t abs, std::span<std::uint8_t> span) {
    platform::SetLastError(platform::kErrorSuccess);
    std::uint32_t got = 0;
    platform::ReadAt(*dev.handle, static_cast<std::uint64_t>(abs), span, got);
    if (got != 0) {
        if (got < span.size()) noteShortRead(dev);
        return got;
    }
    std::uint32_t error = 0;
    std::int64_t refused = -1;
    const std::int64_t fallback = read_sectors_one_by_one(dev, abs, span, error, &refused);
    if (fallback == 0) {
        noteReadRefused(dev);
        // The sector that failed, where the retry reached one: those before
        // it were read, and those after it were not tried.
        const auto end = abs + static_cast<std::int64_t>(span.size());
        if (refused < 0) logReadFailure(error, abs, end - abs);
        else logReadFailure(error, refused, std::min(sectorOf(dev), end - refused));
    }
    return fallback;
}

// The sectors [first, last) that hold the bytes [abs, abs + count).
struct SectorSpan {
    std::int64_t first;
    std::int64_t last;
};

SectorSpan sectorsHolding(const ntfs_device& dev, std::int64_t abs, std::int64_t count) {
    const std::int64_t unit = sectorOf(dev);
    const std::int64_t end = abs + count;
    return {abs - abs % unit, (end + unit - 1) / unit * unit};
}

// One piece of at most kTransferChunkBytes; the caller's bytes delivered.
std::int64_t readPiece(const ntfs_device& dev, std::int64_t abs, std::int64_t count, std::uint8_t* out) {
    const auto [first, last] = sectorsHolding(dev, abs, count);
    if (first == abs && last == abs + count) return readAligned(dev, abs, {out, static_cast<std::size_t>(count)});
    std::vector<std::uint8_t> bounce(static_cast<std::size_t>(last - first));
    const std::int64_t got = readAligned(dev, first, bounce);
    const std::int64_t useful = std::min(count, got - (abs - first));
    if (useful <= 0) return 0;
    std::memcpy(out, bounce.data() + (abs - first), static_cast<std::size_t>(useful));
    return useful;
}

// Writes whole sectors [abs, abs + span.size()); the bytes written, 0 when none.
std::int64_t writeAligned(const ntfs_device& dev, std::int64_t abs, std::span<const std::uint8_t> span) {
    std::uint32_t put = 0;
    countWrite(dev);
    platform::WriteAt(*dev.handle, static_cast<std::uint64_t>(abs), span, put);
    countWrite(dev);
    if (put != 0) {
        if (put < span.size()) noteWriteRefused(dev);
        return put;
    }
    const std::int64_t fallback = write_sectors_one_by_one(dev, abs, span);
    if (fallback < static_cast<std::int64_t>(span.size())) noteWriteRefused(dev);
    return fallback;
}

// One piece of at most kTransferChunkBytes; the caller's bytes written. The
// sectors that the piece covers only in part are read first and keep every
// byte outside it.
std::int64_t writePiece(const ntfs_device& dev, std::int64_t abs, std::int64_t count, const std::uint8_t* in) {
    const auto [first, last] = sectorsHolding(dev, abs, count);
    const std::int64_t end = abs + count;
    if (first == abs && last == end) return writeAligned(dev, abs, {in, static_cast<std::size_t>(count)});
    const std::int64_t unit = sectorOf(dev);
    std::vector<std::uint8_t> bounce(static_cast<std::size_t>(last - first));
    const std::span<std::uint8_t> head(bounce.data(), static_cast<std::size_t>(unit));
    const std::span<std::uint8_t> tail(bounce.data() + bounce.size() - unit, static_cast<std::size_t>(unit));
    if (first != abs && readAligned(dev, first, head) != unit) return 0;
    if (last != end && (last - first > unit || first == abs) && readAligned(dev, last - unit, tail) != unit) return 0;
    std::memcpy(bounce.data() + (abs - first), in, static_cast<std::size_t>(count));
    const std::int64_t put = writeAligned(dev, first, bounce);
    return std::clamp<std::int64_t>(put - (abs - first), 0, count);
}

bool badArguments(const ntfs_device& dev, std::int64_t pos, std::int64_t count, const void* buf,
                  std::int64_t partition_offset) {
    return buf == nullptr || count < 0 || pos < 0 || partition_offset < 0 || !dev.valid() ||
           pos > kNoEnd - partition_offset;
}

// The pieces of one transfer, each widened to whole sectors by `piece`.
template <class Piece>
std::int64_t transfer(const ntfs_device& dev, std::int64_t abs, std::int64_t count, Piece piece) {
    // Pieces end on sector boundaries, so two pieces never share a sector.
    const std::int64_t chunk = std::max<std::int64_t>(kTransferChunkBytes / sectorOf(dev), 1) * sectorOf(dev);
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t at = abs + done;
        const std::int64_t piece_bytes = std::min(count - done, chunk - at % chunk);
        const std::int64_t moved = piece(at, piece_bytes, done);
        done += std::max<std::int64_t>(moved, 0);
        if (moved < piece_bytes) break;
    }
    return done;
}

}  // namespace

void ntfs_device_failures_clear(const ntfs_device& dev) {
    noteFailure(dev, [](ntfs_device_failures& f) { f = {}; });
}

ntfs_device_failures ntfs_device_failures_seen(const ntfs_device& dev) {
    ntfs_device_failures seen;
    noteFailure(dev, [&seen](const ntfs_device_failures& f) { seen = f; });
    return seen;
}

int ntfs_device_flush(const ntfs_device& dev) {
    if (!dev.shared) return 0;
    ntfs_disk_flush& disk = *dev.shared->disk;
    const std::lock_guard turn(disk.turn);
    const std::uint64_t written = disk.written.load();
    if (written == disk.flushed) return 0;
    g_dwLastWriteError = 0;
    if (dev.valid() && platform::FlushFileBuffers(*dev.handle)) {
        disk.flushed = written;
        return 0;
    }
    g_dwLastWriteError = dev.valid() ? platform::GetLastError() : platform::kErrorInvalidHandle;
    noteWriteRefused(dev);
    g_ntfs_errno = kErrIo;
    fslog::LogMessage("%s", kFlushFailedText);
    return -1;
}

ntfs_device::ntfs_device(const platform::DeviceHandle* disk)
    : handle(disk), shared(std::make_shared<ntfs_device_shared>()) {
    if (disk == nullptr || !disk->valid()) {
        shared->disk = std::make_shared<ntfs_disk_flush>();
        return;
    }
    shared->disk = diskFlushes().of(*disk);
    platform::DiskGeometry geometry;
    if (platform::DiskGetDriveGeometry(*disk, geometry) && geometry.BytesPerSector >= kSmallestSectorBytes &&
        geometry.BytesPerSector <= kLargestSectorBytes && geometry.BytesPerSector % kSmallestSectorBytes == 0)
        sector_size = geometry.BytesPerSector;
    std::uint64_t length = 0;
    if (platform::DiskGetLengthInfo(*disk, length) && length < static_cast<std::uint64_t>(kNoEnd))
        end = disk_end = static_cast<std::int64_t>(length);
}

ntfs_device ntfs_device_window(const ntfs_device& dev, std::int64_t first, std::int64_t length) {
    ntfs_device narrowed = dev;
    const std::int64_t last = first < 0 || length < 0 ? first : (length > kNoEnd - first ? kNoEnd : first + length);
    narrowed.first = std::max(dev.first, first);
    narrowed.end = std::max(narrowed.first, std::min(dev.end, last));
    return narrowed;
}

bool ntfs_device_covers(const ntfs_device& dev, std::int64_t abs_pos, std::int64_t count) {
    return abs_pos >= dev.first && count >= 0 && abs_pos <= dev.end && count <= dev.end - abs_pos;
}

std::int64_t ntfs_pread(const ntfs_device& dev, std::int64_t pos, std::int64_t count, void* buf,
                        std::int64_t partition_offset) {
    if (badArguments(dev, pos, count, buf, partition_offset)) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    if (count == 0) return 0;
    const std::int64_t abs = partition_offset + pos;
    if (!ntfs_device_covers(dev, abs, count)) {
        fslog::LogMessage("Attempt to read bytes %lld-%lld outside of the volume.", static_cast<long long>(abs),
                          static_cast<long long>(abs + std::min(count, kNoEnd - abs) - 1));
        // What the device says of sectors it does not have; bytes of the
        // disk outside the volume are no failure of the disk's.
        platform::SetLastError(platform::kErrorSectorNotFound);
        if (abs >= dev.disk_end || count > dev.disk_end - abs) noteReadRefused(dev);
        logReadFailure(platform::kErrorSectorNotFound, abs, std::min(count, kNoEnd - abs));
        return 0;
    }
    auto* out = static_cast<std::uint8_t*>(buf);
    return transfer(dev, abs, count, [&](std::int64_t at, std::int64_t bytes, std::int64_t done) {
        return readPiece(dev, at, bytes, out + done);
    });
}

std::int64_t ntfs_pwrite(const ntfs_device& dev, std::int64_t pos, std::int64_t count, const void* buf,
                         std::int64_t partition_offset) {
    if (badArguments(dev, pos, count, buf, partition_offset)) {
        g_ntfs_errno = kErrInvalid;
        return -1;
    }
    if (count == 0) return 0;
    const std::int64_t abs = partition_offset + pos;
    if (!ntfs_device_covers(dev, abs, count)) {
        fslog::LogMessage("Attempt to write bytes %lld-%lld outside of the volume.", static_cast<long long>(abs),
                          static_cast<long long>(abs + std::min(count, kNoEnd - abs) - 1));
        return 0;
    }
    const auto* in = static_cast<const std::uint8_t*>(buf);
    return transfer(dev, abs, count, [&](std::int64_t at, std::int64_t bytes, std::int64_t done) {
        return writePiece(dev, at, bytes, in + done);
    });
}

std::int64_t write_sectors_one_by_one(const ntfs_device& dev, std::int64_t abs_pos, std::span<const std::uint8_t> buf) {
    const auto unit = static_cast<std::size_t>(sectorOf(dev));
    // A part of a sector cannot be written without the rest of it.
    if (!dev.valid() || abs_pos % sectorOf(dev) != 0 || buf.size() % unit != 0 ||
        !ntfs_device_covers(dev, abs_pos, static_cast<std::int64_t>(buf.size())))
        return 0;
    std::vector<std::uint8_t> sector(unit);
    std::int64_t total = 0;
    for (std::size_t at = 0; at < buf.size(); at += unit) {
        std::memcpy(sector.data(), buf.data() + at, unit);
        std::uint32_t put = 0;
        countWrite(dev);
        platform::WriteAt(*dev.handle, static_cast<std::uint64_t>(abs_pos) + at, sector, put);
        countWrite(dev);
        if (put == 0) break;
        total += put;
    }
    return total;
}

std::int64_t read_sectors_one_by_one(const ntfs_device& dev, std::int64_t abs_pos, std::span<std::uint8_t> buf,
                                     std::uint32_t& win32_error, std::int64_t* refused_at) {
    win32_error = 0;
    if (!dev.valid() || !ntfs_device_covers(dev, abs_pos, static_cast<std::int64_t>(buf.size()))) return 0;
    const auto unit = static_cast<std::size_t>(sectorOf(dev));
    std::int64_t total = 0;
    for (std::size_t at = 0; at < buf.size(); at += unit) {
        const std::size_t len = std::min(unit, buf.size() - at);
        const auto piece = buf.subspan(at, len);
        const std::int64_t where = abs_pos + static_cast<std::int64_t>(at);
        std::uint32_t got = 0;
        if (len == unit) platform::ReadAt(*dev.handle, static_cast<std::uint64_t>(where), piece, got);
        else got = readShortSector(dev, where, piece);
        if (got == 0) {
            win32_error = platform::GetLastError();
            if (refused_at != nullptr) *refused_at = where;
            return 0;
        }
        total += got;
    }
    return total;
}

}  // namespace ntfs
