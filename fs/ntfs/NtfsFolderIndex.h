// A folder's "$I30" index as it lies on the disk: the keys of its root and of
// its in-use index blocks, and what is wrong with those blocks. The partition
// explorer lists the keys; the consistency check and the resize judge the
// blocks; the check also finds there the names of records it cannot read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fs/ntfs/NtfsIndexWalk.h"
#include "fs/ntfs/NtfsLibTypes.h"

namespace ntfs {

inline constexpr std::u16string_view kFolderIndexName = u"$I30";

// Appends the keys of folder `record`'s index: those of its $INDEX_ROOT, then
// those of each in-use block of its $INDEX_ALLOCATION. A folder or block that
// cannot be read or fails its checks adds nothing. Running out of memory throws.
void ntfs_folder_keys(ntfs_volume* vol, std::uint64_t record, std::vector<IndexedFile>& keys,
                      std::int64_t partition_offset);

// An in-use index block that is not an intact "INDX" block at its own VCN
// whose entries lie inside it, carry file names as keys, agree with their
// node on child pointers and end with the last entry where the node ends.
struct ntfs_index_block_fault {
    std::int64_t vcn = 0;
    const char* what = nullptr;  // "it has no INDX signature", ...; null: the disk would not give it
};

struct ntfs_index_faults {
    // The folder has index blocks, but its root, its block size or its
    // $BITMAP cannot be read or believed.
    bool uncheckable = false;
    std::vector<ntfs_index_block_fault> blocks;  // in block order
    bool sound() const { return !uncheckable && blocks.empty(); }
};

// The faults of folder inode `ni`'s in-use index blocks, at most `most` of
// them. A folder without index blocks has none.
ntfs_index_faults ntfs_folder_index_faults(ntfs_volume* vol, ntfs_inode* ni, std::int64_t partition_offset,
                                           std::size_t most = std::numeric_limits<std::size_t>::max());

// The path of base record `record` from the root ("\Folder\file.txt"), as far
// as its names lead; a record without a readable name stands as "<record N>".
std::string ntfs_record_path(ntfs_volume* vol, std::uint64_t record, std::int64_t partition_offset);

// One line for each of the faults, naming the folder by `path` and record:
// "Folder \Big Folder (record 64): index block at VCN 0 is corrupt: it has no
// INDX signature.\n".
std::vector<std::string> ntfs_index_fault_lines(const std::string& path, std::uint64_t record,
                                                const ntfs_index_faults& faults);

// Before anything moves: every folder's index blocks must be sound, for a
// block that is not may hold entries whose files the walks over the records
// cannot place. 0, or -1 with the first damaged folder logged by its path.
int ntfs_check_folder_indexes(ntfs_volume* vol, std::int64_t partition_offset);

}  // namespace ntfs
