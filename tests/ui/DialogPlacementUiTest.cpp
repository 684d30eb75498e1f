// The dialogs a user meets from the main window, driven under Wine in one
// start of the program: each stands inside the main window and centred on it,
// opens holding the keyboard (the side panel never takes it away), and takes
// Enter for its default button and Esc for Cancel.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ScanRoad.h"

// Named: the suite's files are compiled together.
namespace dialog_placement {
namespace {

using ui::kDialogMs;

constexpr int kFastScan = 1000;
constexpr int kFullScan = 1067;
constexpr int kPartitionRecovery = 1068;
constexpr int kDiskCopy = 1095;
constexpr int kView = 1154;
constexpr int kSaveFiles = 1;
constexpr int kDeviceList = 1011;
constexpr int kEulaText = 1158;
constexpr int kChooserCopyPartition = 1107;
constexpr int kPanelFastScan = 1064;
constexpr UINT kMenuAbout = 32773;
constexpr UINT kMenuEula = 32816;
constexpr const char* kBrowserTitle = "Please select a folder to store the selected files.";
constexpr const char* kFat32Volume = "E:";

enum class Close { Enter, Esc };

struct DialogCase {
    const char* name;
    std::function<HWND()> open;
    int focusId;  // the control with the focus at opening; 0: any of its own; -1: not looked at
    Close close;
    std::function<void(HWND)> use = {};  // run before it is closed
};

class DialogPlacementTest : public ui::ScanRoadTest {
protected:
    void SetUp() override { ASSERT_TRUE(StartOn(ui::DemoDisks(), "dialogs")); }

    HWND OpenBy(int button, const char* caption) {
        ui::Press(::GetDlgItem(window_, button));
        return program_->WaitForTopWindow(caption, kDialogMs);
    }
    HWND OpenByMenu(UINT command, const char* caption) {
        ::PostMessageA(window_, WM_COMMAND, command, 0);
        return program_->WaitForTopWindow(caption, kDialogMs);
    }
    HWND OpenCopyPartition() {
        const HWND chooser = OpenBy(kDiskCopy, "Data Backup");
        if (!chooser) return nullptr;
        ::SendMessageA(::GetDlgItem(chooser, kChooserCopyPartition), BM_CLICK, 0, 0);
        ui::Press(::GetDlgItem(chooser, IDOK));
        return program_->WaitForTopWindow("Copy Partition", kDialogMs);
    }

    // The side panel's "Fast Scan": the panel's timer disables it while a
    // dialog of the main window is up, and enables it again afterwards.
    HWND PanelButton() const {
        HWND button = nullptr;
        program_->FindTopWindowWhere([&](HWND top) {
            for (HWND inner = ::GetWindow(top, GW_CHILD); inner && !button; inner = ::GetWindow(inner, GW_HWNDNEXT))
                button = ::GetDlgItem(inner, kPanelFastScan);
            return button != nullptr;
        });
        return button;
    }
    bool PanelEnabled() const { return ::IsWindowEnabled(PanelButton()) != FALSE; }

    void Check(const DialogCase& c) {
        SCOPED_TRACE(c.name);
        const HWND dialog = c.open();
        ASSERT_NE(dialog, nullptr) << Describe();
        // The panel's timer has run since the dialog opened: had it taken
        // the keyboard, it would have by now.
        ASSERT_TRUE(ui::WaitUntil([&] { return !PanelEnabled(); }, kDialogMs));
        ExpectInsideAndCentred(dialog);
        if (c.focusId >= 0) ExpectKeyboardIn(dialog, c.focusId);
        if (c.use) c.use(dialog);
        switch (c.close) {
            case Close::Enter: EXPECT_TRUE(ui::TypeKey(dialog, VK_RETURN)); break;
            case Close::Esc: EXPECT_TRUE(ui::TypeKey(dialog, VK_ESCAPE)); break;
        }
        EXPECT_TRUE(ui::WaitUntil([&] { return !::IsWindow(dialog) || !::IsWindowVisible(dialog); }, kDialogMs))
            << "the key did not close it";
        ASSERT_TRUE(ui::WaitUntil([&] { return PanelEnabled() && ::IsWindowEnabled(window_); }, kDialogMs))
            << Describe();
    }

    void ExpectInsideAndCentred(HWND dialog) const {
        RECT d{}, w{};
        ::GetWindowRect(dialog, &d);
        ::GetWindowRect(window_, &w);
        EXPECT_GE(d.left, w.left);
        EXPECT_GE(d.top, w.top);
        EXPECT_LE(d.right, w.right);
        EXPECT_LE(d.bottom, w.bottom);
        ExpectCentred(dialog);
    }

    static void ExpectKeyboardIn(HWND dialog, int focusId) {
        const ui::Keyboard keyboard = ui::KeyboardOf(dialog);
        EXPECT_EQ(keyboard.active, dialog) << "active: \"" << ui::WindowText(keyboard.active) << "\"";
        const bool inside = keyboard.focus == dialog || ::IsChild(dialog, keyboard.focus);
        EXPECT_TRUE(inside) << "the focus is outside the dialog";
        if (focusId > 0 && inside) {
            EXPECT_EQ(::GetDlgCtrlID(keyboard.focus), focusId);
        }
    }

    // The chooser's list takes the arrows at once, without a click first.
    void ArrowSelectsFirstVolume(HWND chooser) const {
        const ui::RemoteList volumes(program_->handle(), ::GetDlgItem(chooser, kDeviceList));
        EXPECT_TRUE(ui::TypeKey(chooser, VK_DOWN));
        EXPECT_TRUE(ui::WaitUntil([&] { return volumes.Selected() == 0; }, kDialogMs));
    }

    // A Fast Scan of the FAT32 volume, picked with the arrows and Enter.
    void ScanByKeyboard() {
        const HWND chooser = OpenBy(kFastScan, "Devices");
        ASSERT_NE(chooser, nullptr);
        const ui::RemoteList volumes(program_->handle(), ::GetDlgItem(chooser, kDeviceList));
        int row = volumes.Count() - 1;
        while (row >= 0 && _stricmp(volumes.Text(row, 0).c_str(), kFat32Volume) != 0) --row;
        ASSERT_GE(row, 0) << "no " << kFat32Volume << " offered";
        for (int r = 0; r <= row; ++r) ui::TypeKey(chooser, VK_DOWN);
        ASSERT_TRUE(ui::WaitUntil([&] { return volumes.Selected() == row; }, kDialogMs));
        ui::TypeKey(chooser, VK_RETURN);
    }

    // A picture previewed, ready for "View"; every file ticked for Save Files.
    void PreparePictureAndTicks(HTREEITEM top) {
        TickInTree(top, 3);
        // The deleted entry has lost the first letter of its short name. The
        // tick has refilled the list; a click on the folder's label while the
        // file is listed already would refill it once more, later, and take
        // the preview of a row clicked meanwhile with it.
        int row = List().FindRow(0, "_unset.png");
        if (row < 0) row = ShowFolder(top, "_unset.png");
        ASSERT_GE(row, 0);
        const RECT cell = List().CellRect(row, 0);
        const int side = cell.bottom - cell.top;
        List().ClickAt(row, 0, 3 * side + 20, side / 2);
        ASSERT_TRUE(ui::WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(window_, kView)) != FALSE; }, kDialogMs));
    }
};

TEST_F(DialogPlacementTest, EachDialogStandsCentredInTheWindowHoldingTheKeyboard) {
    const auto eulaAtTop = [](HWND d) {
        EXPECT_EQ(::SendMessageA(::GetDlgItem(d, kEulaText), EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "not at the top";
    };
    const DialogCase beforeResults[] = {
        {"About", [&] { return OpenByMenu(kMenuAbout, "About Velmaris Data Recovery"); }, IDOK, Close::Enter},
        {"agreement", [&] { return OpenByMenu(kMenuEula, "END-USER LICENSE AGREEMENT"); }, IDOK, Close::Esc,
         eulaAtTop},
        {"Devices", [&] { return OpenBy(kFastScan, "Devices"); }, kDeviceList, Close::Esc,
         [&](HWND d) {
             ArrowSelectsFirstVolume(d);
             Screenshot("dialog-close-box");  // the caption's close box, a cross in Wine's Marlett
         }},
        {"Disk Range", [&] { return OpenBy(kFullScan, "Disk Range"); }, 0, Close::Esc},
        {"Partition Recovery", [&] { return OpenBy(kPartitionRecovery, "Partition Recovery"); }, -1, Close::Esc},
        {"Data Backup", [&] { return OpenBy(kDiskCopy, "Data Backup"); }, -1, Close::Esc},
        {"Copy Partition", [&] { return OpenCopyPartition(); }, -1, Close::Esc},
    };
    for (const DialogCase& c : beforeResults) Check(c);
    EXPECT_EQ(Tree().Root(), nullptr) << "a chooser closed by Esc started a scan";

    ScanByKeyboard();
    const HTREEITEM top = WaitForTop();
    ASSERT_NE(top, nullptr);
    PreparePictureAndTicks(top);
    const DialogCase withResults[] = {
        {"Start new scan?", [&] { return OpenBy(kFastScan, "INFO"); }, IDOK, Close::Esc},
        {"folder browser",
         [&] {
             ui::Press(::GetDlgItem(window_, kSaveFiles));
             HWND browser = nullptr;
             ui::WaitUntil([&] { return (browser = program_->FindTopWindowShowing(kBrowserTitle)) != nullptr; },
                           kDialogMs);
             return browser;
         },
         0, Close::Esc},
        {"View As Image", [&] { return OpenBy(kView, "View As Image"); }, 0, Close::Esc},
    };
    for (const DialogCase& c : withResults) Check(c);
    EXPECT_EQ(Tree().Root(), top) << "Esc in \"Start new scan?\" let the results go";
    EXPECT_EQ(program_->FindTopWindow("Devices"), nullptr);

    // While the dialogs' results are at hand: a file of the ticked root
    // unticked in the list, after Save Files was opened, leaves the root
    // partly ticked, not ticked.
    ASSERT_EQ(Tree().CheckState(top), 3);
    TickInList(List().FindRow(0, "_unset.png"));
    EXPECT_TRUE(ui::WaitUntil([&] { return Tree().CheckState(top) == 2; }, kDialogMs))
        << "the root shows state " << Tree().CheckState(top);
}

}  // namespace
}  // namespace dialog_placement
