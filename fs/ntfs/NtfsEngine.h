// What the disk engine asks of NTFS partitions: the sectors in use, whether
// the volume mounts, and how small it could be made.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fs/ntfs/NtfsCheckTally.h"
#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsLibTypes.h"

namespace ntfs {

inline constexpr int kVolumeStatusMounted = 1;
inline constexpr int kVolumeStatusFailed = 2;
// GetMinimumSize's answer when it could not even start (no handle).
inline constexpr std::int64_t kMinimumSizeNoStart = 9;

// Where a maintenance operation shows how far it is (the wait dialog's
// counters); either may be missing. The caller sets the total.
struct NtfsMaintProgress {
    std::atomic<std::uint64_t>* done = nullptr;
    std::atomic<std::uint64_t>* total = nullptr;
};

class CNtfsEngine {
public:
    CNtfsEngine() = default;
    virtual ~CNtfsEngine() = default;
    CNtfsEngine(const CNtfsEngine&) = delete;
    CNtfsEngine& operator=(const CNtfsEngine&) = delete;

    // Sectors the file system uses: its own sector count less the clusters
    // its bitmap marks free. A partition that is not NTFS, or claims more
    // sectors than it has, counts as fully used (partition_sectors); a bitmap
    // that cannot be read in full counts as fully used by the file system.
    // `fs_sectors` receives the boot sector's count. Positions come from the
    // boot sector's own cluster size, so the disk's sector size is not needed.
    std::int64_t GetUsedSectors(ntfs_device dev, int disk, std::int64_t partition_offset,
                                std::int64_t partition_sectors, std::uint32_t sectors_per_cluster,
                                std::uint32_t bytes_per_sector, std::int64_t& fs_sectors) const;

    // None when the volume mounts (status 1), else why not (status 2).
    NtfsError CanOpenVolume(ntfs_device dev, std::int64_t size_a, std::int64_t size_b, std::int64_t used_clusters,
                            std::uint32_t sectors_per_cluster, std::uint32_t bytes_per_sector, int flag,
                            std::uint64_t& min_units, std::int64_t& fallback_size, int& status,
                            std::int64_t partition_offset) const;

    // The highest cluster the file system needs + 2 (status 1), with the
    // minimum size in units of bytes_per_sector in `min_units`; on failure
    // the value 0 (or kMinimumSizeNoStart without a handle), status 2 and
    // the code of what failed.
    NtfsResult<std::int64_t> GetMinimumSize(ntfs_device dev, std::int64_t size_a, std::int64_t size_b,
                                            std::int64_t used_clusters, std::uint32_t sectors_per_cluster,
                                            std::uint32_t bytes_per_sector, int flag, std::uint64_t& min_units,
                                            std::int64_t& fallback_size, int& status,
                                            std::int64_t partition_offset) const;

    // The disk listing's question, asked of every NTFS partition whenever the
    // disks are listed: whether the volume mounts (status 1) and the
    // smallest size its $MFT's own runs and `used_clusters` allow, in units
    // of bytes_per_sector in `min_units` (at most the partition's
    // `partition_sectors`). It reads nothing but what the mount reads; the
    // exact smallest size a resize accepts is GetMinimumSize's. TooBig when
    // the volume reaches past the partition, else why it failed (status 2).
    NtfsResult<std::int64_t> EstimateMinimumSize(ntfs_device dev, std::int64_t partition_sectors,
                                                 std::int64_t used_clusters, std::uint32_t bytes_per_sector,
                                                 std::uint64_t& min_units, int& status,
                                                 std::int64_t partition_offset) const;

    // ---- Consistency check: reads only, every finding logged -------------

    // Checks the boot sector, the MFT's own runlists and bitmap, and every
    // in-use MFT record. `verdict` is the answer: 1 only when every record
    // could be read and nothing was found. The result tells which stage ended
    // the check: 0 when the volume did not mount or records were unreadable,
    // else 1.
    int ntfs_check_volume(ntfs_device dev, std::int64_t partition_offset, int& verdict,
                          const NtfsMaintProgress& progress = {});
    // 1 when the boot sector cannot be read, else 0 (its faults are findings).
    int ntfs_check_boot_sector(ntfs_device dev, std::int64_t partition_offset);
    void ntfs_check_load_mft_bitmap(ntfs_device dev, std::int64_t partition_offset);
    // The runlist of the first attribute of `type` in the record at byte
    // `pos`, or nullopt (logged).
    std::optional<runlist> ntfs_check_read_runlist(ntfs_device dev, std::int64_t pos, std::uint32_t type,
                                                   std::uint32_t record_size, std::int64_t partition_offset);
    // The VCN after the last run, -4 for no runlist.
    static std::int64_t ntfs_check_runlist_end(const runlist* rl);
    // 0, or 8 when the MFT bitmap could not be loaded.
    int ntfs_check_load_mft_bitmap_data(std::int64_t partition_offset);
    void ntfs_check_all_records(ntfs_volume* vol, std::int64_t partition_offset,
                                const NtfsMaintProgress& progress = {});
    void ntfs_check_one_record(ntfs_volume* vol, std::uint64_t record, std::int64_t partition_offset);
    // The record's bit in the MFT bitmap: 0, 1, or -1 beyond the bitmap.
    int ntfs_check_mft_bit(std::uint64_t record) const;
    // Checks one MFT record as read (the update sequence is put back in
    // memory): 0 when the walk reached the end marker, else 1.
    int ntfs_check_record(std::span<std::uint8_t> record);
    // Checks the attribute at offset `attr`: the offset of the next one, or
    // nullopt when the walk cannot go on.
    std::optional<std::size_t> ntfs_check_attr(std::size_t attr, std::span<const std::uint8_t> record);
    // After the records: the clusters they claim held against $Bitmap, and
    // the index blocks of every folder; each fault is logged with the path
    // of its file.
    void ntfs_check_cluster_bitmap(ntfs_volume* vol, std::int64_t partition_offset);
    void ntfs_check_indexes(ntfs_volume* vol, std::int64_t partition_offset);
    void ntfs_check_folder_index(ntfs_volume* vol, std::uint64_t record, std::int64_t partition_offset);
    // Names by its path each record with findings or that could not be read,
    // as the folder that lists it still holds its name.
    void ntfs_check_name_damaged(ntfs_volume* vol, std::int64_t partition_offset);
    // 0 when the assertion holds; otherwise the finding is logged and 1.
    int ntfs_assert_equal(std::uint64_t actual, std::uint64_t expected, const char* name);
    int ntfs_assert_not_equal(std::uint64_t actual, std::uint64_t value, const char* name);
    int ntfs_assert_at_most(std::uint64_t a, std::uint64_t b, const char* name);
    int ntfs_assert_below(std::uint64_t a, std::uint64_t b, const char* name);

    // The check's working state; the bitmap and its runlist are freed at the
    // end, the rest stays for the caller to look at.
    runlist check_mft_bitmap_rl;
    ntfs_volume* check_volume = nullptr;  // while the check runs
    std::vector<std::uint8_t> check_mft_bitmap;
    std::uint16_t check_sector_size = 0;
    std::uint16_t check_cluster_sectors = 0;
    std::uint32_t check_mft_bitmap_bits = 0;
    int check_errors = 0;  // records that could not be read
    std::uint64_t check_record = 0;
    int check_findings = 0;      // everything else the check logged
    NtfsCheckTally check_tally;  // the clusters the records claim; emptied at the end

private:
    // The runlist of attribute `type` of $MFT, from $MFTMirr when $MFT's
    // first record fails; `what` names the attribute in the messages.
    std::optional<runlist> ntfs_check_mft_runlist(ntfs_device dev, std::uint32_t type, const char* what,
                                                  std::int64_t partition_offset);
    // The base record of `raw` (record `record`, as read), an extension
    // record in use that its base record's attribute list does not name.
    std::optional<std::uint64_t> ntfs_check_unlisted_base(ntfs_volume* vol, std::uint64_t record,
                                                          std::span<const std::uint8_t> raw,
                                                          std::int64_t partition_offset);
    // After every record: the unlisted extension records that no other list
    // names are reported, the others' runs counted as their file's; and how
    // many records in use the MFT bitmap marks free.
    void ntfs_check_unlisted_records(ntfs_volume* vol, std::int64_t partition_offset);
    // Record `record` as $MFT's data holds it; false when it cannot be read whole.
    bool ntfs_check_read_record(ntfs_volume* vol, std::uint64_t record, std::vector<std::uint8_t>& buffer,
                                std::int64_t partition_offset);
    // The base records whose runs claim each of `clusters`, read again from
    // the records the MFT bitmap marks in use.
    std::map<std::int64_t, std::vector<std::uint64_t>> ntfs_check_owners(ntfs_volume* vol,
                                                                         const std::set<std::int64_t>& clusters,
                                                                         std::int64_t partition_offset);
    // The finding of a file whose runs claim clusters that another file's
    // (or its own) runs claimed before: both files are named.
    void ntfs_check_log_shared(ntfs_volume* vol, std::uint64_t record, const std::string& path,
                           const NtfsClusterFaults& faults,
                           const std::map<std::int64_t, std::vector<std::uint64_t>>& owners,
                           std::int64_t partition_offset);
    // The attribute list of base record `record` (as read) against the
    // records it names: each entry must lead to the attribute it names.
    void ntfs_check_attr_list(ntfs_volume* vol, std::uint64_t record, std::span<const std::uint8_t> as_read,
                              std::int64_t partition_offset);
    // The resident part of ntfs_check_attr: false when the value runs past
    // the attribute.
    bool ntfs_check_resident(std::size_t attr, std::span<const std::uint8_t> record);
    void check_finding(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
};

extern CNtfsEngine g_NtfsEngine;

}  // namespace ntfs
