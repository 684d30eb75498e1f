/*
 * Lets the user drag a bar between two groups of panes and resizes them to fit. A left press works
 * out where the cursor may go, captures the mouse and runs a message loop of its own, during which
 * only an inverted outline moves. If that yields a non-zero distance, the bar is moved, the panes
 * follow and the parent gets WM_SPLITTER_MOVED. Bind must come first, since the rest works through
 * the parent it stores.
 */
#include "controls/xySplitterWnd.h"

#include "controls/BoxRectConversion.h"
#include "controls/SplitterLayout.h"

namespace {

CRect ChildRectInParent(CWnd* parent, HWND child) {
    CRect r;
    ::GetWindowRect(child, &r);
    // MoveWindow takes a child's place in the parent's client coordinates, so the screen rectangle
    // is converted.
    parent->ScreenToClient(&r);
    return r;
}

// The system's halftone drag outline, as wide as the bar so it fills it.
void DrawDragBar(CDC& dc, const CRect& r) {
    const WORD pattern[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
    CBitmap bits;
    bits.CreateBitmap(8, 8, 1, 1, pattern);
    HBRUSH halftone = ::CreatePatternBrush(bits);
    HGDIOBJ old = dc.SelectObject(halftone);
    // A monochrome pattern brush takes its two colours from the DC. Under PATINVERT white inverts
    // a pixel and black leaves it, so drawing the same rectangle a second time removes it.
    dc.SetBkColor(RGB(255, 255, 255));
    dc.SetTextColor(RGB(0, 0, 0));
    ::PatBlt(dc, r.left, r.top, r.Width(), r.Height(), PATINVERT);
    dc.SelectObject(old);
    ::DeleteObject(halftone);
}

}  // namespace

BEGIN_MESSAGE_MAP(CSplitterBar, CWnd)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CxSplitterWnd, CSplitterBar)
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CySplitterWnd, CSplitterBar)
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

BOOL CSplitterBar::Bind(CWnd* parent, UINT id) {
    m_pParent = parent;
    if (!SubclassDlgItem(id, parent)) return FALSE;
    // Without SS_NOTIFY a static control lets mouse messages pass to the window beneath, and the
    // bar would never see a press.
    ModifyStyle(0, SS_NOTIFY);
    return 1;
}

BOOL CxSplitterWnd::BindToControl(CWnd* parent, UINT id) {
    SetMinWidths(10, 10);
    return Bind(parent, id);
}

BOOL CxSplitterWnd::OnSetCursor(CWnd*, UINT, UINT) {
    ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32644) /* IDC_SIZEWE */));
    // TRUE ends the handling here; otherwise the default handling could set another cursor over
    // this one.
    return TRUE;
}

BOOL CySplitterWnd::OnSetCursor(CWnd*, UINT, UINT) {
    ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32645) /* IDC_SIZENS */));
    return TRUE;
}

void CSplitterBar::Unbind() {
    ClearPanes();
    UnsubclassWindow();
}

void CSplitterBar::RelayoutPanes() {
    // Reads where the bar stands now, so the bar must already have been moved.
    const CRect bar = ChildRectInParent(m_pParent, m_hWnd);
    for (int side = 0; side < 2; ++side) {
        for (DWORD id : side == 0 ? m_arrFirstIds : m_arrSecondIds) {
            HWND pane = ::GetDlgItem(*m_pParent, static_cast<int>(id));
            if (!pane) continue;
            CRect r = ChildRectInParent(m_pParent, pane);
            // Only the edge facing the bar changes. With a vertical bar from 100 to 104, first
            // panes end at 99 and second panes begin at 105.
            if (m_bVertical && side == 0) r.right = bar.left - 1;
            if (m_bVertical && side == 1) r.left = bar.right + 1;
            if (!m_bVertical && side == 0) r.bottom = bar.top - 1;
            if (!m_bVertical && side == 1) r.top = bar.bottom + 1;
            ::MoveWindow(pane, r.left, r.top, r.Width(), r.Height(), FALSE);
        }
    }
    // The panes were moved without repainting, so one repaint of the parent covers them all.
    m_pParent->Invalidate(TRUE);
}

BOOL CSplitterBar::GetDragClipRect(LPRECT clip, CPoint press) {
    CRect bar;
    GetWindowRect(&bar);
    CRect parent;
    m_pParent->GetClientRect(&parent);
    // ClipCursor works in screen coordinates, so bar, parent and panes are all measured in them;
    // press alone is relative to the bar.
    m_pParent->ClientToScreen(&parent);
    std::vector<BoxRect> panes[2];
    for (int side = 0; side < 2; ++side) {
        for (DWORD id : side == 0 ? m_arrFirstIds : m_arrSecondIds) {
            CRect r;
            if (HWND pane = ::GetDlgItem(*m_pParent, static_cast<int>(id))) {
                ::GetWindowRect(pane, &r);
                panes[side].push_back(ToBox(r));
            }
        }
    }
    const auto box =
        m_bVertical
            ? XSplitterDragClip(ToBox(bar), ToBox(parent), panes[0], panes[1], m_nMinFirst, m_nMinSecond, press.x)
            : YSplitterDragClip(ToBox(bar), ToBox(parent), panes[0], panes[1], m_nMinFirst, m_nMinSecond, press.y);
    if (!box) {
        ::OutputDebugStringA(m_bVertical ? "No room to drag the x-splitter bar" : "No room to drag the y-splitter bar");
        return 0;
    }
    ::SetRect(clip, box->left, box->top, box->right, box->bottom);
    return 1;
}

void CSplitterBar::OnLButtonDown(UINT, CPoint point) {
    // Another window is already holding the mouse, so its capture is not taken away.
    if (::GetCapture()) return;
    CRect clip;
    if (!GetDragClipRect(&clip, point)) return;
    ::ClipCursor(&clip);
    SetCapture();
    const CRect start = ChildRectInParent(m_pParent, m_hWnd);
    int moved = 0;
    {
        CClientDC dc(m_pParent);
        // The first outline; the loop's first redraw, or its end, removes it again.
        DrawDragBar(dc, start);
        moved = RunDragLoop(dc, start, point);
    }
    // Capture and cursor clip go back whatever ended the drag.
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    ::ClipCursor(nullptr);
    if (moved == 0) return;
    CRect end = start;
    if (m_bVertical) end.OffsetRect(moved, 0);
    else end.OffsetRect(0, moved);
    // The bar goes first because RelayoutPanes fits the panes to its new place.
    MoveWindow(&end, FALSE);
    RelayoutPanes();
    // The distance is negative for a move left or up, so the receiver has to cast WPARAM back to
    // int.
    m_pParent->SendMessage(WM_SPLITTER_MOVED, static_cast<WPARAM>(moved), GetDlgCtrlID());
}

// Follows the mouse until the button goes up, the right button goes down, Esc
// is pressed or the capture is lost; the distance the bar was dragged.
int CSplitterBar::RunDragLoop(CDC& dc, const CRect& start, CPoint press) {
    CRect shown = start;
    int moved = 0;
    MSG msg{};
    while (::GetCapture() == m_hWnd && ::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONDOWN) break;
        if (msg.message == WM_KEYDOWN) {
            if (msg.wParam == VK_ESCAPE) break;
            // Other keys are swallowed during the drag.
            continue;
        }
        if (msg.message == WM_MOUSEMOVE && msg.hwnd == m_hWnd) {
            const CPoint at(msg.lParam);
            // The bar itself stays put during the loop, so this is the whole distance from the
            // press, not a step: pressed at 3 and now at 43 gives 40.
            moved = m_bVertical ? at.x - press.x : at.y - press.y;
            DrawDragBar(dc, shown);
            // Starts from the original place again because moved is a total; adding it to the last
            // outline would count earlier moves twice.
            shown = start;
            if (m_bVertical) shown.OffsetRect(moved, 0);
            else shown.OffsetRect(0, moved);
            DrawDragBar(dc, shown);
            continue;
        }
        ::DispatchMessageA(&msg);
    }
    // A second drawing at the last place takes the outline off the screen.
    DrawDragBar(dc, shown);
    return moved;
}
