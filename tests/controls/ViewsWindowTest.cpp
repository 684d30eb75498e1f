/*
 * Checks the larger view parts: the title banner, the owner-drawn menus, the focus-coloured edit,
 * the hyperlink, the splitter and the skinned list. Banner and menu items are painted on a Canvas
 * and compared pixel by pixel, while the other controls belong to the dialog that SharedDialog
 * returns. That dialog, g_TitleBanner and the static state of CMenuXP are shared between tests, so
 * a test that changes a setting there puts it back or leaves a usable one.
 */
#include "ControlsTestSupport.h"

#include "ControlsTestIds.h"
#include "controls/GradientRamp.h"
#include "controls/MenuXP.h"
#include "controls/MenuXPLayout.h"
#include "controls/TitleBanner.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {


// Paints one banner on a fresh canvas and returns its pixels. The title is empty unless given, so
// no text covers the gradient pixels that the tests sample.
Pixels PaintBanner(int w, int h, int direction, COLORREF from, COLORREF to, const char* title = "") {
    Canvas canvas(w, h + 60);
    CDC memDc;
    TitleBannerParams p;
    p.pDC = &canvas.dc();
    p.pMemDC = &memDc;
    p.rcBanner = CRect(0, 0, w, h);
    p.strTitle = title;
    p.nTextLeft = 46;
    p.crFrom = from;
    p.crTo = to;
    p.nDirection = direction;
    p.bBold = 1;
    g_TitleBanner.Draw(p);
    return canvas.Read();
}

TEST(TitleBanner, GradientRowsAndColumnsByDirection) {
    const COLORREF from = 0xCC9966, to = 0xCC6633;
    const Pixels vertical = PaintBanner(600, 49, 0, from, to);
    EXPECT_EQ(vertical.At(300, 48), from);                // bottom row: first colour
    // 256 * 48 / 49 is 250.8, which MulDiv rounds to 251.
    EXPECT_EQ(vertical.At(300, 0), Ramp(from, to, 251));  // top row: MulDiv(256, 48, 49)
    const Pixels falling = PaintBanner(600, 49, 3, from, to);
    // Direction 3 adds a share for the column to one for the row. The left edge alone gives 127
    // and the top edge alone 125, so the top left corner has 127 + 125 = 252 and the bottom right
    // corner 0.
    EXPECT_EQ(falling.At(0, 48), Ramp(from, to, 127));
    EXPECT_EQ(falling.At(599, 48), Ramp(from, to, 0));
    EXPECT_EQ(falling.At(0, 0), Ramp(from, to, 252));
    EXPECT_EQ(falling.At(599, 0), Ramp(from, to, 125));
    const Pixels horizontal = PaintBanner(1024, 10, 2, 0x0000FF, 0xFF0000);
    EXPECT_EQ(horizontal.At(0, 5), 0x0000FFu);
    EXPECT_EQ(horizontal.At(1023, 5), 0xFF0000u);  // index 256 held at the last entry
}

TEST(TitleBanner, LeavesFontAndTextColourAndDrawsTextsOnAnEmptyStrip) {
    Canvas canvas(300, 80);
    CDC& dc = canvas.dc();
    // An unusual colour and the current font are noted before Draw, so that any change left behind
    // in the caller's DC shows up.
    dc.SetTextColor(0x123456);
    HGDIOBJ font = ::GetCurrentObject(dc, OBJ_FONT);
    CDC memDc;
    TitleBannerParams p;
    p.pDC = &dc;
    p.pMemDC = &memDc;
    // A strip of height 0 has no rows for a gradient, yet both texts must still be drawn.
    p.rcBanner = CRect(0, 0, 300, 0);
    p.strTitle = "Title";
    p.strSubTitle = "Subtitle";
    p.nTextLeft = 10;
    g_TitleBanner.SetLightText(1);
    g_TitleBanner.Draw(p);
    // The banner object is global, so light text is switched off again for the tests that follow.
    g_TitleBanner.SetLightText(0);
    EXPECT_EQ(dc.GetTextColor(), 0x123456u);
    EXPECT_EQ(::GetCurrentObject(dc, OBJ_FONT), font);
    EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
    EXPECT_EQ(memDc.GetSafeHdc(), nullptr);
    const Pixels px = canvas.Read();
    int inked = 0;
    for (int y = 16; y < 56; ++y) {
        // Counts the pixels that no longer have the canvas's starting colour. Any ink will do, so
        // the check does not depend on the shape of the font.
        for (int x = 10; x < 120; ++x) inked += px.At(x, y) != RGB(1, 2, 3);
    }
    EXPECT_GT(inked, 20);  // title and subtitle, no gradient
    EXPECT_EQ(px.At(200, 5), RGB(1, 2, 3));
}

class MenuXPTest : public ::testing::Test {
protected:
    void SetUp() override {
        menu.CreatePopupMenu();
        menu.AppendMenu(MF_STRING, 7001, "&Open\tCtrl+O");
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, 7002, "Sa&ve");
        menu.AppendMenu(MF_STRING, 7003, "Fish && Chips");
        // The look is switched on before UpdateMenu, because IsXPLook supplies the flag that
        // decides how the items are converted. The positions used by the tests are 0 Open, 1 the
        // separator, 2 Save and 3 Fish.
        CMenuXP::EnableXPLook(&SharedDialog(), TRUE);
        CMenuXP::UpdateMenu(&SharedDialog(), menu.GetSafeHmenu(), CMenuXP::IsXPLook(&SharedDialog()), FALSE);
    }
    ULONG_PTR ItemData(int pos) {
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        // TRUE in the call below makes the number a position and not a command id, which is how
        // the separator can be reached too.
        info.fMask = MIIM_DATA;
        ::GetMenuItemInfoA(menu.GetSafeHmenu(), static_cast<UINT>(pos), TRUE, &info);
        return info.dwItemData;
    }
    Pixels Paint(UINT id, UINT state, int w, int h) {
        Canvas canvas(w, h);
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_MENU;
        dis.itemID = id;
        dis.itemState = state;
        dis.hwndItem = reinterpret_cast<HWND>(menu.GetSafeHmenu());
        dis.hDC = canvas.dc();
        dis.rcItem = CRect(0, 0, w, h);
        // Item 0's data serves for every id, since the text items all carry the same packed sizes.
        // The state passed in is separate from the state the menu itself holds for the item.
        dis.itemData = ItemData(0);
        EXPECT_TRUE(CMenuXP::DrawItem(&dis, SharedDialog().m_hWnd));
        return canvas.Read();
    }
    CMenu menu;
};

TEST_F(MenuXPTest, ItemsBecomeOwnerDrawnWithPackedSizes) {
    EXPECT_TRUE(CMenuXP::IsOwnerDrawn(menu.GetSafeHmenu()));
    // The data packs two widths and a height: bits 16 and up, bits 8 to 15, and bits 0 to 7. With
    // 0x503C14 the widths are 80 and 60 and the height is 20, so the item measures 80 + 60 + 42 =
    // 182 by 20.
    const ULONG_PTR item = ItemData(0);
    EXPECT_EQ(ItemData(2), item);  // every item carries the menu's widest texts
    EXPECT_GT(item >> 16, 0u);
    EXPECT_GT((item >> 8) & 0xFF, 0u);
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_MENU;
    mis.itemData = item;
    CMenuXP::MeasureItem(&mis);
    EXPECT_EQ(mis.itemWidth, (item >> 16) + ((item >> 8) & 0xFF) + 42);
    EXPECT_EQ(mis.itemHeight, item & 0xFF);
    mis.itemData = ItemData(1);
    CMenuXP::MeasureItem(&mis);
    // Both widths of a separator are zero, which leaves just the fixed 42.
    EXPECT_EQ(mis.itemWidth, 42u);

    MEASUREITEMSTRUCT button{};
    button.CtlType = ODT_BUTTON;
    button.itemWidth = 5;
    CMenuXP::MeasureItem(&button);
    // A structure for another control type must come back unchanged.
    EXPECT_EQ(button.itemWidth, 5u);
}

TEST_F(MenuXPTest, MnemonicsSkipDoubledAmpersandsAndSystemMenus) {
    // The low word is the item's position, with the separator counted, and the high word tells
    // Windows to run it. Save is therefore 2.
    EXPECT_EQ(CMenuXP::OnMenuChar(menu.GetSafeHmenu(), 'v', MF_POPUP), MAKELRESULT(2, MNC_EXECUTE));
    // A small letter matches the capital in "&Open".
    EXPECT_EQ(CMenuXP::OnMenuChar(menu.GetSafeHmenu(), 'o', 0), MAKELRESULT(0, MNC_EXECUTE));
    // "&&" stands for a plain ampersand, so this item has no mnemonic and the answer is 0.
    EXPECT_EQ(CMenuXP::OnMenuChar(menu.GetSafeHmenu(), 'c', MF_POPUP), 0);
    EXPECT_EQ(CMenuXP::OnMenuChar(menu.GetSafeHmenu(), 'v', MF_POPUP | MF_SYSMENU), 0);
}

TEST_F(MenuXPTest, PaintsBandBackgroundAndRoundedHighlight) {
    const Pixels plain = Paint(7002, 0, 160, 20);
    EXPECT_EQ(plain.At(0, 10), 0xEFF0F1u);  // the band starts at the first colour
    const Pixels lit = Paint(7002, ODS_SELECTED, 160, 20);
    // Opposite corners share a colour that differs from the frame's at (80, 0), which is what
    // makes the highlight look rounded.
    EXPECT_EQ(lit.At(0, 0), 0xF0F2F3u);
    EXPECT_EQ(lit.At(1, 1), 0xF3CCB0u);
    EXPECT_EQ(lit.At(159, 19), 0xF0F2F3u);
    EXPECT_EQ(lit.At(80, 0), 0xE7BFB5u);  // outer frame
    DRAWITEMSTRUCT other{};
    other.CtlType = ODT_BUTTON;
    EXPECT_FALSE(CMenuXP::DrawItem(&other, SharedDialog().m_hWnd));
}

TEST_F(MenuXPTest, CommandImageBesideEnabledItemsOnly) {
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 1));
    HICON icon =
        static_cast<HICON>(::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_CHECK_ON), IMAGE_ICON, 16, 16, 0));
    // The image list keeps its own copy of the icon, so the handle can be destroyed right after
    // this.
    ASSERT_EQ(images.Add(icon), 0);
    ::DestroyIcon(icon);
    CMenuXP::SetMenuItemImage(7002, images.GetSafeHandle(), 0);
    EXPECT_EQ(Paint(7002, 0, 160, 20).At(8, 8), RGB(250, 250, 250));  // inside the icon's box, at (L + 3, T + 3)
    ::EnableMenuItem(menu.GetSafeHmenu(), 7002, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
    // The state passed to Paint is still 0, so DrawItem must learn that the item is disabled from
    // the menu itself.
    EXPECT_NE(Paint(7002, 0, 160, 20).At(8, 8), RGB(250, 250, 250));  // a disabled item shows no image
    // Images are registered by command id in static state. The entry is removed here because the
    // list it points to dies with this test.
    CMenuXP::SetMenuItemImage(7002, nullptr, 0);
}

TEST(EditEx, WhiteWhileFocusedGreyAtRest) {
    CControlsTestDlg& dlg = SharedDialog();
    Canvas canvas(4, 4);
    // Asks the dialog for the edit's brush as the control itself does before painting, and reads
    // the colour out of the returned brush. The same call sets the background colour in the
    // canvas's DC, which is checked further down.
    const auto brushColour = [&] {
        HBRUSH b = reinterpret_cast<HBRUSH>(dlg.SendMessage(WM_CTLCOLOREDIT,
                                                            reinterpret_cast<WPARAM>(canvas.dc().GetSafeHdc()),
                                                            reinterpret_cast<LPARAM>(dlg.m_edit.m_hWnd)));
        LOGBRUSH lb{};
        ::GetObjectA(b, sizeof lb, &lb);
        return lb.lbColor;
    };
    EXPECT_EQ(brushColour(), RGB(250, 250, 250));
    dlg.m_edit.SetFocus();
    EXPECT_TRUE(dlg.m_edit.IsWhite());
    EXPECT_EQ(brushColour(), RGB(255, 255, 255));
    EXPECT_EQ(canvas.dc().GetBkColor(), RGB(255, 255, 255));
    // Moving the focus to another control is what ends the white state.
    dlg.m_xp.SetFocus();
    EXPECT_FALSE(dlg.m_edit.IsWhite());
    EXPECT_EQ(brushColour(), RGB(250, 250, 250));
}

TEST(HyperLink, TakesItsTextAndColoursByState) {
    CControlsTestDlg& dlg = SharedDialog();
    CHyperLink& link = dlg.m_link;
    EXPECT_EQ(link.GetURL(), CString("mailto:support@velmaris.example"));
    EXPECT_EQ(link.GetUnderline(), 1);
    EXPECT_TRUE(link.GetStyle() & SS_NOTIFY);
    Canvas canvas(4, 4);
    // The dialog's answer to this message sets the text colour in the DC it is given, so the
    // colour can be read back without painting the link.
    const auto textColour = [&] {
        dlg.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(canvas.dc().GetSafeHdc()),
                        reinterpret_cast<LPARAM>(link.m_hWnd));
        return canvas.dc().GetTextColor();
    };
    EXPECT_EQ(textColour(), RGB(0, 0, 238));
    link.SetVisited(TRUE);
    EXPECT_EQ(textColour(), RGB(85, 26, 139));
    link.SetVisited(FALSE);

    CHyperLink fresh;
    CStatic host;
    ASSERT_TRUE(host.Create("Contact us", WS_VISIBLE | SS_LEFT, CRect(10, 200, 300, 230), &dlg, 9502));
    // A window handle can belong to only one CWnd at a time, so the static control gives it up
    // before the link takes it over.
    ASSERT_TRUE(fresh.SubclassWindow(host.UnsubclassWindow()));
    EXPECT_EQ(fresh.GetURL(), CString("Contact us"));  // no URL: the text is the target
    CRect r;
    fresh.GetWindowRect(&r);
    CClientDC dc(&fresh);
    // The control was created 300 - 10 = 290 wide.
    EXPECT_LT(r.Width(), 290);  // fitted to its text
    fresh.DestroyWindow();
}

TEST(Splitter, LaysOutPanesAndDragsTheBar) {
    CControlsTestDlg& dlg = SharedDialog();
    CxSplitterWnd& bar = dlg.m_splitter;
    const auto rectOf = [&](int id) {
        CRect r;
        ::GetWindowRect(::GetDlgItem(dlg.m_hWnd, id), &r);
        dlg.ScreenToClient(&r);
        return r;
    };
    CRect before = rectOf(IDC_T_SPLITTER);
    EXPECT_EQ(rectOf(IDC_T_TREE).right, before.left - 1);
    EXPECT_EQ(rectOf(IDC_T_LIST).left, before.right + 1);

    // A drag of 20 pixels to the right, ended by the button going up.
    bar.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(21, 5));
    bar.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(21, 5));
    // The press is sent last because its handler runs the whole drag before it returns, taking the
    // move and the release already waiting in the queue. Grabbed at x = 1 and moved to 21, the bar
    // shifts by 20.
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 5));
    EXPECT_EQ(rectOf(IDC_T_SPLITTER).left, before.left + 20);
    EXPECT_EQ(rectOf(IDC_T_TREE).right, before.left + 19);
    EXPECT_EQ(dlg.m_nSplitterMoves, 1);
    EXPECT_EQ(static_cast<int>(dlg.m_lastSplitterDistance), 20);
    EXPECT_EQ(::GetCapture(), nullptr);
    RECT clip{};
    ::GetClipCursor(&clip);
    // A clip as wide as the screen shows that the cursor is free again after the drag.
    EXPECT_EQ(clip.right - clip.left, ::GetSystemMetrics(SM_CXSCREEN));

    // Esc ends the drag where the bar last was; a press without moving sends nothing.
    bar.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-19, 5));
    // The move before this goes from 1 to -19, so the bar shifts 20 back to where it began. Esc
    // keeps that place and still counts as a finished move, the second one.
    bar.PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 5));
    EXPECT_EQ(rectOf(IDC_T_SPLITTER).left, before.left);
    bar.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(1, 5));
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 5));
    EXPECT_EQ(dlg.m_nSplitterMoves, 2);

    CRect clipOut;
    bar.SetMinWidths(400, 400);
    // Two panes of at least 400 leave the bar no room, so there is no rectangle to drag in.
    EXPECT_FALSE(bar.GetDragClipRect(&clipOut, CPoint(1, 5)));
    // The dialog is shared, so widths that let the bar move are set before leaving.
    bar.SetMinWidths(10, 50);
}

TEST(SkinList, SelectedRowStaysSelectedAfterPainting) {
    CControlsTestDlg& dlg = SharedDialog();
    dlg.m_list.Invalidate();
    dlg.m_list.UpdateWindow();
    PumpMessages();
    // Painting replaces the system highlight with the list's own colours, and the row's real
    // selected state must survive that.
    EXPECT_TRUE(CSkinListCtrl::IsItemSelected(dlg.m_list.m_hWnd, 1));
    EXPECT_FALSE(CSkinListCtrl::IsItemSelected(dlg.m_list.m_hWnd, 0));
    EXPECT_EQ(dlg.m_list.GetSkinHeader().m_hWnd, dlg.m_list.GetHeaderCtrl());

    CRect row;
    dlg.m_list.GetItemRect(1, &row, LVIR_LABEL);
    CRect window;
    dlg.m_list.GetWindowRect(&window);
    CPoint at(row.left + 2, (row.top + row.bottom) / 2);
    // The capture covers the whole window, borders included, so the client point goes through
    // screen coordinates and then has the window's corner subtracted.
    dlg.m_list.ClientToScreen(&at);
    const Pixels shot = CaptureWindow(dlg.m_list.m_hWnd);
    EXPECT_EQ(shot.At(at.x - window.left, at.y - window.top), RGB(0, 0, 128));  // white on navy, no system highlight
    CRect header;
    ::GetWindowRect(dlg.m_list.GetHeaderCtrl(), &header);
    EXPECT_NE(shot.At(header.left - window.left + 1, header.top - window.top + 8),
              RGB(255, 255, 255));  // left edge piece
}

}  // namespace
