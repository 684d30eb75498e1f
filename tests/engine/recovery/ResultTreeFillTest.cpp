// Filling the result tree control from the trees that real scans of small
// volumes leave, and from a carved tree.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "CarvedTreeByHand.h"
#include "FakeResultTree.h"
#include "FatScanTestSupport.h"
#include "NtfsScanRun.h"
#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/Device.h"
#include "platform/DiskImages.h"

namespace {

using Item = ResultTreeControl::Item;

// Results live in the global g_FileRecovery, so the session is reset before and after each test;
// otherwise one test's trees would show up in the next one's fill.
class ResultTreeFillTest : public ::testing::Test {
protected:
    void SetUp() override { g_FileRecovery.InitSession(); }
    void TearDown() override {
        platform::UseDiskImages("");
        // A release of old results may still be running when a test ends, so this wait has to come
        // before the session is reset.
        recoverytest::waitUntilClear(g_bReleasing, "the release of old results");
        g_FileRecovery.InitSession();
    }
    // The root item's children as (text, images, what they hold).
    std::set<std::tuple<std::string, int, int, std::string>> firstLevel() const {
        // The set ignores sibling order and merges identical tuples, so a test that cares about
        // order or count has to look at children() itself.
        std::set<std::tuple<std::string, int, int, std::string>> out;
        for (Item item : tree_.children(tree_.rootItem())) {
            const auto& e = tree_.entry(item);
            out.emplace(e.text, e.image, e.selectedImage, tree_.outline(item));
        }
        return out;
    }
    FakeResultTree tree_;
    recoverytest::BoxRecorder boxes_;
};

struct FatCase {
    const char* image;
    bool fullScan;
    const char* outline;  // below the root item
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in
// messages, so it must stay in the namespace of FatCase.
void PrintTo(const FatCase& c, std::ostream* out) { *out << c.image << (c.fullScan ? " full" : " fast"); }

class FatFillTest : public ResultTreeFillTest, public ::testing::WithParamInterface<FatCase> {};

// kFatCases keeps bare pointers into this string, so it must be defined before that table and stay
// unchanged while the tests run. Each folder takes one line, and its single placeholder child
// follows, indented by two blanks.
const std::string kThreeFolders =
    "Three\n  " + kPlaceholder + "\nNest\n  " + kPlaceholder + "\nGone\n  " + kPlaceholder + "\n";

const FatCase kFatCases[] = {
    {"folders.img", false, kThreeFolders.c_str()},
    {"folders.img", true, kThreeFolders.c_str()},
    // A volume node with files only: the root item stands alone.
    {"flat.img", false, ""},
    {"flat.img", true, ""},
};

TEST_P(FatFillTest, ShowsTopFoldersWithPlaceholdersAndDeletedFolderImages) {
    const FatCase& c = GetParam();
    ASSERT_TRUE(platform::UseDiskImages(fatscantest::fixture("checks", c.image)));
    const std::string device = platform::physicalDriveName(0);
    const FatTreeNode* volume =
        c.fullScan ? fatscantest::fullScan(device, "Disk 0", 0, false) : fatscantest::fastScanAll(device, false);
    ASSERT_NE(volume, nullptr);
    // An item left from an earlier fill: the new fill has to remove it, which the check for a root
    // item without siblings proves further down.
    tree_.InsertItem("stale", 1, 4, ResultTreeControl::kInsertAtRoot, ResultTreeControl::kInsertLast);

    const int filled =
        c.fullScan ? g_FileRecovery.FillFatTreeFullScan(tree_) : g_FileRecovery.FillFatTreeFastScan(tree_);
    // The fills return 2 for empty trees too, so this value says nothing about the items; the
    // checks below do.
    EXPECT_EQ(filled, 2);

    const Item root = tree_.rootItem();
    ASSERT_NE(root, 0u);
    EXPECT_EQ(tree_.nextSiblingItem(root), 0u);
    EXPECT_EQ(tree_.entry(root).text, volume->name);
    EXPECT_EQ(tree_.entry(root).image, 1);
    EXPECT_EQ(tree_.entry(root).selectedImage, 4);
    EXPECT_TRUE(tree_.entry(root).expanded);
    EXPECT_EQ(tree_.outline(root), c.outline);
    // The FAT fills invalidate the control once each, while the NTFS fast fill leaves the count at
    // 0.
    EXPECT_EQ(tree_.invalidated, 1);
    // For flat.img the root has no children and the loop body never runs; the empty outline above
    // is then the whole check. For folders.img, a folder in use has the image pair 1 and 4, and
    // the deleted one, Gone, has 2 and 5.
    for (Item folder : tree_.children(root)) {
        const bool gone = tree_.entry(folder).text == "Gone";
        EXPECT_EQ(tree_.entry(folder).image, gone ? 2 : 1) << tree_.entry(folder).text;
        EXPECT_EQ(tree_.entry(folder).selectedImage, gone ? 5 : 4) << tree_.entry(folder).text;
        const Item placeholder = tree_.childItem(folder);
        EXPECT_EQ(tree_.entry(placeholder).image, 2);
        EXPECT_EQ(tree_.entry(placeholder).selectedImage, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatFillTest, ::testing::ValuesIn(kFatCases));

// The same image goes through a full scan in NtfsFullScanShowsFoldersThatHoldNoDeletedFile, where
// Docs and Packed appear as well: the fast fill leaves out folders without deleted files, the full
// fill lists them.
TEST_F(ResultTreeFillTest, NtfsFastScanWithoutDeletedFilesShowsLostFilesOnly) {
    ASSERT_TRUE(platform::UseDiskImages(fatscantest::fixture("ntfs-library", "c4096.img")));
    recoverytest::runNtfsScan(false, platform::physicalDriveName(0), "", 0);
    EXPECT_EQ(g_FileRecovery.FillNtfsTreeFastScan(tree_), 2);
    const Item root = tree_.rootItem();
    ASSERT_NE(root, 0u);
    // The root item stands for the first child of the NTFS root, the volume node, and not for the
    // NTFS root itself.
    EXPECT_EQ(tree_.entry(root).text, g_FileRecovery.GetNtfsRoot()->firstChild->name);
    EXPECT_TRUE(tree_.entry(root).expanded);
    EXPECT_EQ(tree_.outline(root), "Lost Files\n  " + kPlaceholder + "\n");
    EXPECT_EQ(tree_.invalidated, 0);
}

TEST_F(ResultTreeFillTest, NtfsFastScanShowsListedFoldersThenDeletedFilesOfTheTopLevel) {
    ASSERT_TRUE(platform::UseDiskImages(recoverytest::fixture("scan.img")));
    recoverytest::runNtfsScan(false, platform::physicalDriveName(0), "", 0);
    g_FileRecovery.FillNtfsTreeFastScan(tree_);
    const std::string folder = kPlaceholder + "\n";
    // Each tuple is text, image, selected image and outline. Folders carry 1 and 4, or 2 and 5 for
    // Lost Files, and hold a placeholder; deleted files carry 6 twice and hold nothing, hence the
    // empty outline. The last name is converted because item texts are in the ANSI code page.
    const std::set<std::tuple<std::string, int, int, std::string>> expected = {
        {"Docs", 1, 4, folder},        {"Photos", 1, 4, folder},
        {"Old", 1, 4, folder},         {"Lost Files", 2, 5, folder},  // deleted, as its files are
        {"sparse-gone.bin", 6, 6, ""}, {recoverytest::utf8ToAnsi("ünïcødé-gone.txt"), 6, 6, ""},
    };
    EXPECT_EQ(firstLevel(), expected);
    // Folders come first, the deleted files after them.
    const auto items = tree_.children(tree_.rootItem());
    // This has to be an assertion that ends the test, because items[4] would otherwise read past
    // the end of a shorter list. Four folders take the indexes 0 to 3, so index 4 is the first
    // deleted file.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(tree_.entry(items[4]).image, 6);
}

TEST_F(ResultTreeFillTest, NtfsFullScanShowsFoldersThatHoldNoDeletedFile) {
    ASSERT_TRUE(platform::UseDiskImages(fatscantest::fixture("ntfs-library", "c4096.img")));
    recoverytest::runNtfsScan(true, platform::physicalDriveName(0), "Disk 0", 0);
    EXPECT_EQ(g_FileRecovery.FillNtfsTreeFullScan(tree_), 2);
    // Neither folder holds a deleted file; the files of the top level are in
    // use, so none of them is an item.
    const std::set<std::tuple<std::string, int, int, std::string>> expected = {
        {"Docs", 1, 4, kPlaceholder + "\n"},
        {"Packed", 1, 4, kPlaceholder + "\n"},
        {"Lost Files", 2, 5, kPlaceholder + "\n"},
    };
    EXPECT_EQ(firstLevel(), expected);
}

TEST_F(ResultTreeFillTest, CarvedTypeFolderWithoutFilesGetsNoItem) {
    CarvedFileNode* top = AddCarved(g_FileRecovery.GetCarvedRoot(), "Recovered Files", kAttrFolder);
    CarvedFileNode* jpg = AddCarved(top, "recovered_jpg_files", kAttrFolder);
    AddCarved(jpg, "00000001.jpg", kAttrFile);
    // This folder stays without children, so the outline below must name the jpg folder alone.
    AddCarved(top, "recovered_doc_files", kAttrFolder);
    EXPECT_EQ(g_FileRecovery.FillCarvedTree(tree_), 2);
    const Item root = tree_.rootItem();
    ASSERT_NE(root, 0u);
    EXPECT_EQ(tree_.entry(root).text, "Recovered Files");
    EXPECT_EQ(tree_.outline(root), "recovered_jpg_files\n  " + kPlaceholder + "\n");
    EXPECT_EQ(tree_.entry(tree_.childItem(root)).image, 1);
}

// The session has just been reset, so all result trees are empty. The NTFS and carved fills run
// first so that the count of 0 can be checked before the two FAT fills raise it to 2.
TEST_F(ResultTreeFillTest, EmptyTreesLeaveTheControlEmpty) {
    tree_.InsertItem("stale", 1, 4, ResultTreeControl::kInsertAtRoot, ResultTreeControl::kInsertLast);
    EXPECT_EQ(g_FileRecovery.FillNtfsTreeFastScan(tree_), 2);
    EXPECT_EQ(g_FileRecovery.FillNtfsTreeFullScan(tree_), 2);
    EXPECT_EQ(g_FileRecovery.FillCarvedTree(tree_), 2);
    EXPECT_EQ(tree_.invalidated, 0);
    EXPECT_EQ(g_FileRecovery.FillFatTreeFastScan(tree_), 2);
    EXPECT_EQ(g_FileRecovery.FillFatTreeFullScan(tree_), 2);
    EXPECT_EQ(tree_.rootItem(), 0u);
    // One call for each of the five fills: the control is cleared even when there is nothing to
    // put into it.
    EXPECT_EQ(tree_.deleteAllCalls, 5);
    EXPECT_EQ(tree_.invalidated, 2);
}

}  // namespace
