// The consistency check of the folders' index blocks: every block that a
// folder's $I30 bitmap marks in use must be sound (NtfsFolderIndex.h). A
// block that is not is logged with the folder's path.
#include "fs/ntfs/NtfsEngine.h"
#include "fs/ntfs/NtfsFolderIndex.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

void CNtfsEngine::ntfs_check_indexes(ntfs_volume* vol, std::int64_t partition_offset) {
    for (const std::uint64_t folder : check_tally.folders) ntfs_check_folder_index(vol, folder, partition_offset);
}

void CNtfsEngine::ntfs_check_folder_index(ntfs_volume* vol, std::uint64_t record, std::int64_t partition_offset) {
    ntfs_inode_ptr ni = ntfs_inode_open(vol, record, partition_offset);
    if (!ni) return;  // the record's own check has spoken
    const ntfs_index_faults faults = ntfs_folder_index_faults(vol, ni.get(), partition_offset);
    ntfs_inode_close(ni, partition_offset);
    if (faults.sound()) return;
    const std::string path = ntfs_record_path(vol, record, partition_offset);
    for (const std::string& line : ntfs_index_fault_lines(path, record, faults)) check_finding("%s", line.c_str());
}

}  // namespace ntfs
