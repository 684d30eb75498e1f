// What the Copy Partition wizard reads of scanned disks: its row table, the
// facts of a clicked target region, and a logical copy placed behind its own
// EBR inside the gap, run by the executor and checked by sfdisk and fsck.fat.
#include <algorithm>

#include "OperationTestSupport.h"
#include "ToolChecks.h"
#include "dialogs/CopyPartitionRows.h"
#include "dialogs/CopyPartitionRules.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"

namespace diskengine::testing {
namespace {

std::string logicalGaps() { return dataPath("copypartition", "mbr-logical-gaps.img"); }

class CopyPartitionFactsTest : public OperationTest {
protected:
    // The size text of a partition of `sectors` sectors of 512 bytes.
    static std::string partitionSize(std::uint64_t sectors) {
        if (sectors == 0) return "0";
        std::string text;
        return CMyPartition::FormatSize(text, static_cast<double>(sectors * 512));
    }

    // The overview row of the record of `disk` that starts at `start`.
    static int rowAt(int disk, std::uint64_t start) {
        for (int row = 0; row < g_MyPartition.OverviewRowCount(); ++row) {
            const OverviewRow* r = g_MyPartition.OverviewRowAt(row);
            if (r->diskNumber == disk && r->startSector == start && !r->styleText.empty() &&
                r->name != "Disk " + std::to_string(disk))
                return row;
        }
        return -1;
    }
};

TEST_F(CopyPartitionFactsTest, RowsMatchTheOverviewRowForRow) {
    scan(dataPath("diskcopy", "mbr-source.img") + ";" + dataPath("diskcopy", "mbr-gap.img"));
    g_MyPartition.BuildOverview();
    CopyPartitionRows table;
    FillCopyPartitionRows(g_MyPartition, table);
    ASSERT_EQ(static_cast<int>(table.rows.size()), g_MyPartition.OverviewRowCount());
    EXPECT_EQ(table.blankRow[0], 0);
    EXPECT_EQ(table.nameRow[0], 1);
    EXPECT_EQ(table.separatorRow[0], 2);
    EXPECT_EQ(table.Text(1, 0), "Disk 0");
    EXPECT_TRUE(table.rows[1].bold);
    int records0 = 0;
    for (g_MyPartition.FirstListPartition(0); !g_MyPartition.IsListCursorEnd(); g_MyPartition.NextListPartition())
        ++records0;
    EXPECT_EQ(table.blankRow[1], table.separatorRow[0] + 1 + records0);
    EXPECT_EQ(table.nameRow[1], table.blankRow[1] + 1);
    EXPECT_EQ(table.nameRow[2], -1);
    for (int row = 0; row < static_cast<int>(table.rows.size()); ++row) {
        const OverviewRow* r = g_MyPartition.OverviewRowAt(row);
        if (r->diskNumber < 0 || table.rows[static_cast<std::size_t>(row)].bold) continue;
        EXPECT_EQ(table.Text(row, 0), r->name) << row;
        EXPECT_EQ(table.Text(row, 1), r->fileSystemName) << row;
        EXPECT_EQ(table.Text(row, 2), partitionSize(r->sectorCount)) << row;
        EXPECT_EQ(table.Text(row, 5), r->bootText) << row;
    }
    const int fat32 = rowAt(0, 2048);
    ASSERT_GE(fat32, 0);
    EXPECT_EQ(table.Text(fat32, 1), "FAT32");
    // The partition's size, as the maps show it, though its file system ends
    // short of it.
    EXPECT_EQ(table.Text(fat32, 2), "36.00 MB");
    EXPECT_NE(g_MyPartition.OverviewRowAt(fat32)->sizeText, "36.00 MB");
    EXPECT_EQ(table.Text(fat32, 6), "Primary");
    EXPECT_EQ(table.Text(rowAt(0, 100352), 6), "Logical");
    EXPECT_EQ(table.Text(rowAt(1, 18432), 6), "Unallocated");
    EXPECT_EQ(table.Text(-1, 0), "");
    EXPECT_EQ(table.Text(9999, 0), "");
    EXPECT_EQ(table.Text(1, 7), "");
}

TEST_F(CopyPartitionFactsTest, ManyPartitionsNeverRunPastTheRowTable) {
    scan(dataPath("diskcopy", "mbr-gap.img"));
    PartitionRecord* at = g_MyPartition.BaseBlock()->disks[0].partitionList.get();
    while (at->next != nullptr) at = at->next;
    constexpr int kExtra = 1100;
    for (int i = 0; i < kExtra; ++i) {
        OwnedRecord r = newRecord();
        r->diskNumber = 0;
        r->kind = kKindLogical;
        r->displayName = "(*)R" + std::to_string(i);
        at = linkAfter(at, std::move(r));
    }
    CopyPartitionRows table;
    FillCopyPartitionRows(g_MyPartition, table);
    ASSERT_GT(table.rows.size(), 1024u + 3u);
    EXPECT_EQ(table.rows.back().texts[0], "(*)R1099");
}

TEST_F(CopyPartitionFactsTest, TargetFactsOfGapsBesideLogicalPartitions) {
    scan(logicalGaps());
    g_MyPartition.BuildOverview();
    struct Case {
        const char* what;
        std::uint64_t gapStart;
        std::uint64_t freeSectors;
        bool logicalBefore, logicalAfter;
        std::uint64_t ebrBefore;
        const char* verdict;
    } cases[] = {
        // The first logical partition's EBR starts the extended partition at
        // 10240: nothing of the gap before it is free, and the page says why.
        {"before the first logical partition", 10240, 0, false, true, 10240,
         "This space lies between the EBR at sector 10240 and the logical partition it describes, which holds it: no "
         "partition can be made there."},
        {"between the logical partitions, up to the second one's EBR", 38912, 59392 - 38912, true, true, 0,
         "Please click Next."},
        {"after the last logical partition", 69632, 131072 - 69632, true, false, 0, "Please click Next."},
    };
    for (const Case& c : cases) {
        const int row = rowAt(0, c.gapStart);
        ASSERT_GE(row, 0) << c.what;
        const PartitionCopyTargetFacts f = GatherPartitionCopyTargetFacts(g_MyPartition, row, 0, 1000);
        EXPECT_EQ(f.style, "mbr") << c.what;
        EXPECT_EQ(f.kind, kKindUnallocated) << c.what;
        EXPECT_EQ(f.freeSectors, c.freeSectors) << c.what;
        EXPECT_EQ(f.regionStart, c.gapStart) << c.what;
        EXPECT_EQ(f.logicalBefore, c.logicalBefore) << c.what;
        EXPECT_EQ(f.logicalAfter, c.logicalAfter) << c.what;
        EXPECT_EQ(f.ebrBeforeRegion, c.ebrBefore) << c.what;
        EXPECT_FALSE(f.insideClosed || f.extendedClosed) << c.what;
        EXPECT_EQ(JudgePartitionCopyTarget(f, [](std::uint64_t) { return std::string(); }).message, c.verdict)
            << c.what;
        EXPECT_TRUE(f.diskHasLogical) << c.what;
        EXPECT_EQ(f.usedMbrEntries, 2) << c.what;
        EXPECT_EQ(f.dataPartitions, 1) << c.what;
        EXPECT_EQ(f.sourceBytesPerSector, 512u) << c.what;
        EXPECT_EQ(f.targetBytesPerSector, 512u) << c.what;
        EXPECT_EQ(g_nSelectedDisk, 0) << c.what;
        EXPECT_EQ(g_nSelectedStartSector, c.gapStart) << c.what;
        EXPECT_TRUE(f.diskWritable && f.regionWritable) << c.what;
    }
}

// The engine names a FAT12 volume FAT16; the wizard's table names it as it
// is: a 4 MiB logical drive and a small primary one.
TEST_F(CopyPartitionFactsTest, AFat12VolumeIsNamedFat12) {
    scan(dataPath("copypartition", "three-logicals.img") + ";" + dataPath("copypartition", "source-fat12.img"));
    g_MyPartition.BuildOverview();
    CopyPartitionRows table;
    FillCopyPartitionRows(g_MyPartition, table);
    const struct {
        int disk;
        std::uint64_t start;
        const char* fileSystem;
    } rows[] = {{0, 2048, "FAT16"}, {0, 12288, "FAT16"}, {0, 22528, "FAT12"}, {0, 32768, "FAT16"}, {1, 2048, "FAT12"}};
    for (const auto& r : rows) {
        const int row = rowAt(r.disk, r.start);
        ASSERT_GE(row, 0) << r.start;
        EXPECT_EQ(table.Text(row, 1), r.fileSystem) << "disk " << r.disk << ", sector " << r.start;
    }
    EXPECT_EQ(table.Text(rowAt(0, 22528), 2), "4.00 MB");
    EXPECT_EQ(table.Text(rowAt(0, 22528), 6), "Logical");
}

// A 3 TiB MBR disk whose free space begins past sector 2^32: the target page
// refuses it as the table writer would after Finish, before anything is
// queued.
TEST_F(CopyPartitionFactsTest, FreeSpacePastSector2To32OfAnMbrDiskIsRefused) {
#if defined(_WIN32)
    // The scan's check that it left the images as they were reads every byte
    // of them there, 3 TiB of holes: the window suite drives this road under
    // Wine.
    GTEST_SKIP();
#endif
    scan(dataPath("copypartition", "beyond-2tib.img") + ";" + dataPath("copypartition", "source-fat12.img"));
    g_MyPartition.BuildOverview();
    const int row = rowAt(0, 4301258752);
    ASSERT_GE(row, 0);
    CopyPartitionRows table;
    FillCopyPartitionRows(g_MyPartition, table);
    EXPECT_EQ(table.Text(row, 2), "1021.00 GB");
    EXPECT_EQ(table.Text(row, 6), "Unallocated");
    const PartitionCopyTargetFacts f = GatherPartitionCopyTargetFacts(g_MyPartition, row, 1, 2048);
    EXPECT_EQ(f.style, "mbr");
    EXPECT_EQ(f.regionStart, 4301258752u);
    const PartitionCopyTargetVerdict verdict = JudgePartitionCopyTarget(f, [](std::uint64_t) { return std::string(); });
    EXPECT_EQ(verdict.message, "An MBR partition table cannot address sectors beyond 2^32.");
    EXPECT_FALSE(verdict.next);
    EXPECT_EQ(verdict.newKind, 0);
}

TEST_F(CopyPartitionFactsTest, SeparatorRowsGiveNoDisk) {
    scan(logicalGaps());
    g_MyPartition.BuildOverview();
    const PartitionCopyTargetFacts f = GatherPartitionCopyTargetFacts(g_MyPartition, 0, 0, 1000);
    EXPECT_EQ(f.targetSectors, 0u);
    EXPECT_FALSE(JudgePartitionCopyTarget(f, [](std::uint64_t) { return std::string(); }).next);
    EXPECT_TRUE(boxes_.empty()) << boxes_[0].text;
}

// The primary partition copied as a logical one into the gap between the two
// logical partitions: the EBR takes the gap's first sectors, the chain and
// the other partitions stay whole.
TEST_F(CopyPartitionFactsTest, LogicalCopyLandsBehindItsEbrInsideTheGap) {
    ImageCopy copy(logicalGaps());
    scan(copy.path());
    g_MyPartition.BuildOverview();
    const int row = rowAt(0, 38912);
    const PartitionCopyTargetFacts facts = GatherPartitionCopyTargetFacts(g_MyPartition, row, 0, 8192);
    const PartitionCopyTargetVerdict verdict =
        JudgePartitionCopyTarget(facts, [](std::uint64_t) { return std::string(); });
    ASSERT_EQ(verdict.newKind, kKindLogical) << verdict.message;
    std::uint8_t queued = 0;
    g_MyPartition.QueueCopyPartition(0, kOperationCopyPartition, "PRIMARY", "(*)PRIMARY", "", "FAT16", 2048, 8192, 0,
                                     38912, 8192, verdict.newKind, "", 0, "4 MB", &queued);
    ASSERT_EQ(queued, 1);
    ASSERT_EQ(runQueued(), 1) << g_strErrorText;
    const auto entries = sfdiskEntries(copy.path());
    if (!entries) GTEST_SKIP() << "sfdisk is not available";
    EXPECT_EQ(*entries,
              "start=2048,size=8192,type=6\n"
              "start=10240,size=120832,type=5\n"
              "start=30720,size=8192,type=6\n"
              "start=61440,size=8192,type=6\n"
              "start=38975,size=8192,type=6\n");
    EXPECT_EQ(volumeChecksClean(copy.path(), 38975, 8192, false), true);
    EXPECT_EQ(volumeChecksClean(copy.path(), 61440, 8192, false), true);
    // The copy's boot sector names its own start, not its source's (2048).
    const auto boot = fileDescription(copy.path(), 38975);
    ASSERT_TRUE(boot.has_value());
    EXPECT_NE(boot->find("hidden sectors 38975,"), std::string::npos) << *boot;
}

// An MBR disk whose first EBR is zeroed, its FAT32, FAT16 and NTFS logical
// drives and the marked EBRs of the last two whole behind it: no space of
// the extended partition is offered, the target page says why and names
// Partition Recovery, and the copy of the NTFS primary goes into the free
// space behind the extended partition as a primary partition (a logical one
// would grow the extended partition). Only sector 0 changes around the
// copy's own sectors; the extended partition's entry and every EBR stay.
TEST_F(CopyPartitionFactsTest, NoSpaceInsideABrokenChainIsOfferedAndTheCopyGoesBesideIt) {
    const std::string original = dataPath("copypartition", "ebr-hidden.img");
    ImageCopy copy(original);
    scan(copy.path());
    g_MyPartition.BuildOverview();
    std::vector<std::uint64_t> gaps;
    for (const PartitionRecord& r : records(0))
        if (isGap(r)) gaps.push_back(r.startSector);
    ASSERT_EQ(gaps, std::vector<std::uint64_t>{163840});
    constexpr const char* kBroken =
        "Run Partition Recovery on this disk first: its extended partition may hide lost drives, which Partition "
        "Recovery restores, and no copy goes into the extended partition until then. Detail: the chain of logical "
        "drives of the extended partition at sectors 20480-163839 is broken: its first sector holds no EBR.";
    EXPECT_EQ(CopyTargetNotice(g_MyPartition), std::string("Hard disk 0: ") + kBroken);
    const PartitionCopyTargetFacts facts = GatherPartitionCopyTargetFacts(g_MyPartition, rowAt(0, 163840), 0, 16384);
    EXPECT_FALSE(facts.insideExtended || facts.insideClosed);
    EXPECT_TRUE(facts.extendedClosed);
    EXPECT_EQ(facts.closedReason, kBroken);
    const PartitionCopyTargetVerdict verdict =
        JudgePartitionCopyTarget(facts, [](std::uint64_t) { return std::string(); });
    ASSERT_EQ(verdict.newKind, kKindPrimary) << verdict.message;
    // With the MBR's entries all taken, the page says so, and why no logical
    // copy goes there instead.
    PartitionCopyTargetFacts full = facts;
    full.usedMbrEntries = 4;
    EXPECT_EQ(JudgePartitionCopyTarget(full, [](std::uint64_t) { return std::string(); }).message,
              std::string("The MBR has no free entry for a new primary partition. ") + kBroken);
    std::uint8_t queued = 0;
    g_MyPartition.QueueCopyPartition(0, kOperationCopyPartition, "SOURCENTFS", "(*)SOURCENTFS", "", "NTFS", 2048, 16384,
                                     0, 163840, 16384, verdict.newKind, "", 0, "8 MB", &queued);
    ASSERT_EQ(queued, 1);
    ASSERT_EQ(runQueued(), 1) << g_strErrorText;
    EXPECT_EQ(g_strOperationNote, "");
    std::vector<std::uint64_t> around;
    for (const std::uint64_t sector : differingSectors(original, copy.path()))
        if (sector < 163840 || sector >= 163840 + 16384) around.push_back(sector);
    EXPECT_EQ(around, std::vector<std::uint64_t>{0});
    if (const auto entries = sfdiskEntries(copy.path())) {
        EXPECT_EQ(*entries,
                  "start=2048,size=16384,type=7\n"
                  "start=20480,size=143360,type=5\n"
                  "start=163840,size=16384,type=7\n");
    }
    EXPECT_NE(volumeChecksClean(copy.path(), 163840, 16384, true), std::optional<bool>(false));
}

// A copy whose partition the table writer would refuse (here a primary one
// inside the extended partition) is refused before a sector of it is
// written: the writer's own reason, the line that no partition was made, and
// the word that nothing was copied; the disk stays byte for byte as it was.
TEST_F(CopyPartitionFactsTest, ACopyTheTableWouldRefuseWritesNothing) {
    ImageCopy copy(logicalGaps());
    scan(copy.path());
    std::uint8_t queued = 0;
    g_MyPartition.QueueCopyPartition(0, kOperationCopyPartition, "PRIMARY", "(*)PRIMARY", "", "FAT16", 2048, 8192, 0,
                                     38912, 8192, kKindPrimary, "", 0, "4 MB", &queued);
    ASSERT_EQ(queued, 1);
    boxes_.clear();
    EXPECT_EQ(runQueued(), 2);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              "Partition overlapped. The partition at sectors 38912-47103 overlaps the extended partition at sectors "
              "10240-131071.");
    EXPECT_EQ(g_strErrorText,
              "There are some error occurred while creating partition on disk.\r\n"
              "Nothing was copied: the destination disk is as it was.\r\n");
    EXPECT_EQ(g_strErrorCaption, "Copy partition error!");
    EXPECT_TRUE(differingSectors(logicalGaps(), copy.path()).empty());
}

}  // namespace
}  // namespace diskengine::testing
