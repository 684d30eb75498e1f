// The proposed layout of the Partition Recovery wizard and the checks its
// Finish makes, on copies of sfdisk- and sgdisk-made disks (one with its
// table wiped): the records the review shows, the kinds and letters they
// show being the ones the recovery writes, and what Finish refuses.
#include <fstream>
#include <string>
#include <vector>

#include "controls/DiskMapLayout.h"
#include "controls/DiskMapRegions.h"
#include "dialogs/NewLayout.h"
#include "dialogs/RecoverFinishCheck.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/OperationErrors.h"
#include "engine/disk/VolumeLocation.h"
#include "platform/System.h"
#include "tests/engine/disk/OperationTestSupport.h"
#include "tests/engine/disk/ToolChecks.h"

namespace diskengine::testing {
namespace {

// The fixture disks are 64 MiB.
constexpr std::uint64_t kLastSector = 131071;

struct Shown {
    std::int32_t kind;
    std::uint64_t start, end;
    const char* name;
    const char* fileSystem;
    std::int32_t chosenMark;
};

std::vector<Shown> shownLayout() {
    std::vector<Shown> shown;
    for (const PartitionRecord* r = g_MyPartition.FoundListHead()->next; r != nullptr; r = r->next)
        shown.push_back(
            {r->kind, r->startSector, r->endSector, r->displayName.c_str(), r->fileSystemName.c_str(), r->chosenMark});
    return shown;
}

void expectLayout(const std::vector<Shown>& expected, const std::string& context) {
    const std::vector<Shown> shown = shownLayout();
    ASSERT_EQ(shown.size(), expected.size()) << context;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].kind, expected[i].kind) << context << " record " << i;
        EXPECT_EQ(shown[i].start, expected[i].start) << context << " record " << i;
        EXPECT_EQ(shown[i].end, expected[i].end) << context << " record " << i;
        EXPECT_STREQ(shown[i].name, expected[i].name) << context << " record " << i;
        EXPECT_STREQ(shown[i].fileSystem, expected[i].fileSystem) << context << " record " << i;
        EXPECT_EQ(shown[i].chosenMark, expected[i].chosenMark) << context << " record " << i;
    }
}

TickedRow row(std::int64_t first, std::int64_t last, const char* label = "(*)FOUND", const char* fs = "FAT16") {
    return {label, fs, first, last};
}

class NewLayoutTest : public OperationTest {
protected:
    void open(const char* image) {
        copy_ = std::make_unique<ImageCopy>(operationImage(image));
        scan(copy_->path());
        g_MyPartition.InitFoundList(0);
    }
    int build(const std::vector<TickedRow>& rows) {
        return BuildNewLayout(g_MyPartition, 0, rows, g_MyPartition.GetDiskStyle(0));
    }
    std::unique_ptr<ImageCopy> copy_;
};

struct LayoutCase {
    const char* what;
    std::vector<TickedRow> rows;
    std::vector<Shown> expected;
};

// The wiped MBR disk has no volume: the letters handed out are the first
// free ones of the system.
TEST_F(NewLayoutTest, ReviewShowsTheTickedPartitionsWithTheFreeSpaceAroundThem) {
    open("mbr-lost.img");
    const char free = CMyPartition::FirstFreeDriveLetter();
    ASSERT_NE(free, 0);
    const std::string first = std::string{free} + ": FIRST";
    const std::string second = std::string{static_cast<char>(free + 1)} + ": SECOND";
    const LayoutCase cases[] = {
        {"nothing ticked", {}, {{kKindUnallocated, 2048, kLastSector, "(*)Unallocated", "Raw", 0}}},
        {"a partition from sector 63 has no leading space",
         {row(63, 16000, "DATA")},
         {{kKindPrimary, 63, 16000, "DATA", "FAT16", kChosenMark},
          {kKindUnallocated, 16001, kLastSector, "", "Raw", 0}}},
        {"leading space up to the first partition, none after one that ends the disk",
         {row(100000, kLastSector, "DATA")},
         {{kKindUnallocated, 2048, 99999, "", "Unallocated", 0},
          {kKindPrimary, 100000, kLastSector, "DATA", "FAT16", kChosenMark}}},
        {"3999 free sectors between two partitions are not shown",
         {row(2048, 10000, "A"), row(14000, kLastSector, "B")},
         {{kKindPrimary, 2048, 10000, "A", "FAT16", kChosenMark},
          {kKindPrimary, 14000, kLastSector, "B", "FAT16", kChosenMark}}},
        {"4000 free sectors between two partitions are",
         {row(2048, 10000, "A"), row(14001, kLastSector, "B")},
         {{kKindPrimary, 2048, 10000, "A", "FAT16", kChosenMark},
          {kKindUnallocated, 10001, 14000, "(*)", "Unallocated", 0},
          {kKindPrimary, 14001, kLastSector, "B", "FAT16", kChosenMark}}},
        {"rows in start order, equal starts in row order; free space after the farthest end",
         {row(20000, 30000, "LATE"), row(2048, 19999, "FIRST"), row(20000, 25000, "TWIN")},
         {{kKindPrimary, 2048, 19999, "FIRST", "FAT16", kChosenMark},
          {kKindPrimary, 20000, 30000, "LATE", "FAT16", kChosenMark},
          {kKindPrimary, 20000, 25000, "TWIN", "FAT16", kChosenMark},
          {kKindUnallocated, 30001, kLastSector, "", "Raw", 0}}},
        {"found names get the free letters in start order",
         {row(40000, kLastSector, "(*)SECOND", "NTFS"), row(2048, 39999, "(*)FIRST")},
         {{kKindPrimary, 2048, 39999, first.c_str(), "FAT16", kChosenMark},
          {kKindPrimary, 40000, kLastSector, second.c_str(), "NTFS", kChosenMark}}},
    };
    for (const LayoutCase& c : cases) {
        ASSERT_EQ(build(c.rows), 0) << c.what;
        expectLayout(c.expected, c.what);
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(NewLayoutTest, NegativeDiskIsRefusedAndTheLayoutKept) {
    open("mbr-lost.img");
    ASSERT_EQ(build({row(2048, 10000, "A")}), 0);
    EXPECT_EQ(BuildNewLayout(g_MyPartition, -1, {}, 0), -1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Invalid disk ID.");
    EXPECT_EQ(boxes_[0].caption, "Error!");
    EXPECT_EQ(shownLayout().front().start, 2048u);
}

// Kinds as the recovery step writes them: primary while the table keeps two
// slots free. Keeping two primaries and the logical partition (so its
// extended partition too) leaves one slot: a new partition is logical, where
// counting primaries alone would make it the third primary.
TEST_F(NewLayoutTest, MbrKindsAreTheOnesTheRecoveryWrites) {
    struct KindCase {
        const char* image;
        std::vector<TickedRow> rows;
        std::vector<std::int32_t> kinds;  // of the chosen records, in start order
    } cases[] = {
        {"mbr-lost.img",
         {row(2048, 9999), row(10000, 19999), row(20000, 29999), row(30063, 39999), row(40063, 49999)},
         {kKindPrimary, kKindPrimary, kKindPrimary, kKindLogical, kKindLogical}},
        {"mbr-intact.img",
         {row(2048, 18431), row(18432, 34815, "(*)SECONDNTFS", "NTFS"), row(45056, 61439), row(70000, 79999)},
         {kKindPrimary, kKindPrimary, kKindLogical, kKindLogical}},
    };
    for (const KindCase& c : cases) {
        open(c.image);
        ASSERT_EQ(build(c.rows), 0);
        std::vector<std::int32_t> kinds;
        for (const Shown& s : shownLayout())
            if (s.chosenMark == kChosenMark) kinds.push_back(s.kind);
        EXPECT_EQ(kinds, c.kinds) << c.image;
        EXPECT_EQ(CheckRecoveryChoice(g_MyPartition, 0), "") << c.image;
    }
    // A kept partition shows the letter it has, which the recovery leaves it.
    std::string kept;
    for (const PartitionRecord& r : records(0))
        if (r.startSector == 18432) kept = r.displayName;
    ASSERT_TRUE(kept.size() >= 2 && kept[1] == ':') << kept;
    EXPECT_STREQ(shownLayout()[1].name, (kept.substr(0, 2) + " SECONDNTFS").c_str());
    std::uint8_t queued = 0;
    g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued);
    ASSERT_EQ(runQueued(), 1) << g_strErrorText;
    if (const auto entries = sfdiskEntries(copy_->path())) {
        EXPECT_NE(entries->find("start=44993,size=35007,type=5\nstart=45056,size=16384,type=6\n"
                                "start=70000,size=10000,type=6"),
                  std::string::npos)
            << "the new partition is logical, in the grown extended one:\n"
            << *entries;
    }
}

// A disk that lost its MBR and first EBR, its first logical drive left
// unticked: the drives whose EBRs are left are shown logical, as the new
// MBR's extended partition takes them back, though four primaries would fit.
TEST_F(NewLayoutTest, LogicalDrivesFoundByTheirEbrsAreShownLogical) {
    copy_ = std::make_unique<ImageCopy>(dataPath("partrec", "mbr-ebr5.img"));
    scan(copy_->path());
    g_MyPartition.InitFoundList(0);
    const std::vector<TickedRow> rows = {row(2048, 18431, "(*)NTFS", "NTFS"), row(18432, 26623), row(38912, 47103),
                                         row(49152, 57343)};
    ASSERT_EQ(build(rows), 0);
    ASSERT_EQ(g_MyPartition.RecoveryTableStyle(0), kStyleBasicMbr);
    ASSERT_EQ(BuildNewLayout(g_MyPartition, 0, rows, kStyleBasicMbr), 0);
    std::vector<std::int32_t> kinds;
    for (const Shown& s : shownLayout())
        if (s.chosenMark == kChosenMark) kinds.push_back(s.kind);
    EXPECT_EQ(kinds, (std::vector<std::int32_t>{kKindPrimary, kKindPrimary, kKindLogical, kKindLogical}));
    EXPECT_EQ(CheckRecoveryChoice(g_MyPartition, 0), "");
}

// A chain that leads nowhere is replaced by the logical drives ticked behind
// its break, and the review says what goes: the extended entry that leads
// to no EBR, or the link to a zeroed EBR. The drives are shown logical, and
// Finish takes the layout.
TEST_F(NewLayoutTest, ABrokenChainIsReplacedAndTheReviewSaysSo) {
    const struct {
        const char* image;
        std::vector<TickedRow> rows;
        const char* note;
    } cases[] = {
        {"ebr-first-zero.img",
         {row(2048, 18431, "(*)NTFS", "NTFS"), row(22528, 92159, "(*)FOUND", "FAT32"), row(94208, 102399),
          row(104448, 120831, "(*)FOUND", "NTFS")},
         "The extended partition at sectors 20480-120831, whose first sector holds no EBR the system reads, is "
         "replaced "
         "by one that holds the ticked logical drives."},
        {"ebr-third-zero.img",
         {row(2048, 18431, "(*)NTFS", "NTFS"), row(22528, 30719), row(32768, 40959), row(43008, 51199),
          row(53248, 61439), row(63488, 71679), row(73728, 81919)},
         "The link of the EBR at sector 30720 to sector 40960, which holds no EBR the system reads, is replaced: the "
         "chain goes on to "
         "the ticked logical drives."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        copy_ = std::make_unique<ImageCopy>(dataPath("partrec", c.image));
        scan(copy_->path());
        g_MyPartition.InitFoundList(0);
        ASSERT_EQ(build(c.rows), 0);
        EXPECT_EQ(ChainReplacements(g_MyPartition, 0), std::vector<std::string>{c.note});
        EXPECT_EQ(CheckRecoveryChoice(g_MyPartition, 0), "");
        EXPECT_FALSE(DropsExistingPartition(g_MyPartition, 0));
        std::vector<std::int32_t> kinds;
        for (const Shown& s : shownLayout())
            if (s.chosenMark == kChosenMark && s.start != 2048) kinds.push_back(s.kind);
        EXPECT_EQ(kinds, std::vector<std::int32_t>(c.rows.size() - 1, kKindLogical));
    }
}

// The drives of an extended partition of type 0x85 are kept with it: Finish
// takes them ticked, deletes nothing, and refuses, with the reason, a layout
// that leaves one out, naming no deletion for it. A first drive DOS deleted
// goes back into its EBR's empty entry, and the review says so.
TEST_F(NewLayoutTest, TheDrivesOfALinuxExtendedPartitionAreKeptWithIt) {
    copy_ = std::make_unique<ImageCopy>(dataPath("partrec", "ext-85.img"));
    scan(copy_->path());
    g_MyPartition.InitFoundList(0);
    const TickedRow ntfs = row(2048, 18431, "(*)NTFS", "NTFS"), first = row(22528, 30719),
                    second = row(32768, 49151, "(*)LOG", "NTFS"), lost = row(63488, 71679);
    ASSERT_EQ(build({ntfs, first, second, lost}), 0);
    EXPECT_EQ(CheckRecoveryChoice(g_MyPartition, 0), "");
    EXPECT_FALSE(DropsExistingPartition(g_MyPartition, 0)) << "the container is deleted";
    ASSERT_EQ(build({ntfs, first, lost}), 0);
    EXPECT_NE(CheckRecoveryChoice(g_MyPartition, 0)
                  .find("The logical drive at sectors 32768-49151 lies in the "
                        "extended partition of type 0x85 at sectors 20480-61439"),
              std::string::npos);
    EXPECT_EQ(DroppedPartitions(g_MyPartition, 0), std::vector<std::string>{}) << "a refused layout deletes nothing";

    copy_ = std::make_unique<ImageCopy>(dataPath("partrec", "ext-85-first.img"));
    scan(copy_->path());
    g_MyPartition.InitFoundList(0);
    ASSERT_EQ(build({ntfs, row(22528, 92159, "(*)FOUND", "FAT32"), row(94208, 102399),
                     row(104448, 120831, "(*)LOG", "NTFS")}),
              0);
    EXPECT_EQ(CheckRecoveryChoice(g_MyPartition, 0), "");
    EXPECT_EQ(DroppedPartitions(g_MyPartition, 0), std::vector<std::string>{}) << "the container is deleted";
    EXPECT_EQ(ChainReplacements(g_MyPartition, 0),
              std::vector<std::string>{"The logical drive at sectors 22528-92159 goes back into the empty entry of the "
                                       "EBR at sector 20480, the first of the extended partition of type 0x85 at "
                                       "sectors 20480-120831."});
}

// The whole road of Finish on the wiped disk: the layout the review shows
// passes the checks, the recovery writes the table sfdisk made, and each
// volume answers to the letter the review showed.
TEST_F(NewLayoutTest, RecoveryWritesTheReviewedLayoutWithTheShownLetters) {
    open("mbr-lost.img");
    const std::vector<TickedRow> rows = {row(2048, 18431, "(*)FIRSTFAT"), row(18432, 34815, "(*)SECONDNTFS", "NTFS"),
                                         row(34816, 43007, "(*)THIRDFAT"), row(45056, 61439, "(*)LOGICFAT")};
    ASSERT_EQ(build(rows), 0);
    std::vector<std::pair<char, std::uint64_t>> shownLetters;
    for (const Shown& s : shownLayout())
        if (s.chosenMark == kChosenMark) shownLetters.push_back({s.name[0], s.start});
    ASSERT_EQ(shownLetters.size(), 4u);
    EXPECT_EQ(shownLetters[0].first, CMyPartition::FirstFreeDriveLetter());
    EXPECT_EQ(CheckRecoveryChoice(g_MyPartition, 0), "");
    EXPECT_FALSE(DropsExistingPartition(g_MyPartition, 0));

    std::uint8_t queued = 0;
    ASSERT_EQ(g_MyPartition.QueuePartitionRecovery(0, kOperationRecoverPartitions, "64 MB", &queued), 0);
    for (std::size_t i = 0; i < shownLetters.size(); ++i)
        EXPECT_EQ(newestOperation().entries[i].driveLetter, shownLetters[i].first) << i;
    ASSERT_EQ(runQueued(), 1) << g_strErrorText;
    if (const auto entries = sfdiskEntries(copy_->path())) {
        std::ifstream dump(operationImage("mbr-lost.dump"));
        EXPECT_EQ(*entries, dumpEntryLines(dump));
    }
    for (const auto& [letter, start] : shownLetters)
        EXPECT_TRUE(volumeIsPartition(letter, 0, start * kSector)) << letter << " at " << start;
}

struct RefusalCase {
    const char* what;
    const char* image;
    std::vector<TickedRow> rows;
    const char* refusal;  // empty: accepted
};

TEST_F(NewLayoutTest, FinishRefusesWhatTheRecoveryWouldRefuse) {
    const RefusalCase cases[] = {
        {"nothing ticked",
         "mbr-lost.img",
         {},
         "No partition is ticked. Please tick the partitions you want to recover."},
        {"overlapping partitions",
         "mbr-lost.img",
         {row(2048, 20000), row(10000, 30000)},
         "Partition overlapped. The partition at sectors 10000-30000 overlaps the partition at sectors 2048-20000."},
        {"beyond the disk's end",
         "mbr-lost.img",
         {row(120000, 140000)},
         "The partition reaches beyond the end of the disk."},
        {"outside the GPT's usable sectors",
         "gpt-lost.img",
         {row(100000, kLastSector)},
         "The partition lies outside the usable sectors of the disk."},
        // One more than the free slots hold as primaries.
        {"a logical partition before the kept extended one",
         "mbr-intact.img",
         {row(2048, 18431), row(45056, 61439), row(20000, 24999), row(26000, 27999), row(30000, 34999)},
         "There is no space for partition table."},
        {"every GPT partition kept", "gpt-intact.img", {row(2048, 18431), row(18432, 34815), row(34816, 51199)}, ""},
    };
    for (const RefusalCase& c : cases) {
        open(c.image);
        ASSERT_EQ(build(c.rows), 0) << c.what;
        EXPECT_EQ(CheckRecoveryChoice(g_MyPartition, 0), c.refusal) << c.what;
    }
    EXPECT_EQ(CheckRecoveryChoice(g_MyPartition, -1), "Invalid disk ID.");
}

struct DropCase {
    const char* what;
    const char* image;
    std::vector<TickedRow> rows;
    bool drops;
};

TEST_F(NewLayoutTest, FinishSeesWhenAnExistingPartitionWouldGo) {
    const std::vector<TickedRow> allMbr = {row(2048, 18431), row(18432, 34815), row(34816, 43007), row(45056, 61439)};
    const DropCase cases[] = {
        {"every partition ticked", "mbr-intact.img", allMbr, false},
        {"one not ticked", "mbr-intact.img", {row(2048, 18431), row(34816, 43007), row(45056, 61439)}, true},
        {"one ticked at its start with another length",
         "mbr-intact.img",
         {row(2048, 18431), row(18432, 26623), row(34816, 43007), row(45056, 61439)},
         true},
        {"nothing ticked", "mbr-intact.img", {}, true},
        {"a wiped table holds nothing to drop", "mbr-lost.img", {row(2048, 18431)}, false},
        {"GPT, one not ticked", "gpt-intact.img", {row(2048, 18431), row(34816, 51199)}, true},
    };
    for (const DropCase& c : cases) {
        open(c.image);
        ASSERT_EQ(build(c.rows), 0) << c.what;
        EXPECT_EQ(DropsExistingPartition(g_MyPartition, 0), c.drops) << c.what;
    }
    EXPECT_FALSE(DropsExistingPartition(g_MyPartition, -1));
}

// An entry that runs into the next partition, or one cut below its volume
// with free space behind it, ticked at its file system's extent (as the
// search lists it), is kept and corrected, and the review names it with both
// sizes; ticked at a length that runs into the next partition it would go.
TEST_F(NewLayoutTest, AnEntryCorrectedToItsFileSystemIsKeptAndNamed) {
    const struct {
        const char* image;
        const char* named;
    } cases[] = {
        {"mbr-overlap.img", " at sector 2048, 24,576 to 16,384 sectors"},
        {"mbr-short.img", " at sector 2048, 8,192 to 16,384 sectors"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        copy_ = std::make_unique<ImageCopy>(dataPath("partrec", c.image));
        scan(copy_->path());
        g_MyPartition.InitFoundList(0);
        ASSERT_EQ(build({row(2048, 18431, "(*)NTFS", "NTFS"), row(18432, 88063), row(88064, 96255)}), 0);
        EXPECT_FALSE(DropsExistingPartition(g_MyPartition, 0));
        const std::vector<std::string> corrected = CorrectedPartitions(g_MyPartition, 0);
        ASSERT_EQ(corrected.size(), 1u);
        EXPECT_NE(corrected[0].find(c.named), std::string::npos) << corrected[0];
        EXPECT_EQ(CheckRecoveryChoice(g_MyPartition, 0), "");
        ASSERT_EQ(build({row(2048, 20479, "(*)NTFS", "NTFS"), row(88064, 96255)}), 0);
        EXPECT_TRUE(CorrectedPartitions(g_MyPartition, 0).empty()) << "it runs into the FAT32 partition";
        EXPECT_TRUE(DropsExistingPartition(g_MyPartition, 0));
    }
}

// Finish's warning names what goes: each dropped partition's name, file
// system, size and first sector, after the sentence it always had.
TEST_F(NewLayoutTest, FinishWarningNamesThePartitionsThatWillGo) {
    open("mbr-intact.img");
    ASSERT_EQ(build({row(2048, 18431), row(34816, 43007), row(45056, 61439)}), 0);
    const std::vector<std::string> dropped = DroppedPartitions(g_MyPartition, 0);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_NE(dropped[0].find("SECONDNTFS (NTFS), 8"), std::string::npos) << dropped[0];
    EXPECT_NE(dropped[0].find(" at sector 18432"), std::string::npos) << dropped[0];
    const std::string warning = DropWarning(dropped);
    EXPECT_EQ(warning.rfind(kDropsExistingWarning, 0), 0u);
    EXPECT_NE(warning.find("These partitions will be deleted:\r\n" + dropped[0]), std::string::npos) << warning;
    EXPECT_EQ(DropWarning({}), kDropsExistingWarning);
}

// What Finish shows, in order: with nothing ticked (or a refused choice) the
// plain refusal alone, never the deletion warning; the warning, under the
// program's caption, only before a write that removes a partition; then the
// question. Every box has a caption; planning reads the disk, never writes.
TEST_F(NewLayoutTest, FinishWarnsOfADeletionOnlyBeforeAWriteThatDeletes) {
    const std::vector<TickedRow> allMbr = {row(2048, 18431), row(18432, 34815), row(34816, 43007), row(45056, 61439)};
    const struct {
        const char* what;
        std::vector<TickedRow> rows;
        const char* refusal;  // the start of the refusal; null: none
        bool warns;
    } cases[] = {
        {"nothing ticked", {}, "No partition is ticked.", false},
        {"overlapping partitions, one existing not ticked",
         {row(2048, 20000), row(10000, 30000)},
         "Partition overlapped.",
         false},
        {"one existing not ticked", {row(2048, 18431), row(34816, 43007), row(45056, 61439)}, nullptr, true},
        {"every existing ticked", allMbr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open("mbr-intact.img");
        const std::uint64_t before = fileHash(copy_->path());
        ASSERT_EQ(build(c.rows), 0);
        const FinishPlan plan = PlanFinish(g_MyPartition, 0);
        EXPECT_EQ(plan.refusal.has_value(), c.refusal != nullptr);
        if (plan.refusal && c.refusal) {
            EXPECT_EQ(plan.refusal->text.rfind(c.refusal, 0), 0u) << plan.refusal->text;
            EXPECT_FALSE(plan.refusal->caption.empty());
            EXPECT_FALSE(plan.dropWarning) << "a refused Finish announced a deletion";
        }
        EXPECT_EQ(plan.dropWarning.has_value(), c.warns);
        // Enter answers No and Cancel: it never deletes or writes.
        if (plan.dropWarning) {
            EXPECT_EQ(plan.dropWarning->caption, "Velmaris Data Recovery");
            EXPECT_EQ(plan.dropWarning->text.rfind(kDropsExistingWarning, 0), 0u);
            EXPECT_EQ(plan.dropWarning->type,
                      platform::kMbYesNo | platform::kMbIconExclamation | platform::kMbDefButton2);
        }
        EXPECT_EQ(plan.confirmation.caption, "NOTE!");
        EXPECT_EQ(plan.confirmation.type,
                  platform::kMbOkCancel | platform::kMbIconExclamation | platform::kMbDefButton2);
        EXPECT_EQ(fileHash(copy_->path()), before);
    }
}

// With nothing ticked nothing will change: the review map shows the disk's
// partitions where they are, not the disk emptied of them; once a partition
// is ticked it shows the proposed layout.
TEST_F(NewLayoutTest, ReviewMapShowsTheDiskAsItIsWhileNothingIsTicked) {
    const auto starts = [](const std::vector<DiskMapRegion>& regions) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> shown;
        for (const DiskMapRegion& r : regions) shown.push_back({r.start, r.sectors});
        return shown;
    };
    open("mbr-intact.img");
    ASSERT_EQ(build({}), 0);
    const std::vector<DiskMapRegion> asItIs = ReadDiskMapRegions(0);
    ASSERT_GE(asItIs.size(), 4u);
    EXPECT_EQ(starts(ReadReviewMapRegions(0)), starts(asItIs));
    ASSERT_EQ(build({row(2048, 18431)}), 0);
    EXPECT_EQ(starts(ReadReviewMapRegions(0)), starts(ReadFoundMapRegions(0)));
    EXPECT_NE(starts(ReadReviewMapRegions(0)), starts(asItIs));
}

// The review map has 128 slots, whatever the length of the layout it shows.
TEST_F(NewLayoutTest, MapOfMoreThan128PartitionsFillsOnlyItsSlots) {
    open("mbr-lost.img");
    std::vector<TickedRow> rows;
    for (std::int64_t i = 0; i < 200; ++i) rows.push_back(row(2048 + i * 500, 2048 + i * 500 + 99, "P"));
    ASSERT_EQ(build(rows), 0);
    ASSERT_GT(g_MyPartition.GetFoundPartitionCount(), kDiskMapSlots);
    const std::vector<DiskMapRegion> regions = ReadFoundMapRegions(0);
    ASSERT_EQ(regions.size(), static_cast<std::size_t>(kDiskMapSlots));
    EXPECT_EQ(regions[0].start, 2048u);
    std::vector<std::uint64_t> sectors;
    for (const DiskMapRegion& r : regions) sectors.push_back(r.sectors);
    const auto spans = LayOutDiskMap(720, kLastSector + 1, sectors);
    ASSERT_EQ(spans.size(), regions.size());
    for (const DiskMapSpan& s : spans) {
        EXPECT_GE(s.left, kDiskMapLabelWidth);
        EXPECT_LE(s.right, 720 - kDiskMapRightMargin);
    }
}

}  // namespace
}  // namespace diskengine::testing
