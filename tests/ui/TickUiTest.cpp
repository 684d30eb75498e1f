// Ticks in a large result, driven through the real windows under Wine: a Fast
// Scan of a volume whose 10,000 files were all deleted (make-tick-disk.sh),
// then boxes clicked in the tree and in the list, each click showing as it
// was made, in the boxes above it and in the selected size; and presses made
// while a tick is still being applied are dropped, not applied afterwards.
// A group of 2,500 of them saved, its progress watched on the screen.
#include <windows.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "ScanRoad.h"

namespace {

using ui::kDialogMs;

constexpr int kFastScan = 1000;
constexpr int kUnticked = 1;
constexpr int kPartly = 2;
constexpr int kTicked = 3;

// What the size text reads: ticks in the tree and in the list write it with
// prefixes of their own.
std::string TreeSize(const std::string& size) { return "Total recovered files size: " + size; }
std::string ListSize(const std::string& size) { return "Total recovered files size : " + size; }

// File i holds 100 + i % 900 bytes: Folder 0000 holds files 0 to 49 (6,225
// bytes), the volume all 10,000 (5,455,000 bytes).
constexpr const char* kFolderSize = "6 KB";
constexpr const char* kVolumeSize = "5 MB";
constexpr const char* kNothing = "0 bite";
// Group 00 holds files 0 to 2,499: 1,303,750 bytes.
constexpr int kGroupFiles = 2500;
constexpr const char* kGroupSize = "1 MB";

// The program's window thread held still while input is queued for it, as a
// busy thread would leave it; let go when the object goes.
class HeldThread {
public:
    explicit HeldThread(HWND window) {
        const DWORD id = ::GetWindowThreadProcessId(window, nullptr);
        thread_ = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, id);
        held_ = thread_ && ::SuspendThread(thread_) != static_cast<DWORD>(-1);
    }
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;
    ~HeldThread() {
        if (held_) ::ResumeThread(thread_);
        if (thread_) ::CloseHandle(thread_);
    }
    bool held() const { return held_; }

private:
    HANDLE thread_ = nullptr;
    bool held_ = false;
};

// A left press at one point of a window's client area and the release at
// another, the cursor moving between them.
void PressAndRelease(HWND window, POINT down, POINT up) {
    for (const auto& [point, message] : {std::pair{down, WM_LBUTTONDOWN}, std::pair{up, WM_LBUTTONUP}}) {
        POINT screen = point;
        ::ClientToScreen(window, &screen);
        ::SetCursorPos(screen.x, screen.y);
        ::PostMessageA(window, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(point.x, point.y));
    }
}

class TickTest : public ui::ScanRoadTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartOn({ui::Env("VELMARIS_TEST_DATA") + "/ticks/ticks.img"}, "ticks"));
        HWND chooser = PressScan(kFastScan, "Devices");
        ASSERT_NE(chooser, nullptr) << Describe();
        ui::RemoteList volumes(program_->handle(), ::FindWindowExA(chooser, nullptr, "SysListView32", nullptr));
        int row = -1;
        for (int r = 0; r < volumes.Count() && row < 0; ++r)
            if (volumes.Text(r, 1) == "Ticks") row = r;
        ASSERT_GE(row, 0) << "the volume is not offered";
        volumes.ClickAt(row, 0, 10, 5);
        ::Sleep(300);
        PressOkStartingScan(chooser);
        top_ = WaitForResults("Group");
        ASSERT_NE(top_, nullptr);
        group_ = Tree().Find(top_, "Group 00");
        ASSERT_NE(group_, nullptr);
        Open(group_);
        folder_ = Tree().Find(group_, "Folder 0000");
        ASSERT_NE(folder_, nullptr);
        ShowFolder(folder_, "file 000049.txt");
        EXPECT_EQ(List().Count(), 50);
    }

    void ClickBox(HTREEITEM item) { ASSERT_TRUE(Tree().Click(item, TVHT_ONITEMSTATEICON)); }

    // Waits until the item shows `state` and the size text reads `size`: the
    // tick has reached the tree, the engine and the file list.
    void ExpectShown(HTREEITEM item, int state, const std::string& size) {
        EXPECT_TRUE(ui::WaitUntil([&] { return Tree().CheckState(item) == state && SizeText() == size; }, kDialogMs))
            << Tree().Text(item) << " shows " << Tree().CheckState(item) << ", the size text \"" << SizeText()
            << "\", where " << state << " and \"" << size << "\" were due";
    }

    // The boxes of the folder, its group and the volume.
    void ExpectBoxes(int folder, int group, int top) {
        EXPECT_EQ(Tree().CheckState(folder_), folder);
        EXPECT_EQ(Tree().CheckState(group_), group);
        EXPECT_EQ(Tree().CheckState(top_), top);
    }

    HTREEITEM top_ = nullptr;
    HTREEITEM group_ = nullptr;
    HTREEITEM folder_ = nullptr;
};

TEST_F(TickTest, EachClickOnABoxShowsAsItWasMade) {
    // A folder of 50 files, then the whole volume, each twice: ticked, the
    // boxes of the group and the volume above the folder as given.
    struct TreeClick {
        HTREEITEM item;
        const char* size;
        int group;
        int top;
    };
    for (const TreeClick& click :
         {TreeClick{folder_, kFolderSize, kPartly, kPartly}, TreeClick{top_, kVolumeSize, kTicked, kTicked}}) {
        ClickBox(click.item);
        ExpectShown(click.item, kTicked, TreeSize(click.size));
        ExpectBoxes(kTicked, click.group, click.top);
        if (click.item == folder_) Screenshot("ticks-folder");
        ClickBox(click.item);
        ExpectShown(click.item, kUnticked, TreeSize(kNothing));
        ExpectBoxes(kUnticked, kUnticked, kUnticked);
    }

    // One file in the list, twice: the boxes above it follow.
    ShowFolder(folder_, "file 000003.txt");
    const int row = List().FindRow(0, "file 000003.txt");
    TickInList(row);
    ExpectShown(folder_, kPartly, ListSize("103 bite"));
    ExpectBoxes(kPartly, kPartly, kPartly);
    // The button may come up beside the box: where it went down decides.
    const RECT cell = List().CellRect(row, 0);
    const int side = cell.bottom - cell.top - 4;
    PressAndRelease(List().window(), {cell.left + 7 + side / 2, cell.top + 2 + side / 2},
                    {cell.left + 7 + side + 40, cell.top + 2 + side / 2});
    ExpectShown(folder_, kUnticked, ListSize(kNothing));
    ExpectBoxes(kUnticked, kUnticked, kUnticked);

    // The second press of a double click on a box is one more click on it.
    ClickBox(folder_);
    ExpectShown(folder_, kTicked, TreeSize(kFolderSize));
    POINT box{};
    ASSERT_TRUE(Tree().PointOn(folder_, TVHT_ONITEMSTATEICON, box));
    ::PostMessageA(Tree().window(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(box.x, box.y));
    ::PostMessageA(Tree().window(), WM_LBUTTONUP, 0, MAKELPARAM(box.x, box.y));
    ExpectShown(folder_, kUnticked, TreeSize(kNothing));
    ExpectBoxes(kUnticked, kUnticked, kUnticked);
    Screenshot("ticks");
}

// Two clicks on a box queued while the window is still busy: the first is
// applied, the second, made before the first showed, is dropped. The tick
// shows and the refilled list and size text follow only once no click is
// waiting any more, so the first size text seen is the last word.
TEST_F(TickTest, PressesMadeWhileATickIsAppliedAreDropped) {
    const std::string before = SizeText();
    POINT box{};
    ASSERT_TRUE(Tree().PointOn(folder_, TVHT_ONITEMSTATEICON, box));
    {
        // Nothing may be sent to the held window: the clicks are posted.
        HeldThread busy(window_);
        ASSERT_TRUE(busy.held());
        ui::Click(Tree().window(), box);
        ui::Click(Tree().window(), box);
    }
    ASSERT_TRUE(ui::WaitUntil([&] { return SizeText() != before; }, kDialogMs)) << SizeText();
    EXPECT_EQ(SizeText(), TreeSize(kFolderSize));
    ExpectBoxes(kTicked, kPartly, kPartly);

    // Later clicks count again.
    ClickBox(folder_);
    ExpectShown(folder_, kUnticked, TreeSize(kNothing));
}

// A save of 2,500 files, watched on the screen from the browser's OK to its
// report (as the Fast Scan before it was, from the chooser's OK to the
// results): in every frame the progress dialog stands whole, the log's rows
// beside its bars from its first frame on, also where the dialog comes up
// in the middle of the work. Its count moves every tick: the screen alone
// is read.
TEST_F(TickTest, ASaveOfAGroupShowsItsProgressWhole) {
    ClickBox(group_);
    ExpectShown(group_, kTicked, TreeSize(kGroupSize));
    std::filesystem::path made;
    EXPECT_EQ(Save(made, {}, {false, false, false}), "Successful.");
    EXPECT_EQ(ui::FilesBelow(made).size(), static_cast<std::size_t>(kGroupFiles));
}

}  // namespace
