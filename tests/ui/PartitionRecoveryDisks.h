// The damaged disks the Partition Recovery window suite writes back, in three
// tables (each run by a program of its own), and what the wizard must list,
// tick and say on each.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace partrec {

// One damaged disk: the rows the quick search lists ("first file-system
// state"), a text the review line must hold once the rows are ticked, a
// picture of that page to keep, how many rows are ticked (all when 0), a
// text one row's label must hold, which rows come ticked ('x' each; when
// empty, the "Existing" ones: the partitions of the table), and whether
// Finish is first answered with Enter (which writes nothing).
struct DamagedDisk {
    const char* image;
    std::vector<std::string> rows;
    const char* review;
    const char* shot;
    int ticked = 0;
    std::pair<int, const char*> label{-1, ""};
    std::string listedTicked = {};
    bool enterFirst = false;

    bool comesTicked(int row) const {
        if (!listedTicked.empty()) return row < static_cast<int>(listedTicked.size()) && listedTicked[row] == 'x';
        const std::string& text = rows[row];
        return text.size() >= 8 && text.compare(text.size() - 8, 8, "Existing") == 0;
    }
};

inline const std::vector<std::string> kGptExisting = {"2048 NTFS Existing", "18432 FAT32 Existing",
                                                      "90112 FAT16 Existing"};
inline const std::vector<std::string> kFiveLost = {"2048 NTFS Deleted\\Lost", "18432 FAT16 Deleted\\Lost",
                                                   "26624 FAT16 Deleted\\Lost", "34816 FAT16 Deleted\\Lost",
                                                   "43008 FAT16 Deleted\\Lost"};

inline const DamagedDisk kDamagedDisks[] = {
    {"mbr-lost.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT32 Deleted\\Lost", "88064 FAT16 Deleted\\Lost", "98304 FAT16 Deleted\\Lost"},
     "New layout review :",
     "partition-recovery-review-map-mbr"},
    {"gpt-lost.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT32 Deleted\\Lost", "90112 FAT16 Deleted\\Lost"},
     "New layout review :",
     "partition-recovery-review-map-gpt"},
    {"raw-mbr.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT32 Deleted\\Lost", "88064 FAT16 Deleted\\Lost", "98304 FAT16 Deleted\\Lost"},
     "a new MBR table is written",
     ""},
    {"raw-gpt.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT32 Deleted\\Lost", "90112 FAT16 Deleted\\Lost"},
     "a new MBR table is written",
     ""},
    // Both GPT copies whole, sector 0 zeroed: the disk keeps its GPT.
    {"raw-gpt-header.img", kGptExisting, "its protective MBR is written anew", "partition-recovery-review-raw-disk"},
    {"gpt-backup.img",
     {"2048 NTFS Existing", "18432 FAT32 Existing", "90112 FAT16 Deleted\\Lost"},
     "New layout review :",
     ""},
    {"mbr-ebr.img",
     {"2048 NTFS Deleted\\Lost", "22528 FAT16 Deleted\\Lost", "40960 FAT16 Deleted\\Lost", "59392 FAT16 Deleted\\Lost"},
     "a new MBR table is written",
     ""},
    {"boot-backup.img",
     {"2048 NTFS Found by backup", "18432 FAT32 Found by backup", "88064 FAT16 Deleted\\Lost",
      "98304 FAT16 Deleted\\Lost"},
     "Boot sector written from its backup:",
     "partition-recovery-found-by-backup"},
    {"raw-4k.img@4096", {"256 FAT16 Deleted\\Lost", "8448 FAT16 Deleted\\Lost"}, "a new MBR table is written", ""},
    {"boot-region.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT32 Found by backup", "88064 FAT16 Deleted\\Lost",
      "98304 FAT16 Deleted\\Lost"},
     "Boot sector written from its backup:",
     ""},
};

inline const DamagedDisk kMoreDamagedDisks[] = {
    {"mbr-type0.img",
     {"2048 NTFS Existing", "18432 FAT32 Existing", "88064 FAT16 Deleted\\Lost"},
     "New layout review :",
     ""},
    {"gpt-header.img", kGptExisting, "New layout review :", ""},
    {"gpt-array.img", kGptExisting, "New layout review :", ""},
    {"raw-gpt5.img", kFiveLost,
     "a new GPT table is written (5 partitions are ticked, an MBR holds 4 primary partitions, and the others find "
     "no room before them for the EBRs of logical ones)",
     "partition-recovery-review-five"},
    {"raw-gpt5-four.img", kFiveLost,
     "a new MBR table is written (no GPT header is left and the ticked partitions fit an MBR)", "", 4},
    {"ebr-loop.img",
     {"2048 NTFS Existing", "22528 FAT16 Existing", "40960 FAT16 Existing", "59392 FAT16 Existing",
      "77824 FAT16 Existing"},
     "New layout review :",
     ""},
    {"ebr-self.img",
     {"2048 NTFS Existing", "22528 FAT16 Existing", "40960 FAT16 Existing", "59392 FAT16 Deleted\\Lost",
      "77824 FAT16 Deleted\\Lost"},
     "New layout review :",
     ""},
    {"mbr-overlap.img",
     {"2048 NTFS Existing", "18432 FAT32 Existing", "88064 FAT16 Existing"},
     "OVERNTFS at sector 2048, 24,576 to 16,384 sectors.",
     "partition-recovery-review-corrected"},
    {"boot-region-kept.img",
     {"2048 NTFS Existing", "18432 FAT32 Found by backup", "88064 FAT16 Existing", "98304 FAT16 Existing"},
     "Boot sector written from its backup:",
     "",
     0,
     {1, "RECFAT32"},
     "xxxx"},
    {"mbr-short.img",
     {"2048 NTFS Existing", "18432 FAT32 Existing", "88064 FAT16 Existing"},
     "SHORTNTFS at sector 2048, 8,192 to 16,384 sectors.",
     "partition-recovery-review-grown"},
    {"mbr-ebr5.img",
     {"2048 NTFS Deleted\\Lost", "18432 FAT16 Deleted\\Lost", "28672 FAT16 Deleted\\Lost", "38912 FAT16 Deleted\\Lost",
      "49152 FAT16 Deleted\\Lost"},
     "a new MBR table is written (logical drives were found by their EBRs: an extended partition holds them again)",
     "partition-recovery-review-logical-drives"},
    // The first logical drive deleted as DOS deletes it: the drives behind
    // its emptied EBR are listed as they are, and the found one goes back.
    {"ebr-first-empty.img",
     {"2048 NTFS Existing", "22528 FAT16 Deleted\\Lost", "40960 NTFS Existing", "59392 FAT16 Existing"},
     "New layout review :",
     ""},
    // Entries in GPT slots 1 and 3: the found volume between them takes slot 2.
    {"gpt-gap.img",
     {"2048 NTFS Existing", "18432 FAT16 Deleted\\Lost", "34816 FAT16 Existing"},
     "New layout review :",
     ""},
};

// EBR chains broken at their first EBR or in their middle (zeroed, with
// marked EBRs behind: the start-up check offers nothing and points to
// Partition Recovery), Linux extended partitions (one whose first drive was
// deleted as DOS deletes it) and a chain that runs backwards: Enter at Finish
// writes nothing, OK writes the drives back with no question on the way.
inline const DamagedDisk kBrokenChainDisks[] = {
    {"ebr-first-zero.img",
     {"2048 NTFS Existing", "22528 FAT32 Deleted\\Lost", "94208 FAT16 Deleted\\Lost", "104448 NTFS Deleted\\Lost"},
     "The extended partition at sectors 20480-120831, whose first sector holds no EBR the system reads, is replaced by "
     "one that holds the ticked logical drives.",
     "partition-recovery-review-first-ebr-zeroed",
     0,
     {-1, ""},
     {},
     true},
    {"ebr-third-zero.img",
     {"2048 NTFS Existing", "22528 FAT16 Existing", "32768 FAT16 Existing", "43008 FAT16 Deleted\\Lost",
      "53248 FAT16 Deleted\\Lost", "63488 FAT16 Deleted\\Lost", "73728 FAT16 Deleted\\Lost"},
     "The link of the EBR at sector 30720 to sector 40960, which holds no EBR the system reads, is replaced",
     "",
     0,
     {-1, ""},
     {},
     true},
    {"ext-85.img",
     {"2048 NTFS Existing", "22528 FAT16 Existing", "32768 NTFS Existing", "63488 FAT16 Deleted\\Lost"},
     "New layout review :",
     ""},
    // The first drive of a type-0x85 chain deleted as DOS deletes it: it
    // goes back into its EBR's empty entry, and the review says so.
    {"ext-85-first.img",
     {"2048 NTFS Existing", "22528 FAT32 Deleted\\Lost", "94208 FAT16 Existing", "104448 NTFS Existing"},
     "goes back into the empty entry of the EBR at sector 20480",
     "partition-recovery-review-linux-first-drive"},
    {"ebr-backward.img",
     {"2048 NTFS Deleted\\Lost", "22528 FAT16 Existing", "40960 NTFS Existing", "59392 FAT16 Existing"},
     "New layout review :",
     ""},
};

}  // namespace partrec
