// What the main window's timer does without its window: which tree and filler
// a folder click leads to, how a tick in the file list marks the result tree
// and the folder boxes, the selected total and its text; on the trees real
// scans of small volumes leave.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/FileListRefresh.h"
#include "app/FileListRows.h"
#include "app/SelectedSize.h"
#include "app/TreeCheckSync.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"
#include "tests/engine/recovery/CarvedTreeByHand.h"
#include "tests/engine/recovery/FakeResultTree.h"
#include "tests/engine/recovery/FatScanTestSupport.h"
#include "tests/engine/recovery/NtfsScanRun.h"
#include "tests/engine/recovery/RecoveryTestSupport.h"

namespace {

using filelist::FileListRow;
using filelist::ListRoad;
using Item = ResultTreeControl::Item;

constexpr std::int64_t kTiB = std::int64_t{1} << 40;

TEST(SelectedSizeTest, UnitsStepByWholeKibibytes) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bite"},
        {-5, "-5 bite"},
        {1023, "1023 bite"},
        {1024, "1 KB"},
        {1048575, "1023 KB"},
        {1048576, "1 MB"},
        {1073741823, "1023 MB"},
        {1073741824, "1 GB"},
        {kTiB, "1024 GB"},
        {kTiB + 1, "1 TB"},
        {kTiB * 1024 - 1, "1023 TB"},
        {kTiB * 1024, "1 PB"},
        {std::numeric_limits<std::int64_t>::max(), "8191 PB"},
    };
    for (const auto& c : cases) EXPECT_EQ(selsize::FormatSelectedSize(c.bytes), c.text) << c.bytes;
}

TEST(SelectedSizeTest, SizeCellReadsItsLeadingDigitsOnly) {
    EXPECT_EQ(selsize::LeadingDecimal("600"), 600);
    EXPECT_EQ(selsize::LeadingDecimal("12 bytes"), 12);
    EXPECT_EQ(selsize::LeadingDecimal(""), 0);
    EXPECT_EQ(selsize::LeadingDecimal("-5"), 0);
    EXPECT_EQ(selsize::LeadingDecimal("99999999999999999999"), std::numeric_limits<std::int64_t>::max());
}

TEST(SelectedSizeTest, TotalMovesOnlyWithACountedMarkAndNeverBelowZeroOrPastTheTop) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t total, files, size;
        bool ticked, counted;
        std::int64_t after;
    } cases[] = {
        {100, 2, 50, true, true, 150},         {100, 1, 50, false, true, 50},
        {100, 1, 500, false, true, 100},                                        // more than is left: the total stays
        {100, 0, 50, true, true, 0},                                            // nothing ticked: nothing selected
        {100, -3, 50, false, true, 0},         {100, 2, 50, true, false, 100},  // the mark did not move
        {kMax - 10, 3, 500, true, true, kMax}, {-40, 1, 50, true, true, 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selsize::SelectedBytesAfter(c.total, c.files, c.size, c.ticked, c.counted), c.after)
            << c.total << " " << c.files << " " << c.size;
    }
}

TEST(FileListRefreshTest, ModeThenFileSystemPickTheRoad) {
    const struct {
        const char* mode;
        const char* fs;
        ListRoad road;
    } cases[] = {
        {"korvane", "FAT32", ListRoad::QuickFat},
        {"korvane", "FAT16", ListRoad::QuickFat},
        {"korvane", "FAT", ListRoad::QuickFat},
        {"korvane", "NTFS", ListRoad::QuickNtfs},
        {"korvane", "ntfs", ListRoad::None},
        {"lost partition recovery", "FAT16", ListRoad::LostFat},
        {"lost partition recovery", "NTFS", ListRoad::LostNtfs},
        {"lost partition recovery", "exFAT", ListRoad::None},
        {"deep volume recovery", "", ListRoad::Carved},
        {"deep disk recovery", "NTFS", ListRoad::Carved},
        {"Korvane", "NTFS", ListRoad::None},
        {"", "FAT32", ListRoad::None},
    };
    for (const auto& c : cases) EXPECT_EQ(filelist::ListRoadOf(c.mode, c.fs), c.road) << c.mode << "/" << c.fs;
    int attribute = 7;
    EXPECT_EQ(filelist::LookUpListedNode(ListRoad::None, attribute), -1);
    EXPECT_EQ(attribute, 0);
}

// The list as a folder click leaves it, and the ticks a user makes in it.
class SyncTest : public ::testing::Test {
protected:
    void SetUp() override { recoverytest::startTreeSession(); }
    void TearDown() override { recoverytest::endTreeSession(); }

    Item item(const std::string& path) const { return tree_.belowRoot(path); }
    int state(const std::string& path) const { return tree_.checkState(item(path)); }

    // A click on the item's label: the lookup by the road, then the rows.
    int list(const std::string& path) {
        listed_ = item(path);
        EXPECT_NE(listed_, 0u) << path;
        EXPECT_EQ(tree_.BuildItemPath(listed_), 2);
        const ListRoad road = filelist::ListRoadOf(g_strRecoveryMode, g_FileRecovery.GetFileSystemName());
        int attribute = 0;
        const int found = filelist::LookUpListedNode(road, attribute);
        if (found != 0) return found;
        switch (road) {
            case ListRoad::QuickFat: rows_ = filelist::QuickFatRows(g_FileRecovery.GetFoundFatNode(), attribute); break;
            case ListRoad::LostFat: rows_ = filelist::LostFatRows(g_FileRecovery.GetFoundFatNode(), attribute); break;
            case ListRoad::QuickNtfs:
                rows_ = filelist::QuickNtfsRows(g_FileRecovery.GetFoundNtfsNode(), attribute);
                break;
            case ListRoad::LostNtfs:
                rows_ = filelist::LostNtfsRows(g_FileRecovery.GetFoundNtfsNode(), attribute);
                break;
            case ListRoad::Carved: rows_ = filelist::CarvedRows(g_FileRecovery.GetFoundCarvedNode()); break;
            case ListRoad::None: break;
        }
        return 0;
    }

    // The box of the row named `name` toggled, carried into the engine as the
    // timer does; true when the file's mark moved.
    bool tick(const std::string& name, bool ticked) {
        for (FileListRow& row : rows_) {
            if (row.texts[0] != name) continue;
            row.checked = ticked;
            const treesync::ListedRow clicked{row.texts[0], row.texts[3], ticked};
            const int count = static_cast<int>(rows_.size());
            const ListRoad road = filelist::ListRoadOf(g_strRecoveryMode, g_FileRecovery.GetFileSystemName());
            if (filelist::IsFatRoad(road))
                return treesync::SyncFatChecks(g_FileRecovery.GetFoundFatNode(), count, clicked, tree_, listed_);
            if (filelist::IsNtfsRoad(road))
                return treesync::SyncNtfsChecks(g_FileRecovery.GetFoundNtfsNode(), count, clicked, tree_, listed_);
            return treesync::SyncCarvedChecks(g_FileRecovery.GetFoundCarvedNode(), count, clicked, tree_, listed_);
        }
        ADD_FAILURE() << "no row " << name;
        return false;
    }

    FakeResultTree tree_;
    std::vector<FileListRow> rows_;
    Item listed_ = 0;
    recoverytest::BoxRecorder boxes_;
};

// folders.img by Full Scan: Three/ holds A.BIN, B.BIN, C.BIN (100, 200, 300
// bytes), Nest/ holds Y.BIN and Inner/ with X.BIN alone.
class FatSyncTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        ASSERT_TRUE(platform::UseDiskImages(fatscantest::fixture("checks", "folders.img")));
        ASSERT_NE(fatscantest::fullScan(platform::physicalDriveName(0), "Disk 0", 0, false), nullptr);
        g_strRecoveryMode = kModeFullScan;
        g_FileRecovery.FillFatTreeFullScan(tree_);
        open("Nest");
    }
    // The tree control's opening of a folder, as a click on its label does it.
    void open(const std::string& path) {
        const Item folder = item(path);
        tree_.BuildItemPath(folder);
        int attribute = 0;
        ASSERT_EQ(g_FileRecovery.FindFatNode(attribute), 0);
        tree_.ExpandLostFatFolder(folder, 0);
    }
    const FatTreeNode* node(const std::string& path) const {
        return fatscantest::nodeAt(g_FileRecovery.GetFatRoot()->firstChild, path);
    }
};

struct Tick {
    const char* name;
    bool ticked;
};

struct SyncCase {
    const char* name;
    const char* folder;
    std::vector<Tick> ticks;
    std::int64_t files;
    std::vector<std::pair<const char*, int>> states;  // item path, check-box index
    std::vector<std::pair<const char*, int>> flags;   // node path, checked flag
};

void PrintTo(const SyncCase& c, std::ostream* out) { *out << c.name; }

class FatSyncTableTest : public FatSyncTest, public ::testing::WithParamInterface<SyncCase> {};

const SyncCase kSyncCases[] = {
    {"OneOfSeveralMakesTheFolderAndEveryAncestorPartly",
     "Three",
     {{"A.BIN", true}},
     1,
     {{"Three", 2}, {"", 2}, {"Nest", 1}},
     {{"Three/A.BIN", 1}, {"Three", 1}, {"", 1}, {"Three/B.BIN", 0}}},
    {"TheLastOfAFolderChecksIt",
     "Three",
     {{"A.BIN", true}, {"B.BIN", true}, {"C.BIN", true}},
     3,
     {{"Three", 3}, {"", 2}},
     {{"Three", 1}}},
    {"UntickingTheOnlyTickedClearsTheFolderAndItsAncestors",
     "Three",
     {{"B.BIN", true}, {"B.BIN", false}},
     0,
     {{"Three", 1}, {"", 1}},
     {{"Three/B.BIN", 0}, {"Three", 0}, {"", 0}}},
    {"UntickingOneOfTwoKeepsTheFolderMarked",
     "Three",
     {{"A.BIN", true}, {"C.BIN", true}, {"A.BIN", false}},
     1,
     {{"Three", 2}, {"", 2}},
     {{"Three", 1}, {"", 1}}},
    {"AFolderWithOneFileTurnsCheckedItsParentPartly",
     "Nest/Inner",
     {{"X.BIN", true}},
     1,
     {{"Nest/Inner", 3}, {"Nest", 2}, {"", 2}},
     {{"Nest/Inner", 1}, {"Nest", 1}, {"", 1}}},
    {"AMarkThatDoesNotMoveCountsNothing", "Three", {{"A.BIN", true}, {"A.BIN", true}}, 1, {{"Three", 2}}, {}},
    {"UntickingWhatWasNeverTickedCountsNothing", "Nest", {{"Y.BIN", false}}, 0, {{"Nest", 1}}, {{"Nest", 0}}},
};

TEST_P(FatSyncTableTest, MarksNodesAndBoxes) {
    const SyncCase& c = GetParam();
    ASSERT_EQ(list(c.folder), 0);
    for (const Tick& t : c.ticks) tick(t.name, t.ticked);
    EXPECT_EQ(g_nSelectedFiles, c.files);
    for (const auto& [path, index] : c.states) EXPECT_EQ(state(path), index) << path;
    for (const auto& [path, flag] : c.flags) {
        const FatTreeNode* n = node(path);
        ASSERT_NE(n, nullptr) << path;
        EXPECT_EQ(n->checked, flag) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Ticks, FatSyncTableTest, ::testing::ValuesIn(kSyncCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatSyncTest, RowMatchesItsFileByNameAnyCaseAndFirstCluster) {
    ASSERT_EQ(list("Three"), 0);
    const FatTreeNode* b = node("Three/B.BIN");
    const int count = static_cast<int>(rows_.size());
    const std::string cluster = std::to_string(b->firstCluster);
    FatTreeNode* folder = g_FileRecovery.GetFoundFatNode();
    // Another file's cluster, or a name that differs beyond case, finds nothing.
    const std::string other = std::to_string(node("Three/A.BIN")->firstCluster);
    EXPECT_FALSE(treesync::SyncFatChecks(folder, count, {"b.bin", other, true}, tree_, listed_));
    EXPECT_FALSE(treesync::SyncFatChecks(folder, count, {"B.BI", cluster, true}, tree_, listed_));
    EXPECT_EQ(b->checked, 0);
    EXPECT_EQ(folder->checked, 0);
    EXPECT_EQ(state("Three"), 1);
    EXPECT_EQ(g_nSelectedFiles, 0);
    EXPECT_TRUE(treesync::SyncFatChecks(folder, count, {"b.bin", cluster, true}, tree_, listed_));
    EXPECT_EQ(b->checked, 1);
    EXPECT_EQ(g_nSelectedFiles, 1);
}

TEST_F(FatSyncTest, AnEmptyListOrNoListedNodeChangesNothing) {
    ASSERT_EQ(list("Three"), 0);
    FatTreeNode* folder = g_FileRecovery.GetFoundFatNode();
    const std::string cluster = std::to_string(node("Three/A.BIN")->firstCluster);
    EXPECT_FALSE(treesync::SyncFatChecks(folder, 0, {"A.BIN", cluster, true}, tree_, listed_));
    EXPECT_FALSE(treesync::SyncFatChecks(nullptr, 3, {"A.BIN", cluster, true}, tree_, listed_));
    EXPECT_EQ(node("Three/A.BIN")->checked, 0);
    EXPECT_EQ(folder->checked, 0);
    EXPECT_EQ(state("Three"), 1);
    EXPECT_EQ(g_nSelectedFiles, 0);
}

// scan.img by Fast Scan: Old/ holds its two deleted files; the deleted
// sparse-gone.bin is an item of its own in the root.
class NtfsSyncTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        ASSERT_TRUE(platform::UseDiskImages(recoverytest::fixture("scan.img")));
        recoverytest::runNtfsScan(false, platform::physicalDriveName(0), "", 0);
        g_strRecoveryMode = kModeFastScan;
        g_FileRecovery.FillNtfsTreeFastScan(tree_);
    }
};

TEST_F(NtfsSyncTest, TickingBothDeletedFilesOfAFolderChecksIt) {
    ASSERT_EQ(list("Old"), 0);
    ASSERT_EQ(rows_.size(), 2u);
    EXPECT_TRUE(tick("old1.txt", true));
    EXPECT_EQ(state("Old"), 2);
    EXPECT_TRUE(tick("old3.txt", true));
    EXPECT_EQ(g_nSelectedFiles, 2);
    EXPECT_EQ(state("Old"), 3);
    EXPECT_EQ(state(""), 2);
    EXPECT_TRUE(tick("old1.txt", false));
    EXPECT_TRUE(tick("old3.txt", false));
    EXPECT_EQ(g_nSelectedFiles, 0);
    EXPECT_EQ(state("Old"), 1);
    EXPECT_EQ(g_FileRecovery.GetFoundNtfsNode()->checked, 0);
}

TEST_F(NtfsSyncTest, TheClickedFileAloneTakesTheMarkAndNoBoxMoves) {
    ASSERT_EQ(list("sparse-gone.bin"), 0);
    ASSERT_EQ(rows_.size(), 1u);
    EXPECT_EQ(rows_[0].texts[6], filelist::kMarkerClickedItem);
    const NtfsTreeNode* file = g_FileRecovery.GetFoundNtfsNode();
    EXPECT_TRUE(tick("sparse-gone.bin", true));
    EXPECT_EQ(file->checked, 1);
    EXPECT_EQ(file->parent->checked, 1);
    EXPECT_EQ(g_nSelectedFiles, 1);
    EXPECT_EQ(state("sparse-gone.bin"), 1);
    EXPECT_EQ(state(""), 1);
    EXPECT_TRUE(tick("sparse-gone.bin", false));
    EXPECT_EQ(file->checked, 0);
    EXPECT_EQ(g_nSelectedFiles, 0);
}

TEST_F(SyncTest, CarvedFilesMatchByNameAlone) {
    CarvedFileNode* top = AddCarved(g_FileRecovery.GetCarvedRoot(), "Recovered Files", kAttrFolder);
    CarvedFileNode* jpg = AddCarved(top, "recovered_jpg_files", kAttrFolder);
    AddCarved(jpg, "00000001.jpg", kAttrFile, 1000);
    AddCarved(jpg, "00000002.jpg", kAttrFile, 2000);
    AddCarved(top, "recovered_zip_files", kAttrFolder);
    g_FileRecovery.FillCarvedTree(tree_);
    g_strRecoveryMode = kModeDeepDisk;
    ASSERT_EQ(list("recovered_jpg_files"), 0);
    ASSERT_EQ(rows_.size(), 2u);
    EXPECT_TRUE(tick("00000001.jpg", true));
    EXPECT_EQ(state("recovered_jpg_files"), 2);
    EXPECT_TRUE(tick("00000002.jpg", true));
    EXPECT_EQ(state("recovered_jpg_files"), 3);
    EXPECT_EQ(state(""), 2);
    EXPECT_EQ(top->checked, 1);
    EXPECT_EQ(g_nSelectedFiles, 2);
}

TEST_F(SyncTest, ALookupInAnEmptyTreeLeavesTheRowsAlone) {
    g_FileRecovery.SetFileSystemName("NTFS");
    g_strRecoveryMode = kModeFastScan;
    int attribute = 0;
    EXPECT_EQ(filelist::LookUpListedNode(ListRoad::QuickNtfs, attribute), 99);
    EXPECT_EQ(filelist::LookUpListedNode(ListRoad::Carved, attribute), 99);
}

}  // namespace
