/*
 * Runs each custom control of the dialog through a short life (attach or create, feed messages,
 * paint, destroy) and checks that the process's GDI object count does not grow. The lives are
 * lambdas in one table, and the leak test loops over that table, so a control is covered once it
 * has an entry there. The windows made here are children of the shared test dialog, which must
 * exist before counting starts. A second test paints that dialog, checks one pixel of its caption
 * strip and can save the picture to a folder named in the environment.
 */
#include "ControlsTestSupport.h"

#include "controls/CheckInStatic.h"
#include "controls/ComboBoxCheck.h"
#include "controls/EditDiskPicBk.h"
#include "controls/MenuXP.h"
#include "controls/TitleBanner.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// The splitter's life finds its window by this id among the dialog's children, so a life has to
// destroy its scratch window before the next one starts.
constexpr UINT kScratchId = 9601;
const CRect kScratchRect(10, 160, 130, 200);

// A control class attached to a window made as its base class would be, the
// way a dialog attaches its members to template controls.
template <class Control>
void Adopt(Control& control, const char* className, const char* text, DWORD style) {
    HWND wnd =
        ::CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, kScratchRect.left, kScratchRect.top,
                          kScratchRect.Width(), kScratchRect.Height(), SharedDialog().m_hWnd,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kScratchId)), AfxGetInstanceHandle(), nullptr);
    // ASSERT_TRUE leaves the enclosing function with a bare return, so this helper has to return
    // void.
    ASSERT_TRUE(control.SubclassWindow(wnd));
}

// Paints once after a mouse move and once after the leave message, so both the hover drawing and
// the return from it create and release their objects.
void HoverAndLeave(CWnd& control) {
    control.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    RenderOwnerDrawn(control, ODS_FOCUS);
    control.SendMessage(WM_MOUSELEAVE);
    RenderOwnerDrawn(control, ODS_SELECTED);
}

// Each life keeps its control in a local, so the destructor at the lambda's closing brace destroys
// the window and whatever the control holds. An object moved to static storage would escape the
// count.
const std::pair<const char*, std::function<void()>> kLifecycles[] = {
    {"XPButton",
     [] {
         CXPButton b;
         Adopt(b, "BUTTON", "OK", BS_PUSHBUTTON);
         b.SendMessage(WM_MOUSEHOVER);
         RenderOwnerDrawn(b, ODS_FOCUS);
     }},
    {"BtnSTtab",
     [] {
         CBtnSTtab b;
         Adopt(b, "BUTTON", "", BS_CHECKBOX);
         b.SetIcon(IDI_CHECK_ON, IDI_CHECK_OFF);
         b.SetBtnCursor(IDC_HAND_POINTER);
         b.SetTooltipText("tip");
         b.DrawTransparent(1);
         HoverAndLeave(b);
     }},
    {"BtnSTsys",
     [] {
         CBtnSTsys b;
         Adopt(b, "BUTTON", "", BS_PUSHBUTTON);
         b.SetIcon(IDI_CAPTION_CLOSE, BTNST_AUTO_GRAY);
         HoverAndLeave(b);
     }},
    {"BtnSTast",
     [] {
         CBtnSTast b;
         Adopt(b, "BUTTON", "Help", BS_PUSHBUTTON);
         b.SetBtnCursor(IDC_HAND_POINTER);
         HoverAndLeave(b);
         b.DrawTransparent(0);
         RenderOwnerDrawn(b, 0);
     }},
    {"HyperLink",
     [] {
         CHyperLink link;
         Adopt(link, "STATIC", "Contact us", SS_LEFT);
         link.SetURL("mailto:a@b.example");
         link.SetUnderline(1);
         link.UpdateWindow();
     }},
    {"EditEx",
     [] {
         CEditEx edit;
         Adopt(edit, "EDIT", "text", WS_BORDER);
         edit.SetFocus();
         edit.UpdateWindow();
         // Moving the focus away while the edit still exists runs its focus-loss handling as well
         // as its focus-gain handling.
         SharedDialog().m_xp.SetFocus();
     }},
    {"SkinListCtrl",
     [] {
         CSkinListCtrl list;
         Adopt(list, WC_LISTVIEWA, "", LVS_REPORT);
         list.InsertColumn(0, "File Name", LVCFMT_LEFT, 80);
         list.InsertItem(0, "a.txt");
         list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
         list.UpdateWindow();
         list.GetSkinHeader().UpdateWindow();
     }},
    {"xSplitterWnd",
     [] {
         CStatic bar;
         Adopt(bar, "STATIC", "", 0);
         // Detaching the CStatic leaves a plain window for the splitter to bind to. After Unbind
         // no C++ object owns that window, which is why this life destroys it by hand.
         const HWND wnd = bar.UnsubclassWindow();
         CxSplitterWnd splitter;
         ASSERT_TRUE(splitter.BindToControl(&SharedDialog(), kScratchId));
         splitter.RelayoutPanes();
         splitter.Unbind();
         ::DestroyWindow(wnd);
     }},
    {"CheckInStatic",
     [] {
         CCheckInStatic row;
         row.SetItem("*.doc", CRect(0, 0, 120, 20), RGB(240, 240, 240));
         row.Create("", WS_VISIBLE | SS_NOTIFY, kScratchRect, &SharedDialog(), kScratchId);
         PumpMessages();
         row.SetCheck(1);
         row.UpdateWindow();
     }},
    {"EditDiskPicBk",
     [] {
         CEditDiskPicBk frame;
         frame.Create(WS_VISIBLE | WS_DISABLED, kScratchRect, &SharedDialog(), 0);
         frame.UpdateWindow();
     }},
    {"ComboBoxCheck",
     [] {
         CComboBoxCheck combo;
         combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, kScratchRect, &SharedDialog(), kScratchId);
         combo.UpdateWindow();
     }},
    {"TitleBanner",
     [] {
         Canvas canvas(300, 49);
         CDC memDc;
         TitleBannerParams p;
         p.pDC = &canvas.dc();
         p.pMemDC = &memDc;
         p.rcBanner = CRect(0, 0, 300, 49);
         p.strTitle = "Title";
         p.strSubTitle = "Subtitle";
         p.crFrom = 0xCC9966;
         p.crTo = 0xCC6633;
         p.nDirection = 3;
         g_TitleBanner.Draw(p);
     }},
    {"MenuXP",
     [] {
         CMenu menu;
         menu.CreatePopupMenu();
         menu.AppendMenu(MF_STRING | MF_CHECKED, 7101, "&Check\tF2");
         menu.AppendMenu(MF_SEPARATOR);
         CMenuXP::UpdateMenu(&SharedDialog(), menu.GetSafeHmenu(), TRUE, FALSE);
         Canvas canvas(150, 20);
         // One pass draws the item at rest and one draws it selected, since the two states can use
         // different brushes and pens.
         for (UINT state : {0u, static_cast<UINT>(ODS_SELECTED)}) {
             DRAWITEMSTRUCT dis{};
             dis.CtlType = ODT_MENU;
             dis.itemID = 7101;
             dis.itemState = state;
             // For menu items Windows passes the menu handle in hwndItem, hence the cast.
             dis.hwndItem = reinterpret_cast<HWND>(menu.GetSafeHmenu());
             dis.hDC = canvas.dc();
             dis.rcItem = CRect(0, 0, 150, 20);
             dis.itemData = 20;
             CMenuXP::DrawItem(&dis, SharedDialog().m_hWnd);
         }
     }},
};

TEST(GdiObjects, NoneLeftAfterAHundredLifecyclesOfEachControl) {
    // The dialog is built on first use; asking for it here keeps its own objects out of the base
    // count.
    SharedDialog();
    const int base = GdiObjectCount();
    HPEN probe = ::CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    // Proves that the counter reacts at all. With a counter stuck at one value, every comparison
    // below would pass.
    ASSERT_EQ(GdiObjectCount(), base + 1) << "the count must see one more object";
    ::DeleteObject(probe);
    for (const auto& [name, lifecycle] : kLifecycles) {
        for (int i = 0; i < 3; ++i) lifecycle();  // first uses may fill caches
        PumpMessages();
        // Taken after the warm-up lives and a pump, so cached objects and pending messages are
        // already settled.
        const int before = GdiObjectCount();
        // A leak of one object per life shows up as a difference of 100, which cannot be mistaken
        // for a late cache entry.
        for (int i = 0; i < 100; ++i) lifecycle();
        PumpMessages();
        // EXPECT lets the loop go on, so one leaking control does not hide the results of those
        // after it.
        EXPECT_EQ(GdiObjectCount(), before) << name;
    }
}

TEST(Screenshot, TestDialogHoldingEveryControl) {
    CControlsTestDlg& dlg = SharedDialog();
    dlg.m_tab.SetSelected(1);
    dlg.Invalidate();
    ::RedrawWindow(dlg.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpMessages();
    const Pixels shot = CaptureWindow(dlg.m_hWnd);
    // The caption strip falls from right to left: its bottom-right pixel is the first colour.
    CRect client;
    dlg.GetClientRect(&client);
    // A COLORREF stores blue in the high byte, so 0xCC9966 is red 0x66, green 0x99, blue 0xCC. Row
    // 48 is the last row of a strip 49 pixels high.
    EXPECT_EQ(shot.At(client.Width() - 1, 48), 0xCC9966u);
    const char* folder = std::getenv("VELMARIS_ARTIFACTS");
    // GTEST_SKIP returns at once, so the pixel check stands before it and runs even without a
    // folder.
    if (!folder) GTEST_SKIP() << "VELMARIS_ARTIFACTS not set";
    SaveBmp(std::string(folder) + "\\controls.bmp", shot);
}

}  // namespace
