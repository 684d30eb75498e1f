// Writing a new, empty NTFS 3.1 file system into a partition of a raw disk.
// No command of the program calls it; it belongs to the library's interface
// like the other maintenance operations, and runs on its caller's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsLibTypes.h"

namespace ntfs {

struct NtfsFormatRequest {
    ntfs_device dev = nullptr;  // opened for reading and writing; no one else may use it meanwhile
    std::string label;          // UTF-8; empty: no label
    std::uint64_t sectors = 0;  // the partition's length
    std::int64_t start_sector = 0;
    std::uint32_t bytes_per_sector = 512;
    std::uint32_t cluster_size = 0;  // 0: chosen from the volume size
    std::uint64_t partition_offset = 0;
    // The disk's geometry as the disk engine reports it (the caller reads it
    // from its geometry table); written into the boot sector.
    std::uint64_t heads = 255;
    std::uint64_t sectors_per_track = 63;
    // Options nothing in the program sets.
    bool disable_indexing = false;
    bool enable_compression = false;
    bool force = false;
    // Seconds since 1970 for the time stamps; the system clock when empty.
    std::function<std::int64_t()> clock;
    // Seeds the volume serial number; from the clock when empty. Two formats
    // with the same seed and clock write the same bytes.
    std::optional<std::uint32_t> seed;
    // Advanced to 100 in steps while the format runs, when given.
    std::atomic<std::uint64_t>* progress = nullptr;
    // Told when a bulk write has to fall back to single sectors, when given.
    std::function<void(const char*)> status;
};

// None when the volume was written; else why not, with the reason in the
// error log. Every check runs before the first write, so a refused request
// (InvalidArgument, OutsideDisk, NoSpace) leaves the disk untouched; a
// failure after that (WriteFailed) leaves what was written.
NtfsError ntfs_format_volume(const NtfsFormatRequest& request);

}  // namespace ntfs
