// The FAT maintenance code's lowest layer: the device and range records,
// sector reads within a range through the raw disk handle, and the report
// layer through which the code asks how to go on after a doubtful condition.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/Device.h"

namespace fat {

struct FatDevice {
    const platform::DeviceHandle* handle = nullptr;
    std::string name;  // used in messages
    int sector_size = 512;
    std::uint64_t length = 0;  // sectors
    std::uint64_t counters[3] = {};
    int heads = 0;
    int sectors_per_track = 0;
    // Writes were made since the last flush that the disk confirmed.
    bool unflushed = false;
    // The device sector at which the disk last refused a write.
    std::uint64_t refused_sector = 0;
};

struct FatRange {
    FatDevice* device = nullptr;
    const platform::DeviceHandle* handle = nullptr;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint64_t end = 0;  // start + length - 1
};

// 1 when the range was set; 0 (logged) for a length below 1 or a range that
// leaves the device.
int fat_range_set(FatRange* range, std::int64_t start, std::int64_t length);
int fat_range_init(FatRange* range, FatDevice* device, std::int64_t start, std::int64_t length);

// Moving one end of a range keeps the other; the same checks as setting it.
int fat_range_set_start(FatRange* range, std::int64_t start);
int fat_range_set_end(FatRange* range, std::int64_t end);
bool fat_range_contains(const FatRange& a, const FatRange& b);
bool fat_range_overlaps(const FatRange& a, const FatRange& b);
bool fat_range_contains_sector(const FatRange& range, std::uint64_t sector);
// Sector `sector` of `b` counted from `a`'s start; -1 when the devices differ
// or it falls before `a` or more than `a`'s length after its start.
std::int64_t fat_range_map(const FatRange& a, const FatRange& b, std::int64_t sector);

// Reads `count` device sectors from sector `first` of the range; 1 or 0.
int fat_range_read(const FatRange& range, std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t count);
// Writes `count` sectors at sector `first` of the range; the bytes written,
// 0 (logged) for sectors outside the range. A short write counts as failed.
// A write that returned may still sit in the disk's write cache: see fat_flush.
std::int64_t fat_range_write(const FatRange& range, std::span<const std::uint8_t> buffer, std::int64_t first,
                             std::int64_t count);
// Puts every write made so far through the range's device on the medium
// (FlushFileBuffers): a disk with its write cache on may otherwise keep a
// later write and lose an earlier one at a power cut. Called where one write
// must reach the medium before another is made, and before a success is
// reported; nothing to do when nothing was written since the last flush. 1,
// or 0 (logged) when the disk did not confirm: its writes since the last
// flush may or may not be on the medium, and the caller fails as on a
// failed write.
int fat_flush(const FatRange* range);

// Reads `count` sectors at device sector `sector`; the bytes read (0 on
// failure, logged). Whole transfer first, then sector by sector.
std::int64_t fat_device_read(const FatDevice& device, std::span<std::uint8_t> buffer, std::uint64_t sector,
                             std::uint64_t count, int sector_size);
std::int64_t fat_device_read_sectors(const platform::DeviceHandle& handle, std::uint64_t position,
                                     std::span<std::uint8_t> buffer, std::uint32_t& error, int sector_size);
// Writes `count` sectors at device sector `sector`: the whole transfer first,
// sector by sector when it moved less. The bytes written; 0 on failure, with
// the Win32 error in g_dwLastWriteError and the device sector the disk
// refused in `*refused_sector` (when given).
std::int64_t fat_device_write(const FatDevice& device, std::span<const std::uint8_t> buffer, std::uint64_t sector,
                              std::uint64_t count, int sector_size, std::uint64_t* refused_sector = nullptr);
// The sector by sector write; on failure `*refused_position` (when given)
// receives the byte position of the piece the disk refused.
std::int64_t fat_device_write_sectors(const platform::DeviceHandle& handle, std::uint64_t position,
                                      std::span<const std::uint8_t> buffer, int sector_size,
                                      std::uint64_t* refused_position = nullptr);

// Tests: every read of the maintenance code that touches the device's bytes
// [position, position + bytes) fails as an unreadable sector would (bytes 0
// ends it).
void FailFatReadsForTest(std::uint64_t position, std::uint64_t bytes);

// Logs `message` as it stands and answers 0, the failure answer of the FAT code.
int fat_fail(const char* message);

// Report answers and severities.
inline constexpr int kFatAnswerOk = 8;
inline constexpr int kFatAnswerIgnore = 32;
inline constexpr int kFatAnswerCancel = 64;
inline constexpr int kFatSeverityInformation = 1;
inline constexpr int kFatSeverityWarning = 2;
inline constexpr int kFatSeverityError = 3;
inline constexpr int kFatSeverityBug = 5;
inline constexpr int kFatSeverityNoImplementation = 6;

// The default handler prints the severity and `message` to the standard error
// stream; its answer: the allowed set when it is exactly OK, Ignore or Cancel,
// else 0; 0 (and nothing printed) while reports are suppressed.
int fat_report(int severity, int allowed, const char* message);
void fat_reports_suppress();
void fat_reports_resume();
// Resets the report layer (what constructing an engine does).
void fat_reports_reset();

}  // namespace fat
