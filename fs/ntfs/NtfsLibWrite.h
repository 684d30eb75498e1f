// The NTFS volume library's write side: mapping pairs written back, cluster
// and MFT-record allocation, attribute records and lists, attribute writing and
// truncation, and inode write-back. Only the file-system maintenance code
// calls it, on a volume whose device it opened for writing.
//
// Every function that can reach the disk takes `partition_offset` last; a
// failing function returns -1 (or an empty result) with a code in
// g_ntfs_errno, and logs a message where it has one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "format/ntfs/NtfsAttrDef.h"
#include "fs/ntfs/NtfsLib.h"

namespace ntfs {

inline constexpr int kErrNoSpace = -15;
inline constexpr int kErrExists = -27;

// Allocation zones of ntfs_cluster_alloc.
inline constexpr int kMftZone = 0;
inline constexpr int kDataZone = 1;

// ---- Records written back ----------------------------------------------------

// Applies the update sequence before a write: 0, or -1 with kErrInvalid.
int ntfs_mst_pre_write_fixup(std::span<std::uint8_t> block);
// Puts each stride's saved last word back after a write.
void ntfs_mst_post_write_fixup(std::span<std::uint8_t> block);

// Writes `count` records from `buf` (count x mft_record_size bytes, as held in
// memory) through $MFT, and the ones the mirror holds through $MFTMirr. The
// buffer keeps its contents, with the update sequence number advanced.
int ntfs_mft_records_write(ntfs_volume* vol, std::uint64_t mref, std::int64_t count, std::uint8_t* buf,
                           std::int64_t partition_offset);
int ntfs_mft_record_write(ntfs_volume* vol, std::uint64_t mref, std::uint8_t* buf, std::int64_t partition_offset);

// ---- Mapping pairs and runlists ------------------------------------------------

int ntfs_get_nr_significant_bytes(std::int64_t n);
// `n` in minimal width at the start of `dst`: the bytes written, or -1 with
// kErrNoSpace.
int ntfs_write_significant_bytes(std::span<std::uint8_t> dst, std::int64_t n);
// Bytes of the mapping pairs of `rl` (empty: none) from start_vcn, terminator
// included; -1 with a code.
std::int64_t ntfs_get_size_for_mapping_pairs(const ntfs_volume* vol, std::span<const runlist_element> rl,
                                             std::int64_t start_vcn);
// 0 when the rest of the runlist fitted; -1 with kErrNoSpace when it stopped
// early (the array stays terminated); -1 with another code on bad input.
int ntfs_mapping_pairs_build(const ntfs_volume* vol, std::span<std::uint8_t> dst, std::span<const runlist_element> rl,
                             std::int64_t start_vcn, std::int64_t* stop_vcn);
int ntfs_rl_truncate(runlist* rl, std::int64_t start_vcn);
int ntfs_rl_sparse(const runlist* rl);
std::int64_t ntfs_rl_get_compressed_size(const ntfs_volume* vol, const runlist* rl);
// Rewrites the mapping pairs of every extent of `na` after its runlist changed.
int ntfs_attr_update_mapping_pairs(ntfs_attr* na, std::int64_t from_vcn, std::int64_t partition_offset);

// ---- Cluster bitmap and allocation -----------------------------------------------

int ntfs_bitmap_set_bits_in_run(ntfs_attr* na, std::int64_t start_bit, std::int64_t count, int value,
                                std::int64_t partition_offset);
int ntfs_bitmap_set_run(ntfs_attr* na, std::int64_t start_bit, std::int64_t count, std::int64_t partition_offset);
int ntfs_bitmap_clear_run(ntfs_attr* na, std::int64_t start_bit, std::int64_t count, std::int64_t partition_offset);
// `count` new clusters for VCNs from start_vcn, near start_lcn (-1: the zone's
// own position), as a runlist ending in an unmapped terminator.
std::optional<runlist> ntfs_cluster_alloc(ntfs_volume* vol, std::int64_t start_vcn, std::int64_t count,
                                          std::int64_t start_lcn, int zone, std::int64_t partition_offset);
int ntfs_cluster_free_from_rl(ntfs_volume* vol, std::span<const runlist_element> rl, std::int64_t partition_offset);
// Frees `count` clusters of `na` from start_vcn (-1: all of them); the real
// clusters freed, or -1.
std::int64_t ntfs_cluster_free(ntfs_volume* vol, ntfs_attr* na, std::int64_t start_vcn, std::int64_t count,
                               std::int64_t partition_offset);

// ---- Attribute records ------------------------------------------------------------

// `m` is an MFT record buffer; positions and attributes are offsets into it.
int ntfs_make_room_for_attr(std::span<std::uint8_t> m, std::size_t pos, std::uint32_t size);
int ntfs_attr_record_resize(std::span<std::uint8_t> m, std::size_t a, std::uint32_t new_size);
int ntfs_resident_attr_value_resize(std::span<std::uint8_t> m, std::size_t a, std::uint32_t new_size);
// A resident record with `size` bytes of value (from `val`, zeros where it is
// short) in ni's own record: the record's offset, or -1.
int ntfs_resident_attr_record_add(ntfs_inode* ni, std::uint32_t type, std::u16string_view name,
                                  std::span<const std::uint8_t> val, std::uint32_t size, std::uint16_t flags,
                                  std::int64_t partition_offset);
int ntfs_non_resident_attr_record_add(ntfs_inode* ni, std::uint32_t type, std::u16string_view name,
                                      std::int64_t lowest_vcn, int dataruns_size, std::uint16_t flags,
                                      std::int64_t partition_offset);
int ntfs_attr_record_rm(ntfs_attr_search_ctx& ctx, std::int64_t partition_offset);
int ntfs_attr_make_non_resident(ntfs_attr* na, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset);
int ntfs_attr_make_resident(ntfs_attr* na, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset);
int ntfs_resident_attr_resize(ntfs_attr* na, std::int64_t newsize, std::int64_t partition_offset);
int ntfs_attr_can_be_resident(const ntfs_volume* vol, std::uint32_t type);
int ntfs_attr_can_be_non_resident(const ntfs_volume* vol, std::uint32_t type);
std::optional<AttrDefEntry> ntfs_attr_find_in_attrdef(const ntfs_volume* vol, std::uint32_t type);
int ntfs_attr_size_bounds_check(const ntfs_volume* vol, std::uint32_t type, std::int64_t size);

// ---- Attribute writing and truncation -------------------------------------------

std::int64_t ntfs_rl_pwrite(const ntfs_volume* vol, const runlist& rl, std::int64_t pos, std::int64_t count,
                            const void* buf, std::int64_t partition_offset);
std::int64_t ntfs_attr_pwrite(ntfs_attr* na, std::int64_t pos, std::int64_t count, const void* buf,
                              std::int64_t partition_offset);
// Writes whole protected blocks, each with its update sequence applied for
// the write and put back afterwards: the blocks written, or -1.
std::int64_t ntfs_attr_mst_pwrite(ntfs_attr* na, std::int64_t pos, std::int64_t bk_cnt, std::uint32_t bk_size,
                                  std::uint8_t* src, std::int64_t partition_offset);
int ntfs_attr_truncate(ntfs_attr* na, std::int64_t newsize, std::int64_t partition_offset);
int ntfs_non_resident_attr_expand(ntfs_attr* na, std::int64_t newsize, std::int64_t partition_offset);
int ntfs_non_resident_attr_shrink(ntfs_attr* na, std::int64_t newsize, std::int64_t partition_offset);

// ---- Inode synchronisation -----------------------------------------------------------

void ntfs_inode_mark_dirty(ntfs_inode* ni);
int ninode_test_and_clear_dirty(ntfs_inode* ni);
int ninode_test_and_clear_attrlist_dirty(ntfs_inode* ni);
int ninode_test_and_clear_filename_dirty(ntfs_inode* ni);
void ntfs_inode_update_time(ntfs_inode* ni);
std::int64_t utc2ntfs(std::int64_t t);
int ntfs_inode_sync_standard_information(ntfs_inode* ni, std::int64_t partition_offset);
int ntfs_inode_sync_file_name(ntfs_inode* ni, std::int64_t partition_offset);
int ntfs_inode_sync(ntfs_inode* ni, std::int64_t partition_offset);

// ---- Attribute lists and extent records ------------------------------------------------

int ntfs_attrlist_entry_add(ntfs_inode* ni, std::size_t attr, std::int64_t partition_offset);
int ntfs_attrlist_entry_rm(ntfs_attr_search_ctx& ctx, std::int64_t partition_offset);
int ntfs_inode_add_attrlist(ntfs_inode* ni, std::int64_t partition_offset);
int ntfs_attrlist_need(ntfs_inode* ni);
void ntfs_attrlist_mark_dirty(ntfs_inode* ni);
int ntfs_inode_attach_all_extents(ntfs_inode* ni, std::int64_t partition_offset);
int ntfs_attr_record_move_to(ntfs_attr_search_ctx& ctx, ntfs_inode* ni, std::int64_t partition_offset);
int ntfs_attr_record_move_away(ntfs_attr_search_ctx& ctx, int extra, std::int64_t partition_offset);
int ntfs_inode_free_space(ntfs_inode* ni, int size, std::int64_t partition_offset);

// ---- MFT records ---------------------------------------------------------------------------

// Whether the volume's records hold their own number (version 3.1 on).
bool ntfs_mft_record_numbered(const ntfs_volume* vol);
int ntfs_mft_record_layout(const ntfs_volume* vol, std::uint64_t mft_no, std::span<std::uint8_t> m);
int ntfs_mft_record_format(ntfs_volume* vol, std::uint64_t mft_no, std::int64_t partition_offset);
std::int64_t ntfs_mft_bitmap_find_free_rec(ntfs_volume* vol, const ntfs_inode* base_ni, std::int64_t partition_offset);
int ntfs_ffz(std::uint32_t word);
// A new base record, opened as an inode the caller owns.
ntfs_inode_ptr ntfs_mft_record_alloc(ntfs_volume* vol, std::int64_t partition_offset);
// A new extent record of base_ni, attached to it (base_ni owns it).
ntfs_inode* ntfs_mft_record_alloc(ntfs_volume* vol, ntfs_inode* base_ni, std::int64_t partition_offset);
// Frees a base record and closes its inode.
int ntfs_mft_record_free(ntfs_volume* vol, ntfs_inode_ptr& ni, std::int64_t partition_offset);
// Frees an extent record and closes (detaches) its inode.
int ntfs_mft_record_free(ntfs_volume* vol, ntfs_inode* extent, std::int64_t partition_offset);
int ntfs_mft_data_extend_allocation(ntfs_volume* vol, std::int64_t partition_offset);
int ntfs_mft_bitmap_extend_allocation(ntfs_volume* vol, std::int64_t partition_offset);
int ntfs_mft_bitmap_extend_initialized(ntfs_volume* vol, std::int64_t partition_offset);

}  // namespace ntfs
