// The inner side panel's scrolling (scroll bar and mouse drag), its hit test
// while disabled, and the colours of its texts.
#include "app/DlgAssaist.h"

#include "app/PanelScroll.h"
#include "dialogs/DialogKeys.h"
#include "res/Resource.h"

namespace {

// Serves as the background colour of the texts listed below, which OnCtlColor hands to
// LabelBrushes.
constexpr COLORREF kTextBackground = RGB(250, 250, 250);
constexpr int kTransparentTexts[] = {IDC_AST_SERVICE_TEXT, IDC_AST_FEEDBACK_TEXT,  IDC_AST_HEADING,
                                     IDC_AST_ADVICE,       IDC_AST_PARTITION_TEXT, IDC_AST_DISK_COPY_TEXT};

}  // namespace

// Takes an absolute offset and does not limit it, so callers must pass one in range. Going from 30
// to 50 gives d = 20 and moves the content up 20 pixels. With null rectangles ScrollWindow moves
// the child controls too.
void CDlgAssaist::ScrollTo(int position) {
    const int d = position - m_nScrollPos;
    if (d == 0) return;
    m_nScrollPos = position;
    ::SetScrollPos(m_hWnd, SB_VERT, m_nScrollPos, TRUE);
    ::ScrollWindow(m_hWnd, 0, -d, nullptr, nullptr);
}

LRESULT CDlgAssaist::OnVScrollMessage(WPARAM wp, LPARAM) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    // The track position is asked for because the message itself carries only 16 bits of it.
    info.fMask = SIF_TRACKPOS | SIF_POS;
    ::GetScrollInfo(m_hWnd, SB_VERT, &info);
    const PanelScroll scroll{m_rcContent.Height(), m_nPageHeight};
    const int code = LOWORD(wp);
    // While the thumb is dragged the full 32-bit position is used; for other codes the high word
    // is passed on, which holds a position only for SB_THUMBPOSITION.
    const int thumb = code == SB_THUMBTRACK ? info.nTrackPos : static_cast<int>(HIWORD(wp));
    ScrollTo(scroll.Target(code, m_nScrollPos, thumb));
    return 0;
}

void CDlgAssaist::OnSize(UINT, int, int cy) {
    Default();
    // The content goes back to the top together with the bar.
    ScrollTo(0);
    // Stored after the scroll to the top; from here on drags and bar clicks work with the new
    // height.
    m_nPageHeight = cy;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = m_rcContent.Height();
    // The page size makes the thumb proportional, and Windows hides the bar once the page covers
    // the whole range.
    info.nPage = static_cast<UINT>(cy);
    info.nPos = 0;
    ::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
}

void CDlgAssaist::OnLButtonDown(UINT, CPoint point) {
    // Content of 300 pixels in a page of 400 has nothing to drag, so the press is ignored.
    if (!m_bEnabled || m_rcContent.Height() < m_nPageHeight) return;
    m_bDragging = 1;
    // With the capture, moves and the release still arrive when the pointer leaves the panel.
    SetCapture();
    m_ptLast = point;
    ::SetCursor(m_hCursorDrag);
}

void CDlgAssaist::OnMouseMove(UINT, CPoint point) {
    if (!m_bDragging) return;
    const PanelScroll scroll{m_rcContent.Height(), m_nPageHeight};
    const int target = scroll.DragTarget(m_nScrollPos, m_ptLast.y, point.y);
    // Updated on every move, so the next one counts only its own distance and not the whole way
    // from the press.
    m_ptLast = point;
    ScrollTo(target);
}

// Reached from both the button release and the loss of focus. The flag check makes the second call
// do nothing, so a capture taken by another window is not released here.
void CDlgAssaist::EndDrag() {
    if (!m_bDragging) return;
    m_bDragging = 0;
    ::ReleaseCapture();
    ::SetCursor(m_hCursorNormal);
}

void CDlgAssaist::OnLButtonUp(UINT, CPoint) { EndDrag(); }

void CDlgAssaist::OnKillFocus(CWnd*) {
    EndDrag();
    Default();
}

LRESULT CDlgAssaist::OnNcHitTestMessage(WPARAM, LPARAM) {
    // A disabled panel ignores the mouse: no clicks, drags or scroll bar.
    if (!m_bEnabled) return HTNOWHERE;
    return Default();
}

HBRUSH CDlgAssaist::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    // Made on the first call and kept until the program ends, because Windows goes on using a
    // returned brush after the handler is done.
    static LabelBrushes texts(kTransparentTexts, kTextBackground);
    if (HBRUSH brush = texts.For(dc, wnd)) return brush;
    return CDialog::OnCtlColor(dc, wnd, ctlType);
}
