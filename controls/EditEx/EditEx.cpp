/*
 * Tracks hover and focus in two flags and repaints the edit when they change. m_bHover alone picks
 * the background in CtlColor, and gaining focus sets it too, so a focused box stays white wherever
 * the pointer goes. The mouse is captured during a hover, because otherwise no move would arrive
 * once the pointer had left.
 */
#include "controls/EditEx/EditEx.h"

#include "controls/FlatScrollBars.h"

namespace {
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRest = RGB(250, 250, 250);
}  // namespace

BEGIN_MESSAGE_MAP(CEditEx, CEdit)
    ON_WM_SETFOCUS()
    ON_WM_MOUSEMOVE()
    ON_WM_KILLFOCUS()
    ON_WM_CTLCOLOR_REFLECT()
    ON_CONTROL_REFLECT(EN_VSCROLL, OnVscroll)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CEditEx::CEditEx() {
    m_brWhite.CreateSolidBrush(kWhite);
    m_brRest.CreateSolidBrush(kRest);
}

void CEditEx::OnMouseMove(UINT flags, CPoint point) {
    CEdit::OnMouseMove(flags, point);
    if (m_bFocused) return;
    // The first move over the box starts the hover; later ones, received through the capture, only
    // check whether the pointer is still inside.
    if (::GetCapture() != m_hWnd) {
        m_bHover = TRUE;
        SetCapture();
        Invalidate(TRUE);
        return;
    }
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point)) {
        m_bHover = FALSE;
        Invalidate(TRUE);
        ::ReleaseCapture();
    }
}

void CEditEx::OnSetFocus(CWnd* old) {
    CEdit::OnSetFocus(old);
    m_bFocused = m_bHover = TRUE;
    Invalidate();
}

void CEditEx::OnKillFocus(CWnd* next) {
    CEdit::OnKillFocus(next);
    m_bFocused = m_bHover = FALSE;
    Invalidate();
}

HBRUSH CEditEx::CtlColor(CDC* dc, UINT) {
    // The text background and the returned brush must match, or the characters would stand on
    // blocks of another colour. The brushes are members because the control uses the handle after
    // this returns.
    dc->SetBkColor(m_bHover ? kWhite : kRest);
    return m_bHover ? static_cast<HBRUSH>(m_brWhite) : static_cast<HBRUSH>(m_brRest);
}

void CEditEx::OnVscroll() { InitFlatScrollBars(m_hWnd); }

void CEditEx::OnPaint() {
    // The edit paints first, so that the frame ends up on top.
    Default();
    // The frame sits on the edit's one-pixel border, drawn through its window DC.
    CWindowDC dc(this);
    CRect r;
    GetWindowRect(&r);
    // Window DC coordinates start at the window's corner: (300, 200)-(400, 220) becomes (0,
    // 0)-(100, 20).
    r.OffsetRect(-r.left, -r.top);
    CBrush black(RGB(0, 0, 0));
    dc.FrameRect(&r, &black);
}
