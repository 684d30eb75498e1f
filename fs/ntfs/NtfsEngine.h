// What the disk engine asks of NTFS partitions: the sectors in use, whether
// the volume mounts, and how small it could be made.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/ExplorerViews.h"
#include "fs/ntfs/NtfsCheckTally.h"
#include "fs/ntfs/NtfsError.h"
#include "fs/ntfs/NtfsFolderEntry.h"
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
    virtual ~CNtfsEngine();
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
    // The path of base record `record` from the root ("\Folder\file.txt"),
    // as far as its names lead; a record without a readable name stands as
    // "<record N>".
    std::string ntfs_check_path(ntfs_volume* vol, std::uint64_t record, std::int64_t partition_offset);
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

    // ---- Partition explorer: the folders of a partition, one per click ----
    // Each read opens the disk read-only, mounts the volume at the byte
    // offset, reads one folder's index and unmounts. User-interface thread only.

    // Builds the top and root entries (the root named `label`) and reads the
    // root folder: 1 when the volume mounted, 0 otherwise.
    int OpenRootFolder(int disk, std::uint64_t partition_offset, std::string_view label);
    // Reads the found entry's folder, hangs its entries below it and its
    // sub-folders below `item`: 1 when the volume mounted, 0 otherwise.
    int ExpandFolder(int disk, std::uint64_t partition_offset, explorer::FolderTreeView& tree, explorer::Item item);
    // The root item and the root folder's sub-folders; 2.
    int FillFolderTree(explorer::FolderTreeView& tree);
    // Keeps the node ids of the path from the root item to `item`: 2, or 0
    // when no item is given.
    int BuildItemPath(const explorer::FolderTreeView& tree, explorer::Item item);
    // Follows the kept path to its entry: 1 when it leads to one (the found
    // entry), 0 when it does not (the found entry is then null).
    int FindFolderEntry();
    // The files of the found entry, the last read on top; 2.
    int FillFileList(explorer::FileListView& list);
    // Frees every entry and the path; 0.
    int FreeFolderTree();
    // The size column's text of `size` bytes ("%.2f" and its unit), which the
    // FAT side's list shows too.
    static std::string FormatSizeText(double size);
    NtfsFolderEntry* GetTopEntry() const { return explorer_top_; }
    NtfsFolderEntry* GetFoundEntry() const { return explorer_found_; }
    // Why the last OpenRootFolder could not mount the volume: "" when it did.
    const std::string& ExplorerMountFailure() const { return explorer_mount_failure_; }

private:
    // The partition explorer's model: the hidden top entry (its first child is
    // the root entry), the clicked item's id path and the entry it leads to.
    NtfsFolderEntry* explorer_top_ = nullptr;
    std::vector<explorer::NodeId> explorer_path_;
    NtfsFolderEntry* explorer_found_ = nullptr;
    std::string explorer_mount_failure_;

    // The entries of one folder as read, not yet hung into the tree: they are
    // freed with the list when the reading ends early.
    using EntryList = std::vector<std::unique_ptr<NtfsFolderEntry>>;

    // Reads the folder in MFT record `record` under the root entry (no tree
    // item to update) or under the found entry and `item`.
    void ReadRootIndex(ntfs_volume* vol, std::uint64_t partition_offset, std::uint64_t record);
    void ReadFolderIndex(ntfs_volume* vol, std::uint64_t partition_offset, std::uint64_t record,
                         explorer::FolderTreeView& tree, explorer::Item item);
    // Every entry of the folder's index, from its $INDEX_ROOT and from the
    // in-use blocks of its $INDEX_ALLOCATION, made children of `folder`.
    // False when memory ran out (the list then holds nothing).
    bool ReadIndexEntries(ntfs_volume* vol, std::int64_t partition_offset, std::uint64_t record,
                          NtfsFolderEntry* folder, EntryList& list);
    // Appends the entries of the in-use index blocks; a block that cannot be
    // read or fails its checks is skipped. Running out of memory throws.
    void ReadIndexAllocation(ntfs_volume* vol, std::int64_t partition_offset, ntfs_attr* allocation, ntfs_attr* bitmap,
                             std::uint32_t block_size, NtfsFolderEntry* folder, EntryList& list);
    // Hangs `list` after the last child of `folder`.
    static void AttachEntries(NtfsFolderEntry* folder, EntryList& list);
    // Items for the folders among `first` and its next siblings under `item`.
    static void AddFolderItems(explorer::FolderTreeView& tree, explorer::Item item, const NtfsFolderEntry* first);

    // The runlist of attribute `type` of $MFT, from $MFTMirr when $MFT's
    // first record fails; `what` names the attribute in the messages.
    std::optional<runlist> ntfs_check_mft_runlist(ntfs_device dev, std::uint32_t type, const char* what,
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
