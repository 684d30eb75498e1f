// The NTFS format's working state and its shared helpers. One state belongs
// to one call of ntfs_format_volume, so two formats never share anything.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fs/ntfs/NtfsFormat.h"
#include "fs/ntfs/NtfsLibWrite.h"

namespace ntfs {

// Result codes of the format's insert operations.
namespace fmtres {
inline constexpr int kOk = 0;
inline constexpr int kInvalid = 2;
inline constexpr int kNoMemory = 4;
inline constexpr int kNotSupported = 10;
inline constexpr int kNoRoom = 15;
inline constexpr int kWriteIncomplete = 24;
inline constexpr int kNameTooLong = 25;
inline constexpr int kExists = 27;
inline constexpr int kNoIndexRoot = 37;
}  // namespace fmtres

// How a non-resident attribute's data reaches the disk.
enum class FmtWriteMode { Data, Bitmap, LogFill, Deferred };

// One range of clusters in use.
struct NtfsUsedExtent {
    std::int64_t first = 0;
    std::int64_t count = 0;
};

inline constexpr int kFmtSystemRecords = 27;
inline constexpr std::int64_t kFmtBootBytes = 8192;
inline constexpr std::uint32_t kFmtUpcaseUnits = 65536;
inline constexpr std::uint32_t kFmtAttrDefBytes = 2560;
inline constexpr std::size_t kFmtMaxLabelChars = 128;  // $VOLUME_NAME holds at most 256 bytes

struct NtfsFormatState {
    NtfsFormatRequest request;
    ntfs_volume_ptr fmt_volume;
    // Records 0 to 26 while they are built; the rest of the MFT stays laid out empty.
    std::vector<ntfs_inode_ptr> records;
    std::vector<std::uint8_t> fmt_mft_buf;
    std::int32_t fmt_mft_size = 0;
    std::int32_t fmt_mft_bitmap_size = 0;
    std::vector<std::uint8_t> fmt_mft_bitmap;
    std::int32_t fmt_lcn_bitmap_size = 0;
    runlist fmt_rl_mft, fmt_rl_mft_bitmap, fmt_rl_mftmirr, fmt_rl_logfile, fmt_rl_boot, fmt_rl_bad;
    std::vector<std::uint8_t> fmt_root_index_block;
    std::int64_t fmt_mft_lcn = 0, fmt_mftmirr_lcn = 0, fmt_logfile_lcn = 0;
    std::int32_t fmt_logfile_size = 0;
    std::int64_t fmt_alloc_cursor = 0;
    std::vector<NtfsUsedExtent> fmt_used_extents;  // sorted by first cluster
    std::int64_t fmt_start_sector = 0, fmt_sectors_per_track = 0, fmt_heads = 0;
    bool fmt_disable_indexing = false, fmt_enable_compression = false, fmt_force = false;
    std::u16string label;            // the volume label, checked before anything is written
    std::vector<std::uint8_t> boot;  // $Boot's data, built and checked before anything is written
    std::minstd_rand random;
    int fmt_errno = 0;

    ntfs_volume* vol() const { return fmt_volume.get(); }
    std::int64_t offset() const { return static_cast<std::int64_t>(request.partition_offset); }
};

inline std::int64_t fmtCeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }
inline std::int64_t fmtRoundUp(std::int64_t v, std::int64_t unit) { return fmtCeilDiv(v, unit) * unit; }

// ---- Options, geometry and time (NtfsFormatState.cpp) ------------------------

// Logs the message and gives 0, the format's "refused".
int ntfs_fmt_refuse(const char* message);

int ntfs_fmt_check_geometry(NtfsFormatState& st, std::int64_t start_sector, std::uint32_t bytes_per_sector,
                            std::int64_t sectors);
std::int64_t ntfs_fmt_time_from_seconds(std::int64_t seconds, std::int32_t nanoseconds);
std::int64_t ntfs_fmt_now(const NtfsFormatState& st);
int fmt_ntfs_mft_usn_dec(std::span<std::uint8_t> record);
void ntfs_fmt_advance(const NtfsFormatState& st, std::uint64_t steps);

// ---- Cluster allocation and layout (NtfsFormatLayout.cpp) ---------------------

int ntfs_fmt_extent_add(NtfsFormatState& st, std::int64_t first, std::int64_t count);
int ntfs_fmt_extent_release(NtfsFormatState& st, std::int64_t first, std::int64_t count);
void ntfs_fmt_release_runlist(NtfsFormatState& st, const runlist& rl);
int ntfs_fmt_cluster_test_and_take(NtfsFormatState& st, std::int64_t cluster, int value);
std::optional<runlist> ntfs_fmt_alloc_clusters(NtfsFormatState& st, std::int64_t count);
void ntfs_fmt_bitmap_from_extents(const NtfsFormatState& st, std::span<std::uint8_t> buffer, std::int64_t first_bit,
                                  std::int64_t bits);
int ntfs_fmt_plan_bitmaps(NtfsFormatState& st);
int ntfs_fmt_plan_mft(NtfsFormatState& st, std::uint64_t sectors);
int ntfs_fmt_plan_logfile(NtfsFormatState& st);
int ntfs_fmt_plan_boot(NtfsFormatState& st);
int ntfs_fmt_plan_badclus(NtfsFormatState& st);
// 1 when the clusters left after the fixed layout hold the system files' data.
int ntfs_fmt_check_space(const NtfsFormatState& st);

// ---- Disk writes (NtfsFormatWrite.cpp) ------------------------------------------

// Positions are partition-relative. `total` bytes: the data, then zeros.
std::int64_t ntfs_fmt_write_padded(const NtfsFormatState& st, std::span<const std::uint8_t> data, std::int64_t total,
                                   std::int64_t pos);
// The data rounded up to whole sectors (of the volume, or of the disk when larger).
std::int64_t ntfs_fmt_write_at(const NtfsFormatState& st, std::span<const std::uint8_t> data, std::int64_t pos);
// Exactly `count` bytes of 0xFF, or of the cluster bitmap from `byte_offset`.
std::int64_t ntfs_fmt_write_logfile_fill(const NtfsFormatState& st, std::int64_t count, std::int64_t pos);
std::int64_t ntfs_fmt_write_bitmap(const NtfsFormatState& st, std::int64_t byte_offset, std::int64_t count,
                                   std::int64_t pos);
std::int64_t ntfs_fmt_runlist_write(const NtfsFormatState& st, const runlist& rl, std::span<const std::uint8_t> data,
                                    std::int64_t length, FmtWriteMode mode);

// ---- Attributes of the records (NtfsFormatAttr.cpp) -----------------------------

int ntfs_fmt_add_resident_attr(NtfsFormatState& st, ntfs_inode& rec, std::uint32_t type, std::u16string_view name,
                               std::span<const std::uint8_t> value);
// Clusters from `rl` when given, else newly allocated.
int ntfs_fmt_add_nonresident_attr(NtfsFormatState& st, ntfs_inode& rec, std::uint32_t type, std::u16string_view name,
                                  std::span<const std::uint8_t> value, std::int64_t length, const runlist* rl,
                                  FmtWriteMode mode);
int ntfs_fmt_add_std_info(NtfsFormatState& st, ntfs_inode& rec, std::uint32_t file_attributes,
                          std::uint32_t security_id);
std::vector<std::uint8_t> ntfs_fmt_file_name_value(std::uint64_t parent, std::int64_t time, std::int64_t allocated,
                                                   std::int64_t data_size, std::uint32_t file_attributes,
                                                   std::u16string_view name);
int ntfs_fmt_add_data(NtfsFormatState& st, ntfs_inode& rec, std::u16string_view name,
                      std::span<const std::uint8_t> value);
int ntfs_fmt_add_bitmap_attr(NtfsFormatState& st, ntfs_inode& rec, std::u16string_view name,
                             std::span<const std::uint8_t> value);
int ntfs_fmt_add_sd_attr(NtfsFormatState& st, ntfs_inode& rec, std::span<const std::uint8_t> descriptor);
int ntfs_fmt_add_volume_name(NtfsFormatState& st, ntfs_inode& rec, std::u16string_view label);
int ntfs_fmt_add_volume_info(NtfsFormatState& st, ntfs_inode& rec, std::uint16_t flags, std::uint8_t major,
                             std::uint8_t minor);
std::int64_t ntfs_fmt_record_creation_time(const NtfsFormatState& st, ntfs_inode& rec);
bool ntfs_fmt_data_is_nonresident(ntfs_inode& rec);

// ---- Indexes, collation and security (NtfsFormatIndex.cpp, NtfsFormatSecurity.cpp) --

// -1, 0 or 1; kCollateError (logged) for a missing name or upcase table.
int ntfs_names_collate(const char16_t* name1, std::size_t len1, const char16_t* name2, std::size_t len2, bool ic,
                       upcase_table upcase);
int ntfs_fmt_keys_compare(std::span<const std::uint8_t> key1, std::span<const std::uint8_t> key2, std::uint32_t rule);
int ntfs_fmt_add_index_root(NtfsFormatState& st, ntfs_inode& rec, std::u16string_view name, std::uint32_t indexed_type,
                            std::uint32_t rule);
int ntfs_fmt_upgrade_to_large_index(NtfsFormatState& st, ntfs_inode& rec, std::u16string_view name);
int ntfs_fmt_index_block_insert(NtfsFormatState& st, std::span<std::uint8_t> block, std::uint64_t reference,
                                std::span<const std::uint8_t> key);
int ntfs_fmt_index_root_insert(NtfsFormatState& st, std::span<const std::uint8_t> entry, ntfs_inode& rec,
                               std::u16string_view name, std::uint32_t indexed_type);
struct FmtLink {
    std::uint64_t parent = 0;
    std::uint64_t reference = 0;
    std::int64_t allocated = 0;
    std::int64_t data_size = 0;
    std::uint32_t file_attributes = 0;
    std::u16string_view name;
};
int ntfs_fmt_link_in_root(NtfsFormatState& st, ntfs_inode& rec, const FmtLink& link);
int ntfs_fmt_link_in_extend(NtfsFormatState& st, ntfs_inode& extend, ntfs_inode& rec, const FmtLink& link);
int ntfs_fmt_write_root_index_block(NtfsFormatState& st, ntfs_inode& root, std::u16string_view name);

std::vector<std::uint8_t> ntfs_fmt_root_sd();
std::vector<std::uint8_t> ntfs_fmt_system_file_sd(int record);
std::vector<std::uint8_t> ntfs_fmt_build_sds();
int ntfs_fmt_index_sds_entries(NtfsFormatState& st, std::span<const std::uint8_t> sds, ntfs_inode& secure);
int ntfs_fmt_init_quota(NtfsFormatState& st, ntfs_inode& quota);

// The sectors at the partition's end kept for the backup boot sector.
std::int64_t backupSectors(std::uint32_t bytes_per_sector);

// ---- System files, boot sector and attribute definitions ----------------------

// The attribute-definition table written as $AttrDef (2,560 bytes).
std::vector<std::uint8_t> ntfs_fmt_attrdef_table();
// The boot template: boot sector (BPB zero) and the loader's further sectors.
std::span<const std::uint8_t> ntfs_fmt_boot_template();
// $Boot's data with its boot sector filled in; 0, or 0 with a message and an empty buffer.
int ntfs_fmt_build_boot(NtfsFormatState& st, std::uint64_t sectors, std::uint32_t bytes_per_sector);
int ntfs_fmt_create_system_files(NtfsFormatState& st);
// 0, or -1 when the write fails. The format's writers log no message of
// their own for a refused write: the driver says what the partition then holds.
int ntfs_fmt_write_backup_boot(const NtfsFormatState& st, std::uint64_t sectors, std::uint32_t bytes_per_sector);
// Before the first write: the boot sectors of the volume the partition held
// are cleared (its backup, the sector where the new backup goes, then the
// boot sector), so that no moment of the format leaves a boot sector naming
// half-written structures. 0, or -1 when a write fails.
int ntfs_fmt_clear_old_boot(const NtfsFormatState& st, std::uint64_t sectors, std::uint32_t bytes_per_sector);
// The sector of the new backup boot sector cleared again, for a boot sector
// the disk refused. 0, or -1 when the write fails.
int ntfs_fmt_clear_backup_boot(const NtfsFormatState& st, std::uint64_t sectors, std::uint32_t bytes_per_sector);
// $Boot but its boot sector (the loader's further sectors), written before
// the boot sector. 0, or -1 when the write fails.
int ntfs_fmt_write_boot_loader(const NtfsFormatState& st, std::uint32_t bytes_per_sector);
// The last write: the boot sector that makes the volume, one sector, which a
// disk takes whole or not at all (its backup on the medium before it). 0, or
// -1 when the write fails.
int ntfs_fmt_write_boot(const NtfsFormatState& st, std::uint32_t bytes_per_sector);
// Records 0 to the MFT's end with their update sequences applied, in $MFT and
// (records that the mirror holds) in $MFTMirr, both from the same bytes.
int ntfs_fmt_write_mft(NtfsFormatState& st);

}  // namespace ntfs
