/*
 * Checks the read-only questions that the engine answers about scanned disks: size texts, lookups
 * by disk and start sector, cursor walks, and the filling of a combo box, a list and a table of
 * free drive letters. Apart from the size texts, the tests scan an image first and then ask the
 * global engine object, which keeps the records and the cursors between calls. Message boxes are
 * collected in boxes_, so a test can tell a refusal, which shows one, from a plain miss, which
 * does not. Status values differ from query to query, and some report success even when nothing
 * was found, so the output values are checked beside them.
 */
#include <functional>
#include <set>

#include "DiskEngineTestSupport.h"

#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"

namespace diskengine::testing {
namespace {

TEST(FormatSize, GivesTwoDecimalsAndTheUnitOfTheRange) {
    // The rows sit on the edges of the ranges. 1048575 bytes is still in the KB range but rounds
    // up to 1024.00. Exactly 1024 GB and 1024 TB stay in the smaller unit, while 1024 bytes, 1 MB
    // and 1 GB already move to the larger one.
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0.00 bite"},
        {1023, "1023.00 bite"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741824, "1.00 GB"},
        {1099511627776.0, "1024.00 GB"},
        {1099511627776.0 * 1.5, "1.50 TB"},
        {1125899906842624.0, "1024.00 TB"},
        {1152921504606846976.0, "1.00 EB"},
    };
    for (const auto& c : cases) {
        std::string text;
        // The text is delivered twice, as the return value and in the string passed in, and both
        // must agree.
        EXPECT_EQ(CMyPartition::FormatSize(text, c.bytes), c.text);
        EXPECT_EQ(text, c.text);
    }
}

// Each query of a disk number outside 0..63 answers with the error box and
// its refusal value.
TEST_F(EngineTest, DiskNumbersOutside0To63AreRefusedEverywhere) {
    // A real disk is scanned so that the refusals come from the number, not from an empty table.
    scan(dataPath("diskengine", "mbr-gaps.img"));
    std::string name, fileSystem;
    std::uint64_t a = 0, b = 0, c = 0;
    // Each entry calls one query and returns true if it gave its refusal value. These values vary:
    // false, 0, -1 or the one-character name \xFF, and HasPartitionProblem refuses with true, so a
    // bad disk counts as having a problem.
    const std::vector<std::pair<const char*, std::function<bool(int)>>> queries = {
        {"IsDiskPresent", [](int d) { return !g_MyPartition.IsDiskPresent(d); }},
        {"IsDiskWritable", [](int d) { return !g_MyPartition.IsDiskWritable(d); }},
        {"GetDiskName", [](int d) { return g_MyPartition.GetDiskName(d) == "\xFF"; }},
        {"GetDiskId", [](int d) { return g_MyPartition.GetDiskId(d) == 0; }},
        {"GetDiskSectorCount", [](int d) { return g_MyPartition.GetDiskSectorCount(d) == -1; }},
        {"GetDiskStyle", [](int d) { return g_MyPartition.GetDiskStyle(d) == -1; }},
        {"GetPartitionCount", [](int d) { return g_MyPartition.GetPartitionCount(d) == -1; }},
        {"GetPartitionKind", [](int d) { return g_MyPartition.GetPartitionKind(d, 2048) == -1; }},
        {"GetPartitionInfo",
         [&](int d) { return g_MyPartition.GetPartitionInfo(d, 2048, name, a, b, c, fileSystem) == -1; }},
        {"GetRegionSectorCount", [&](int d) { return g_MyPartition.GetRegionSectorCount(d, 0, 2048, a) == -1; }},
        {"GetPartitionEndSector", [&](int d) { return g_MyPartition.GetPartitionEndSector(d, 2048, a) == -1; }},
        {"HasPartitionProblem", [](int d) { return g_MyPartition.HasPartitionProblem(d, 2048); }},
        {"FindPartitionName", [&](int d) { return g_MyPartition.FindPartitionName(d, 2048, name) == -1; }},
        {"FirstPartition", [](int d) { return g_MyPartition.FirstPartition(d) == -1; }},
        {"IsDiskInBlock", [](int d) { return !g_MyPartition.IsDiskInBlock(d, g_MyPartition.BaseBlock()); }},
        {"LoadMbrDisk",
         [](int d) {
             int count = 0;
             return g_MyPartition.LoadMbrDisk(d, g_MyPartition.BaseBlock(), &count) == -1;
         }},
        {"LoadGptDisk",
         [](int d) {
             int count = 0;
             return g_MyPartition.LoadGptDisk(d, g_MyPartition.BaseBlock(), &count) == -1;
         }},
        {"AddUnallocatedRegions",
         [](int d) { return g_MyPartition.AddUnallocatedRegions(d, g_MyPartition.BaseBlock()) == -1; }},
        {"GetFoundPartitionSectorCount",
         [&](int d) { return g_MyPartition.GetFoundPartitionSectorCount(d, 2048, a) == -1; }},
    };
    // -1 and 64 lie directly outside the two ends of the range, where a wrong comparison would
    // show first.
    for (const int disk : {-1, 64, 1000}) {
        for (const auto& [query, refused] : queries) {
            // Emptied for every call, so that exactly one box can be tied to the query under test.
            boxes_.clear();
            EXPECT_TRUE(refused(disk)) << query << "(" << disk << ")";
            ASSERT_EQ(boxes_.size(), 1u) << query << "(" << disk << ")";
            EXPECT_EQ(boxes_[0].text, "Invalid disk ID.");
        }
    }
}

TEST_F(EngineTest, PartitionQueriesAnswerByDiskAndStartSector) {
    scan(dataPath("diskengine", "mbr-gaps.img"));
    // The strings start with a filler, so a query that leaves them untouched is noticed.
    std::string name = "x", fileSystem = "x";
    std::uint64_t size = 0, free = 0, used = 0, sectors = 0, end = 0;
    EXPECT_EQ(g_MyPartition.GetPartitionKind(0, 18239), kKindPrimary);
    EXPECT_EQ(g_MyPartition.GetPartitionKind(0, 14239), kKindUnallocated);
    EXPECT_EQ(g_MyPartition.GetPartitionInfo(0, 18239, name, size, free, used, fileSystem), 2);
    EXPECT_EQ(name, "(*)New Volume");
    EXPECT_EQ(fileSystem, "Ext3");
    // The size is in bytes: 4096 sectors of 512 bytes are 2097152.
    EXPECT_EQ(size, 4096u * 512);
    // The second argument selects what is measured for the same start sector: with 1 it is the
    // partition's 4096 sectors, with 7 the 65536 sectors of the whole disk.
    EXPECT_EQ(g_MyPartition.GetRegionSectorCount(0, 1, 18239, sectors), 2);
    EXPECT_EQ(sectors, 4096u);
    EXPECT_EQ(g_MyPartition.GetRegionSectorCount(0, 7, 18239, sectors), 2);
    EXPECT_EQ(sectors, 65536u);
    g_MyPartition.GetPartitionEndSector(0, 18239, end);
    // The end is the last sector inside the partition: 18239 + 4096 - 1 = 22334.
    EXPECT_EQ(end, 22334u);
    EXPECT_NE(g_MyPartition.GetPartitionId(0, 18239), 0u);
    EXPECT_EQ(g_MyPartition.LookupPartitionId(0, 18239), g_MyPartition.GetPartitionId(0, 18239));
    EXPECT_FALSE(g_MyPartition.HasPartitionProblem(0, 18239));
    // Unallocated regions have records too and are included in this count, such as the one at
    // 14239.
    EXPECT_EQ(g_MyPartition.GetPartitionCount(0), 5);
    EXPECT_EQ(g_MyPartition.GetDiskSectorCount(0), 65536);
    // Where no record starts.
    EXPECT_EQ(g_MyPartition.GetPartitionKind(0, 18240), 0);
    // A miss returns 0 and clears the file system text, so the Ext3 from the earlier call does not
    // linger.
    EXPECT_EQ(g_MyPartition.GetPartitionInfo(0, 18240, name, size, free, used, fileSystem), 0);
    EXPECT_EQ(fileSystem, "");
    // This query returns 2 even when no record starts at the sector; only the count of 0 reveals
    // the miss.
    EXPECT_EQ(g_MyPartition.GetRegionSectorCount(0, 0, 18240, sectors), 2);
    EXPECT_EQ(sectors, 0u);
    g_MyPartition.GetPartitionEndSector(0, 18240, end);
    // With no record the length counts as 0, so the formula gives 18240 + 0 - 1 = 18239, a sector
    // before the start that was asked for.
    EXPECT_EQ(end, 18239u);
    EXPECT_EQ(g_MyPartition.GetPartitionId(0, 18240), 0u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(EngineTest, FindPartitionNameAcceptsStartsShiftedBy63) {
    scan(dataPath("diskengine", "mbr-gaps.img"));
    std::string name;
    // The same partition must be found at 18239, 18302 and 18176, that is, at its start and
    // exactly 63 sectors to either side.
    for (const std::uint64_t sector : {18239ull, 18239ull + 63, 18239ull - 63}) {
        EXPECT_EQ(g_MyPartition.FindPartitionName(0, sector, name), 1);
        EXPECT_EQ(name, "(*)New Volume") << sector;
    }
    // One sector off is not tolerated. The status is still 1, so callers must look at the name to
    // see that nothing matched.
    EXPECT_EQ(g_MyPartition.FindPartitionName(0, 18240, name), 1);
    EXPECT_EQ(name, "");
}

TEST_F(EngineTest, CursorWalksVisitEveryRecordAndStaySafeAtTheEnd) {
    scan(dataPath("diskengine", "mbr-gaps.img"));
    std::vector<std::uint64_t> starts;
    std::string name, fileSystem;
    int disk = -1;
    std::uint8_t inLayout = 0;
    std::uint64_t start = 0;
    // A status of 2 means the cursor stands on a record and 0 that it has passed the last one. The
    // position is kept in the engine, so two walks cannot be interleaved.
    for (int status = g_MyPartition.FirstPartition(0); status == 2; status = g_MyPartition.NextPartition()) {
        EXPECT_EQ(g_MyPartition.GetCursorPartition(name, fileSystem, disk, inLayout, start), 2);
        EXPECT_EQ(disk, 0);
        starts.push_back(start);
        if (g_MyPartition.IsLastPartition()) {
            EXPECT_EQ(start, 22335u);
        }
    }
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{2048, 10143, 14239, 18239, 22335}));
    EXPECT_TRUE(g_MyPartition.IsPartitionCursorEnd());
    // Stepping on from the end is harmless and keeps returning 0. Past the end the cursor also
    // still counts as being on the last partition.
    EXPECT_EQ(g_MyPartition.NextPartition(), 0);
    EXPECT_EQ(g_MyPartition.NextPartition(), 0);
    EXPECT_TRUE(g_MyPartition.IsLastPartition());
    EXPECT_EQ(g_MyPartition.GetCursorPartition(name, fileSystem, disk, inLayout, start), 0);
    // The found list is empty until a search fills it.
    EXPECT_EQ(g_MyPartition.FirstFoundPartition(), 0);
    EXPECT_TRUE(g_MyPartition.IsFoundCursorEnd());
    EXPECT_TRUE(g_MyPartition.IsLastFoundPartition());
    EXPECT_EQ(g_MyPartition.NextFoundPartition(), 0);
    EXPECT_EQ(g_MyPartition.GetCursorFoundPartition(name, fileSystem, disk, inLayout, start), 0);
    EXPECT_EQ(g_MyPartition.GetFoundPartitionCount(), 0);
    EXPECT_EQ(g_MyPartition.GetFoundPartitionKind(2048), 0);
}

// Stands in for the window control and keeps what the engine writes, the items apart from the
// visible text.
struct FakeCombo : ComboTarget {
    std::vector<std::string> items;
    std::string text;
    void AddString(std::string_view s) override { items.emplace_back(s); }
    void SetWindowText(std::string_view s) override { text = s; }
};

// Starts with one row, so that a test can see whether new rows go before or after it. The index
// given to InsertItem must lie between 0 and the row count.
struct FakeList : ListTarget {
    std::vector<std::string> rows{"first"};
    int GetItemCount() const override { return static_cast<int>(rows.size()); }
    int InsertItem(int index, std::string_view s) override {
        rows.insert(rows.begin() + index, std::string(s));
        return index;
    }
};

TEST_F(EngineTest, ComboListsPresentDisksAndBlankRowsGoAtTheEnd) {
    const std::string image = dataPath("diskengine", "mbr-gaps.img");
    scan(image + ";;" + image);
    FakeCombo combo;
    EXPECT_EQ(g_MyPartition.FillDiskCombo(combo, 2), 2);
    EXPECT_EQ(combo.items, (std::vector<std::string>{"Disk 0", "Disk 2"}));
    EXPECT_EQ(combo.text, "Disk 2");
    FakeCombo absent;
    // Disk 1 is the gap in the image list. Asking for it as the selection leaves the visible text
    // empty instead of showing a disk that is not there.
    g_MyPartition.FillDiskCombo(absent, 1);
    EXPECT_EQ(absent.text, "");
    FakeList list;
    EXPECT_EQ(CMyPartition::InsertBlankRows(list), 2);
    // Fifteen blank rows are added to the one already present. The 2 returned above is a status,
    // not the number of rows.
    ASSERT_EQ(list.rows.size(), 16u);
    EXPECT_EQ(list.rows[0], "first");
    EXPECT_EQ(list.rows[15], "");
}

TEST_F(EngineTest, FreeDriveLettersLeaveOutTheLettersInUse) {
    scan(dataPath("diskengine", "mbr-logicals.img"));
    char letters[24] = {};
    EXPECT_EQ(g_MyPartition.GetFreeDriveLetters(letters), 2);
    std::set<char> used;
    // The letters in the records are lower case and the result table uses upper case, so they are
    // converted before the comparison.
    for (const auto& r : records(0))
        if (r.hasDriveLetter()) used.insert(static_cast<char>(r.displayName[0] - 'a' + 'A'));
    ASSERT_EQ(used.size(), 6u);
    for (int i = 0; i < 24; ++i) {
        // Slot 0 stands for C and slot 23 for Z. A free letter is stored in its own slot and a
        // used one leaves 0 there, so the table keeps its gaps.
        const char letter = static_cast<char>('C' + i);
        // C: stands for the system volume, which exists but cannot be opened.
        const bool free = letter != 'C' && used.count(letter) == 0;
        EXPECT_EQ(letters[i], free ? letter : 0) << letter;
    }
}

}  // namespace
}  // namespace diskengine::testing
