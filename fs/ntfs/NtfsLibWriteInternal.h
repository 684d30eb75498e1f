// What the write side's files share beyond its public interface.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fs/ntfs/NtfsLibWrite.h"

namespace ntfs {

// Writes `count` bytes at byte `ofs` of cluster `lcn`. Nothing outside the
// volume's clusters is ever written: such a request is logged and fails with
// kErrIo; while the volume is read-only nothing is written and the request
// fails with kErrNotPermitted. The bytes written, or -1.
std::int64_t writeAtCluster(const ntfs_volume* vol, std::int64_t lcn, std::int64_t ofs, std::int64_t count,
                            const std::uint8_t* in, std::int64_t partition_offset);

// Zeroes every real cluster of `rl`. 0 or -1.
int zeroClusters(const ntfs_volume* vol, std::span<const runlist_element> rl, std::int64_t partition_offset);

// After clusters were merged in at the end of a fully mapped runlist, its
// terminator says the attribute ends there.
void closeRunlist(ntfs_attr* na);

// The file attributes of an inode say whether its unnamed $DATA is sparse;
// other readers refuse a file whose attributes and $DATA disagree.
void markFileSparse(ntfs_inode* ni, bool sparse);

// Sets the lowest VCN of entry `index` of the base inode's attribute list, in
// the bytes and in the decoded entries.
void setListEntryLowestVcn(ntfs_inode* base, std::size_t index, std::int64_t vcn);
// Sets the reference and instance of entry `index`.
void setListEntryHolder(ntfs_inode* base, std::size_t index, std::uint64_t reference, std::uint16_t instance);
// Byte offset of entry `index` in the list.
std::size_t listEntryOffset(const ntfs_inode* base, std::size_t index);
// Replaces the list bytes and decodes them again. 0, or -1 with kErrIo when
// an entry does not decode.
int replaceAttrList(ntfs_inode* base, std::vector<std::uint8_t> bytes);

// Frees ni's record (in-use flag cleared, sequence number advanced, written
// back, its MFT-bitmap bit cleared) and leaves the inode to whoever owns it;
// a failure puts the record's state back.
int freeRecordKeepInode(ntfs_volume* vol, ntfs_inode* ni, std::int64_t partition_offset);

}  // namespace ntfs
