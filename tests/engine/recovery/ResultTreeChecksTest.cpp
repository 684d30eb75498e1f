// Ticking folders of the result trees: checked flags, the count and byte total
// of the ticked files, and the check boxes of the items, on trees that real
// scans leave and on a carved tree.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CarvedTreeByHand.h"
#include "FakeResultTree.h"
#include "FatScanTestSupport.h"
#include "NtfsScanRun.h"
#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"

namespace {

using Item = ResultTreeControl::Item;

// Joins the engine's global session with a fake tree control. The engine keeps the searched path,
// the found node and the flags, the control keeps the check boxes, and the selection totals are
// globals, so each test starts and ends a session of its own.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override { recoverytest::startTreeSession(); }
    void TearDown() override { recoverytest::endTreeSession(); }

    // An item by its texts below the root item ("" is the root item).
    Item item(const std::string& path) const { return tree_.belowRoot(path); }
    int state(const std::string& path) const { return tree_.checkState(item(path)); }

    // What the tree control does on a click in a check box: the item path,
    // the search, then the engine's check routine.
    int click(const std::string& path, std::uint8_t check, int (CFileRecovery::*find)(int&),
              int (CFileRecovery::*apply)(std::uint8_t, std::int64_t*, ResultTreeControl&, Item)) {
        // The order matters: building the path leaves it in the engine, the search takes it from
        // there and remembers the found node, and the check routine then works on that node. A
        // failed search gives -1, which no test expects.
        const Item target = item(path);
        EXPECT_NE(target, 0u) << path;
        EXPECT_EQ(tree_.BuildItemPath(target), 2);
        int attribute = 0;
        if ((g_FileRecovery.*find)(attribute) != 0) return -1;
        return (g_FileRecovery.*apply)(check, &g_nSelectedBytes, tree_, target);
    }

    FakeResultTree tree_;
    recoverytest::BoxRecorder boxes_;
};

// The FAT volume of folders: Three/ (100, 200, 300 bytes), Nest/Y.BIN (70)
// and Nest/Inner/X.BIN (50), as a Full Scan lists it, with Nest opened.
class FatCheckTest : public CheckTest {
protected:
    void SetUp() override {
        // The base starts the session first, since the scan fills that session's tree and the
        // control is then filled from it.
        CheckTest::SetUp();
        ASSERT_TRUE(platform::UseDiskImages(fatscantest::fixture("checks", "folders.img")));
        ASSERT_NE(fatscantest::fullScan(platform::physicalDriveName(0), "Disk 0", 0, false), nullptr);
        g_FileRecovery.FillFatTreeFullScan(tree_);
        openFolder("Nest");
    }
    // The control's opening of a folder item: its sub-folders replace the placeholder.
    void openFolder(const std::string& path) {
        const Item folder = item(path);
        tree_.BuildItemPath(folder);
        int attribute = 0;
        ASSERT_EQ(g_FileRecovery.FindFatNode(attribute), 0);
        // The placeholder has to go before the sub-folders come in, or it would stay beside them
        // as an item.
        tree_.removeChildren(folder);
        for (FatTreeNode* child = g_FileRecovery.GetFoundFatNode()->firstChild; child; child = child->next) {
            // Files get no item of their own here; their ticks show only in the nodes' flags and
            // in the totals.
            if (child->attribute != kAttrFolder) continue;
            const Item added = tree_.InsertItem(child->name, 1, 4, folder, ResultTreeControl::kInsertLast);
            // The new box takes over the node's flag, so a folder ticked before it was opened
            // shows its tick. The flag knows only ticked or not, so a partly ticked folder would
            // show as ticked.
            tree_.SetItemState(added, StateImageBits(child->checked ? kStateChecked : kStateUnchecked),
                               kStateImageMask);
            // Each added folder gets a placeholder of its own, as a sign that it can still be
            // opened.
            tree_.InsertItem(kPlaceholderText, 2, 2, added, ResultTreeControl::kInsertLast);
        }
    }
    int click(const std::string& path, std::uint8_t check) {
        return CheckTest::click(path, check, &CFileRecovery::FindFatNode, &CFileRecovery::CheckFatSubtree);
    }
    const FatTreeNode* node(const std::string& path) const {
        return fatscantest::nodeAt(g_FileRecovery.GetFatRoot()->firstChild, path);
    }
};

struct Click {
    const char* path;
    std::uint8_t check;
};

// A run of clicks with the totals and boxes it must leave behind. The box index is 1 for
// unchecked, 2 for partly checked and 3 for checked.
struct CheckCase {
    const char* name;
    std::vector<Click> clicks;
    std::int64_t files;
    std::int64_t bytes;
    std::vector<std::pair<const char*, int>> states;  // item path, check-box index
};

// GoogleTest finds this overload by its name and prints the case's name instead of its raw bytes.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class FatCheckTableTest : public FatCheckTest, public ::testing::WithParamInterface<CheckCase> {};

// The totals follow from the volume: Three gives 100 + 200 + 300 = 600 bytes in 3 files, and Nest
// gives 70 + 50 = 120 in 2. Unticking Nest/Inner after Nest takes away X.BIN's 50 and leaves 1
// file of 70 bytes, so Nest and the root item become partly checked.
const CheckCase kCheckCases[] = {
    {"TickFolderOfThreeFiles", {{"Three", 1}}, 3, 600, {{"Three", 3}, {"", 2}, {"Nest", 1}}},
    {"TickingAgainChangesNothing", {{"Three", 1}, {"Three", 1}}, 3, 600, {{"Three", 3}, {"", 2}}},
    {"PartialStatePropagatesUp", {{"Nest/Inner", 1}}, 1, 50, {{"Nest/Inner", 3}, {"Nest", 2}, {"", 2}}},
    {"TickingAFolderTicksItsOpenedItems", {{"Nest", 1}}, 2, 120, {{"Nest", 3}, {"Nest/Inner", 3}, {"", 2}}},
    {"UntickingOneOfTwoLeavesTheFolderPartly",
     {{"Nest", 1}, {"Nest/Inner", 0}},
     1,
     70,
     {{"Nest/Inner", 1}, {"Nest", 2}, {"", 2}}},
    {"UntickingTheLastSetsTheFolderUnchecked",
     {{"Nest/Inner", 1}, {"Nest/Inner", 0}},
     0,
     0,
     {{"Nest/Inner", 1}, {"Nest", 1}, {"", 1}}},
    {"UntickingTheRootZeroesTheTotals",
     {{"Three", 1}, {"Nest", 1}, {"", 0}},
     0,
     0,
     {{"", 1}, {"Three", 1}, {"Nest", 1}, {"Nest/Inner", 1}}},
};

TEST_P(FatCheckTableTest, KeepsTotalsAndBoxes) {
    const CheckCase& c = GetParam();
    // A result of 2 means that a node was found and handled; without a found node the check
    // routines return 0.
    for (const Click& k : c.clicks) EXPECT_EQ(click(k.path, k.check), 2) << k.path;
    EXPECT_EQ(g_nSelectedFiles, c.files);
    EXPECT_EQ(g_nSelectedBytes, c.bytes);
    for (const auto& [path, index] : c.states) EXPECT_EQ(state(path), index) << path;
}

INSTANTIATE_TEST_SUITE_P(Clicks, FatCheckTableTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatCheckTest, FolderStaysCheckedWhileAChildIsAndRootUntickClearsEveryFlag) {
    ASSERT_EQ(click("Nest", 1), 2);
    ASSERT_EQ(click("Nest/Inner", 0), 2);
    EXPECT_EQ(node("Nest/Inner")->checked, 0);
    EXPECT_EQ(node("Nest/Inner/X.BIN")->checked, 0);
    // The node's flag has no partly state: with Y.BIN still ticked, Nest keeps 1, although its box
    // would show partly checked.
    EXPECT_EQ(node("Nest")->checked, 1);
    EXPECT_EQ(g_FileRecovery.GetFatRoot()->firstChild->checked, 1);

    // Ticking everything first makes sure that the untick has flags to clear at every depth, also
    // on files that have no item.
    ASSERT_EQ(click("", 1), 2);
    ASSERT_EQ(click("", 0), 2);
    WalkTree(g_FileRecovery.GetFatRoot(), [](FatTreeNode* n) {
        EXPECT_EQ(n->checked, 0) << n->name;
        return true;
    });
}

TEST_F(FatCheckTest, TickingTheRootCountsEveryListedFile) {
    ASSERT_EQ(click("", 1), 2);
    std::int64_t files = 0, bytes = 0;
    // The expected totals come from a separate listing of the same volume, so they don't depend on
    // the engine's own count. Only entries of type 'r' count, with their size in column 4.
    for (const auto& fls : fatscantest::readFls(fatscantest::fixture("checks", "folders.all.fls"))) {
        if (fls.type != 'r') continue;
        ++files;
        bytes += std::stoll(fls.columns.at(4));
    }
    EXPECT_EQ(g_nSelectedFiles, files);
    EXPECT_EQ(g_nSelectedBytes, bytes);
    EXPECT_EQ(state(""), 3);
}

TEST_F(FatCheckTest, TotalNeverGoesBelowZeroWhenItHasDrifted) {
    ASSERT_EQ(click("Three", 1), 2);
    // The file list changed the totals behind the tree's back.
    g_nSelectedFiles = 10;
    // The count drops for each of the three files, 10 - 3 = 7, even for the two whose sizes are
    // too large to subtract.
    g_nSelectedBytes = 250;
    ASSERT_EQ(click("Three", 0), 2);
    // 250 - 100; then 200 and 300 are more than is left, so the total stays.
    EXPECT_EQ(g_nSelectedFiles, 7);
    EXPECT_EQ(g_nSelectedBytes, 150);
    // The count stops at 0, and the total is 0 with it.
    ASSERT_EQ(click("Three", 1), 2);
    // Three files are unticked against a count of 2, so the count would pass below 0. The bytes
    // alone would come to 150 + 600 - 600 = 150; they end at 0 because the count ran out.
    g_nSelectedFiles = 2;
    ASSERT_EQ(click("Three", 0), 2);
    EXPECT_EQ(g_nSelectedFiles, 0);
    EXPECT_EQ(g_nSelectedBytes, 0);
}

TEST_F(CheckTest, NothingFoundChangesNothing) {
    const Item root =
        tree_.InsertItem("C: (NTFS)", 1, 4, ResultTreeControl::kInsertAtRoot, ResultTreeControl::kInsertLast);
    // No search has run in this session, so there is no found node: each routine returns 0 and
    // leaves the totals and the box alone.
    EXPECT_EQ(g_FileRecovery.CheckFatSubtree(1, &g_nSelectedBytes, tree_, root), 0);
    EXPECT_EQ(g_FileRecovery.CheckNtfsSubtree(1, &g_nSelectedBytes, tree_, root), 0);
    EXPECT_EQ(g_FileRecovery.CheckCarvedSubtree(1, &g_nSelectedBytes, tree_, root), 0);
    EXPECT_EQ(g_nSelectedFiles, 0);
    EXPECT_EQ(tree_.checkState(root), kStateUnchecked);
}

// The NTFS Fast Scan of the scan volume: Old/ holds two deleted files of 6
// bytes each; "Lost Files" the two orphans of 5 bytes.
class NtfsCheckTest : public CheckTest {
protected:
    void SetUp() override {
        CheckTest::SetUp();
        ASSERT_TRUE(platform::UseDiskImages(recoverytest::fixture("scan.img")));
        // The scan has to finish before the fill, which builds the items from the engine's NTFS
        // tree.
        recoverytest::runNtfsScan(false, platform::physicalDriveName(0), "", 0);
        g_FileRecovery.FillNtfsTreeFastScan(tree_);
    }
    int click(const std::string& path, std::uint8_t check) {
        return CheckTest::click(path, check, &CFileRecovery::FindNtfsNode, &CFileRecovery::CheckNtfsSubtree);
    }
};

TEST_F(NtfsCheckTest, FoldersAndLostFilesCountTheirFilesAFileItemOnlyItsFlag) {
    ASSERT_EQ(click("Old", 1), 2);
    // Two files of 6 bytes make 12; the two orphans of 5 bytes ticked next bring the totals to 4
    // files and 22 bytes.
    EXPECT_EQ(g_nSelectedFiles, 2);
    EXPECT_EQ(g_nSelectedBytes, 12);
    EXPECT_EQ(state("Old"), 3);
    EXPECT_EQ(state(""), 2);

    ASSERT_EQ(click("Lost Files", 1), 2);
    EXPECT_EQ(g_nSelectedFiles, 4);
    EXPECT_EQ(g_nSelectedBytes, 22);

    // For a file item the routine sets the node's flag only: the count stays at 4 and the box
    // stays unchecked, even though the click succeeds.
    ASSERT_EQ(click("sparse-gone.bin", 1), 2);
    EXPECT_EQ(g_FileRecovery.GetFoundNtfsNode()->checked, 1);
    EXPECT_EQ(g_nSelectedFiles, 4);
    EXPECT_EQ(state("sparse-gone.bin"), 1);

    ASSERT_EQ(click("", 0), 2);
    EXPECT_EQ(g_nSelectedFiles, 0);
    EXPECT_EQ(g_nSelectedBytes, 0);
    EXPECT_EQ(state(""), 1);
}

TEST_F(CheckTest, CarvedTypeFolderCountsItsFiles) {
    // The carved tree is built by hand, without a scan: one top folder with a folder for each
    // type, and the files below those.
    CarvedFileNode* top = AddCarved(g_FileRecovery.GetCarvedRoot(), "Recovered Files", kAttrFolder);
    CarvedFileNode* jpg = AddCarved(top, "recovered_jpg_files", kAttrFolder);
    AddCarved(jpg, "00000001.jpg", kAttrFile, 1000);
    AddCarved(jpg, "00000002.jpg", kAttrFile, 2000);
    CarvedFileNode* zip = AddCarved(top, "recovered_zip_files", kAttrFolder);
    AddCarved(zip, "00000003.zip", kAttrFile, 4000);
    g_FileRecovery.FillCarvedTree(tree_);
    // FindCarvedNode takes no attribute argument and so doesn't fit the shared click helper; the
    // steps and their order are the same.
    const auto tick = [&](const std::string& path, std::uint8_t check) {
        const Item target = item(path);
        tree_.BuildItemPath(target);
        EXPECT_EQ(g_FileRecovery.FindCarvedNode(), 0);
        return g_FileRecovery.CheckCarvedSubtree(check, &g_nSelectedBytes, tree_, target);
    };
    ASSERT_EQ(tick("recovered_jpg_files", 1), 2);
    EXPECT_EQ(g_nSelectedFiles, 2);
    EXPECT_EQ(g_nSelectedBytes, 3000);
    EXPECT_EQ(state("recovered_jpg_files"), 3);
    // The zip folder is still unticked, so the root's box is partly checked, while the flag of its
    // node is already 1. Once both type folders are ticked, the box becomes checked.
    EXPECT_EQ(state(""), 2);
    EXPECT_EQ(top->checked, 1);
    ASSERT_EQ(tick("recovered_zip_files", 1), 2);
    EXPECT_EQ(state(""), 3);
    ASSERT_EQ(tick("", 0), 2);
    EXPECT_EQ(g_nSelectedFiles, 0);
    EXPECT_EQ(g_nSelectedBytes, 0);
    EXPECT_EQ(top->checked, 0);
    EXPECT_TRUE(CFileRecovery::AllCarvedChildrenUnchecked(top));
}

TEST(ResultTreeControlTest, SpreadsToFirstChildrenAndToLaterChildrenThatShowABox) {
    // This tree has no engine results behind it; the test looks only at how a check state spreads
    // from item to item.
    FakeResultTree tree;
    const auto last = ResultTreeControl::kInsertLast;
    const Item root = tree.InsertItem("root", 1, 4, ResultTreeControl::kInsertAtRoot, last);
    const Item first = tree.InsertItem("first", 1, 4, root, last);
    const Item bare = tree.InsertItem("bare", 1, 4, root, last);
    // A newly inserted item has an unchecked box, so this later child still shows one after the
    // loop below strips the others.
    const Item boxed = tree.InsertItem("boxed", 1, 4, root, last);
    const Item belowBare = tree.InsertItem("below bare", 1, 4, bare, last);
    const Item secondBelowBare = tree.InsertItem("second below bare", 1, 4, bare, last);
    // Items without a box; a first child gets one all the same.
    for (Item item : {root, bare, belowBare, secondBelowBare}) tree.SetItemState(item, 0, kStateImageMask);

    // The spread goes down through items that have no box themselves. The root and "bare" stay at
    // 0, yet "below bare" gets a check as a first child, and "second below bare", a later child
    // without a box, gets none.
    EXPECT_EQ(tree.SetCheckRecursive(root, StateImageBits(kStateChecked), kStateImageMask), 1);
    EXPECT_EQ(tree.checkState(root), 0);
    EXPECT_EQ(tree.checkState(first), 3);
    EXPECT_EQ(tree.checkState(bare), 0);
    EXPECT_EQ(tree.checkState(boxed), 3);
    EXPECT_EQ(tree.checkState(belowBare), 3);
    EXPECT_EQ(tree.checkState(secondBelowBare), 0);
    // Item 0 means no item: the call answers 99 and leaves the engine's path empty, so no path
    // from an earlier click remains for a search.
    EXPECT_EQ(tree.BuildItemPath(0), 99);
    EXPECT_TRUE(g_FileRecovery.GetItemPath().empty());
}

}  // namespace
