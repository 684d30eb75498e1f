// The main window's caption buttons, menu, web commands and window management.
#include "app/KorvaneDlg.h"

#include <shellapi.h>

#include "app/AppGlobals.h"
#include "app/WebPages.h"
#include "controls/MenuXP.h"
#include "dialogs/DLGEULA.h"
#include "dialogs/DialogKeys.h"
#include "platform/System.h"
#include "res/Resource.h"

namespace {

// Smallest size in pixels the window can be dragged to. PlaceControls starts the file list at 84
// and ends it 194 above the client bottom, so a client area 400 high leaves the list 206 - 84 =
// 122 pixels.
constexpr int kMinTrackWidth = 760;
constexpr int kMinTrackHeight = 400;

class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX, nullptr) {}
};

}  // namespace

// Does only the default handling until m_bLayoutReady is set. The first LayoutControls call may
// itself move the window and so re-enter this handler; it sets m_bLayoutPlaced before moving, so
// the nested call goes straight to placing the controls.
void CKorvaneDlg::OnSize(UINT, int, int) {
    Default();
    if (!m_bLayoutReady) return;
    LayoutControls(m_strLayoutMode);
    // The controls moved over parts of the window they did not cover before:
    // the window and every control paint afresh, none waits for the mouse.
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    if (!m_pSidePanel) return;
    // Read after LayoutControls, which may have moved the window, so the panel is placed against
    // the final rectangle.
    CRect window;
    GetWindowRect(&window);
    PlacePanelBeside(window);
    m_pSidePanel->UpdateWindow();
}

LRESULT CKorvaneDlg::OnMoveMessage(WPARAM, LPARAM) {
    const LRESULT result = Default();
    if (m_bLayoutReady && m_pSidePanel) {
        CRect window;
        GetWindowRect(&window);
        PlacePanelBeside(window);
    }
    return result;
}

// The panel takes the window's top and bottom and ends where the window's left edge begins, so the
// two touch without overlapping.
void CKorvaneDlg::PlacePanelBeside(const CRect& window) {
    if (!m_pSidePanel) return;
    CRect panel(window.left - kSidePanelWidth, window.top, window.left, window.bottom);
    m_pSidePanel->MoveWindow(&panel);
    m_pSidePanel->PlacePanel();
}

LRESULT CKorvaneDlg::OnNcHitTestMessage(WPARAM, LPARAM lp) {
    // Reporting the client area as caption lets Windows move the window when its bare body is
    // dragged; child controls answer their own hit tests and keep their clicks.
    if (HitsClientArea(*this, lp)) return HTCAPTION;
    return Default();
}

LRESULT CKorvaneDlg::OnGetMinMaxInfoMessage(WPARAM, LPARAM lp) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lp);
    info->ptMinTrackSize.x = kMinTrackWidth;
    info->ptMinTrackSize.y = kMinTrackHeight;
    return Default();
}

LRESULT CKorvaneDlg::OnQueryDragIconMessage(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hIcon); }

LRESULT CKorvaneDlg::OnRepaintMessage(WPARAM, LPARAM) {
    const LRESULT result = Default();
    Invalidate();
    return result;
}

LRESULT CKorvaneDlg::OnSysCommandMessage(WPARAM wp, LPARAM lp) {
    // Windows uses the low four bits itself, so they are masked off: 0xF012 compares as 0xF010.
    // The value 16 has those bits clear and lies below the system's own commands, which start at
    // 0xF000.
    if ((wp & 0xFFF0) == 16) {
        OnMenuAbout();
        return 0;
    }
    // Alt alone or F10 (no character): the window has no menu bar, so the
    // keyboard opens the menu its caption button opens.
    if ((wp & 0xFFF0) == SC_KEYMENU && lp == 0) {
        OnButtonMenu();
        return 0;
    }
    return Default();
}

// Keeps its own maximized state in m_bMaximized. The restore rectangles are saved on the way up
// and are meaningful only while the flag is 1.
void CKorvaneDlg::OnButtonMaximize() {
    const CRect area = AfxWorkArea();
    if (m_bMaximized) {
        // The window goes first: its move and size handlers put the panel beside it, so the saved
        // panel rectangle has to be applied after that.
        MoveWindow(&m_rcRestoreWindow);
        if (m_pSidePanel) {
            m_pSidePanel->MoveWindow(&m_rcRestorePanel);
            m_pSidePanel->PlacePanel();
        }
        m_bMaximized = 0;
    } else {
        GetWindowRect(&m_rcRestoreWindow);
        if (m_pSidePanel) m_pSidePanel->GetWindowRect(&m_rcRestorePanel);
        if (m_pSidePanel && m_pSidePanel->IsWindowVisible()) {
            CRect window(kSidePanelWidth, 0, area.Width(), area.Height());
            MoveWindow(&window);
            CRect panel(0, 0, kSidePanelWidth, area.Height());
            m_pSidePanel->MoveWindow(&panel);
            m_pSidePanel->PlacePanel();
        } else {
            CRect window(0, 0, area.Width(), area.Height());
            MoveWindow(&window);
        }
        m_bMaximized = 1;
    }
    Invalidate();
}

void CKorvaneDlg::OnButtonMinimize() {
    ShowWindow(::IsIconic(m_hWnd) ? SW_RESTORE : SW_MINIMIZE);
    Invalidate();
}

void CKorvaneDlg::OnButtonMenu() {
    HMENU menu = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAIN_MENU));
    if (!menu) {
        platform::MessageBoxA(m_hWnd, "Load menu failed.", "", MB_OK);
        return;
    }
    CRect button;
    m_btnMenu.GetWindowRect(&button);
    // The button sits at the window's right edge: the menu opens leftwards
    // from the button's right edge, so it stays on the screen with the window.
    ::TrackPopupMenu(::GetSubMenu(menu, 0), TPM_RIGHTALIGN, button.right, button.bottom, 0, m_hWnd, nullptr);
    ::DestroyMenu(menu);
}

void CKorvaneDlg::OnInitMenuPopup(HMENU menu, UINT, BOOL) {
    Default();
    CMenuXP::UpdateMenu(this, menu, CMenuXP::IsXPLook(this), FALSE);
}

void CKorvaneDlg::OnMeasureItem(int, LPMEASUREITEMSTRUCT mis) { CMenuXP::MeasureItem(mis); }

void CKorvaneDlg::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
    if (!CMenuXP::DrawItem(dis, m_hWnd)) CDialog::OnDrawItem(id, dis);
}

LRESULT CKorvaneDlg::OnMenuChar(UINT ch, UINT flags, HMENU menu) {
    // Windows cannot match a typed letter against owner-drawn items, as it does not hold their
    // text, so CMenuXP is asked to find the item.
    if (CMenuXP::IsOwnerDrawn(menu)) return CMenuXP::OnMenuChar(menu, ch, flags);
    return Default();
}

void CKorvaneDlg::OnMenuHelp() { OpenWebPage("/recovery2/manual.htm"); }
void CKorvaneDlg::OnMenuDownloadLatestVersion() { OpenWebPage("/recovery2/download.html"); }
void CKorvaneDlg::OnMenuProductPage() { OpenWebPage("/recovery2/Velmarisrecovery.html"); }

void CKorvaneDlg::OnMenuAbout() {
    CAboutDlg about;
    DisableSidePanel();
    about.DoModal();
    EnableSidePanel();
}

void CKorvaneDlg::OnMenuViewEula() {
    CDLGEULA agreement(this);
    DisableSidePanel();
    agreement.DoModal();
    EnableSidePanel();
}
