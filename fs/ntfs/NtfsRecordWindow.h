// MFT records read a window at a time, for a walk over every record: one read
// of the disk serves a window of records, each fixed up on its own, as a read
// of it alone would give it. A window the disk does not give whole is read
// again a record at a time, so that each record fails, or reads, as alone.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

class ntfs_record_window {
public:
    // Record `n`, as ntfs_mft_record_read gives it, into `out` (a record's
    // size): 0, or -1 with a code. A window ending at `n` is read for a walk
    // downwards, one starting there for one upwards.
    int read(const ntfs_volume* vol, std::uint64_t n, std::span<std::uint8_t> out, std::int64_t partition_offset);
    // As ntfs_mft_record_is_file.
    bool is_file(const ntfs_volume* vol, std::uint64_t n, std::int64_t partition_offset);
    // As ntfs_file_record_read without its first attribute's offset; on a
    // failure `record` holds nothing of use.
    int file_record(const ntfs_volume* vol, std::uint64_t n, std::vector<std::uint8_t>& record,
                    std::int64_t partition_offset);
    // As ntfs_inode_open.
    ntfs_inode_ptr open_inode(ntfs_volume* vol, std::uint64_t n, std::int64_t partition_offset);
    // Records written since they were read are read again.
    void forget() { count_ = refused_count_ = 0; }

private:
    bool load(const ntfs_volume* vol, std::int64_t n, std::int64_t partition_offset);

    std::int64_t first_ = 0, count_ = 0;  // the records held
    std::int64_t last_ = -1;              // the record read last
    // A window the disk refused: its records are read one at a time.
    std::int64_t refused_first_ = 0, refused_count_ = 0;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace ntfs
