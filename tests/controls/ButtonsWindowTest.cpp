#include "ControlsTestIds.h"
#include "ControlsTestSupport.h"

#include "controls/GradientRamp.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {


void Hover(CWnd& button) {
    CRect r;
    button.GetClientRect(&r);
    const CPoint centre = r.CenterPoint();
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(centre.x, centre.y));
}

TEST(XPButton, GradientBodyOutlineAndHoverFrame) {
    CXPButton& b = SharedDialog().m_xp;
    CRect r;
    b.GetClientRect(&r);
    const int edgeX = ::GetSystemMetrics(SM_CXEDGE);
    const int edgeY = ::GetSystemMetrics(SM_CYEDGE);
    const Pixels idle = RenderOwnerDrawn(b, 0);
    EXPECT_EQ(idle.At(r.Width() / 2, 0), RGB(0, 0, 0));                     // outline
    EXPECT_EQ(idle.At(edgeX + 3, edgeY), RGB(255, 255, 255));               // brush 0 at the top
    EXPECT_EQ(idle.At(edgeX + 3, r.Height() - edgeY), RGB(234, 234, 243));  // brush 63 on the last row

    b.SendMessage(WM_MOUSEHOVER, 0, 0);
    ASSERT_TRUE(b.IsHovered());
    const Pixels hovered = RenderOwnerDrawn(b, 0);
    EXPECT_EQ(hovered.At(r.Width() / 2, edgeY), RGB(151, 225, 255));  // thin top frame
    b.SendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(b.IsHovered());
    EXPECT_EQ(RenderOwnerDrawn(b, 0).At(r.Width() / 2, edgeY), RGB(255, 255, 255));

    const Pixels second = RenderOwnerDrawn(SharedDialog().m_xp2, 0);
    EXPECT_EQ(second.At(edgeX + 3, r.Height() - edgeY), RGB(192, 224, 240));
}

// A repaint never shows the button blank: the erase leaves the screen alone,
// and the face brings its own corners, in the colour the erase gave them.
TEST(XPButton, ErasesNothingAndDrawsItsCornersWithItsFace) {
    CXPButton& b = SharedDialog().m_xp;
    CRect r;
    b.GetClientRect(&r);
    Canvas canvas(r.Width(), r.Height());
    EXPECT_TRUE(b.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.dc().GetSafeHdc())));
    EXPECT_EQ(canvas.Read().At(r.Width() / 2, r.Height() / 2), RGB(1, 2, 3));
    EXPECT_EQ(RenderOwnerDrawn(b, 0).At(0, 0), ::GetSysColor(COLOR_BTNFACE));
}

// The thick frame marks the button its dialog names default (the one Enter
// presses) while it is enabled; the focus alone shows only the dotted
// rectangle, so a focused Cancel never looks like the button Enter presses.
TEST(XPButton, ThickFrameMarksTheDialogsDefaultButtonNotTheFocus) {
    CControlsTestDlg& dialog = SharedDialog();
    CRect r;
    dialog.m_xp.GetClientRect(&r);
    const int x = ::GetSystemMetrics(SM_CXEDGE) + 1;  // inside the frame's left line
    const COLORREF thick = RGB(153, 198, 252);
    EXPECT_NE(RenderOwnerDrawn(dialog.m_xp, ODS_FOCUS).At(x, r.Height() / 2), thick);
    dialog.SendMessage(DM_SETDEFID, IDC_T_XP);
    EXPECT_EQ(RenderOwnerDrawn(dialog.m_xp, 0).At(x, r.Height() / 2), thick);
    EXPECT_NE(RenderOwnerDrawn(dialog.m_xp, ODS_DISABLED).At(x, r.Height() / 2), thick);
    EXPECT_NE(RenderOwnerDrawn(dialog.m_xp2, ODS_FOCUS).At(x, r.Height() / 2), thick);
    dialog.SendMessage(DM_SETDEFID, IDOK);
    EXPECT_NE(RenderOwnerDrawn(dialog.m_xp, 0).At(x, r.Height() / 2), thick);
}

// The top-left corner of the dark (caption) pixels inside a margin.
CPoint CaptionCorner(const Pixels& p, int margin) {
    CPoint corner(p.width, p.height);
    for (int y = margin; y < p.height - margin; ++y) {
        for (int x = margin; x < p.width - margin; ++x) {
            if (GetRValue(p.At(x, y)) < 110) {
                corner.x = std::min<LONG>(corner.x, x);
                corner.y = std::min<LONG>(corner.y, y);
            }
        }
    }
    return corner;
}

TEST(OwnerDrawnButtons, PressingMovesTheCaptionOnePixelRightAndDown) {
    for (CWnd* button : {static_cast<CWnd*>(&SharedDialog().m_xp), static_cast<CWnd*>(&SharedDialog().m_tab2)}) {
        const CPoint rest = CaptionCorner(RenderOwnerDrawn(*button, 0), 4);
        const CPoint pressed = CaptionCorner(RenderOwnerDrawn(*button, ODS_SELECTED), 4);
        ASSERT_LT(rest.x, 1000);
        EXPECT_EQ(pressed.x, rest.x + 1);
        EXPECT_EQ(pressed.y, rest.y + 1);
    }
}

TEST(XPButton, BodyOfHeightZeroPaintsWithoutDividing) {
    CXPButton flat;
    const CRect r(0, 0, 60, 2 * ::GetSystemMetrics(SM_CYEDGE));
    ASSERT_TRUE(flat.Create("", WS_VISIBLE | BS_PUSHBUTTON, r, &SharedDialog(), 9501));
    flat.ModifyStyle(0x0F, BS_OWNERDRAW);
    const Pixels p = RenderOwnerDrawn(flat, 0);
    EXPECT_EQ(p.width, 60);
}

TEST(TabButton, BandsFrameAndLooks) {
    CBtnSTtab& tab = SharedDialog().m_tab2;  // not selected
    CRect r;
    tab.GetClientRect(&r);
    const int half = r.Height() / 2;
    const Pixels normal = RenderOwnerDrawn(tab, 0);
    EXPECT_EQ(normal.At(10, half - 1), 0xF0F0F0u);        // upper band's bottom row: crFrom
    EXPECT_EQ(normal.At(10, r.Height() - 3), 0xF7F1F0u);  // lower band's bottom row
    EXPECT_EQ(normal.At(0, half), 0xEFD6A6u);             // frame, outer line
    EXPECT_EQ(normal.At(1, half), 0xFFFFFFu);             // frame, inner white line
    EXPECT_EQ(normal.At(0, 0), 0x030201u);                // the cut corner is left alone

    tab.SetSelected(2);
    EXPECT_EQ(RenderOwnerDrawn(tab, 0).At(10, half - 1), 0xF6E8CDu);
    tab.SetSelected(0);
}

// A flat button shows the focus only when told to, and then as the system's
// buttons do: not while its window hides focus marks until the keyboard is
// used.
TEST(TabButton, FocusRectangleWhenToldUnlessFocusMarksAreHidden) {
    CBtnSTtab& tab = SharedDialog().m_tab2;
    const std::vector<COLORREF> rest = RenderOwnerDrawn(tab, 0).colours;
    EXPECT_EQ(RenderOwnerDrawn(tab, ODS_FOCUS).colours, rest);
    tab.SetFlatFocusRect(TRUE, FALSE);
    EXPECT_NE(RenderOwnerDrawn(tab, ODS_FOCUS).colours, rest);
    EXPECT_EQ(RenderOwnerDrawn(tab, ODS_FOCUS | ODS_NOFOCUSRECT).colours, rest);
    tab.SetFlatFocusRect(FALSE, FALSE);
}

TEST(TabButton, HoverThenLeaveTellsTheMainWindow) {
    CBtnSTtab& tab = SharedDialog().m_tab;  // selected
    CRect r;
    tab.GetClientRect(&r);
    g_bButtonMouseLeft = 0;
    Hover(tab);
    ASSERT_TRUE(tab.IsHovered());
    EXPECT_EQ(RenderOwnerDrawn(tab, 0).At(10, r.Height() / 2 - 1), 0xFBF3E6u);
    tab.SendMessage(WM_MOUSELEAVE);
    EXPECT_FALSE(tab.IsHovered());
    EXPECT_EQ(g_bButtonMouseLeft, 1);
    EXPECT_EQ(RenderOwnerDrawn(tab, 0).At(10, r.Height() / 2 - 1), 0xF6E8CDu);
}

TEST(ButtonFamily, SettersAnswerTheirCodes) {
    CBtnSTast& b = SharedDialog().m_ast;
    EXPECT_EQ(b.SetColor(6, 0x123456), BTNST_INVALIDINDEX);
    EXPECT_EQ(b.SetColor(128, 0x123456), BTNST_INVALIDINDEX);
    EXPECT_EQ(b.SetColor(0, 0x00E6C8A0, FALSE), BTNST_OK);
    EXPECT_EQ(b.ShiftColor(0, 50, FALSE), BTNST_OK);
    COLORREF c = 0;
    EXPECT_EQ(b.GetColor(0, &c), BTNST_OK);
    EXPECT_EQ(c, 0x00FFE1B9u);
    EXPECT_EQ(b.ShiftColor(0, 300, FALSE), BTNST_BADPARAM);
    EXPECT_EQ(b.SetAlign(3), BTNST_INVALIDALIGN);
    EXPECT_EQ(b.SetBtnCursor(IDC_HAND_POINTER), BTNST_OK);
    EXPECT_NE(b.GetBtnCursor(), nullptr);
    EXPECT_EQ(b.SetBtnCursor(4242), BTNST_INVALIDRESOURCE);
    EXPECT_EQ(b.SetBtnCursor(0), BTNST_OK);
    EXPECT_EQ(b.GetBtnCursor(), nullptr);

    std::string longLink(300, 'x');
    b.SetLink(longLink.c_str());
    EXPECT_EQ(std::string(b.GetLink()).size(), 259u);
    b.SetLink(nullptr);

    b.SetTooltipText(nullptr);
    b.SetTooltipText("first");
    b.SetTooltipText("second");
    EXPECT_EQ(b.GetTooltip().GetToolCount(), 1);
    EXPECT_EQ(b.GetTooltip().GetText(&b, 1), CString("second"));
}

TEST(ButtonFamily, CheckBoxFollowsBmSetCheckAndShowsItsIcons) {
    CBtnSTtab& box = SharedDialog().m_check;
    box.SendMessage(BM_SETCHECK, BST_INDETERMINATE);
    EXPECT_EQ(box.SendMessage(BM_GETCHECK), 1);
    const Pixels checked = RenderOwnerDrawn(box, 0);
    box.SendMessage(BM_SETCHECK, 3);
    EXPECT_EQ(box.GetCheck(), 0);
    const Pixels unchecked = RenderOwnerDrawn(box, 0);
    EXPECT_NE(checked.colours, unchecked.colours);  // in icon 166 against out icon 165

    CBtnSTtab& push = SharedDialog().m_tab2;
    push.SendMessage(BM_SETCHECK, BST_CHECKED);
    EXPECT_EQ(push.SendMessage(BM_GETCHECK), 0);  // only check boxes keep a state
    EXPECT_EQ(box.GetIconImage(0).dwWidth, 16u);  // the icons are drawn 16 x 16
}

TEST(CaptionButton, SolidHoverFillAndBandsAtRest) {
    CBtnSTsys& close = SharedDialog().m_close;
    CBtnSTsys& minimise = SharedDialog().m_min;
    const Pixels rest = RenderOwnerDrawn(close, 0);
    EXPECT_EQ(rest.At(1, 13), 0xCF9F7Au);                     // upper band's bottom row
    EXPECT_EQ(rest.At(1, 0), Ramp(0xCF9F7A, 0xD0A27A, 238));  // top row, MulDiv(256, 13, 14)

    Hover(close);
    EXPECT_EQ(RenderOwnerDrawn(close, 0).At(1, 1), 0x4747D9u);
    close.SendMessage(WM_MOUSELEAVE);
    Hover(minimise);
    EXPECT_EQ(RenderOwnerDrawn(minimise, 0).At(1, 1), 0xDD8B43u);
    minimise.SendMessage(WM_MOUSELEAVE);
    EXPECT_EQ(RenderOwnerDrawn(minimise, 0).At(1, 13), 0xCF9F7Au);
}

TEST(SidePanelButton, HeaderAndBodyBands) {
    CBtnSTast& b = SharedDialog().m_ast;
    CRect r;
    b.GetClientRect(&r);
    const Pixels rest = RenderOwnerDrawn(b, 0);
    EXPECT_EQ(rest.At(2, 24), 0xF6E8CDu);               // header band's bottom row
    EXPECT_EQ(rest.At(10, r.Height() - 3), 0xF0F0F0u);  // body band's bottom row
    EXPECT_EQ(rest.At(r.Width() - 1, 10), 0xEFD6A6u);   // frame
    Hover(b);
    EXPECT_EQ(RenderOwnerDrawn(b, 0).At(2, 24), 0xFBF3E6u);
    b.SendMessage(WM_MOUSELEAVE);
    EXPECT_EQ(b.RequestFlash(), 1);
}

}  // namespace
