#include "PartitionSearchTestSupport.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/StartupFacts.h"

namespace diskengine::testing {
namespace {

constexpr std::uint64_t kTenMillion = 10'000'000;

// A disk of `sectors` sectors of 512 bytes in the base block, without
// reading any image.
void setUpDisk(std::uint64_t sectors) {
    DiskRecord& disk = g_MyPartition.BaseBlock()->disks[0];
    disk.diskNumber = 0;
    disk.sectorCount = sectors;
    g_DiskGeometry[0].bytesPerSector = 512;
}

PartitionRecord* appendRecord(PartitionRecord* head, std::int32_t kind, std::uint64_t start, std::uint64_t end) {
    PartitionRecord* record = linkAfter(lastRecord(head), newRecord());
    record->diskNumber = 0;
    record->kind = kind;
    record->startSector = start;
    record->endSector = end;
    record->sectorCount = end - start + 1;
    return record;
}

// Rows arrive in any order and stay in first-sector order; a second row with
// a first sector already listed changes nothing. The window is told each
// insertion's index.
TEST(FoundPartitionRows, KeepFirstSectorOrderWithoutDuplicates) {
    RecordingSink sink;
    FoundPartitionRows rows(&sink);
    for (const std::uint64_t start : {5000ull, 1000ull, 3000ull, 500ull, 3000ull})
        AddFoundPartitionRow(rows, "(*)", "NTFS", start, start + 99, 100, kRowStateLost, 512);
    std::vector<std::uint64_t> starts;
    for (const auto& row : rows.Rows()) starts.push_back(row.firstSector);
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{500, 1000, 3000, 5000}));
    EXPECT_EQ(sink.insertIndices(), (std::vector<int>{0, 0, 1, 0}));
    ASSERT_EQ(sink.rows().size(), 4u);
    EXPECT_EQ(sink.rows()[2].firstSector, 3000u);
}

TEST(FoundPartitionRows, ColumnsShowTheFiguresAsTheListDoes) {
    FoundPartitionRows rows;
    AddFoundPartitionRow(rows, "(*)DATA", "FAT16", 2048, 206847, 204800, kRowStateLost, 512);
    AddFoundPartitionRow(rows, "(*)OTHER", "NTFS", 2048, 4095, 2048, kRowStateExisting, 512);
    ASSERT_EQ(rows.Count(), 1);
    const FoundPartitionRow row = rows.Rows()[0];
    const char* expected[] = {"(*)DATA", "Deleted\\Lost", "FAT16", "2048", "206847", "100.00 MB"};
    for (int column = 0; column < 6; ++column) EXPECT_EQ(row.columnText(column), expected[column]) << column;
}

// Ranges are inclusive: a shared sector is an overlap, an equal range is the
// kept partition itself. Only primary, logical and GPT data records count.
TEST_F(EngineTest, RangesOverlapWhenTheyShareASector) {
    PartitionRecord* head = g_MyPartition.FoundListHead();
    appendRecord(head, kKindPrimary, 1000, 2000);
    appendRecord(head, kKindUnallocated, 2001, 9000);
    appendRecord(head, kKindGptBasicData, 9001, 9500);
    const struct {
        std::uint64_t start, end;
        bool overlapping;
    } cases[] = {
        {1000, 2000, false},  // the partition itself
        {1100, 1900, true},   // inside
        {999, 2001, true},    // covering it with a sector to spare on each side
        {1000, 2500, true},   // same start, longer
        {500, 2000, true},    // same end, earlier start
        {500, 1000, true},    // sharing its first sector
        {2000, 2500, true},   // sharing its last sector
        {500, 999, false},    // just before
        {2001, 8000, false},  // inside the unallocated record only
        {8000, 9001, true},   // sharing the GPT partition's first sector
    };
    for (const auto& c : cases)
        EXPECT_EQ(g_MyPartition.IsRangeOverlapping(c.start, c.end), c.overlapping) << c.start << ".." << c.end;
}

TEST_F(EngineTest, FoundListIsSeededWithTheDiskFromSector2048AndClipped) {
    setUpDisk(kTenMillion);
    appendRecord(g_MyPartition.FoundListHead(), kKindPrimary, 63, 100);
    ASSERT_EQ(g_MyPartition.InitFoundList(0), 0);
    ASSERT_EQ(g_MyPartition.GetFoundPartitionCount(), 1);
    const PartitionRecord& seed = *g_MyPartition.FoundListHead()->next;
    EXPECT_EQ(seed.startSector, 2048u);
    EXPECT_EQ(seed.tableSector, 2048u);
    EXPECT_EQ(seed.endSector, kTenMillion - 1);
    EXPECT_EQ(seed.sectorCount, 9'997'952u);
    EXPECT_EQ(seed.kind, kKindUnallocated);
    EXPECT_EQ(seed.displayName, "(*)Unallocated");
    EXPECT_EQ(seed.fileSystemName, "Raw");
    EXPECT_EQ(seed.sizeBytes, 9'997'952ull * 512);
    EXPECT_EQ(seed.freeBytes, seed.sizeBytes);
    EXPECT_EQ(seed.usedBytes, 0u);
    EXPECT_EQ(seed.usable, 1);

    // A last record ending on the disk's last sector stays; one sector more is cut.
    PartitionRecord* last = appendRecord(g_MyPartition.FoundListHead(), kKindPrimary, 9'000'000, kTenMillion - 1);
    EXPECT_EQ(g_MyPartition.ClipLastFoundToDisk(0), 1);
    EXPECT_EQ(last->endSector, kTenMillion - 1);
    last->endSector = kTenMillion;
    last->usedBytes = 7;
    EXPECT_EQ(g_MyPartition.ClipLastFoundToDisk(0), 1);
    EXPECT_EQ(last->endSector, kTenMillion - 1);
    EXPECT_EQ(last->sectorCount, 1'000'000u);
    EXPECT_EQ(last->sizeBytes, 1'000'000ull * 512);
    EXPECT_EQ(last->usedBytes, 0u);

    g_MyPartition.ClearFoundList();
    EXPECT_EQ(g_MyPartition.FirstFoundPartition(), 0);
    EXPECT_TRUE(g_MyPartition.IsFoundCursorEnd());
    EXPECT_EQ(g_MyPartition.GetFoundPartitionCount(), 0);
}

// The layout questions on a disk of two primaries and an extended partition.
TEST_F(EngineTest, LayoutQuestionsAnswerFromTheDiskTable) {
    setUpDisk(kTenMillion);
    PartitionRecord* head = g_MyPartition.BaseBlock()->disks[0].partitionList.get();
    appendRecord(head, kKindPrimary, 2048, 4095);
    PartitionRecord* second = appendRecord(head, kKindPrimary, 4096, 8191);
    second->displayName = "E: DATA";
    second->bootIndicator = 128;
    appendRecord(head, kKindExtended, 8192, 20000)->tableSector = 8100;
    appendRecord(head, kKindUnallocated, 20001, kTenMillion - 1);

    EXPECT_EQ(g_MyPartition.GetPartitionKindAt(0, 4096), kKindPrimary);
    EXPECT_EQ(g_MyPartition.GetPartitionKindAt(0, 4097), 0);
    EXPECT_EQ(g_MyPartition.GetRangeKind(0, 20001), kKindUnallocated);
    EXPECT_TRUE(g_MyPartition.IsExistingPartition(0, 8192, 20000));
    EXPECT_FALSE(g_MyPartition.IsExistingPartition(0, 8192, 19999));
    EXPECT_FALSE(g_MyPartition.IsExistingPartition(-1, 8192, 20000));
    EXPECT_TRUE(g_MyPartition.IsBaseStartSector(0, 8100));
    EXPECT_FALSE(g_MyPartition.IsBaseStartSector(0, 8101));

    std::uint64_t starts[128] = {};
    int count = 0;
    EXPECT_EQ(g_MyPartition.CollectExistingStarts(0, starts, &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(starts[0], 2048u);
    EXPECT_EQ(starts[1], 4096u);
    EXPECT_EQ(starts[2], 0u);

    PartitionRecord out;
    out.bootIndicator = 0;
    out.problem = 1;
    out.problemText = "kept";
    EXPECT_EQ(g_MyPartition.CopyExistingPartition(out, 0, 4096, 8191), 1);
    EXPECT_EQ(out.displayName, "E: DATA");
    EXPECT_EQ(out.sectorCount, 4096u);
    EXPECT_EQ(out.bootIndicator, 0);
    EXPECT_EQ(out.problemText, "kept");
    EXPECT_EQ(out.next, nullptr);
    EXPECT_TRUE(boxes_.empty());
}

// A negative disk number is refused with the error box, touching nothing.
TEST_F(EngineTest, FoundListRefusesANegativeDisk) {
    std::uint64_t starts[128] = {};
    int count = 0;
    PartitionRecord out;
    EXPECT_EQ(g_MyPartition.InitFoundList(-1), -1);
    EXPECT_EQ(g_MyPartition.ClipLastFoundToDisk(-1), -1);
    EXPECT_EQ(g_MyPartition.GetPartitionKindAt(-1, 0), -1);
    EXPECT_EQ(g_MyPartition.GetRangeKind(-1, 0), -1);
    EXPECT_EQ(g_MyPartition.CollectExistingStarts(-1, starts, &count), -1);
    EXPECT_EQ(g_MyPartition.CopyExistingPartition(out, -1, 0, 0), -1);
    ASSERT_EQ(boxes_.size(), 6u);
    for (const auto& box : boxes_) EXPECT_EQ(box.text, "Invalid disk ID.");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(g_MyPartition.GetFoundPartitionCount(), 0);
}

}  // namespace
}  // namespace diskengine::testing
