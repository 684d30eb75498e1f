// The Partition Recovery wizard's disk map on a real window: its blocks follow
// the disk engine's found-partition list through every rebuild, never more
// than its 128 slots, the map itself ignores the mouse while its blocks
// record picks, and its label area carries the blue gradient.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "controls/DiskMapLayout.h"
#include "controls/DiskMapPick.h"
#include "controls/DiskMapRegions.h"
#include "controls/StaticEx_Disk_Partitioin_Recovery.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "platform/DiskImages.h"

namespace {

constexpr int kMapWidth = 720;
constexpr int kMapHeight = 70;

// Asks Windows for the real child windows instead of trusting the map's own count, so a block left
// behind by a rebuild is seen.
std::vector<HWND> Children(HWND map) {
    std::vector<HWND> children;
    for (HWND w = ::GetWindow(map, GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT)) children.push_back(w);
    return children;
}

// `count` ticked found partitions of 100 sectors, 500 sectors apart.
std::vector<PartitionRecord> FoundPartitions(int count) {
    std::vector<PartitionRecord> records(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        PartitionRecord& r = records[static_cast<std::size_t>(i)];
        r.diskNumber = 0;
        // Record 2, for example, runs from 2048 + 1000 = 3048 to 3147. Both ends are inclusive,
        // hence the 99 below.
        r.startSector = 2048 + static_cast<std::uint64_t>(i) * 500;
        r.endSector = r.startSector + 99;
        r.sectorCount = 100;
        r.kind = kKindPrimary;
        r.displayName = "(*)FOUND";
        r.fileSystemName = "FAT16";
        r.sizeBytes = r.freeBytes = 100 * 512;
        // Without the mark the partition would not count as chosen, and the map would show the
        // disk as it is.
        r.chosenMark = kChosenMark;
    }
    return records;
}

class RecoveryMapWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine is one global object, so leftovers of an earlier test go before it is set up
        // again.
        g_MyPartition.FreeAll();
        g_MyPartition.Init();
        // The image has to be in place before the scan below, which reads whichever disks are then
        // in use.
        ASSERT_TRUE(platform::UseDiskImages(std::string(std::getenv("VELMARIS_TEST_DATA")) + "/diskops/mbr-lost.img"));
        g_MyPartition.ReadOsVersion();
        DiskScanParams params{g_MyPartition.BaseBlock()};
        g_MyPartition.ScanDisksThread(&params);
        g_MyPartition.InitFoundList(0);
    }
    void TearDown() override {
        // The windows go before the engine's data is freed, because the map takes its blocks from
        // that data.
        if (map_.GetSafeHwnd()) map_.DestroyWindow();
        if (host_.GetSafeHwnd()) host_.DestroyWindow();
        platform::UseDiskImages("");
        g_MyPartition.FreeAll();
        // The flag is global and would otherwise stay on for the next test.
        g_bPartitionPickEnabled = 0;
    }
    // The map alone in a window of its own, above every other.
    void Create() {
        ASSERT_TRUE(host_.CreateEx(WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VISIBLE,
                                   CRect(40, 40, 60 + kMapWidth, 60 + kMapHeight), nullptr, 0));
        // The disk index is set before the window exists. No test has to call Relayout for the
        // first blocks: they come from the calls in this helper.
        map_.SetDiskIndex(0);
        ASSERT_TRUE(map_.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(10, 10, 10 + kMapWidth, 10 + kMapHeight),
                                &host_, kRecoveryMapId));
        map_.SetDisk(0, g_MyPartition.GetDiskStyle(0), g_MyPartition.GetDiskId(0));
        map_.SetDiskSize(static_cast<std::uint64_t>(g_MyPartition.GetDiskSectorCount(0)));
        map_.SetCaption(g_MyPartition.GetDiskName(0));
    }
    CWnd host_;
    CStaticEx_Disk_Partitioin_Recovery map_;
};

// Nothing is chosen in a fresh list: nothing would change, so the map shows
// the disk as it is (the wiped disk: one free region across the map).
TEST_F(RecoveryMapWindowTest, FreshListShowsTheDiskAsItIs) {
    Create();
    const std::vector<HWND> blocks = Children(map_.m_hWnd);
    const std::vector<DiskMapRegion> asItIs = ReadDiskMapRegions(0);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(asItIs.size(), 1u);
    RECT r{};
    ::GetWindowRect(blocks[0], &r);
    ::MapWindowPoints(nullptr, map_.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    // The rectangle is now in the map's coordinates, so the single region must reach from the
    // label's edge to the right margin.
    EXPECT_EQ(r.left, kDiskMapLabelWidth);
    EXPECT_EQ(r.right, kMapWidth - kDiskMapRightMargin);
    EXPECT_EQ(::GetDlgCtrlID(blocks[0]), static_cast<int>(kRecoveryMapBlockId));
    EXPECT_EQ(map_.BlockAt(0)->GetKeyStart(), asItIs[0].start);
}

TEST_F(RecoveryMapWindowTest, RelayoutFollowsTheListAndLeavesNoBlockBehind) {
    Create();
    ASSERT_EQ(g_MyPartition.SetFoundList(0, FoundPartitions(3)), 0);
    EXPECT_EQ(map_.Relayout("", "", ""), 1);
    // The second call with the same list shows that blocks are replaced and not added: the count
    // below stays 3, not 6.
    EXPECT_EQ(map_.Relayout("", "", ""), 1);
    EXPECT_EQ(Children(map_.m_hWnd).size(), 3u);
    EXPECT_EQ(map_.BlockCount(), 3);
    // The third block starts at 2048 + 2 * 500.
    EXPECT_EQ(map_.BlockAt(2)->GetKeyStart(), 3048u);

    g_MyPartition.SetFoundList(0, {});
    map_.Relayout("", "", "");
    EXPECT_EQ(Children(map_.m_hWnd).size(), ReadDiskMapRegions(0).size()) << "nothing chosen: the disk as it is";
}

TEST_F(RecoveryMapWindowTest, MoreThan128FoundPartitionsFillOnlyTheSlots) {
    Create();
    g_MyPartition.SetFoundList(0, FoundPartitions(200));
    map_.Relayout("", "", "");
    const std::vector<HWND> blocks = Children(map_.m_hWnd);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(kDiskMapSlots));
    for (HWND block : blocks) {
        RECT r{};
        ::GetWindowRect(block, &r);
        ::MapWindowPoints(nullptr, map_.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        // Even with 128 blocks sharing the width, none may run into the label or over the right
        // margin.
        EXPECT_GE(r.left, kDiskMapLabelWidth);
        EXPECT_LE(r.right, kMapWidth - kDiskMapRightMargin);
    }
    // The first 128 records are the ones kept, so the last slot holds record 127, which starts at
    // 65548.
    EXPECT_EQ(map_.BlockAt(kDiskMapSlots - 1)->GetKeyStart(), 2048u + 127u * 500u);
}

TEST_F(RecoveryMapWindowTest, MapIgnoresClicksAndItsBlocksRecordPicks) {
    Create();
    g_MyPartition.SetFoundList(0, FoundPartitions(2));
    map_.Relayout("", "", "");
    g_bMapPicked = 0;
    // Seven is a value the click handlers do not write here, so an unchanged 7 proves that the map
    // left the flag alone, while 0 proves that a block reset it.
    g_bRangeDiskPicked = g_bRecoverDiskPicked = 7;
    // Picking is switched on, so the map's silence cannot be put down to the flag.
    g_bPartitionPickEnabled = 1;
    map_.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
    map_.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(30, 30));
    map_.SendMessage(WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(30, 30));
    EXPECT_EQ(g_bMapPicked, 0);
    EXPECT_EQ(g_bRecoverDiskPicked, 7);

    // With picking off a click on a block still resets the two disk flags, but it records no pick.
    g_bPartitionPickEnabled = 0;
    map_.BlockAt(1)->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 40));
    EXPECT_EQ(g_bRangeDiskPicked, 0);
    EXPECT_EQ(g_bRecoverDiskPicked, 0);
    EXPECT_EQ(g_bMapPicked, 0);

    g_bPartitionPickEnabled = 1;
    // A stale disk number, so that the 0 read below must have been written by the click.
    g_nMapCurDisk = 5;
    map_.BlockAt(1)->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 40));
    EXPECT_EQ(g_bMapPicked, 1);
    EXPECT_EQ(g_nMapCurDisk, 0);
    // Block 1 starts at 2048 + 500 = 2548.
    EXPECT_EQ(g_nMapStartSector, 2548u);
}

TEST_F(RecoveryMapWindowTest, LabelAreaCarriesTheBlueGradientAndTheFrame) {
    Create();
    map_.Invalidate();
    // Paints at once instead of waiting for the message loop, so the capture shows a finished map.
    map_.UpdateWindow();
    const Pixels shot = CaptureWindow(map_.m_hWnd);
    const COLORREF inside = shot.At(100, 5);
    // Compares the channels instead of an exact colour, since the shade changes along the
    // gradient.
    EXPECT_GT(GetBValue(inside), GetRValue(inside)) << std::hex << inside;
    EXPECT_EQ(shot.At(kMapWidth / 2, 0), RGB(211, 211, 211)) << "the frame's top line";
}

// A proposed layout as the wizard's review shows it, kept as a picture.
TEST_F(RecoveryMapWindowTest, ReviewLayoutScreenshot) {
    Create();
    std::vector<PartitionRecord> layout = FoundPartitions(3);
    const char* names[] = {"D: FIRSTFAT", "E: SECONDNTFS", "F: LOGICFAT"};
    const char* systems[] = {"FAT16", "NTFS", "FAT32"};
    for (std::size_t i = 0; i < layout.size(); ++i) {
        // Starts are 30000 sectors apart and each partition covers 20000, which leaves a gap of
        // 10000 after each one.
        layout[i].startSector = 2048 + i * 30000;
        layout[i].endSector = layout[i].startSector + 19999;
        layout[i].sectorCount = 20000;
        layout[i].sizeBytes = 20000 * 512;
        // The used share falls from a half to a third to a quarter, so the three blocks differ in
        // the picture. The first uses 5120000 of 10240000 bytes.
        layout[i].usedBytes = layout[i].sizeBytes / (i + 2);
        layout[i].freeBytes = layout[i].sizeBytes - layout[i].usedBytes;
        layout[i].displayName = names[i];
        layout[i].fileSystemName = systems[i];
    }
    g_MyPartition.SetFoundList(0, layout);
    map_.Relayout("", "", "");
    ::RedrawWindow(map_.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Captures the host and not the map, so the picture includes the margin around it.
    const Pixels shot = CaptureWindow(host_.m_hWnd);
    const char* folder = std::getenv("VELMARIS_ARTIFACTS");
    if (!folder) GTEST_SKIP() << "VELMARIS_ARTIFACTS not set";
    SaveBmp(std::string(folder) + "\\recovery-map.bmp", shot);
}

}  // namespace
