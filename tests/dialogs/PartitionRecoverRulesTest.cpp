// What the Partition Recovery wizard decides without its window.
#include <gtest/gtest.h>

#include "dialogs/PartitionRecoverRules.h"
#include "engine/disk/DiskRecords.h"

namespace {

// Dynamic styles are refused even when gptSupported is true. The flag decides for basic GPT, while
// basic MBR and unreadable disks are searched without it.
TEST(PartitionRecoverRules, DynamicDisksAndUnsupportedGptAreNeverSearched) {
    const struct {
        int style;
        bool gptSupported;
        bool searched;
    } cases[] = {
        {kStyleBasicMbr, false, true},   {kStyleBasicGpt, true, true},    {kStyleBasicGpt, false, false},
        {kStyleDynamicMbr, true, false}, {kStyleDynamicGpt, true, false}, {kStyleUnreadable, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaySearchDiskStyle(c.style, c.gptSupported), c.searched) << c.style << " " << c.gptSupported;
        EXPECT_EQ(IsDynamicDiskStyle(c.style), c.style == kStyleDynamicMbr || c.style == kStyleDynamicGpt);
    }
}

TEST(PartitionRecoverRules, EachMethodAndRangeStartsItsSearch) {
    using S = SearchStarter;
    // The method is decided first: without quick it is a full scan, of the whole disk or of the
    // picked stretch. Quick on the whole disk is a quick scan whatever was picked. The region kind
    // matters just for quick on a stretch: free or lost space gets a range search, existing
    // partitions get the list search.
    const struct {
        bool quick;
        bool whole;
        int kind;
        S starter;
        std::uint64_t first, last;
    } cases[] = {
        {false, true, kKindPrimary, S::FullScan, 0, 1000},
        {false, false, kKindPrimary, S::FullScan, 100, 200},
        {true, true, kKindPrimary, S::QuickScan, 0, 1000},
        // A picked stretch where no region starts: the whole disk, quickly.
        {true, false, kKindRaw, S::QuickScan, 0, 1000},
        {true, false, kKindUnallocated, S::RangeSearch, 100, 200},
        {true, false, kKindLost, S::RangeSearch, 100, 200},
        {true, false, kKindGptUnallocated, S::RangeSearch, 100, 200},
        {true, false, kKindPrimary, S::ExistingRangeList, 100, 200},
        {true, false, kKindGptBasicData, S::ExistingRangeList, 100, 200},
    };
    for (const auto& c : cases) {
        // The picked stretch is 100 to 200 and the disk ends at 1000, so the planned bounds show
        // which of the two ranges was used.
        const SearchPlan plan = PlanPartitionSearch(c.quick, c.whole, c.kind, 100, 200, 1000);
        EXPECT_EQ(plan.starter, c.starter) << c.quick << c.whole << " kind " << c.kind;
        EXPECT_EQ(plan.first, c.first) << c.kind;
        EXPECT_EQ(plan.last, c.last) << c.kind;
    }
}

// The order of the checks matters: overlap wins over everything, then an existing kind, then the
// backup flag, and what remains is deleted or lost. So a primary partition with the flag set still
// reads "Existing", and a raw one that overlaps reads "Overlapped".
TEST(PartitionRecoverRules, RowStateAfterAClick) {
    EXPECT_STREQ(RowStateAfterClick(true, kKindPrimary), "Overlapped");
    EXPECT_STREQ(RowStateAfterClick(true, kKindRaw), "Overlapped");
    for (int kind : {1, 3, 11}) EXPECT_STREQ(RowStateAfterClick(false, kind), "Existing") << kind;
    for (int kind : {0, 5, 2, 15, -1}) EXPECT_STREQ(RowStateAfterClick(false, kind), "Deleted/Lost") << kind;
    // A volume found by its backup boot sector keeps saying so.
    EXPECT_STREQ(RowStateAfterClick(false, kKindRaw, true), "Found by backup");
    EXPECT_STREQ(RowStateAfterClick(false, kKindPrimary, true), "Existing");
    EXPECT_STREQ(RowStateAfterClick(true, kKindRaw, true), "Overlapped");
}

// The line above the review map says what Finish writes besides the entries.
TEST(PartitionRecoverRules, ReviewCaptionNamesTheNewTableAndTheBootSectorsFromBackups) {
    // A null table style means that no new table is written, so that sentence is left out. The
    // sentences keep a fixed order: stopped search, new table, boot sectors. Padding after a
    // volume name is trimmed, as "(*)FAT32VOL   " shows.
    EXPECT_EQ(ReviewCaption(false, nullptr, {}), "New layout review :");
    EXPECT_EQ(ReviewCaption(true, "GPT", {"(*)DATA", "(*)FAT32VOL   "}),
              "New layout review : The search was stopped: the list may be incomplete. The disk has no partition "
              "table: a new GPT table is written. Boot sector written from its backup: (*)DATA, (*)FAT32VOL.");
    // Why a new table takes its style.
    EXPECT_EQ(ReviewCaption(false, "GPT", {}, "5 partitions are ticked and an MBR holds 4 primary partitions"),
              "New layout review : The disk has no partition table: a new GPT table is written (5 partitions are "
              "ticked and an MBR holds 4 primary partitions).");
}

// What else Finish writes comes last, one sentence each; entries corrected to
// their file systems are named with both sizes, and every partition Finish
// deletes is named.
TEST(PartitionRecoverRules, ReviewCaptionEndsWithTheGptKeptAndTheEntriesCorrected) {
    // An empty list gives an empty note, so callers can pass the result on without checking it.
    const std::string corrected = CorrectedEntriesNote({"(*)OVERNTFS at sector 2048, 24,576 to 16,384 sectors"});
    EXPECT_EQ(corrected, "Entry corrected to its file system: (*)OVERNTFS at sector 2048, 24,576 to 16,384 sectors.");
    EXPECT_EQ(CorrectedEntriesNote({}), "");
    // Items are parted by semicolons because each one holds a comma of its own.
    EXPECT_EQ(DeletedPartitionsNote({"(*)A (NTFS), 8.00 MB at sector 2048", "(*)B (FAT16), 4.00 MB at sector 88064"}),
              "Partitions deleted: (*)A (NTFS), 8.00 MB at sector 2048; (*)B (FAT16), 4.00 MB at sector 88064.");
    EXPECT_EQ(DeletedPartitionsNote({}), "");
    // The empty note in the middle must vanish whole, without leaving a second space between its
    // neighbours.
    EXPECT_EQ(ReviewCaption(false, nullptr, {"(*)DATA"}, {}, {"GPT kept: its protective MBR is written anew.", "", corrected}),
              "New layout review : Boot sector written from its backup: (*)DATA. GPT kept: its protective MBR is written anew. " +
                  corrected);
}

// The explorer opens only on the four names, exactly as written.
TEST(PartitionRecoverRules, OnlyFatAndNtfsRowsAreExplored) {
    // The match is exact: other case, a trailing space or a close relative such as FAT12 or exFAT
    // is refused.
    for (const char* name : {"FAT32", "FAT16", "FAT", "NTFS"}) EXPECT_TRUE(IsExplorableFileSystem(name)) << name;
    for (const char* name : {"fat32", "Ntfs", "FAT12", "exFAT", "Ext3", "", "NTFS "})
        EXPECT_FALSE(IsExplorableFileSystem(name)) << name;
}

// The LBA comes as text and may be negative, which gives no offset, as do sector sizes of 0 and
// 520. The product must fit 64 bits: 2^55 sectors of 512 bytes make 2^64 and are refused, while
// one sector less gives 2^64 - 512, the largest offset here.
TEST(PartitionRecoverRules, ExplorerOffsetIsTheFirstLbaTimesTheSectorSize) {
    const struct {
        const char* lba;
        std::uint32_t bytesPerSector;
        std::optional<std::uint64_t> offset;
    } cases[] = {
        {"2048", 512, 1048576ull},
        {"18432", 4096, 75497472ull},
        {"0", 512, 0ull},
        {"-1", 512, std::nullopt},
        {"2048", 0, std::nullopt},
        {"2048", 520, std::nullopt},
        {"36028797018963968", 512, std::nullopt},  // 2^55 sectors: past 64 bits
        {"36028797018963967", 512, 18446744073709551104ull},
    };
    for (const auto& c : cases) EXPECT_EQ(ExplorerByteOffset(c.lba, c.bytesPerSector), c.offset) << c.lba;
}

TEST(PartitionRecoverRules, ProgressLineGroupsTheCountsByThree) {
    EXPECT_EQ(GroupThousands(0), "0");
    EXPECT_EQ(GroupThousands(999), "999");
    EXPECT_EQ(GroupThousands(1000), "1,000");
    EXPECT_EQ(GroupThousands(123456789), "123,456,789");
    EXPECT_EQ(GroupThousands(18446744073709551615ull), "18,446,744,073,709,551,615");
    // The two counts are grouped but the LBA at the end is printed plain.
    EXPECT_EQ(SearchProgressText(40000, 131072, 40000), "40,000 of 131,072 sectors. Scanning LBA: 40000");
    // A total of zero gives 0 instead of a division by zero. Fractions are dropped, so 1 of 3 is
    // 33, and 200 of 100 is held at 100.
    EXPECT_EQ(SearchProgressPercent(0, 0), 0);
    EXPECT_EQ(SearchProgressPercent(1, 3), 33);
    EXPECT_EQ(SearchProgressPercent(131072, 131072), 100);
    EXPECT_EQ(SearchProgressPercent(200, 100), 100) << "a worker past its total never overfills the bar";
}

}  // namespace
