/*
 * Creates small controls on the shared dialog, or draws them on a memory canvas, and checks them
 * by exact pixel colours, state and scroll position. The windowed tests make their control a child
 * of SharedDialog, force a paint where colours matter and read the result through CaptureWindow.
 * The glyph button needs no window and draws straight into a Canvas. Input is sent directly to the
 * control, so its handler has finished before the next check.
 */
#include "ControlsTestSupport.h"

#include "controls/CheckInStatic.h"
#include "controls/ColorHls.h"
#include "controls/ComboBoxCheck.h"
#include "controls/EditDiskPicBk.h"
#include "controls/GlyphButton.h"
#include "controls/SkinScrollbars.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckInStatic, BoxArrivesOnTheFirstTickAndFollowsClicksAndSetCheck) {
    CCheckInStatic row;
    row.SetItem("Office Files   *.*  ", CRect(40, 40, 240, 60), RGB(240, 240, 240));
    ASSERT_TRUE(row.Create("", WS_VISIBLE | SS_NOTIFY, CRect(10, 350, 210, 370), &SharedDialog(), 9701));
    EXPECT_FALSE(row.HasCheckBox());
    // The box is not made by Create but by a later message, so it exists only after the queue has
    // run.
    PumpMessages();
    ASSERT_TRUE(row.HasCheckBox());
    EXPECT_EQ(row.GetCheck(), 0);
    row.SetCheck(1);
    EXPECT_EQ(row.GetCheck(), 1);
    row.SetCheck(0x101);  // low byte 1: stays checked
    EXPECT_EQ(row.GetCheck(), 1);
    // Only a low byte of exactly 1 counts as checked, so 2 clears the box although it is not zero.
    row.SetCheck(2);
    EXPECT_EQ(row.GetCheck(), 0);
    row.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 5));
    EXPECT_EQ(row.GetCheck(), 1);
    row.UpdateWindow();
    const Pixels shot = CaptureWindow(row.m_hWnd);
    EXPECT_EQ(shot.At(150, 18), RGB(240, 240, 240));  // the row's background
}

TEST(EditDiskPicBk, PaintsOnlyASunkenBevel) {
    CEditDiskPicBk frame;
    ASSERT_TRUE(frame.Create(WS_VISIBLE | WS_DISABLED, CRect(220, 348, 320, 373), &SharedDialog(), 0));
    // Takes away the system's own sunken edge and has the frame recalculated, so that the border
    // pixels read below are the ones the class paints.
    frame.ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
    frame.SetWindowText("hidden");
    frame.Invalidate();
    frame.UpdateWindow();
    const Pixels shot = CaptureWindow(frame.m_hWnd);
    EXPECT_EQ(shot.At(10, 0), 0xC8D0D4u);
    EXPECT_EQ(shot.At(10, 1), 0x808080u);
    EXPECT_EQ(shot.At(2, 10), 0x404040u);
    EXPECT_EQ(shot.At(shot.width - 1, 10), 0xFFFFFFu);
    EXPECT_EQ(shot.At(shot.width - 2, 10), 0xC8D0D4u);
    EXPECT_EQ(shot.At(10, shot.height - 2), 0xC8D0D4u);
    EXPECT_EQ(shot.At(10, shot.height / 2), ::GetSysColor(COLOR_BTNFACE));  // no text: the erased interior
}

TEST(ComboBoxCheck, WhiteBoxWithFrameAndLightCorners) {
    CComboBoxCheck combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, CRect(340, 350, 480, 550),
                             &SharedDialog(), 9702));
    combo.Invalidate();
    combo.UpdateWindow();
    const Pixels shot = CaptureWindow(combo.m_hWnd);
    EXPECT_EQ(shot.At(0, 0), RGB(248, 248, 248));
    EXPECT_EQ(shot.At(10, 0), RGB(164, 185, 227));
    EXPECT_EQ(shot.At(10, shot.height / 2), RGB(255, 255, 255));
    // TRUE means that the key is swallowed before the combo box sees it, so the down arrow can't
    // change the selection.
    MSG key{combo.m_hWnd, WM_KEYDOWN, VK_DOWN, 0, 0, {}};
    EXPECT_TRUE(combo.PreTranslateMessage(&key));
}

TEST(SkinScrollbar, PagesTheListAndFollowsItsPosition) {
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(10, 350, 200, 372), &SharedDialog(), 9703));
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    // Sixty rows can't fit into a list 22 pixels high, so there is something to scroll.
    for (int i = 0; i < 60; ++i) list.InsertItem(i, "row");
    CSkinVerticleScrollbar bar;
    // The bar reads and scrolls this list, so the pointer is set before the bar is created and
    // synchronised.
    bar.m_pOwnerList = &list;
    ASSERT_TRUE(bar.Create("", WS_VISIBLE | SS_NOTIFY, CRect(200, 0, 212, 372), &SharedDialog(), 9704));
    bar.SyncThumbToList();
    EXPECT_EQ(bar.GetThumbPos(), 36);  // the top of its range at scroll position 0
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 80));
    bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 80));  // below the thumb: one page down
    EXPECT_GT(list.SendMessage(LVM_GETTOPINDEX), 0);
    EXPECT_GT(bar.GetThumbPos(), 36);
    // The press and release must leave no mouse capture behind.
    EXPECT_EQ(::GetCapture(), nullptr);
}

TEST(GlyphButton, FlatHotArrowOnAHighlightTint) {
    Canvas canvas(20, 20);
    const CGlyphButton up(CGlyphButton::kUp | CGlyphButton::kFlat | CGlyphButton::kHot, CRect(0, 0, 20, 20));
    up.Draw(&canvas.dc());
    const Pixels p = canvas.Read();
    const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_EQ(p.At(0, 0), highlight);                           // outline
    EXPECT_EQ(p.At(3, 3), AdjustColorHls(highlight, 70, -57));  // hot fill
    EXPECT_EQ(p.At(10, 8), RGB(0, 0, 0));                       // the arrow's tip line, black on the fill
    const CGlyphButton idle(CGlyphButton::kCross | CGlyphButton::kFlat | CGlyphButton::kNoIdleFrame,
                            CRect(0, 0, 20, 20));
    Canvas untouched(20, 20);
    idle.Draw(&untouched.dc());
    // RGB(1, 2, 3) is the colour a new Canvas starts with, so finding it shows that nothing was
    // drawn at this pixel.
    EXPECT_EQ(untouched.Read().At(1, 1), RGB(1, 2, 3));  // no frame at rest
}

}  // namespace
