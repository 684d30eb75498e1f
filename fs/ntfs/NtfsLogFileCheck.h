// Whether the journal ($LogFile) says the volume was shut down cleanly: the
// restart pages at its start are checked, the newest valid one is kept, and
// its restart area tells whether any log client is still active.
#pragma once

#include <cstdint>
#include <vector>

#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

// The largest restart page accepted: larger pages are refused before a buffer
// of their size is made.
inline constexpr std::uint32_t kMaxRestartPageBytes = 64 * 1024;

// 0 when $LogFile is consistent and clean; -1 with g_ntfs_errno kErrIo (it
// cannot be opened) or kErrNotSupported (inconsistent or not clean).
int ntfs_check_logfile_volume(ntfs_volume* vol, std::int64_t partition_offset);

// True when the log is consistent; `page` (when given) receives the newest
// valid restart page, or stays empty for an empty log.
bool ntfs_logfile_verify(ntfs_attr* na, std::vector<std::uint8_t>* page, std::int64_t partition_offset);
// 0 valid, -2 not a valid restart page (look further), another negative code
// to stop.
int ntfs_logfile_read_restart(ntfs_attr* na, std::span<const std::uint8_t> first, std::int64_t pos,
                              std::vector<std::uint8_t>* page, std::int64_t* lsn, std::int64_t partition_offset);
bool ntfs_logfile_verify_header(std::span<const std::uint8_t> page, std::int64_t pos);
bool ntfs_logfile_verify_area(std::span<const std::uint8_t> page);
bool ntfs_logfile_verify_clients(std::span<const std::uint8_t> page);
bool ntfs_logfile_clean_test(const ntfs_volume* vol, std::span<const std::uint8_t> page);

}  // namespace ntfs
