// The overview table of the copy wizards, over a hand-made disk table.
#include "DiskEngineTestSupport.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"

namespace diskengine::testing {
namespace {

// Checks the overview table that the engine builds from its disk records, together with the row
// readers, list walk and list filling that use the same records. record() makes a partition from a
// start, a length and used bytes, with an inclusive end and free bytes that stop at zero.
// addDisk() links copies of such records into the engine's base block, so no disk image is
// scanned. The tests that read the overview must call BuildOverview after their disks are added.
// The list walk and the report list work from the disks that addDisk() put there.
PartitionRecord record(std::string name, std::string fs, std::int32_t kind, std::uint64_t start, std::uint64_t sectors,
                       std::uint64_t usedBytes) {
    PartitionRecord r;
    r.displayName = std::move(name);
    r.fileSystemName = std::move(fs);
    r.kind = kind;
    r.startSector = r.tableSector = start;
    r.sectorCount = sectors;
    r.endSector = start + sectors - 1;
    r.sizeBytes = sectors * 512;
    r.usedBytes = usedBytes;
    r.freeBytes = r.sizeBytes > usedBytes ? r.sizeBytes - usedBytes : 0;
    return r;
}

class OverviewTest : public EngineTest {
protected:
    // Fills the disk's slot in the base block and links the records behind the list's head in the
    // order given. Every disk gets 1 GB whatever its partitions add up to, and partitionCount is
    // left alone, so a test that reads it must set it.
    void addDisk(int disk, std::int32_t style, const std::vector<PartitionRecord>& list) {
        DiskRecord& d = g_MyPartition.BaseBlock()->disks[disk];
        d.diskNumber = disk;
        d.name = "Disk " + std::to_string(disk);
        d.style = style;
        d.bytesPerSector = 512;
        d.writable = 1;
        d.sizeBytes = 1ull << 30;
        PartitionRecord* at = d.partitionList.get();
        for (const auto& r : list) {
            OwnedRecord copy = newRecord();
            *copy = r;
            // The assignment took over the source's disk number and links. The number must name
            // this disk, and the links must be empty before linkAfter sets them, or the copy would
            // point into another list.
            copy->diskNumber = disk;
            copy->next = copy->previous = nullptr;
            at = linkAfter(at, std::move(copy));
        }
    }
};

// Each disk takes three rows before its partitions: 3 + 4 for disk 0 and 3 + 2 for disk 2 make 12.
// Disk 1 was never added and leaves no rows between them.
TEST_F(OverviewTest, RowsAreSeparatorDiskSeparatorThenRecords) {
    auto active = record("c: System", "NTFS", kKindPrimary, 2048, 204800, 50 * 512);
    active.bootIndicator = 128;
    active.partitionNumber = 1;
    addDisk(0, kStyleBasicMbr,
            {active, record("", "FAT32", kKindPrimary, 206848, 409600, 0),
             record("(*)Data", "FAT16", kKindLogical, 618496, 40960, 1ull << 40),
             record("e: Mirror", "NTFS", kKindPrimary, 700000, 4096, 0)});
    addDisk(2, kStyleBasicGpt,
            {record("(*)", "Unallocated", kKindGptUnallocated, 34, 2014, 0),
             record("(*)", "Unallocated", kKindGptUnallocated, 1048576, 8192, 0)});
    ASSERT_EQ(g_MyPartition.BuildOverview(), 1);
    ASSERT_EQ(g_MyPartition.OverviewRowCount(), 12);
    struct Expected {
        const char* name;
        int disk;
        const char* style;
        const char* kind;
    } rows[] = {
        {"______________________", -1, "", ""}, {"Disk 0", 0, "Basic MBR", ""},
        {"______________________", -1, "", ""}, {"c: System", 0, "MBR", "Primary"},
        {"(*)", 0, "MBR", "Primary"},           {"(*)Data", 0, "MBR", "Logical"},
        {"e: Mirror", 0, "MBR", "Primary"},     {"______________________", -1, "", ""},
        {"Disk 2", 2, "Basic GPT", ""},         {"______________________", -1, "", ""},
        {"(*)", 2, "GPT", "GPT Unallocated"},   {"(*)", 2, "GPT", "GPT Unallocated"},
    };
    // The index i in each message names the row that differs. A missing row ends the test before
    // it is dereferenced.
    for (int i = 0; i < 12; ++i) {
        const OverviewRow* row = g_MyPartition.OverviewRowAt(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->name, rows[i].name) << i;
        EXPECT_EQ(row->diskNumber, rows[i].disk) << i;
        EXPECT_EQ(row->styleText, rows[i].style) << i;
        EXPECT_EQ(row->kindText, rows[i].kind) << i;
    }
    const OverviewRow& disk = *g_MyPartition.OverviewRowAt(1);
    // The disk's own row carries its size in bytes here: 1 << 30 is the sizeBytes that addDisk()
    // set, not a count of 512-byte sectors.
    EXPECT_EQ(disk.sectorCount, 1ull << 30);
    const OverviewRow& first = *g_MyPartition.OverviewRowAt(3);
    EXPECT_EQ(first.bootText, "Active");
    // 50 * 512 used bytes come back as 50 sectors, and the rest of the 204800 is free. The size
    // text follows from 204800 * 512 = 104857600 bytes, which is 100 MB.
    EXPECT_EQ(first.usedSectors, 50u);
    EXPECT_EQ(first.freeSectors, 204800u - 50u);
    EXPECT_EQ(first.sizeText, "100.00 MB");
    EXPECT_EQ(first.startSectorCopy, 2048u);
    EXPECT_EQ(first.partitionNumber, 1);
    // This record was given an empty name, which the table shows as (*), and no used bytes, so all
    // its sectors count as free.
    const OverviewRow& unused = *g_MyPartition.OverviewRowAt(4);
    EXPECT_EQ(unused.usedText, "0");
    EXPECT_EQ(unused.freeSectors, 409600u);
    EXPECT_EQ(unused.bootText, "None");
    // More used bytes than the partition holds leave no free sectors.
    EXPECT_EQ(g_MyPartition.OverviewRowAt(5)->freeSectors, 0u);
}

// One disk gives rows 0 to 4: separator, disk, separator, f: Span and the unallocated space, which
// starts where f: Span ends (63 + 96256 = 96319).
TEST_F(OverviewTest, RowReadersAndListWalk) {
    addDisk(1, kStyleDynamicMbr,
            {record("f: Span", "NTFS", kKindPrimary, 63, 96256, 0),
             record("(*)", "Unallocated", kKindUnallocated, 96319, 6081, 0)});
    g_MyPartition.BuildOverview();
    CMyPartition::OverviewFields fields;
    g_nSelectedDisk = 1;
    g_nSelectedStartSector = 63;
    ASSERT_EQ(g_MyPartition.GetOverviewRow(0, fields), 1);
    EXPECT_EQ(fields.disk, -1);
    EXPECT_EQ(fields.diskRow, 0);
    EXPECT_EQ(fields.writable, 1);
    EXPECT_EQ(fields.usable, 1);
    g_MyPartition.GetOverviewRow(1, fields);
    EXPECT_EQ(fields.diskRow, 1);
    EXPECT_EQ(fields.styleText, "Dynamic MBR");
    ASSERT_EQ(g_MyPartition.FindOverviewRow(3, fields), 1);
    EXPECT_EQ(fields.name, "f: Span");
    // A partition on a dynamic disk reads just "Dynamic", while the disk's own row above also
    // names the MBR.
    EXPECT_EQ(fields.styleText, "Dynamic");
    EXPECT_EQ(fields.sectorCount, 96256u);
    EXPECT_TRUE(boxes_.empty());
    // Row 2 is a separator with no partition behind it, so looking it up raises the message box
    // that row 3 did not.
    g_MyPartition.FindOverviewRow(2, fields);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_[0].text, "Bad disk ID or partition offset.");
    // Rows outside the table are refused and leave the outputs alone.
    fields.disk = 77;
    EXPECT_EQ(g_MyPartition.GetOverviewRow(-1, fields), 0);
    EXPECT_EQ(g_MyPartition.FindOverviewRow(kOverviewRows, fields), 0);
    EXPECT_EQ(fields.disk, 77);

    // Only f: Span counts as a data partition, but the walk below visits the unallocated record
    // too: one step succeeds after the first record, the next finds the end, and a further step
    // stays there.
    EXPECT_EQ(g_MyPartition.CountDataPartitions(1), 1);
    EXPECT_EQ(g_MyPartition.FindDiskByIndex(1), 1);
    EXPECT_EQ(g_MyPartition.FindDiskByIndex(5), 0);
    ASSERT_EQ(g_MyPartition.FirstListPartition(1), kStatusDone);
    EXPECT_EQ(g_MyPartition.ListCursor()->startSector, 63u);
    EXPECT_EQ(g_MyPartition.NextListPartition(), kStatusDone);
    EXPECT_EQ(g_MyPartition.NextListPartition(), kStatusNone);
    EXPECT_TRUE(g_MyPartition.IsListCursorEnd());
    EXPECT_EQ(g_MyPartition.NextListPartition(), kStatusNone);
}

// Stands in for the report control and keeps its cells as text. A new item has four columns, the
// first filled; at() throws on an item or column that does not exist, so a stray write fails the
// test.
struct FakeReportList : ReportListTarget {
    std::vector<std::vector<std::string>> items;
    int GetItemCount() const override { return static_cast<int>(items.size()); }
    int InsertItem(int index, std::string_view text) override {
        items.insert(items.begin() + index, {std::string(text), "", "", ""});
        return index;
    }
    void SetItemText(int item, int column, std::string_view text) override { items.at(item).at(column) = text; }
};

TEST_F(OverviewTest, DiskListFillAndRows) {
    addDisk(3, kStyleBasicMbr, {record("(*)", "FAT16", kKindPrimary, 2048, 4096, 0)});
    g_MyPartition.BaseBlock()->disks[3].partitionCount = 1;
    FakeReportList list;
    EXPECT_EQ(g_MyPartition.FillDiskList(list, 3), 0);
    // Disk 4 was never added. The call returns 0 just as it does for disk 3, so the item count is
    // what shows that no row was made for it.
    EXPECT_EQ(g_MyPartition.FillDiskList(list, 4), 0);
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0], (std::vector<std::string>{"Disk 3", "3", "1.00 GB", "1"}));
    EXPECT_EQ(g_MyPartition.InsertDiskRows(list, 3), kStatusDone);
    // The row from FillDiskList stays, and the disk adds three rows plus one for its single
    // partition, as in the overview.
    EXPECT_EQ(list.items.size(), 1u + 3u + 1u);
}

// The three rows ahead of the partitions push the last three records out of the table, so the last
// row holds record kOverviewRows - 4. Each start is 64 plus the record's index, which tells them
// apart: with 100 rows, row 99 would hold record 96, starting at 160. Disk 1 comes after the table
// is full and adds nothing.
TEST_F(OverviewTest, TableStopsAtItsLastRow) {
    std::vector<PartitionRecord> many;
    for (std::uint64_t i = 0; i < kOverviewRows; ++i) many.push_back(record("(*)", "", kKindPrimary, 64 + i, 1, 0));
    addDisk(0, kStyleBasicMbr, many);
    addDisk(1, kStyleBasicMbr, {});
    g_MyPartition.BuildOverview();
    EXPECT_EQ(g_MyPartition.OverviewRowCount(), kOverviewRows);
    EXPECT_EQ(g_MyPartition.OverviewRowAt(kOverviewRows - 1)->startSector, 64u + kOverviewRows - 4);
}

}  // namespace
}  // namespace diskengine::testing
