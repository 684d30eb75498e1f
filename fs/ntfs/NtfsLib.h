// The NTFS volume library's read side: records and inodes, attribute search,
// runlists, attribute reads and mounting. See NtfsLibTypes.h for the objects
// and the error convention.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "format/ntfs/NtfsAttribute.h"
#include "fs/ntfs/NtfsLibDevice.h"
#include "fs/ntfs/NtfsLibNames.h"
#include "fs/ntfs/NtfsLibTypes.h"

namespace ntfs {

// ---- Update-sequence protection and MFT records -------------------------

// 0, or -1 with kErrInvalid (bad geometry) or kErrIo (torn: magic set to "BAAD").
int ntfs_mst_post_read_fixup(std::span<std::uint8_t> block);

// Reads `count` protected blocks of `block_size` bytes and fixes each; torn
// blocks are left marked "BAAD". The number of whole blocks read, or -1.
std::int64_t ntfs_mst_pread(ntfs_device dev, std::int64_t pos, std::int64_t count, std::uint32_t block_size,
                            std::uint8_t* buf, std::int64_t partition_offset);

int ntfs_mft_records_read(const ntfs_volume* vol, std::uint64_t mref, std::int64_t count, std::uint8_t* buf,
                          std::int64_t partition_offset);
int ntfs_mft_record_read(const ntfs_volume* vol, std::uint64_t mref, std::uint8_t* buf, std::int64_t partition_offset);

// Reads and checks one FILE record into `record` (sized here); `attr_offset`
// receives the first attribute's offset. 0 or -1.
int ntfs_file_record_read(const ntfs_volume* vol, std::uint64_t mref, std::vector<std::uint8_t>& record,
                          std::size_t* attr_offset, std::int64_t partition_offset);
// The checks of ntfs_file_record_read on record `mref` as read into `m`
// (fixed up): 0, or -1 with kErrIo.
int ntfs_file_record_check(std::uint64_t mref, std::span<const std::uint8_t> m);
bool ntfs_mft_record_is_file(const ntfs_volume* vol, std::uint64_t mref, std::int64_t partition_offset);
// bytes_in_use of a FILE record (never more than the record), 0 otherwise.
std::uint32_t ntfs_mft_record_get_data_size(std::span<const std::uint8_t> record);

// Seconds since 1970 of an NTFS time, truncated to 32 bits.
std::uint32_t ntfs2utc(std::int64_t ntfs_time);

// ---- Inodes --------------------------------------------------------------

ntfs_inode_ptr ntfs_inode_allocate(ntfs_volume* vol);
ntfs_inode_ptr ntfs_inode_open(ntfs_volume* vol, std::uint64_t mref, std::int64_t partition_offset);
// As ntfs_inode_open, with its record as already read (fixed up, and passed
// by ntfs_file_record_check).
ntfs_inode_ptr ntfs_inode_open_record(ntfs_volume* vol, std::uint64_t mref, std::vector<std::uint8_t> record,
                                      std::int64_t partition_offset);
// Writes the inode back when it is dirty, then closes it and its extents: 0.
// -1 (kErrBusy, or kErrIo) when the write-back failed; the inode stays open.
int ntfs_inode_close(ntfs_inode_ptr& ni, std::int64_t partition_offset);
// The same for an extent inode, which its base owns: written back when dirty,
// then detached from its base and freed.
int ntfs_extent_inode_close(ntfs_inode* extent, std::int64_t partition_offset);
// The extent inode of `base` for mref, attached to base; null with a code.
ntfs_inode* ntfs_extent_inode_open(ntfs_inode* base, std::uint64_t mref, std::int64_t partition_offset);

// ---- Attribute search -----------------------------------------------------

inline constexpr std::size_t kNoListEntry = static_cast<std::size_t>(-1);

struct ntfs_attr_search_ctx {
    std::span<std::uint8_t> mrec;
    std::size_t attr = 0;  // offset of the current attribute in mrec
    std::span<std::uint8_t> base_mrec;
    std::size_t base_attr = 0;
    int is_first = 1;
    ntfs_inode* ntfs_ino = nullptr;
    std::size_t al_entry = kNoListEntry;  // index into the base inode's list entries
    ntfs_inode* base_ntfs_ino = nullptr;
};
using ntfs_attr_search_ctx_ptr = std::unique_ptr<ntfs_attr_search_ctx>;

ntfs_attr_search_ctx_ptr ntfs_attr_get_search_ctx(ntfs_inode* ni, std::span<std::uint8_t> mrec = {});
void ntfs_attr_init_search_ctx(ntfs_attr_search_ctx& ctx, ntfs_inode* ni, std::span<std::uint8_t> mrec);
void ntfs_attr_reinit_search_ctx(ntfs_attr_search_ctx& ctx);

// The attribute the context stands on (decoded, bounded by its record).
std::optional<Attribute> ntfs_attr_current(const ntfs_attr_search_ctx& ctx);

// 0 with the context on the attribute; -1 with kErrNotFound, kErrIo or kErrInvalid.
// type 0 enumerates. An empty name asks for the unnamed attribute.
int ntfs_attr_lookup(std::uint32_t type, std::u16string_view name, bool ic, std::int64_t lowest_vcn,
                     std::span<const std::uint8_t> val, ntfs_attr_search_ctx& ctx, std::int64_t partition_offset);
int ntfs_attr_find(std::uint32_t type, std::u16string_view name, bool ic, std::span<const std::uint8_t> val,
                   ntfs_attr_search_ctx& ctx);
int ntfs_external_attr_find(std::uint32_t type, std::u16string_view name, bool ic, std::int64_t lowest_vcn,
                            std::span<const std::uint8_t> val, ntfs_attr_search_ctx& ctx,
                            std::int64_t partition_offset);

// ---- Runlists -------------------------------------------------------------

// Decodes the extent's mapping pairs; merged into *old_rl when given. nullopt
// with a code on failure (old_rl then unchanged).
std::optional<runlist> ntfs_runpairs_to_runlist(const ntfs_volume* vol, const Attribute& attr, const runlist* old_rl);
std::int64_t ntfs_rl_vcn_to_lcn(const runlist& rl, std::int64_t vcn);
std::optional<runlist> ntfs_runlists_merge(const runlist& drl, const runlist& srl);
int ntfs_attr_map_runlist(ntfs_attr* na, std::int64_t vcn, std::int64_t partition_offset);
// Index of the runlist element holding vcn, mapping on demand; nullopt with a code.
std::optional<std::size_t> ntfs_attr_find_vcn(ntfs_attr* na, std::int64_t vcn, std::int64_t partition_offset);
int ntfs_attr_map_whole_runlist(ntfs_attr* na, std::int64_t partition_offset);

// ---- Attributes ------------------------------------------------------------

ntfs_attr_ptr ntfs_attr_open(ntfs_inode* ni, std::uint32_t type, std::u16string_view name,
                             std::int64_t partition_offset);
void ntfs_attr_close(ntfs_attr_ptr& na);

std::int64_t ntfs_attr_pread(ntfs_attr* na, std::int64_t pos, std::int64_t count, void* buf,
                             std::int64_t partition_offset);
std::int64_t ntfs_compressed_attr_pread(ntfs_attr* na, std::int64_t pos, std::int64_t count, void* buf,
                                        std::int64_t partition_offset);
bool ntfs_is_cb_compressed(ntfs_attr* na, std::size_t run, std::int64_t cb_start_vcn, std::int64_t cb_clusters,
                           std::int64_t partition_offset);
// LZNT1: 0, or -1 with kErrOverflow.
int ntfs_decompress(std::span<std::uint8_t> dest, std::span<const std::uint8_t> cb);
std::int64_t ntfs_attr_mst_pread(ntfs_attr* na, std::int64_t pos, std::int64_t block_count, std::uint32_t block_size,
                                 std::uint8_t* buf, std::int64_t partition_offset);

// The value of an attribute record into `buf` (at least its length); the bytes
// copied, 0 for failure or an empty value (g_ntfs_errno 0 then).
std::int64_t ntfs_get_attribute_value(const ntfs_volume* vol, const Attribute& attr, std::span<std::uint8_t> buf,
                                      std::int64_t partition_offset);
std::int64_t ntfs_get_attribute_value_length(const Attribute* attr);

std::int64_t ntfs_rl_pread(const ntfs_volume* vol, const runlist& rl, std::int64_t pos, std::int64_t count, void* buf,
                           std::int64_t partition_offset);

// ---- Volumes ---------------------------------------------------------------

bool ntfs_boot_sector_is_ntfs(std::span<const std::uint8_t> bs);
int ntfs_boot_sector_parse(ntfs_volume* vol, std::span<const std::uint8_t> bs);
int ntfs_ffs(std::uint32_t value);
// The bytes from the volume's first byte to the end of its backup boot
// sector, in whole device sectors: what a mount lets the library touch.
std::int64_t ntfs_volume_extent(std::span<const std::uint8_t> bs, std::uint32_t device_sector_size);
ntfs_volume_ptr ntfs_volume_startup(ntfs_device dev, std::int64_t partition_offset);
int ntfs_mft_load(ntfs_volume* vol, std::int64_t partition_offset);
int ntfs_mftmirr_load(ntfs_volume* vol, std::int64_t partition_offset);
ntfs_volume_ptr ntfs_mount(ntfs_device dev, std::int64_t partition_offset);
// Writes back the system inodes that the write side changed, then frees the
// volume (the device stays open), whether or not they could be written: 0, or
// -1 with a code when a write-back failed.
int ntfs_umount(ntfs_volume_ptr& vol, std::int64_t partition_offset);

}  // namespace ntfs
