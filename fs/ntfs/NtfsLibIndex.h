// Index lookup: finding a key in an index's B+ tree (the root in $INDEX_ROOT,
// the other nodes in "INDX" blocks of $INDEX_ALLOCATION), so that the caller
// can change the entry in place and have it written back; and the collation
// rules that order the keys.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

struct ntfs_index_context {
    ntfs_inode* ni = nullptr;  // the index's inode (a base inode)
    std::u16string name;       // the index name, e.g. "$I30"
    bool has_entry = false;
    std::size_t entry = 0;         // offset of the entry in the root's record or in `ia`
    std::span<std::uint8_t> data;  // the entry's key
    std::uint16_t data_len = 0;
    int is_in_root = 0;
    std::size_t ir = 0;             // offset of the root value in actx->mrec
    ntfs_attr_search_ctx_ptr actx;  // holds the root's record while the entry lies there
    std::vector<std::uint8_t> ia;   // the index block when the entry lies in one
    ntfs_attr_ptr ia_na;
    std::int64_t ia_vcn = 0;
    int ia_dirty = 0;
    std::uint32_t block_size = 0;
    std::uint32_t vcn_size = 0;
};
using ntfs_index_context_ptr = std::unique_ptr<ntfs_index_context>;

ntfs_index_context_ptr ntfs_index_ctx_get(ntfs_inode* ni, std::u16string_view name);
// 0: found, the context describes the entry. -1 with kErrNotFound: the
// context describes the entry before which the key would go. -1 with another
// code: failure, nothing left open.
int ntfs_index_lookup(std::span<const std::uint8_t> key, ntfs_index_context& ictx, std::int64_t partition_offset);
void ntfs_index_entry_mark_dirty(ntfs_index_context& ictx);
// Writes back a changed index block (a changed root goes with its inode) and
// frees the context. -1 when the block could not be written (logged).
int ntfs_index_ctx_put(ntfs_index_context_ptr& ictx, std::int64_t partition_offset);

// -1, 0 or 1, or kCollateError.
inline constexpr int kCollateError = -2;
int ntfs_collate(const ntfs_volume* vol, std::uint32_t rule, std::span<const std::uint8_t> key1,
                 std::span<const std::uint8_t> key2);
bool ntfs_is_collation_rule_supported(std::uint32_t rule);
int ntfs_collate_binary(const ntfs_volume* vol, std::span<const std::uint8_t> key1, std::span<const std::uint8_t> key2);
int ntfs_collate_file_name(const ntfs_volume* vol, std::span<const std::uint8_t> key1,
                           std::span<const std::uint8_t> key2);
int ntfs_collate_ntofs_ulong(const ntfs_volume* vol, std::span<const std::uint8_t> key1,
                             std::span<const std::uint8_t> key2);
// Two $FILE_NAME values by name: first ignoring case, then exactly.
int ntfs_collate_file_name_values(const ntfs_volume* vol, std::span<const std::uint8_t> value1,
                                  std::span<const std::uint8_t> value2);

}  // namespace ntfs
