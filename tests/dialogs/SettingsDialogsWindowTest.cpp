/*
 * Drives the deep scan type dialog and the volume chooser through their real windows. Each test
 * builds a ModalScript of steps, then calls DoModal, which blocks while the steps run against the
 * open dialog. Clicks and keys are posted rather than sent, so a step triggers input and a later
 * step checks its effect. After the dialog closes, the tests look at its result, the number of
 * steps run, the recorded message boxes and what was handed over. Both dialogs share the global
 * g_FileRecovery: one writes its chosen types there, the other lists its drive table.
 */
#include "DriveTableFill.h"
#include "ModalScript.h"
#include "TestPictures.h"

#include "dialogs/DLGDeepFileType.h"
#include "dialogs/DLGDriverDataRecovery.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/DiskImages.h"
#include "platform/System.h"
#include "platform/Volumes.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

constexpr char kDeepCaption[] = "Deep Scan Setting";
constexpr char kDevicesCaption[] = "Devices";
// Tree items are looked up by these texts, so the spacing must match the dialog's labels exactly,
// double blanks included.
constexpr char kRoot[] = "All Supported Types";
constexpr char kMaya[] = "*.ma  (MAYA Files)";
constexpr char kOther[] = "Other Files   *.*";

// Reads the choice from the engine and not from the dialog, so it shows what was really handed
// over. The slot index is the type number.
std::set<int> ChosenTypes() {
    std::set<int> chosen;
    const auto& types = g_FileRecovery.GetDeepScanTypes();
    for (std::size_t t = 0; t < types.size(); ++t) {
        if (types[t]) chosen.insert(static_cast<int>(t));
    }
    return chosen;
}

HWND Tree(HWND dialog) { return ::GetDlgItem(dialog, IDC_DEEP_TYPE_TREE); }

// Posts a click on the item's tick box and returns before the dialog handles it, so the new state
// has to be checked in a later step. A failed assertion leaves only this helper; the calling step
// carries on.
void ClickBox(HWND dialog, const char* text) {
    const HWND tree = Tree(dialog);
    const HTREEITEM item = FindTreeItem(tree, text);
    ASSERT_NE(item, nullptr) << text;
    const POINT p = TreeStateIconPoint(tree, item);
    ASSERT_GE(p.x, 0) << text;
    PostClick(tree, p);
}

// State 1 is unticked, 2 partly ticked and 3 ticked; a parent shows 2 when its children differ.
int StateOf(HWND dialog, const char* text) { return TreeStateIndex(Tree(dialog), FindTreeItem(Tree(dialog), text)); }

// Type numbers run from 1 to 41 and 32 is not offered, which leaves the 40 leaves counted in the
// tree.
TEST(DeepFileTypeDialog, TickingTheRootChoosesEveryTypeButHtm) {
    int groups = 0, types = 0;
    // The script must exist before DoModal, which does not return until the dialog closes. The
    // counters are captured by reference and therefore compared afterwards.
    ModalScript script(
        kDeepCaption,
        {
            [&](HWND d) {
                const HWND tree = Tree(d);
                const HTREEITEM root = FindTreeItem(tree, kRoot);
                ASSERT_NE(root, nullptr);
                // The tree has two levels under the root: groups, and below them the types, which
                // are the items that get chosen.
                for (HTREEITEM g = TreeView_GetChild(tree, root); g; g = TreeView_GetNextSibling(tree, g)) {
                    ++groups;
                    for (HTREEITEM t = TreeView_GetChild(tree, g); t; t = TreeView_GetNextSibling(tree, t)) {
                        ++types;
                        EXPECT_EQ(TreeStateIndex(tree, t), 1);  // every box starts unticked
                    }
                }
                ClickBox(d, kRoot);
            },
            [&](HWND d) {
                // A tick on the root passes down through the group to the single type, so one item
                // of each level is checked.
                EXPECT_EQ(StateOf(d, kRoot), 3);
                EXPECT_EQ(StateOf(d, kOther), 3);
                EXPECT_EQ(StateOf(d, kMaya), 3);
                PressButton(d, IDOK);
            },
        });
    CDLGDeepFileType dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // A step that never ran would skip its expectations silently, so the count of steps run is
    // checked as well.
    EXPECT_EQ(script.StepsRun(), 2u);
    EXPECT_EQ(groups, 6);
    EXPECT_EQ(types, 40);
    std::set<int> want;
    for (int t = 1; t <= 41; ++t) {
        if (t != 32) want.insert(t);
    }
    EXPECT_EQ(ChosenTypes(), want);
}

// OK hands over the choice before it warns about an empty one, so the engine's list is already
// empty while the dialog is still open.
TEST(DeepFileTypeDialog, OkWithNothingTickedWarnsAndStaysThenSpaceTicksOneTypeAndEnterConfirms) {
    MessageBoxes boxes;
    HTREEITEM selected = nullptr;
    // The second step can only run if the dialog survived OK, which is how staying open is shown.
    ModalScript script(kDeepCaption, {
                                         [&](HWND d) { PressButton(d, IDOK); },
                                         [&](HWND d) {
                                             ASSERT_EQ(boxes.calls.size(), 1u);
                                             EXPECT_TRUE(ChosenTypes().empty());  // handed over all the same
                                             // A label click selects but never ticks.
                                             PostClick(Tree(d), TreeLabelPoint(Tree(d), FindTreeItem(Tree(d), kMaya)));
                                         },
                                         [&](HWND d) {
                                             // The label click moved the selection but left the
                                             // box unticked; Space then acts on the selected item.
                                             EXPECT_EQ(StateOf(d, kMaya), 1);
                                             selected = TreeView_GetSelection(Tree(d));
                                             EXPECT_EQ(TreeItemText(Tree(d), selected), kMaya);
                                             PostKey(Tree(d), VK_SPACE);
                                         },
                                         [&](HWND d) {
                                             EXPECT_EQ(StateOf(d, kMaya), 3);
                                             // One ticked type among several leaves both its group
                                             // and the root partly ticked.
                                             EXPECT_EQ(StateOf(d, kOther), 2);
                                             EXPECT_EQ(StateOf(d, kRoot), 2);
                                             for (UINT key : {VK_DOWN, VK_UP, VK_NEXT}) PostKey(Tree(d), key);
                                         },
                                         [&](HWND d) {
                                             EXPECT_EQ(TreeView_GetSelection(Tree(d)),
                                                       selected);  // Up and Down never reach the tree
                                             EXPECT_EQ(boxes.calls.size(), 1u);
                                             PostKey(Tree(d), VK_RETURN);  // presses OK
                                         },
                                     });
    CDLGDeepFileType dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(script.StepsRun(), 5u);
    // Still a single box: Enter with a type ticked confirms without a second warning.
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "Please select one file type at least you want to recover.");
    EXPECT_EQ(boxes.calls[0].caption, "Error");
    EXPECT_EQ(boxes.calls[0].flags, static_cast<std::uint32_t>(MB_OK | MB_ICONINFORMATION));
    // Type 41 is the MAYA entry ticked with Space; the final OK replaced the empty list handed
    // over by the first one.
    EXPECT_EQ(ChosenTypes(), (std::set<int>{41}));
}

TEST(DeepFileTypeDialog, CancelHandsNothingOverAndAClickedGroupTicksItsTypes) {
    int keep[kDeepScanTypeSlots] = {};
    // Type 7 is planted in the engine beforehand. It must still be the only one set after Cancel,
    // whatever was ticked in between.
    keep[7] = 1;
    g_FileRecovery.SetDeepScanTypes(keep);
    ModalScript script(kDeepCaption, {
                                         [&](HWND d) { ClickBox(d, kOther); },
                                         [&](HWND d) {
                                             // Ticking a group ticks its types, while the root is
                                             // only partly ticked because the other groups are
                                             // not.
                                             EXPECT_EQ(StateOf(d, kMaya), 3);
                                             EXPECT_EQ(StateOf(d, kRoot), 2);
                                             ClickBox(d, kMaya);
                                         },
                                         [&](HWND d) {
                                             // Unticking one type takes the group from ticked to
                                             // partly ticked, the starting point for the next
                                             // click.
                                             EXPECT_EQ(StateOf(d, kOther), 2);
                                             ClickBox(d, kOther);  // partly checked: becomes checked with all its types
                                         },
                                         [&](HWND d) {
                                             EXPECT_EQ(StateOf(d, kMaya), 3);
                                             PressButton(d, IDCANCEL);
                                         },
                                     });
    CDLGDeepFileType dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(script.StepsRun(), 4u);
    EXPECT_EQ(ChosenTypes(), (std::set<int>{7}));
}

// Whether the row of `item`, left of its label, shows the red of a tick.
bool ShowsRedTick(HWND tree, HTREEITEM item) {
    const ScreenPixels shot = CaptureClient(tree);
    const RECT label = TreeLabelRect(tree, item);
    // The loops are clamped to the captured picture, since a label can lie partly outside the
    // visible client area. The tolerance of 40 lets slightly different shades of red count too.
    for (int y = std::max<int>(label.top, 0); y < std::min<int>(label.bottom, shot.height); ++y)
        for (int x = 0; x < std::min<int>(label.left, shot.width); ++x)
            if (Near(shot.At(x, y), RGB(220, 40, 40), 40)) return true;
    return false;
}

// Pictures ticked alone: the root is partly ticked and looks it, unlike the
// ticked group.
TEST(DeepFileTypeDialog, APartlyTickedRootLooksUnlikeATickedGroup) {
    constexpr char kPictures[] = "Pictures   *.*";
    ModalScript script(kDeepCaption, {
                                         [&](HWND d) { ClickBox(d, kPictures); },
                                         [&](HWND d) {
                                             EXPECT_EQ(StateOf(d, kPictures), 3);
                                             EXPECT_EQ(StateOf(d, kRoot), 2);
                                             EXPECT_EQ(StateOf(d, kOther), 1);
                                             // The state numbers alone would not show how a partly
                                             // ticked box looks, so the drawn pixels are examined
                                             // too: red for the full tick, no such red for the
                                             // partial one.
                                             EXPECT_TRUE(ShowsRedTick(Tree(d), FindTreeItem(Tree(d), kPictures)));
                                             EXPECT_FALSE(ShowsRedTick(Tree(d), FindTreeItem(Tree(d), kRoot)));
                                             PressButton(d, IDCANCEL);
                                         },
                                     });
    CDLGDeepFileType dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(script.StepsRun(), 2u);
}

// ---- Devices -------------------------------------------------------------------

class VolumeChooserTest : public ::testing::Test {
protected:
    // The images must be in place before the drive table is filled, because the table is built
    // from the volumes found on them. The null check comes first since a std::string cannot be
    // built from a null pointer.
    void SetUp() override {
        const char* data = std::getenv("VELMARIS_TEST_DATA");
        ASSERT_NE(data, nullptr);
        ASSERT_TRUE(platform::UseDiskImages(std::string(data) + "/platform/mbr-sfdisk.img"));
        FillDriveTableFromVolumes(g_FileRecovery);
    }
    // g_FileRecovery outlives the test, so the drive count is reset and the next test does not
    // inherit these rows.
    void TearDown() override {
        platform::UseDiskImages("");
        g_FileRecovery.ResetDriveCount();
    }
};

// The buffer starts zeroed, so a cell without text reads as an empty string.
std::string Cell(HWND list, int row, int column) {
    char buf[260] = {};
    ListView_GetItemText(list, row, column, buf, sizeof buf);
    return buf;
}

// Finds a row by its volume label in column 1, so the tests do not depend on the order of the
// volumes. Returns -1 when no row has the label.
int RowOf(HWND list, const std::string& label) {
    for (int r = 0; r < ListView_GetItemCount(list); ++r) {
        if (Cell(list, r, 1) == label) return r;
    }
    return -1;
}

// Columns are drive letter, label, file system and size. The test first tries OK without a choice,
// then picks a row by double click and confirms with Enter.
TEST_F(VolumeChooserTest, ListsTheDriveTableAndHandsOverThePickedVolume) {
    MessageBoxes boxes;
    std::string pickedLetter;
    ModalScript script(kDevicesCaption,
                       {
                           [&](HWND d) {
                               const HWND list = ::GetDlgItem(d, IDC_DEVICE_LIST);
                               ASSERT_EQ(ListView_GetItemCount(list), g_FileRecovery.GetDriveCount());
                               const int fat32 = RowOf(list, "LOGFAT32");
                               ASSERT_GE(fat32, 0);
                               EXPECT_EQ(Cell(list, fat32, 2), "FAT32");
                               EXPECT_EQ(Cell(list, fat32, 3), "39.37 MB");  // 40 MiB less the FAT's own
                               EXPECT_EQ(Cell(list, RowOf(list, "PRIMNTFS"), 2), "NTFS");
                               // The widths share out the list's width before the list is moved.
                               int w = 0;
                               // The first three columns take a third, a fifth and a fifth in
                               // whole pixels and the last gets the rest. A total of 300 would
                               // split into 100, 60, 60 and 80.
                               for (int c = 0; c < 4; ++c) w += ListView_GetColumnWidth(list, c);
                               EXPECT_EQ(ListView_GetColumnWidth(list, 0), w / 3);
                               EXPECT_EQ(ListView_GetColumnWidth(list, 1), w / 5);
                               EXPECT_EQ(ListView_GetColumnWidth(list, 2), w / 5);
                               PressButton(d, IDOK);  // nothing picked yet
                           },
                           [&](HWND d) {
                               ASSERT_EQ(boxes.calls.size(), 1u);
                               const HWND list = ::GetDlgItem(d, IDC_DEVICE_LIST);
                               const int fat32 = RowOf(list, "LOGFAT32");
                               // Saved now because the list is gone once the dialog closes, when
                               // the letter is compared with the result.
                               pickedLetter = Cell(list, fat32, 0);
                               RECT row{};
                               ListView_GetItemRect(list, fat32, &row, LVIR_BOUNDS);
                               // A double click picks the row and leaves the dialog open.
                               const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
                               // Windows reports a double click as down, up, double-click, up. The
                               // plain click gives the first pair, and the two messages below add
                               // the second.
                               PostClick(list, {(row.left + row.right) / 2, (row.top + row.bottom) / 2});
                               ::PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
                               ::PostMessageA(list, WM_LBUTTONUP, 0, at);
                           },
                           [&](HWND d) {
                               // Reaching this step shows that the double click did not close the
                               // dialog.
                               EXPECT_EQ(ListView_GetNextItem(::GetDlgItem(d, IDC_DEVICE_LIST), -1, LVNI_SELECTED),
                                         RowOf(::GetDlgItem(d, IDC_DEVICE_LIST), "LOGFAT32"));
                               PostKey(::GetDlgItem(d, IDC_DEVICE_LIST), VK_RETURN);  // presses OK
                           },
                       });
    CDLGDriverDataRecovery dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(script.StepsRun(), 3u);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "Please select a partition.");
    EXPECT_EQ(boxes.calls[0].caption, "");
    EXPECT_EQ(boxes.calls[0].flags, 0u);
    // Filled with 'x' and no terminator, so the string comparison below only works if
    // GetSelectedVolume writes the closing zero itself. It returns 2, the length of the letter and
    // colon without that zero.
    char volume[3] = {'x', 'x', 'x'};
    EXPECT_EQ(dlg.GetSelectedVolume(volume), 2);
    EXPECT_EQ(std::string(volume), pickedLetter);
    EXPECT_EQ(pickedLetter.size(), 2u);
}

// The chooser works without a mouse: the list has the focus when it opens,
// the arrows move the selection, Tab goes round the list and both buttons.
TEST_F(VolumeChooserTest, TheKeyboardPicksAVolume) {
    MessageBoxes boxes;
    std::string second;
    ModalScript script(kDevicesCaption, {
                                            [&](HWND d) {
                                                const HWND list = ::GetDlgItem(d, IDC_DEVICE_LIST);
                                                // Row 1 is read and selected below, so the disk must
                                                // offer at least two volumes.
                                                ASSERT_GE(ListView_GetItemCount(list), 2);
                                                // GetFocus reports the focus of the calling thread
                                                // only, so the steps have to run on the dialog's own
                                                // thread.
                                                EXPECT_EQ(::GetFocus(), list);
                                                second = Cell(list, 1, 0);
                                                // If the first Down lands on the top row, the keys
                                                // visit rows 0, 1, 0 and 1. The selection ends on
                                                // row 1, whose letter was just saved.
                                                PostKey(list, VK_DOWN);
                                                PostKey(list, VK_DOWN);
                                                PostKey(list, VK_UP);
                                                PostKey(list, VK_DOWN);
                                            },
                                            [&](HWND d) {
                                                const HWND list = ::GetDlgItem(d, IDC_DEVICE_LIST);
                                                EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);
                                                PostKey(list, VK_TAB);
                                            },
                                            [&](HWND d) {
                                                // Tab goes from the list to OK, then Cancel, then
                                                // back to the list; each step checks one stop and
                                                // posts the next Tab.
                                                EXPECT_EQ(::GetFocus(), ::GetDlgItem(d, IDOK));
                                                PostKey(::GetDlgItem(d, IDOK), VK_TAB);
                                            },
                                            [&](HWND d) {
                                                EXPECT_EQ(::GetFocus(), ::GetDlgItem(d, IDCANCEL));
                                                PostKey(::GetDlgItem(d, IDCANCEL), VK_TAB);
                                            },
                                            [&](HWND d) {
                                                EXPECT_EQ(::GetFocus(), ::GetDlgItem(d, IDC_DEVICE_LIST));
                                                PostKey(::GetDlgItem(d, IDC_DEVICE_LIST), VK_TAB);
                                            },
                                            [&](HWND d) {
                                                // Space presses whichever button has the focus, so
                                                // the test stops this step if that is not OK.
                                                ASSERT_EQ(::GetFocus(), ::GetDlgItem(d, IDOK));
                                                PostKey(::GetDlgItem(d, IDOK), VK_SPACE);
                                            },
                                        });
    CDLGDriverDataRecovery dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(script.StepsRun(), 6u);
    // No box appears because a row was selected before OK was pressed.
    EXPECT_TRUE(boxes.calls.empty());
    char volume[3] = {};
    dlg.GetSelectedVolume(volume);
    EXPECT_EQ(std::string(volume), second);
}

// Esc closes the chooser as Cancel does.
TEST_F(VolumeChooserTest, AnEmptyTableOnlyClosesWithoutAChoice) {
    // SetUp has filled the table, so it is emptied again before the dialog is created.
    g_FileRecovery.ResetDriveCount();
    MessageBoxes boxes;
    ModalScript script(kDevicesCaption, {
                                            [&](HWND d) {
                                                EXPECT_EQ(ListView_GetItemCount(::GetDlgItem(d, IDC_DEVICE_LIST)), 0);
                                                // OK without a row brings up the warning and leaves
                                                // the dialog open, so Esc is needed to close it in
                                                // the next step.
                                                PressButton(d, IDOK);
                                            },
                                            [&](HWND d) { PostKey(::GetDlgItem(d, IDC_DEVICE_LIST), VK_ESCAPE); },
                                        });
    CDLGDriverDataRecovery dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(boxes.calls.size(), 1u);
    // The 'x' filling proves that the three zeros are written by the call: after a cancelled
    // dialog the volume is an empty string, not leftover memory.
    char volume[3] = {'x', 'x', 'x'};
    dlg.GetSelectedVolume(volume);
    EXPECT_EQ(volume[0], 0);
    EXPECT_EQ(volume[1], 0);
    EXPECT_EQ(volume[2], 0);
}

}  // namespace
