/*
 * Moves whole sectors between memory and a raw disk handle, within a range of the disk, and
 * answers 0 on failure. A request is checked against the range's end, turned into a device sector
 * and then a byte position; the transfer is tried whole and, if short, repeated from its first
 * byte one sector at a time. Range writes mark the device record, which ranges on that device
 * share, as unflushed, and fat_flush clears the mark after the disk confirms. The test window for
 * failing reads and the count of suppressed reports are process-wide atomics.
 */
#include "fs/fat/FatLibIo.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>

#include "fs/FsErrorLog.h"
#include "fs/fat/FatError.h"

namespace fat {

namespace {

// Upper bound on the sector size in both sector by sector paths, and the size of the stack buffer
// a written piece is copied into.
constexpr int kMaxPieceBytes = 40960;
// Indexed by severity - 1, so the order must follow the kFatSeverity values: severity 2 gives
// "Warning".
constexpr const char* kSeverityNames[] = {"Information", "Warning", "Error", "Fatal", "Bug", "No Implementation"};

// Reports run on whichever engine thread asks; the counter is the only state.
std::atomic<int> g_suppressed{0};

// Zero needs its own test, since 0 % 512 is 0 as well.
bool validSectorSize(int size) { return size > 0 && size % 512 == 0; }

// The bytes a test made unreadable, [from, to); empty when equal.
std::atomic<std::uint64_t> g_failFrom{0}, g_failTo{0};

// Half-open overlap test: with the window [1024, 1536), a 1024-byte read at 512 fails, since 512 <
// 1536 and 1024 < 1536, while a read at 1536 goes through.
bool failedForTest(std::uint64_t position, std::uint64_t bytes) {
    return position < g_failTo.load() && g_failFrom.load() < position + bytes;
}

// ReadAt, unless a test made the bytes unreadable.
bool readAt(const platform::DeviceHandle& handle, std::uint64_t position, std::span<std::uint8_t> buffer,
            std::uint32_t& got) {
    got = 0;
    if (failedForTest(position, buffer.size())) {
        // The sector by sector read picks its error up from GetLastError, so a simulated failure
        // has to leave a code there as a real one would.
        platform::SetLastError(platform::kErrorCrc);
        return false;
    }
    return platform::ReadAt(handle, position, buffer, got);
}

}  // namespace

// Fields change only after all checks pass, so a refused call leaves the old range intact. A null
// range or device answers 0 without logging.
int fat_range_set(FatRange* range, std::int64_t start, std::int64_t length) {
    if (range == nullptr || range->device == nullptr) return 0;
    if (length < 1) {
        fat_log_error(FatError::InvalidArgument);
        return 0;
    }
    // The end is inclusive: start 2048 and length 1000 give end 3047, which needs a device of at
    // least 3048 sectors.
    const std::int64_t end = start + length - 1;
    if (start < 0 || static_cast<std::uint64_t>(end) >= range->device->length) {
        fat_log_error(FatError::OutsideDisk);
        return 0;
    }
    range->start = static_cast<std::uint64_t>(start);
    range->length = static_cast<std::uint64_t>(length);
    range->end = static_cast<std::uint64_t>(end);
    return 1;
}

// Device and handle are stored before the bounds are checked, so after a 0 they are already
// replaced while start, length and end keep their former values.
int fat_range_init(FatRange* range, FatDevice* device, std::int64_t start, std::int64_t length) {
    if (range == nullptr) return 0;
    range->device = device;
    range->handle = device != nullptr ? device->handle : nullptr;
    return fat_range_set(range, start, length);
}

int fat_range_set_start(FatRange* range, std::int64_t start) {
    if (range == nullptr) return 0;
    // On a range 100 to 199, a new start of 150 gives length 50. A start of 200 gives length 0,
    // which fat_range_set refuses.
    return fat_range_set(range, start, static_cast<std::int64_t>(range->end) - start + 1);
}

int fat_range_set_end(FatRange* range, std::int64_t end) {
    if (range == nullptr) return 0;
    return fat_range_set(range, static_cast<std::int64_t>(range->start),
                         end - static_cast<std::int64_t>(range->start) + 1);
}

// Ends are inclusive, so a range contains itself. Devices are compared by pointer: two records of
// the same disk count as different.
bool fat_range_contains(const FatRange& a, const FatRange& b) {
    return a.device == b.device && b.start >= a.start && b.end <= a.end;
}

// One shared sector is enough: 10 to 19 overlaps 19 to 25 but not 20 to 25.
bool fat_range_overlaps(const FatRange& a, const FatRange& b) {
    return a.device == b.device && a.start <= b.end && b.start <= a.end;
}

// Takes a device sector, not one counted from the range's start as fat_range_read does.
bool fat_range_contains_sector(const FatRange& range, std::uint64_t sector) {
    return sector >= range.start && sector <= range.end;
}

std::int64_t fat_range_map(const FatRange& a, const FatRange& b, std::int64_t sector) {
    if (a.device != b.device) return -1;
    // With a starting at 100 and b at 150, sector 10 of b is device sector 160 and maps to 60.
    const std::int64_t mapped = static_cast<std::int64_t>(b.start) + sector - static_cast<std::int64_t>(a.start);
    if (mapped < 0 || mapped > static_cast<std::int64_t>(a.length)) return -1;
    return mapped;
}

int fat_range_read(const FatRange& range, std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t count) {
    if (range.device == nullptr || first < 0 || count < 1) return 0;
    // For a range starting at 1000, first 5 and count 3 end at device sector 1007, which may equal
    // range.end but not pass it.
    const std::uint64_t last = range.start + static_cast<std::uint64_t>(first + count - 1);
    if (last > range.end) {
        fslog::LogMessage("Attempt to read sectors %lld-%lld outside of partition on %s", static_cast<long long>(first),
                          static_cast<long long>(first + count - 1), range.device->name.c_str());
        return 0;
    }
    const int ss = range.device->sector_size;
    if (buffer.size() < static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(ss)) return 0;
    return fat_device_read(*range.device, buffer, range.start + static_cast<std::uint64_t>(first),
                           static_cast<std::uint64_t>(count), ss) > 0
               ? 1
               : 0;
}

std::int64_t fat_device_read(const FatDevice& device, std::span<std::uint8_t> buffer, std::uint64_t sector,
                             std::uint64_t count, int sector_size) {
    if (!validSectorSize(sector_size) || device.handle == nullptr || !device.handle->valid()) return 0;
    // The length uses the caller's sector_size, while the position below uses the device's own.
    // The range functions pass the device's size, so there the two agree.
    const std::uint64_t bytes = count * static_cast<std::uint64_t>(sector_size);
    // Keeps the length within a signed 32-bit value: at 512 bytes a sector, 4194303 sectors pass
    // and 4194304 are refused.
    if (bytes > buffer.size() || bytes > 0x7FFFFFFFu) return 0;
    const auto span = buffer.first(bytes);
    const std::uint64_t position = sector * static_cast<std::uint64_t>(device.sector_size);
    // Clears the code of an earlier call, so that it is not taken for this read's when the message
    // is chosen below.
    platform::SetLastError(platform::kErrorSuccess);
    std::uint32_t got = 0;
    readAt(*device.handle, position, span, got);
    // A read that stopped part way is retried sector by sector: a short
    // transfer must not pass for a whole one.
    if (got == span.size()) return got;
    std::uint32_t error = 0;
    // Starts again at the first byte, so the result covers the whole request and not just the part
    // missed before.
    const std::int64_t fallback = fat_device_read_sectors(*device.handle, position, span, error, sector_size);
    if (fallback != 0) return fallback;
    fat_note_read_failure();
    if (error == platform::kErrorFileInvalid)
        fslog::LogMessage(
            "The volume for a file has been externally altered so that the opened file is no longer valid.");
    else if (error == platform::kErrorSharingViolation)
        fslog::LogMessage("The process cannot access the file because it is being used by another process.");
    else fat_log_error(FatError::ReadFailed);
    return 0;
}

std::int64_t fat_device_read_sectors(const platform::DeviceHandle& handle, std::uint64_t position,
                                     std::span<std::uint8_t> buffer, std::uint32_t& error, int sector_size) {
    error = 0;
    if (!validSectorSize(sector_size) || sector_size > kMaxPieceBytes) return 0;
    std::int64_t total = 0;
    for (std::size_t at = 0; at < buffer.size(); at += static_cast<std::size_t>(sector_size)) {
        const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(sector_size), buffer.size() - at);
        std::uint32_t got = 0;
        readAt(handle, position + at, buffer.subspan(at, len), got);
        // One sector that yields nothing fails the whole request. The buffer may by then hold the
        // sectors before it, so its contents don't count after a 0.
        if (got == 0) {
            error = platform::GetLastError();
            return 0;
        }
        total += got;
    }
    return total;
}

std::int64_t fat_range_write(const FatRange& range, std::span<const std::uint8_t> buffer, std::int64_t first,
                             std::int64_t count) {
    if (range.device == nullptr || first < 0 || count < 1) return 0;
    const std::uint64_t last = range.start + static_cast<std::uint64_t>(first + count - 1);
    if (last > range.end) {
        fslog::LogMessage("Attempt to write sectors %lld-%lld outside of partition on %s",
                          static_cast<long long>(first), static_cast<long long>(first + count - 1),
                          range.device->name.c_str());
        return 0;
    }
    const int ss = range.device->sector_size;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(ss);
    if (buffer.size() < bytes) return 0;
    // Even a refused write may have moved part of its sectors.
    range.device->unflushed = true;
    // The refused sector is recorded in the device record, where a caller can find it after a 0. A
    // successful write leaves the earlier value standing.
    return fat_device_write(*range.device, buffer.first(static_cast<std::size_t>(bytes)),
                            range.start + static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(count), ss,
                            &range.device->refused_sector);
}

int fat_flush(const FatRange* range) {
    if (range == nullptr || range->device == nullptr) return 0;
    FatDevice& device = *range->device;
    // The mark belongs to the device, so this flush also covers writes made through other ranges
    // on it. On failure the mark stays set and the next call tries again.
    if (!device.unflushed) return 1;
    if (device.handle == nullptr || !platform::FlushFileBuffers(*device.handle)) {
        g_dwLastWriteError = platform::GetLastError();
        fslog::LogMessage("Flush error: the disk did not confirm that the sectors written before reached it.");
        return 0;
    }
    device.unflushed = false;
    return 1;
}

std::int64_t fat_device_write(const FatDevice& device, std::span<const std::uint8_t> buffer, std::uint64_t sector,
                              std::uint64_t count, int sector_size, std::uint64_t* refused_sector) {
    // Reset first, so that a request refused by the checks below leaves 0 here and not the code of
    // an earlier write.
    g_dwLastWriteError = 0;
    if (!validSectorSize(sector_size) || device.handle == nullptr || !device.handle->valid()) return 0;
    const std::uint64_t bytes = count * static_cast<std::uint64_t>(sector_size);
    if (bytes > buffer.size() || bytes > 0x7FFFFFFFu || bytes == 0) return 0;
    const auto span = buffer.first(bytes);
    const std::uint64_t position = sector * static_cast<std::uint64_t>(device.sector_size);
    std::uint32_t done = 0;
    platform::WriteAt(*device.handle, position, span, done);
    // A short transfer is redone piece by piece: a write that stopped part
    // way must not pass for a whole one.
    if (done == bytes) return static_cast<std::int64_t>(done);
    // Starts as the request's own position, which stands if the retry returns before trying a
    // piece.
    std::uint64_t refused = position;
    const std::int64_t retried = fat_device_write_sectors(*device.handle, position, span, sector_size, &refused);
    if (retried != 0) return retried;
    g_dwLastWriteError = platform::GetLastError();
    // Back from bytes to a device sector: a write at sector 100 with 512-byte sectors whose third
    // piece fails stops at byte 52224, which is sector 102.
    if (refused_sector != nullptr) *refused_sector = refused / static_cast<std::uint64_t>(device.sector_size);
    return 0;
}

std::int64_t fat_device_write_sectors(const platform::DeviceHandle& handle, std::uint64_t position,
                                      std::span<const std::uint8_t> buffer, int sector_size,
                                      std::uint64_t* refused_position) {
    if (!validSectorSize(sector_size) || sector_size > kMaxPieceBytes) return 0;
    std::array<std::uint8_t, kMaxPieceBytes> piece{};
    std::int64_t total = 0;
    for (std::size_t at = 0; at < buffer.size(); at += static_cast<std::size_t>(sector_size)) {
        // Shortens the last piece when the buffer is no multiple of the sector size: 1300 bytes at
        // 512 go as 512, 512 and 276.
        const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(sector_size), buffer.size() - at);
        std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(at), len, piece.begin());
        std::uint32_t done = 0;
        platform::WriteAt(handle, position + at, std::span<const std::uint8_t>(piece.data(), len), done);
        // Pieces before this one have already been written, so a 0 doesn't mean the disk is
        // unchanged.
        if (done != len) {
            if (refused_position != nullptr) *refused_position = position + at;
            return 0;
        }
        total += done;
    }
    return total;
}

void FailFatReadsForTest(std::uint64_t position, std::uint64_t bytes) {
    // Closing the window first keeps a read on another thread from seeing the new start with the
    // old end; the last store opens it.
    g_failTo = 0;
    g_failFrom = position;
    g_failTo = position + bytes;
}

int fat_fail(const char* message) {
    // Passed as an argument and not as the format, so percent signs in the message are printed as
    // they are.
    fslog::LogMessage("%s", message);
    return 0;
}

int fat_report(int severity, int allowed, const char* message) {
    // Suppression wins over the answer too: even a report that allows only OK gets 0.
    if (g_suppressed.load() > 0) return 0;
    // The default handler prints the severity and the caller's text.
    const char* text = message != nullptr ? message : "";
    if (severity == kFatSeverityBug)
        std::fprintf(stderr, "Bug: an unexpected condition was met; please report it.\n%s\n", text);
    else if (severity >= 1 && severity <= 6) std::fprintf(stderr, "%s: %s\n", kSeverityNames[severity - 1], text);
    // An exact match, not a bit test: 8 answers 8, but OK and Ignore together, 40, answer 0
    // because there is a choice to make.
    const bool single = allowed == kFatAnswerOk || allowed == kFatAnswerIgnore || allowed == kFatAnswerCancel;
    return single ? allowed : 0;
}

// Calls nest: reports come back after as many resumes as there were suppressions.
void fat_reports_suppress() { ++g_suppressed; }

void fat_reports_resume() {
    int current = g_suppressed.load();
    // A failed exchange reloads current, so the zero test is repeated on the fresh value. The
    // count can't drop below 0, and a resume without a matching suppress does nothing.
    while (current > 0 && !g_suppressed.compare_exchange_weak(current, current - 1)) {}
}

// Drops all nested suppressions at once; a resume still to come then finds 0 and leaves it.
void fat_reports_reset() { g_suppressed = 0; }

}  // namespace fat
