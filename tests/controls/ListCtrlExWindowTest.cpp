/*
 * Drives the real list control with mouse messages inside a host window and checks what the host
 * is told. The host's message map copies every notification record into a vector, and the tests
 * compare that vector with an expected sequence, so order and values both count. Some
 * notifications are sent and arrive during the call, while others are posted and arrive only after
 * a pump. The fixture builds a new three-by-three list for each test, with a check-box column
 * first and two text columns after it. The remaining tests read pixels and check what happens when
 * the list is destroyed.
 */
#include "ControlsTestSupport.h"

#include "controls/ListCellLayout.h"
#include "controls/ListCtrlCellEx.h"
#include "controls/ListCtrlEx.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds copied values, not a pointer to the record, so entries stay valid after the message is
// handled. The defaulted comparison lets whole sequences be compared at once.
struct Heard {
    UINT message;
    int row, column, value;
    // True when the message's wParam was the address of the host's list, which tells the list's
    // own messages from those of other senders.
    bool fromList;
    bool operator==(const Heard&) const = default;
};

// The list's parent: writes down every WM_LISTEX_* message it hears.
class CListHost : public CWnd {
public:
    std::vector<Heard> heard;
    CListCtrlEx* list = nullptr;

protected:
    LRESULT Hear(UINT message, WPARAM wp, LPARAM lp) {
        // lParam carries the address of the sender's record, which is read here and not kept.
        const auto* n = reinterpret_cast<const CListCtrlExNotify*>(lp);
        heard.push_back({message, n->nRow, n->nColumn, n->nValue, wp == reinterpret_cast<WPARAM>(list)});
        return 0;
    }
    LRESULT OnCellClick(WPARAM wp, LPARAM lp) { return Hear(WM_LISTEX_CELLCLICK, wp, lp); }
    LRESULT OnCellDblClk(WPARAM wp, LPARAM lp) { return Hear(WM_LISTEX_CELLDBLCLK, wp, lp); }
    LRESULT OnCellRClick(WPARAM wp, LPARAM lp) { return Hear(WM_LISTEX_CELLRCLICK, wp, lp); }
    LRESULT OnCheckSet(WPARAM wp, LPARAM lp) { return Hear(WM_LISTEX_CHECKSET, wp, lp); }
    LRESULT OnCheckClick(WPARAM wp, LPARAM lp) { return Hear(WM_LISTEX_CHECKCLICK, wp, lp); }
    LRESULT OnEnableSet(WPARAM wp, LPARAM lp) { return Hear(WM_LISTEX_ENABLESET, wp, lp); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CListHost, CWnd)
    ON_MESSAGE(WM_LISTEX_CELLCLICK, OnCellClick)
    ON_MESSAGE(WM_LISTEX_CELLDBLCLK, OnCellDblClk)
    ON_MESSAGE(WM_LISTEX_CELLRCLICK, OnCellRClick)
    ON_MESSAGE(WM_LISTEX_CHECKSET, OnCheckSet)
    ON_MESSAGE(WM_LISTEX_CHECKCLICK, OnCheckClick)
    ON_MESSAGE(WM_LISTEX_ENABLESET, OnEnableSet)
END_MESSAGE_MAP()

constexpr int kRows = 3;
// Has static storage, so its address is still valid when the posted message that carries it is
// finally handled.
const CListCtrlExNotify kForeignRecord{7, 1, 0};

class ListCtrlExTest : public ::testing::Test {
protected:
    // The host comes first because the list is its child. The list view is made as a plain window
    // and then subclassed, the way a dialog attaches a member to a template control.
    void SetUp() override {
        ASSERT_TRUE(host.CreateEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, CRect(40, 40, 640, 240), nullptr, 0));
        host.list = &list;
        const HWND hwnd =
            ::CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 600,
                              200, host.m_hWnd, reinterpret_cast<HMENU>(1005), nullptr, nullptr);
        ASSERT_TRUE(list.SubclassWindow(hwnd));
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
        const char* headings[] = {"File Name", "Size", "Type"};
        for (int c = 0; c < 3; ++c) {
            CListCtrlExColumn column;
            column.nColumn = c;
            column.strHeading = headings[c];
            column.nWidth = 150;
            // Only column 0 holds check boxes, so presses in columns 1 and 2 exercise the
            // text-cell rules.
            column.nKind = c == 0 ? kColumnKindCheckBox : kColumnKindText;
            list.InsertColumn(column);
        }
        for (int r = 0; r < kRows; ++r) {
            list.InsertItem(r, "name");
            list.SetItemText(r, 1, "12");
            list.SetItemText(r, 2, "txt");
        }
        PumpMessages();
    }
    // Destroying the host takes the child list with it, so the list needs no call of its own,
    // whether or not a test has destroyed it already.
    void TearDown() override { host.DestroyWindow(); }

    // Also used for text columns, where the square is just a point inside the cell. It returns a
    // value, so it can use EXPECT but not ASSERT.
    CPoint CheckSquareCentre(int row, int column) {
        CRect r;
        EXPECT_TRUE(list.GetCheckBoxRect(row, column, &r));
        return r.CenterPoint();
    }
    void Press(CPoint p) {
        // The list view tracks the button until it comes up; let it find that.
        list.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
        // The release has to be in the queue already, because this call does not return until the
        // list view's button tracking has ended.
        list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        PumpMessages();
    }
    bool Selected(int row) { return (list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0; }

    // Members are destroyed in reverse order, so the list object goes before the host that points
    // to it.
    CListHost host;
    CListCtrlEx list;
};

TEST_F(ListCtrlExTest, PressInACheckBoxColumnTogglesAndReportsSetClickAndCellInOrder) {
    Press(CheckSquareCentre(1, 0));
    EXPECT_EQ(list.GetCellCheck(1, 0), kCellCheckValue);
    // The set message carries 1 for a ticked box while the click message carries 2. The set
    // message comes first, so the parent hears of the new state before it hears of the click.
    const std::vector<Heard> want = {{WM_LISTEX_CHECKSET, 1, 0, 1, true},
                                     {WM_LISTEX_CHECKCLICK, 1, 0, 2, true},
                                     {WM_LISTEX_CELLCLICK, 1, 0, 0, true}};
    EXPECT_EQ(host.heard, want);
    EXPECT_TRUE(Selected(1));
    host.heard.clear();
    Press(CheckSquareCentre(1, 0));
    EXPECT_EQ(list.GetCellCheck(1, 0), 0);
    ASSERT_EQ(host.heard.size(), 3u);
    // The second press clears the box, so the click message now carries 0.
    EXPECT_EQ(host.heard[1].value, 0);
}

// The main window's list has an image list: a press anywhere on the drawn
// box toggles it, also where the list view counts the point as the item's
// icon, and the hit square is the drawn box itself.
TEST_F(ListCtrlExTest, EveryPointOfTheDrawnBoxTogglesIt) {
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 0));
    list.SetImageList(&images, LVSIL_NORMAL);
    list.SetImageList(&images, LVSIL_SMALL);
    PumpMessages();
    CRect cell, square;
    ASSERT_TRUE(list.GetCellRect(1, 0, &cell));
    ASSERT_TRUE(list.GetCheckBoxRect(1, 0, &square));
    // The drawn box is computed from the cell rectangle on its own, so the comparison ties hit
    // testing to drawing instead of comparing a function with itself.
    const BoxRect drawn = LayOutCheckBoxCell({cell.left, cell.top, cell.right, cell.bottom}).box;
    EXPECT_EQ((BoxRect{square.left, square.top, square.right, square.bottom}), drawn);
    int expected = 0;
    // Each press flips the state, so the expected value alternates, and a single dead column of
    // pixels shows up as a mismatch at its x.
    for (int x = drawn.left + 1; x < drawn.right - 1; ++x) {
        Press(CPoint(x, (drawn.top + drawn.bottom) / 2));
        expected = expected ? 0 : kCellCheckValue;
        EXPECT_EQ(list.GetCellCheck(1, 0), expected) << "x = " << x - drawn.left << " in the box";
    }
    // The image list is a local that dies before TearDown, so the control has to let go of it
    // while both still exist.
    list.SetImageList(static_cast<CImageList*>(nullptr), LVSIL_SMALL);
    list.SetImageList(static_cast<CImageList*>(nullptr), LVSIL_NORMAL);
}

TEST_F(ListCtrlExTest, TextCellsReportUnchangedStateAndDisabledCellsOnlyTheClick) {
    // A text cell has no state to set, so the set message is absent and the click message reports
    // 0.
    Press(CheckSquareCentre(0, 1));
    EXPECT_EQ(host.heard,
              (std::vector<Heard>{{WM_LISTEX_CHECKCLICK, 0, 1, 0, true}, {WM_LISTEX_CELLCLICK, 0, 1, 0, true}}));
    EXPECT_EQ(list.GetCellCheck(0, 1), 0);

    list.SetCellEnabled(2, 1, FALSE);
    EXPECT_EQ(host.heard.back(), (Heard{WM_LISTEX_ENABLESET, 2, 1, 0, true}));
    // Disabling the cell was itself reported; clearing leaves only what the press causes.
    host.heard.clear();
    Press(CheckSquareCentre(2, 1));
    EXPECT_EQ(host.heard, (std::vector<Heard>{{WM_LISTEX_CELLCLICK, 2, 1, 0, true}}));

    host.heard.clear();
    list.SetCellCheck(0, 2, TRUE);  // a text column: nothing at all
    EXPECT_EQ(list.GetCellCheck(0, 2), 0);
    EXPECT_TRUE(host.heard.empty());
}

TEST_F(ListCtrlExTest, ARowWithDisabledFirstCellIgnoresPressesButPostsDoubleClicks) {
    list.SetCellEnabled(1, 0, FALSE);
    host.heard.clear();
    // The press is in column 2, but the disabled first cell switches off the whole row, selection
    // included.
    Press(CheckSquareCentre(1, 2));
    EXPECT_FALSE(Selected(1));
    EXPECT_TRUE(host.heard.empty());

    const CPoint p = CheckSquareCentre(1, 2);
    list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    EXPECT_TRUE(host.heard.empty());  // posted, not sent
    PumpMessages();
    EXPECT_EQ(host.heard, (std::vector<Heard>{{WM_LISTEX_CELLDBLCLK, 1, 2, 0, true}}));
}

TEST_F(ListCtrlExTest, HeldShiftSelectsWithoutTogglingOrReporting) {
    // The current key table is read first, so that only Shift differs when it is written back.
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    // The high bit of a key's byte means that the key is down.
    keys[VK_SHIFT] = 0x80;
    ::SetKeyboardState(keys);
    Press(CheckSquareCentre(0, 0));
    // Shift goes up again before the checks, because the key state belongs to the thread and would
    // carry over into later tests.
    keys[VK_SHIFT] = 0;
    ::SetKeyboardState(keys);
    EXPECT_TRUE(Selected(0));
    EXPECT_EQ(list.GetCellCheck(0, 0), 0);
    EXPECT_TRUE(host.heard.empty());
}

TEST_F(ListCtrlExTest, RightPressesArePostedWithRecordsThatOutliveTheHandler) {
    CRect last;
    ASSERT_TRUE(list.GetRowRect(kRows - 1, &last));
    // Thirty pixels under the last row there is no item, so both the row and the column are
    // reported as -1.
    const CPoint below(20, last.bottom + 30);
    const CPoint onRow = CheckSquareCentre(0, 1);
    // Both presses happen before the pump, so two records are waiting at once and neither may
    // overwrite the other.
    for (const CPoint& p : {below, onRow}) {
        list.PostMessage(WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));  // ends the list view's own tracking
        list.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
    }
    PumpMessages();
    // Both records were read after the pressing calls had returned.
    EXPECT_EQ(host.heard,
              (std::vector<Heard>{{WM_LISTEX_CELLRCLICK, -1, -1, 0, true}, {WM_LISTEX_CELLRCLICK, 0, 1, 0, true}}));
}

TEST_F(ListCtrlExTest, PostedRecordsOfADestroyedListNeverReachTheParent) {
    const CPoint p = CheckSquareCentre(0, 1);
    list.PostMessage(WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    list.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
    // Shows that the list withdraws only its own pending messages: this one has the same message
    // number but a null wParam, and it must still arrive.
    host.PostMessage(WM_LISTEX_CELLRCLICK, 0, reinterpret_cast<LPARAM>(&kForeignRecord));  // another sender's
    // The list's own right-click message is still in the queue at this moment.
    list.DestroyWindow();
    PumpMessages();
    ASSERT_EQ(host.heard.size(), 1u);
    EXPECT_FALSE(host.heard[0].fromList);
    EXPECT_EQ(host.heard[0].row, kForeignRecord.nRow);
}

TEST_F(ListCtrlExTest, CellsOutsideTheListAreIgnoredAndNewRowsStartClean) {
    // Gives a tick, an image and a disabled flag to three different cells, so there is state to
    // lose when the items are deleted.
    list.SetCellCheck(0, 0, TRUE);
    list.SetCellImage(1, 1, 4);
    list.SetCellEnabled(2, 2, FALSE);
    host.heard.clear();
    // Covers the positions just before and just after the valid range as well as far-off ones;
    // none of them may be stored or reported.
    const int outside[][2] = {{-1, 0}, {kRows, 0}, {0, 3}, {0, -7}, {1 << 30, 1}};
    for (const auto& c : outside) {
        list.SetCellCheck(c[0], c[1], TRUE);
        list.SetCellEnabled(c[0], c[1], TRUE);
        list.SetCellImage(c[0], c[1], 3);
        EXPECT_FALSE(list.IsCellEnabled(c[0], c[1]));
        EXPECT_EQ(list.GetCellCheck(c[0], c[1]), 0);
        EXPECT_EQ(list.GetCellImage(c[0], c[1]), -1);
    }
    EXPECT_TRUE(host.heard.empty());

    ASSERT_TRUE(list.DeleteAllItems());
    list.InsertItem(0, "again");
    EXPECT_TRUE(list.IsCellEnabled(0, 0));
    EXPECT_EQ(list.GetCellCheck(0, 0), 0);
    EXPECT_EQ(list.GetCellImage(1, 1), -1);
    // Deleting the items clears the state of cells, not of columns, so a new row gets its check
    // box back without setting up the columns again.
    EXPECT_EQ(list.GetColumnKind(0), kColumnKindCheckBox);  // the column kinds stay
}

TEST_F(ListCtrlExTest, CheckBoxCellsDrawFrameAndTickInTheirStateColours) {
    list.SetCellCheck(0, 0, TRUE);
    list.SetCellCheck(1, 0, TRUE);
    list.SetCellEnabled(1, 0, FALSE);
    list.Invalidate();
    const Pixels px = CaptureWindow(list.m_hWnd);
    CRect listWindow;
    list.GetWindowRect(&listWindow);
    CPoint origin(0, 0);
    list.ClientToScreen(&origin);
    // Cell rectangles are in client coordinates, while the capture starts at the window's outer
    // corner, so the border is added to each lookup.
    const int dx = origin.x - listWindow.left, dy = origin.y - listWindow.top;
    auto count = [&](int row, COLORREF colour) {
        CRect cell;
        list.GetCellRect(row, 0, &cell);
        int n = 0;
        for (int y = cell.top; y < cell.bottom; ++y) {
            // Scans the first 40 pixels of the cell, which is enough to hold the box that begins 7
            // pixels in.
            for (int x = cell.left; x < cell.left + 40; ++x) n += px.At(x + dx, y + dy) == colour;
        }
        return n;
    };
    // The frame has only a lower bound because the box size follows the row height.
    EXPECT_GT(count(0, RGB(0x33, 0x66, 0x99)), 20);  // frame of an enabled cell
    // A GDI line leaves out its end point, so a stroke from y = 5 to y = 8 sets 3 pixels. The
    // seven strokes stand at different x positions and never overlap, so the total is exact.
    EXPECT_EQ(count(0, RGB(0xFF, 0x33, 0x33)), 21);  // seven 3-pixel strokes
    EXPECT_EQ(count(1, RGB(0x33, 0x66, 0x99)), 0);
    EXPECT_GT(count(1, RGB(0xC0, 0xC0, 0xC0)), 40);  // grey frame and grey tick
    EXPECT_EQ(count(1, RGB(0xFF, 0x33, 0x33)), 0);
}

TEST_F(ListCtrlExTest, DestroyingTheListClosesAnOpenEditor) {
    // The pointer is used again after the window is gone, so the instance has to outlive its
    // window.
    CInPlaceEdit* edit = CInPlaceEdit::GetInstance();
    // Parented elsewhere, so only the list's own farewell can close it.
    ASSERT_TRUE(
        edit->ShowEditCtrl(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 20, 100, 40), &host, 77, 0, 1, "", "12"));
    ASSERT_NE(edit->GetSafeHwnd(), nullptr);
    list.DestroyWindow();
    PumpMessages();
    EXPECT_EQ(edit->GetSafeHwnd(), nullptr);
}

}  // namespace
