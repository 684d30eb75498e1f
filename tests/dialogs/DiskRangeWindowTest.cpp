// The Disk Range dialog and the search filter it opens, driven inside their
// modal loops over the disk engine's view of the lost-partition disk: what a
// click on the disk map picks, what the keys pick and where they show the
// focus, what "Scan" hands over, and what the filter keeps when it is closed
// without OK.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ModalScript.h"
#include "controls/DiskMapLayout.h"
#include "controls/DiskMapPick.h"
#include "dialogs/DLGRecoveryDiskRange.h"
#include "dialogs/DiskRangeChoice.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/MyPartition.h"
#include "engine/recovery/ResultTreeControl.h"
#include "engine/recovery/SearchFilter.h"
#include "platform/DiskImages.h"
#include "platform/System.h"
#include "res/ScanRangeResource.h"

namespace {

constexpr char kCaption[] = "Disk Range";
constexpr std::uint64_t kLostDiskSectors = 80 * 2048;

std::string Lost() { return std::string(std::getenv("VELMARIS_TEST_DATA")) + "/lost/lost.img"; }

std::string Text(HWND dialog, int id) {
    char text[256] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// The blocks of the dialog's disk map, left to right.
std::vector<HWND> Blocks(HWND dialog) {
    std::vector<HWND> blocks;
    const HWND map = ::GetDlgItem(dialog, IDC_RANGE_DISK_MAP);
    for (HWND w = ::GetWindow(map, GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT)) blocks.push_back(w);
    std::sort(blocks.begin(), blocks.end(), [](HWND a, HWND b) {
        RECT ra{}, rb{};
        ::GetWindowRect(a, &ra);
        ::GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return blocks;
}

void ClickBlock(HWND dialog, std::size_t block) {
    const std::vector<HWND> blocks = Blocks(dialog);
    ASSERT_GT(blocks.size(), block);
    PostClick(blocks[block], POINT{20, 40});
}

// The bar's label area: the whole disk.
void ClickLabelArea(HWND dialog) { PostClick(::GetDlgItem(dialog, IDC_RANGE_DISK_MAP), POINT{30, 30}); }

// A press and release at a client point as the mouse gives them, through the
// system's input: the windows that hold the one pressed hear of it too.
void MouseClick(HWND window, POINT p) {
    ::ClientToScreen(window, &p);
    ::SetCursorPos(p.x, p.y);
    INPUT press[2] = {};
    press[0].type = press[1].type = INPUT_MOUSE;
    press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, press, sizeof(INPUT));
}

// The pixels of a row of `window` from x `left` to `right`, as painted: where
// a focus frame runs along it, they change when the frame comes or goes.
std::vector<COLORREF> PaintedRow(HWND window, int y, int left, int right) {
    std::vector<COLORREF> row;
    const HDC dc = ::GetDC(window);
    for (int x = left; x < right; ++x) row.push_back(::GetPixel(dc, x, y));
    ::ReleaseDC(window, dc);
    return row;
}

// The top edge of a block's focus frame, and of the label area's.
std::vector<COLORREF> BlockFrameRow(HWND block) {
    RECT r{};
    ::GetClientRect(block, &r);
    return PaintedRow(block, 3, 3, r.right - 3);
}
std::vector<COLORREF> LabelFrameRow(HWND map) { return PaintedRow(map, 4, 4, kDiskMapLabelWidth - 4); }

class DiskRangeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = platform::SetMessageBoxHook([this](const platform::MessageBoxCall& call) {
            boxes_.push_back(call);
            return platform::kIdOk;
        });
    }
    void TearDown() override {
        platform::SetMessageBoxHook(previous_);
        platform::UseDiskImages("");
        g_strRecoveryMode.clear();
    }
    void ScanDisks(const std::string& images) {
        g_MyPartition.FreeAll();
        g_MyPartition.Init();
        ASSERT_TRUE(platform::UseDiskImages(images));
        g_MyPartition.ReadOsVersion();
        g_MyPartition.DetectGptSupport();
        DiskScanParams params{g_MyPartition.BaseBlock()};
        g_MyPartition.ScanDisksThread(&params);
    }
    std::vector<platform::MessageBoxCall> boxes_;
    platform::MessageBoxHook previous_;
};

// Full Scan: no whole disk, a block or nothing; the block's stretch goes over.
TEST_F(DiskRangeWindowTest, FullScanTakesAPickedBlockOnly) {
    ScanDisks(Lost());
    g_strRecoveryMode = kModeFullScan;
    std::memset(g_szFilterExt, 0, sizeof g_szFilterExt);
    ModalScript script(kCaption, {
                                     [&](HWND d) {
                                         EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, IDC_RANGE_FULL_DISK)));
                                         EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(d, IDC_RANGE_SEARCH_FILTER)));
                                         EXPECT_STREQ(g_szFilterExt[19], "jpg") << "the filter's defaults are back";
                                         EXPECT_EQ(Blocks(d).size(), 5u);
                                         PressButton(d, IDOK);
                                     },
                                     [&](HWND d) {
                                         ASSERT_EQ(boxes_.size(), 1u);
                                         EXPECT_EQ(boxes_[0].text, "Please select the range you want to search.");
                                         EXPECT_EQ(boxes_[0].caption, "Info");
                                         ClickLabelArea(d);
                                     },
                                     [&](HWND d) {
                                         EXPECT_EQ(Text(d, IDC_RANGE_LAST_LBA), "0") << "no whole disk in Full Scan";
                                         ClickBlock(d, 2);
                                     },
                                     [&](HWND d) {
                                         EXPECT_EQ(Text(d, IDC_RANGE_FIRST_LBA), "69632");
                                         EXPECT_EQ(Text(d, IDC_RANGE_LAST_LBA), "139263");
                                         PressButton(d, IDOK);
                                     },
                                 });
    CDLGRecoveryDiskRange dialog;
    dialog.SetShowSearchFilter(1);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(script.StepsRun(), 4u);
    EXPECT_EQ(g_nDeepScanDisk, 0);
    EXPECT_EQ(g_nDeepRangeStart, 69632u);
    EXPECT_EQ(g_nProgressTotal.load(), 69632u);
    EXPECT_EQ(g_nProgressRange.load(), 69632u);
    std::string name;
    g_MyPartition.FindPartitionName(0, 69632, name);
    EXPECT_EQ(g_strRangeDiskName, name);
}

// Full Scan by the keyboard: Tab reaches the map after the range's radios,
// with the focus frame round its label area while no block is picked; Right,
// End, Left and Home pick blocks as clicks do, the frame on the picked one;
// Tab takes the focus and the frame away, the pick stays; a press on a block
// picks it and puts the keys back on the map, where Right goes on from it;
// Enter scans the block picked.
TEST_F(DiskRangeWindowTest, TheKeysPickABlockAndShowWhereTheyStand) {
    ScanDisks(Lost());
    g_strRecoveryMode = kModeFullScan;
    const auto map = [](HWND d) { return ::GetDlgItem(d, IDC_RANGE_DISK_MAP); };
    const auto expectRange = [](HWND d, const char* first, const char* last) {
        EXPECT_EQ(Text(d, IDC_RANGE_FIRST_LBA), first);
        EXPECT_EQ(Text(d, IDC_RANGE_LAST_LBA), last);
    };
    std::vector<COLORREF> labelUnfocused, blockFocused;
    ModalScript script(
        kCaption, {
                      [&](HWND d) {
                          // Scan, Cancel, the disk box, Search Filter, Specified Range
                          // ("Full Disk" is off in Full Scan), the map.
                          EXPECT_EQ(::GetFocus(), ::GetDlgItem(d, IDOK));
                          labelUnfocused = LabelFrameRow(map(d));
                          for (int tab = 0; tab < 5; ++tab) PostKey(::GetFocus(), VK_TAB);
                      },
                      [&](HWND d) {
                          ASSERT_EQ(::GetFocus(), map(d)) << "Tab never reached the map";
                          EXPECT_TRUE(LabelFrameRow(map(d)) != labelUnfocused) << "no focus frame round the label area";
                          PostKey(map(d), VK_RIGHT);
                      },
                      [&](HWND d) {
                          expectRange(d, "2048", "67583");
                          PostKey(map(d), VK_END);
                      },
                      [&](HWND d) {
                          expectRange(d, "141312", "163839");
                          PostKey(map(d), VK_LEFT);
                      },
                      [&](HWND d) {
                          expectRange(d, "139264", "141311");
                          PostKey(map(d), VK_HOME);
                      },
                      [&](HWND d) {
                          expectRange(d, "2048", "67583");
                          blockFocused = BlockFrameRow(Blocks(d)[0]);
                          PostKey(map(d), VK_TAB);
                      },
                      [&](HWND d) {
                          EXPECT_NE(::GetFocus(), map(d));
                          EXPECT_TRUE(BlockFrameRow(Blocks(d)[0]) != blockFocused) << "the block kept the focus frame";
                          expectRange(d, "2048", "67583");
                          MouseClick(Blocks(d)[2], POINT{20, 40});
                      },
                      [&](HWND d) {
                          // The press put the keys on the map: Right goes on from its block.
                          expectRange(d, "69632", "139263");
                          EXPECT_EQ(::GetFocus(), map(d)) << "the press left the keys elsewhere";
                          PostKey(::GetFocus(), VK_RIGHT);
                      },
                      [&](HWND d) {
                          expectRange(d, "139264", "141311");
                          PostKey(::GetFocus(), VK_RETURN);
                      },
                  });
    CDLGRecoveryDiskRange dialog;
    dialog.SetShowSearchFilter(1);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(script.StepsRun(), 9u);
    EXPECT_EQ(g_nDeepRangeStart, 139264u);
    EXPECT_EQ(g_nProgressTotal.load(), 2048u);
    EXPECT_TRUE(boxes_.empty());
}

// Disk Deep Scan: the label area picks the whole disk, and the last sector
// that "Scan" reads is the disk's own.
TEST_F(DiskRangeWindowTest, DiskDeepScanTakesTheWholeDiskFromTheLabelArea) {
    ScanDisks(Lost());
    g_strRecoveryMode = kModeDeepDisk;
    ModalScript script(kCaption, {
                                     [&](HWND d) {
                                         EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, IDC_RANGE_FULL_DISK)));
                                         EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(d, IDC_RANGE_SEARCH_FILTER)));
                                         ClickLabelArea(d);
                                     },
                                     [&](HWND d) {
                                         EXPECT_EQ(Text(d, IDC_RANGE_FIRST_LBA), "0");
                                         EXPECT_EQ(Text(d, IDC_RANGE_LAST_LBA), std::to_string(kLostDiskSectors));
                                         PressButton(d, IDOK);
                                     },
                                 });
    CDLGRecoveryDiskRange dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(g_nDeepRangeStart, 0u);
    EXPECT_EQ(g_nProgressTotal.load(), kLostDiskSectors);
    EXPECT_TRUE(boxes_.empty());
}

// Choosing the second disk resets the range and, outside Full Scan, checks
// "Full Disk".
TEST_F(DiskRangeWindowTest, AnotherDiskStartsAsTheWholeDisk) {
    ScanDisks(Lost() + ";" + Lost());
    g_strRecoveryMode = kModeDeepDisk;
    ModalScript script(kCaption, {
                                     [&](HWND d) {
                                         const HWND combo = ::GetDlgItem(d, IDC_RANGE_DISK_COMBO);
                                         EXPECT_EQ(::SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
                                         ClickBlock(d, 0);
                                     },
                                     [&](HWND d) {
                                         EXPECT_EQ(Text(d, IDC_RANGE_FIRST_LBA), "2048");
                                         const HWND combo = ::GetDlgItem(d, IDC_RANGE_DISK_COMBO);
                                         ::SendMessageA(combo, CB_SETCURSEL, 1, 0);
                                         ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_RANGE_DISK_COMBO, CBN_CLOSEUP),
                                                        reinterpret_cast<LPARAM>(combo));
                                     },
                                     [&](HWND d) {
                                         EXPECT_EQ(::IsDlgButtonChecked(d, IDC_RANGE_FULL_DISK), BST_CHECKED);
                                         EXPECT_EQ(Text(d, IDC_RANGE_LAST_LBA), std::to_string(kLostDiskSectors));
                                         PressButton(d, IDOK);
                                     },
                                 });
    CDLGRecoveryDiskRange dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(g_nDeepScanDisk, 1);
    EXPECT_EQ(g_nProgressTotal.load(), kLostDiskSectors);
}

// Closing the filter without OK keeps the list; OK with one line keeps it alone.
TEST_F(DiskRangeWindowTest, SearchFilterChangesTheSettingsOnlyOnOk) {
    ScanDisks(Lost());
    g_strRecoveryMode = kModeFullScan;
    auto filter = [] { return ::FindWindowA("#32770", "Set search filter"); };
    ModalScript script(kCaption, {
                                     [&](HWND d) { ::PostMessageA(d, WM_COMMAND, IDC_RANGE_SEARCH_FILTER, 0); },
                                     [&](HWND) {
                                         ASSERT_NE(filter(), nullptr);
                                         ::PostMessageA(filter(), WM_CLOSE, 0, 0);
                                     },
                                     [&](HWND d) {
                                         EXPECT_EQ(filter(), nullptr);
                                         EXPECT_STREQ(g_szFilterExt[19], "jpg");
                                         EXPECT_STREQ(g_szFilterExt[0], "exe") << "the list survives a close";
                                         ::PostMessageA(d, WM_COMMAND, IDC_RANGE_SEARCH_FILTER, 0);
                                     },
                                     [&](HWND) {
                                         ASSERT_NE(filter(), nullptr);
                                         ::SetDlgItemTextA(filter(), IDC_SF_EXTENSIONS, "txt");
                                         ::PostMessageA(filter(), WM_COMMAND, IDOK, 0);
                                     },
                                     [&](HWND d) {
                                         EXPECT_EQ(filter(), nullptr);
                                         EXPECT_STREQ(g_szFilterExt[19], "txt");
                                         EXPECT_STREQ(g_szFilterExt[0], "");
                                         PressButton(d, IDCANCEL);
                                     },
                                 });
    CDLGRecoveryDiskRange dialog;
    dialog.SetShowSearchFilter(1);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(script.StepsRun(), 5u);
}

// The map keeps the blocks it made when the engine's view of its disk changes
// under it (here a disk of other partitions, then no disk at all); resized to
// narrower than its label and wider again, no block leaves the bar or turns
// inside out.
TEST_F(DiskRangeWindowTest, MapResizedAfterItsDiskChangedKeepsItsBlocksInTheBar) {
    ScanDisks(Lost());
    g_strRecoveryMode = kModeDeepDisk;
    // Blocks whose region is gone keep their last place: only the bar's own
    // layout is held to its right edge.
    const auto resizeAndCheck = [](HWND d, bool sameDisk) {
        const HWND map = ::GetDlgItem(d, IDC_RANGE_DISK_MAP);
        RECT place{};
        ::GetWindowRect(map, &place);
        ::MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&place), 2);
        for (const int width : {60, 120, 1500, 600}) {
            ::MoveWindow(map, place.left, place.top, width, place.bottom - place.top, TRUE);
            const int limit = std::max(width - kDiskMapRightMargin, kDiskMapLabelWidth);
            for (HWND block : Blocks(d)) {
                RECT r{};
                ::GetWindowRect(block, &r);
                ::MapWindowPoints(nullptr, map, reinterpret_cast<POINT*>(&r), 2);
                EXPECT_LE(r.left, r.right) << width;
                EXPECT_GE(r.left, kDiskMapLabelWidth) << width;
                if (sameDisk) {
                    EXPECT_LE(r.right, limit) << width;
                }
            }
        }
    };
    const std::string other = std::string(std::getenv("VELMARIS_TEST_DATA")) + "/platform/mbr-p1e2.img";
    ModalScript script(kCaption, {
                                     [&](HWND d) {
                                         ASSERT_EQ(Blocks(d).size(), 5u);
                                         resizeAndCheck(d, true);
                                         ScanDisks(other);
                                         resizeAndCheck(d, false);
                                         g_MyPartition.FreeAll();
                                         g_MyPartition.Init();
                                         resizeAndCheck(d, false);
                                         EXPECT_EQ(Blocks(d).size(), 5u);
                                         PressButton(d, IDCANCEL);
                                     },
                                 });
    CDLGRecoveryDiskRange dialog;
    dialog.SetShowSearchFilter(0);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(script.StepsRun(), 1u);
}

// A disk 0 without sectors: the dialog says so and never answers "Scan".
TEST_F(DiskRangeWindowTest, DiskWithoutSectorsIsNeverScanned) {
    ScanDisks(";" + Lost());
    g_strRecoveryMode = kModeDeepDisk;
    ModalScript script(kCaption, {
                                     [&](HWND d) {
                                         EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, IDOK)));
                                         PressButton(d, IDOK);
                                     },
                                     [&](HWND d) { PressButton(d, IDCANCEL); },
                                 });
    CDLGRecoveryDiskRange dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, "Get disk total sector error.");
    EXPECT_EQ(boxes_[1].text, "Get disk total sector error.");
}

}  // namespace
