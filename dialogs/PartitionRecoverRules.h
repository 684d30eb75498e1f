// What the Partition Recovery wizard decides without a window: which disks it
// may search, which search a choice of method and range starts, how a found
// row is labelled after a click, and the progress line of a search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Dynamic disks (MBR 2, GPT 3) keep their volumes in a database the
// partition-table writers cannot rebuild: the wizard neither searches nor
// writes them.
bool IsDynamicDiskStyle(int style);

// "Next >" on page 1: refused for a dynamic disk, and for a basic GPT disk on
// a system without GPT support.
bool MaySearchDiskStyle(int style, bool gptSupported);

inline constexpr const char* kDynamicDiskCaption = "Dynamic Disk";
inline constexpr const char* kDynamicDiskRefused =
    "This disk is a dynamic disk. Partition Recovery works on basic MBR and GPT disks only.";

// The wizard's result list: column 0 holds the tick and the label; the rows
// are read back only through these texts.
inline constexpr int kFoundColumnLabel = 0;
inline constexpr int kFoundColumnState = 1;
inline constexpr int kFoundColumnFileSystem = 2;
inline constexpr int kFoundColumnFirst = 3;
inline constexpr int kFoundColumnLast = 4;
inline constexpr int kFoundColumnCapacity = 5;
inline constexpr int kFoundColumnCount = 6;

enum class SearchStarter { FullScan, QuickScan, RangeSearch, ExistingRangeList };

struct SearchPlan {
    SearchStarter starter = SearchStarter::QuickScan;
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // a whole disk is passed its sector count
};

// The search of "Full Scan" (`quickScan` false) or "Quick Scan" over the
// whole disk or the picked range [rangeStart, rangeEnd]; `rangeKind` is the
// disk engine's kind of the region that starts the range (0 when none does).
SearchPlan PlanPartitionSearch(bool quickScan, bool wholeDisk, int rangeKind, std::uint64_t rangeStart,
                               std::uint64_t rangeEnd, std::uint64_t diskSectors);

inline constexpr const char* kRowOverlapped = "Overlapped";
inline constexpr const char* kRowExisting = "Existing";
inline constexpr const char* kRowDeletedLost = "Deleted/Lost";
// A lost volume whose boot sector is gone, found by its backup copy.
inline constexpr const char* kRowFoundByBackup = "Found by backup";

// The state text of an unticked row after a click: "Overlapped" when it
// shares sectors with a ticked partition (it cannot be ticked then), else
// "Existing" when a partition of kind `kindAtStart` (primary 1, logical 3,
// GPT data 11) starts where it starts, else "Found by backup" for a volume
// the search found by its backup boot sector, else "Deleted/Lost".
const char* RowStateAfterClick(bool overlapsTicked, int kindAtStart, bool foundByBackup = false);

// The line above the review map: "New layout review :", then what else the
// user should know before Finish: that a stopped search may have listed
// less than the disk holds, that a disk without a table gets a new one of
// `newTableStyle` ("MBR", "GPT"; null when the disk keeps its own) and why
// that style (`styleReason`, when given), which ticked volumes get their
// boot sector from its backup, and `notes`, sentences on what else Finish
// writes (a GPT kept as it is, entries corrected).
std::string ReviewCaption(bool searchStopped, const char* newTableStyle, const std::vector<std::string>& fromBackup,
                          const std::string& styleReason = {}, const std::vector<std::string>& notes = {});

// The review's sentence on existing entries written back at a corrected
// length (CorrectedPartitions' texts); empty when there are none.
std::string CorrectedEntriesNote(const std::vector<std::string>& corrected);

// The review's sentence on the partitions of the table that Finish deletes
// (DroppedPartitions' lines); empty when it deletes none.
std::string DeletedPartitionsNote(const std::vector<std::string>& deleted);

// The review's sentence on a layout Finish refuses (CheckRecoveryChoice's
// text), said before Finish is pressed; empty for none.
std::string RefusedLayoutNote(const std::string& refusal);

// 1234567 as "1,234,567".
std::string GroupThousands(std::uint64_t value);

// "DONE of TOTAL sectors. Scanning LBA: LBA", the counts grouped by three.
std::string SearchProgressText(std::uint64_t done, std::uint64_t total, std::uint64_t lba);

// The progress bar's position, 0 to 100, truncated; 0 for an empty total.
int SearchProgressPercent(std::uint64_t done, std::uint64_t total);

// The partition explorer reads only these file systems, named exactly so:
// "FAT32", "FAT16", "FAT" and "NTFS".
bool IsExplorableFileSystem(std::string_view fileSystem);

// Where a found row's partition starts on its disk, in bytes: its first-LBA
// text times the disk's sector size; none for a negative LBA, an unusable
// sector size or a product past 64 bits.
std::optional<std::uint64_t> ExplorerByteOffset(std::string_view firstLba, std::uint32_t bytesPerSector);
