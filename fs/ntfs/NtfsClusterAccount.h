// Which clusters the volume's files really use, found from the MFT alone: every
// run of every attribute of every base record in use is marked in an in-memory
// cluster bitmap, counting the clusters referenced, referenced twice and
// referenced beyond the volume's end.
#pragma once

#include <cstdint>
#include <string_view>

#include "fs/ntfs/NtfsLcnBitmap.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

// An extension record that the attribute list of `lister` names, whose base
// reference names `owner`.
struct ntfs_foreign_extent {
    std::uint64_t extent = 0, lister = 0, owner = 0;
};

struct ntfs_cluster_check {
    ntfs_inode* inode = nullptr;
    ntfs_attr_search_ctx* attr_ctx = nullptr;
    std::int64_t referenced = 0;  // whole run lengths
    std::int64_t doubles = 0;     // clusters already marked when a run reached them
    std::int64_t beyond = 0;      // clusters at or beyond the cluster count
    // Records in use by the MFT's bitmap that could not be read: whatever
    // clusters they own are not marked.
    std::int64_t unreadable = 0;
    std::int64_t first_unreadable = -1;
    // Records a file reads (base records in use, and the extension records
    // their lists name) that $MFT's bitmap marks free: anything that takes a
    // free record may take them.
    std::int64_t marked_free = 0;
    std::int64_t first_marked_free = -1;
    // Extension records a file's list names whose base reference names
    // another record: two files may read them as their own.
    std::int64_t foreign_extents = 0;
    ntfs_foreign_extent first_foreign;
    ntfs_lcn_bitmap bitmap;
};

// 0 when no run reaches beyond the volume, every record in use could be
// read, every record a file reads is marked in use in $MFT's bitmap and
// belongs to that file; -1 (with a message naming the first fault)
// otherwise or on failure. The counts and the bitmap are filled as far as
// the walk got.
int ntfs_check_cluster_allocation(ntfs_volume* vol, ntfs_cluster_check& check, std::int64_t partition_offset);
int ntfs_mark_all_records(ntfs_volume* vol, ntfs_cluster_check& check, std::int64_t partition_offset);
int ntfs_mark_inode_clusters(ntfs_volume* vol, ntfs_cluster_check& check, std::int64_t partition_offset);
int ntfs_mark_attr_clusters(ntfs_volume* vol, ntfs_cluster_check& check);

// A system file's $DATA attribute of a given name, found for changing: the
// inode stays open, owned here, and the search context stands on the attribute.
struct ntfs_system_attr {
    ntfs_inode_ptr inode;
    ntfs_attr_search_ctx_ptr ctx;
};
// 0, or -1 with a code.
int ntfs_lookup_system_attr(ntfs_volume* vol, std::uint64_t record_no, std::string_view name, ntfs_system_attr& out,
                            std::int64_t partition_offset);

// The clusters listed in $BadClus:$Bad (holes not counted), or -1 with a message.
std::int64_t ntfs_check_bad_clusters(ntfs_volume* vol, std::int64_t partition_offset);

// The clusters where $Bitmap and a built bitmap differ, by kind.
struct ntfs_bitmap_mismatch {
    std::int64_t unowned = 0;   // marked in use in $Bitmap, claimed by no file
    std::int64_t unmarked = 0;  // claimed by a file, marked free in $Bitmap
};

// Compares the volume's $Bitmap with a built bitmap: 0 when they agree, -1
// on a mismatch or a failed read (with a message). Given `found`, the
// mismatches are counted there by kind and left to the caller to report.
int ntfs_compare_cluster_bitmap(ntfs_volume* vol, const ntfs_lcn_bitmap& bitmap, std::int64_t partition_offset,
                                ntfs_bitmap_mismatch* found = nullptr);

}  // namespace ntfs
