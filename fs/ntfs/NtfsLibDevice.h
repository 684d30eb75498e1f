// Every byte the library reads or writes passes through here: positions are
// relative to the partition, transfers are widened to whole sectors of the
// device (512 or 4,096 bytes, whatever its geometry says), a transfer that
// moves nothing is retried sector by sector, and nothing outside the device's
// window is ever touched.
#pragma once

#include <cstdint>
#include <span>

#include "fs/ntfs/NtfsLibTypes.h"

namespace ntfs {

// What the disk refused through the device (any copy or window of it, on any
// thread) since the last ntfs_device_failures_clear(): a read or a write that
// moved nothing, or a read past the disk's end. A mount clears it, so an entry
// point can tell a disk that cannot be read from a volume whose records are
// damaged.
struct ntfs_device_failures {
    bool read = false;
    bool write = false;
    std::uint64_t reads_refused = 0;  // how many reads moved nothing
};
void ntfs_device_failures_clear(const ntfs_device& dev);
ntfs_device_failures ntfs_device_failures_seen(const ntfs_device& dev);

// Puts every write made to the disk through any device of it (any handle,
// copy or window, on any thread) since the disk's last confirmed flush on the
// medium, not only in the disk's write cache: where one write must be on the
// disk before another, the writer flushes between them, and once more before
// it reports success. Flushes of one disk take turns: one that finds nothing
// written since the last confirmed flush has nothing to do (0). A flush that
// fails is a failed write: -1 with kErrIo, logged, counted as a write the disk
// refused, and the writes since the last confirmed flush may or may not be on
// the medium, in any part and order; the next flush tries again.
int ntfs_device_flush(const ntfs_device& dev);

// `dev` narrowed to the absolute disk bytes [first, first + length): the
// part of that range that lies in its window (an empty window when none does).
ntfs_device ntfs_device_window(const ntfs_device& dev, std::int64_t first, std::int64_t length);

// Whether the absolute disk bytes [abs_pos, abs_pos + count) lie in the window.
bool ntfs_device_covers(const ntfs_device& dev, std::int64_t abs_pos, std::int64_t count);

// Reads `count` bytes at partition position `pos` into `buf`. Only the
// caller's bytes are written: unaligned or partial sectors go through a bounce
// buffer. Returns the bytes delivered (count, or fewer at a failure), 0 when
// nothing could be read (logged; also for bytes outside the window, with no
// device access), -1 with kErrInvalid for bad arguments.
std::int64_t ntfs_pread(const ntfs_device& dev, std::int64_t pos, std::int64_t count, void* buf,
                        std::int64_t partition_offset);

// The fallback: one device sector at a time from absolute disk position
// `abs_pos`. Returns the bytes read, or 0 at the first sector that moves
// nothing, whose Windows error goes to `win32_error` (0 when all went through)
// and whose position to `*refused_at` when given.
std::int64_t read_sectors_one_by_one(const ntfs_device& dev, std::int64_t abs_pos, std::span<std::uint8_t> buf,
                                     std::uint32_t& win32_error, std::int64_t* refused_at = nullptr);

// Writes `count` bytes from `buf` at partition position `pos`. A piece that
// does not cover whole sectors is a read-modify-write of its first and last
// sector, so the bytes around it never change; when such a sector cannot be
// read nothing of it is written. Returns the caller's bytes written (count, or
// fewer at a failure), 0 when nothing could be written (logged and no device
// access for bytes outside the window), -1 with kErrInvalid for bad arguments.
std::int64_t ntfs_pwrite(const ntfs_device& dev, std::int64_t pos, std::int64_t count, const void* buf,
                         std::int64_t partition_offset);

// The write fallback: one device sector at a time at absolute disk position
// `abs_pos`; the position and the length must be whole sectors. Returns the
// bytes written before the first sector that moves nothing (0: none).
std::int64_t write_sectors_one_by_one(const ntfs_device& dev, std::int64_t abs_pos, std::span<const std::uint8_t> buf);

}  // namespace ntfs
