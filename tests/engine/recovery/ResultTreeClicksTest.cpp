// Clicks, Space and expands on the result tree control after real scans:
// folders open from the volume on their first click, ticks reach the engine
// and the selection totals, and a tick made in the file list comes back.
#include <gtest/gtest.h>

#include <string>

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

class ClickTest : public ::testing::Test {
protected:
    void SetUp() override {
        recoverytest::startTreeSession();
        g_strRecoveryMode = kModeFastScan;
    }
    void TearDown() override { recoverytest::endTreeSession(); }
    Item item(const std::string& path) const { return tree_.belowRoot(path); }
    FileListRefresh label(const std::string& path) { return tree_.ProcessItemHit(item(path), false); }
    FileListRefresh box(const std::string& path) { return tree_.ProcessItemHit(item(path), true); }

    FakeResultTree tree_;
};

// Fast Scan of the FAT32 volume of disk32.img through its drive letter: Old/
// was removed with mdeltree and holds a deleted file and Inner/ with another.
class FatClickTest : public ClickTest {
protected:
    void SetUp() override {
        ClickTest::SetUp();
        ASSERT_TRUE(platform::UseDiskImages(fatscantest::fixture("fatscan", "disk32.img")));
        const char letter = fatscantest::volumeLetter("FAT32");
        ASSERT_NE(letter, 0);
        ASSERT_NE(fatscantest::fastScan(platform::volumeDeviceName(letter), true), nullptr);
        g_FileRecovery.FillFatTreeFastScan(tree_);
    }
    // Count and bytes of the deleted files below `folder` as fls lists them.
    static std::pair<std::int64_t, std::int64_t> deletedBelow(const std::string& folder) {
        std::int64_t files = 0, bytes = 0;
        for (const auto& e : fatscantest::readFls(fatscantest::fixture("fatscan", "disk32.all.fls"))) {
            if (e.type != 'r' || !e.deleted || e.path.rfind(folder + "/", 0) != 0) continue;
            ++files;
            bytes += std::stoll(e.columns.at(4));
        }
        return {files, bytes};
    }
};

TEST_F(FatClickTest, ALabelClickReadsTheFolderFromTheVolumeOnce) {
    EXPECT_EQ(tree_.outline(item("Old")), kPlaceholder + "\n");
    EXPECT_EQ(label("Old"), FileListRefresh::Shown);
    EXPECT_EQ(g_FileRecovery.GetFoundFatNode()->name, "Old");
    EXPECT_EQ(tree_.outline(item("Old")), "Inner\n  " + kPlaceholder + "\n");
    EXPECT_EQ(tree_.entry(item("Old/Inner")).image, kDeletedFolderImages.normal);
    EXPECT_EQ(label("Old"), FileListRefresh::Shown);
    EXPECT_EQ(tree_.outline(item("Old")), "Inner\n  " + kPlaceholder + "\n");
    // Inner holds one deleted file and no folder: nothing is left to open.
    EXPECT_EQ(label("Old/Inner"), FileListRefresh::Shown);
    EXPECT_EQ(tree_.childItem(item("Old/Inner")), 0u);
    EXPECT_EQ(g_nSelectedFiles, 0);
}

TEST_F(FatClickTest, AFolderTickedBeforeItsFoldersAreOpenedSelectsEveryFileBelowIt) {
    EXPECT_EQ(box("Old"), FileListRefresh::Checked);
    EXPECT_EQ(tree_.checkState(item("Old")), kStateChecked);
    EXPECT_EQ(tree_.checkState(item("Old/Inner")), kStateChecked);
    EXPECT_EQ(tree_.checkState(item("")), kStatePartlyChecked);
    // Inner was never opened: the tick read it, so its file is selected too.
    const auto [files, bytes] = deletedBelow("Old");
    EXPECT_EQ(files, 2);
    EXPECT_EQ(g_nSelectedFiles, files);
    EXPECT_EQ(g_nSelectedBytes, bytes);
    // Opening it later adds nothing more.
    EXPECT_EQ(label("Old/Inner"), FileListRefresh::Shown);
    EXPECT_EQ(tree_.childItem(item("Old/Inner")), 0u);
    EXPECT_EQ(g_nSelectedFiles, files);
    EXPECT_EQ(g_nSelectedBytes, bytes);

    EXPECT_EQ(box("Old"), FileListRefresh::Unchecked);
    EXPECT_EQ(g_nSelectedFiles, 0);
    EXPECT_EQ(g_nSelectedBytes, 0);
    EXPECT_EQ(tree_.checkState(item("Old/Inner")), kStateUnchecked);
}

// What a tick of the volume selects must not depend on which folders the
// user happened to open first.
TEST_F(FatClickTest, TickingTheVolumeUnopenedSelectsWhatTickingItFullyOpenedDoes) {
    for (const char* folder : {"Docs", "Docs/Deeper", "Old", "Old/Inner"}) label(folder);
    EXPECT_EQ(box(""), FileListRefresh::Checked);
    const std::int64_t files = g_nSelectedFiles, bytes = g_nSelectedBytes;
    EXPECT_GE(files, deletedBelow("Old").first + 1);
    EXPECT_EQ(box(""), FileListRefresh::Unchecked);

    // The volume scanned afresh, no folder opened.
    ASSERT_NE(fatscantest::fastScan(platform::volumeDeviceName(fatscantest::volumeLetter("FAT32")), true), nullptr);
    g_FileRecovery.FillFatTreeFastScan(tree_);
    EXPECT_EQ(box(""), FileListRefresh::Checked);
    EXPECT_EQ(g_nSelectedFiles, files);
    EXPECT_EQ(g_nSelectedBytes, bytes);
    // Old was never opened: its item shows the tick, and opening it shows
    // Inner ticked, with nothing more selected.
    EXPECT_EQ(tree_.checkState(item("Old")), kStateChecked);
    label("Old");
    EXPECT_EQ(tree_.checkState(item("Old/Inner")), kStateChecked);
    EXPECT_EQ(g_nSelectedFiles, files);
}

TEST_F(FatClickTest, UntickingTheRootClearsTheSelection) {
    EXPECT_EQ(box(""), FileListRefresh::Checked);
    EXPECT_GT(g_nSelectedFiles, 0);
    EXPECT_EQ(box(""), FileListRefresh::Unchecked);
    EXPECT_EQ(g_nSelectedFiles, 0);
    EXPECT_EQ(g_nSelectedBytes, 0);
}

TEST_F(FatClickTest, AnExpandOpensItsOwnItemAndKeepsTheClickedFolderCurrent) {
    label("Docs");
    const Item old = item("Old");
    tree_.OpenFolderItem(old, item("Docs"));
    EXPECT_EQ(tree_.outline(old), "Inner\n  " + kPlaceholder + "\n");
    EXPECT_EQ(g_FileRecovery.GetFoundFatNode()->name, "Docs");
    // An item opened already is left alone.
    tree_.OpenFolderItem(old, 0);
    EXPECT_EQ(tree_.outline(old), "Inner\n  " + kPlaceholder + "\n");
}

TEST_F(FatClickTest, NoRoadForTheModeOnlyTogglesTheBox) {
    g_strRecoveryMode = "unknown";
    EXPECT_EQ(box("Old"), FileListRefresh::Checked);
    EXPECT_EQ(tree_.outline(item("Old")), kPlaceholder + "\n");
    EXPECT_EQ(g_nSelectedFiles, 0);
    EXPECT_EQ(tree_.ProcessItemHit(0, true), FileListRefresh::None);
}

struct CommandCase {
    const char* name;
    CTreeCheckCommand command;
    int hitState;
    int innerState;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CheckCommandTest : public FatClickTest, public ::testing::WithParamInterface<CommandCase> {};

const CommandCase kCommandCases[] = {
    {"HitItemTicked", {1, "_a__", "Old"}, kStateChecked, kStateUnchecked},
    {"HitItemOtherName", {1, "_a__", "Docs"}, kStateUnchecked, kStateUnchecked},
    {"ChildTicked", {1, "_b__", "Inner"}, kStateUnchecked, kStateChecked},
    {"ChildNameMatchesWithCase", {1, "_b__", "inner"}, kStateUnchecked, kStateUnchecked},
    {"CarvedRowChangesNothing", {1, "____", "Inner"}, kStateUnchecked, kStateUnchecked},
};

TEST_P(CheckCommandTest, SetsOnlyTheNamedBox) {
    label("Old");
    tree_.ApplyCheckCommand(item("Old"), GetParam().command);
    EXPECT_EQ(tree_.checkState(item("Old")), GetParam().hitState);
    EXPECT_EQ(tree_.checkState(item("Old/Inner")), GetParam().innerState);
    EXPECT_EQ(tree_.checkState(item("")), kStateUnchecked);
    EXPECT_EQ(g_nSelectedFiles, 0);
    EXPECT_EQ(tree_.ApplyCheckCommand(item("Old"), {0, "_a__", "Old"}), 1);
    EXPECT_EQ(tree_.checkState(item("Old")), kStateUnchecked);
}

INSTANTIATE_TEST_SUITE_P(Commands, CheckCommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// NTFS Fast Scan of the scan volume: Old/ holds two deleted files; "Lost
// Files" the orphans.
TEST_F(ClickTest, NtfsFolderOpensFromTheTreeAndTicksItsFiles) {
    ASSERT_TRUE(platform::UseDiskImages(recoverytest::fixture("scan.img")));
    recoverytest::runNtfsScan(false, platform::physicalDriveName(0), "", 0);
    g_FileRecovery.SetFileSystemName("NTFS");
    g_FileRecovery.FillNtfsTreeFastScan(tree_);
    ASSERT_EQ(tree_.outline(item("Old")), kPlaceholder + "\n");
    EXPECT_EQ(label("Old"), FileListRefresh::Shown);
    EXPECT_EQ(g_FileRecovery.GetFoundNtfsNode()->name, "Old");
    EXPECT_EQ(tree_.outline(item("Old")), "");
    EXPECT_EQ(box("Lost Files"), FileListRefresh::Checked);
    EXPECT_EQ(g_nSelectedFiles, 2);
    EXPECT_EQ(g_nSelectedBytes, 10);
}

}  // namespace
