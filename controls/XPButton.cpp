/*
 * Paints a push button entirely by itself and follows the mouse to show hovering. A mouse move
 * starts tracking, the hover and leave messages set or clear m_bHover and invalidate the window,
 * and the repaint that follows reads the flag. DrawItem prepares a memory DC; DrawFace then draws
 * outline, body, frame, focus rectangle and caption in that order, each over the one before.
 */
#include "controls/XPButton.h"

#include "controls/FlickerFreeDC.h"
#include "controls/XPButtonFill.h"

namespace {

// The window class of every dialog box (WC_DIALOG).
constexpr ULONG_PTR kDialogClassAtom = 32770;

}  // namespace

BEGIN_MESSAGE_MAP(CXPButton, CButton)
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
    ON_MESSAGE(WM_MOUSEHOVER, OnMouseHover)
END_MESSAGE_MAP()

CXPButton::CXPButton() {
    m_penOutline.CreatePen(PS_INSIDEFRAME, 1, RGB(0, 0, 0));
    m_penLeft.CreatePen(PS_INSIDEFRAME, 1, RGB(149, 211, 240));
    m_penRight.CreatePen(PS_INSIDEFRAME, 1, RGB(150, 217, 250));
    m_penTop.CreatePen(PS_INSIDEFRAME, 1, RGB(151, 225, 255));
    m_penBottom.CreatePen(PS_INSIDEFRAME, 1, RGB(167, 188, 252));
    m_penFocusLeft.CreatePen(PS_INSIDEFRAME, 3, RGB(153, 198, 252));
    m_penFocusRight.CreatePen(PS_INSIDEFRAME, 3, RGB(162, 189, 252));
    m_penFocusTop.CreatePen(PS_INSIDEFRAME, 2, RGB(162, 201, 255));
    m_penFocusBottom.CreatePen(PS_INSIDEFRAME, 2, RGB(162, 201, 255));
}

void CXPButton::PreSubclassWindow() {
    CButton::PreSubclassWindow();
    // BS_OWNERDRAW makes Windows ask for DrawItem. Its bits cover those of BS_DEFPUSHBUTTON, so
    // the style no longer tells which button is the default one and the dialog has to be asked.
    ModifyStyle(0, BS_OWNERDRAW);
}

// TRUE tells Windows the background is done. Erasing here would flicker, and DrawItem fills the
// whole rectangle anyway.
BOOL CXPButton::OnEraseBkgnd(CDC*) { return TRUE; }

void CXPButton::DrawItem(LPDRAWITEMSTRUCT dis) {
    CDC screen;
    screen.Attach(dis->hDC);
    const CRect face(dis->rcItem);
    {
        // The face is drawn in memory and reaches the screen in one copy,
        // over the background the erase would have given the corners.
        CFlickerFreeDC dc(&screen, face);
        // Asks the parent for the background brush as a standard button does, so that a dialog
        // with its own colours also shows in the corners outside the rounded outline.
        auto brush = reinterpret_cast<HBRUSH>(::SendMessageA(::GetParent(m_hWnd), WM_CTLCOLORBTN,
                                                             reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                                             reinterpret_cast<LPARAM>(m_hWnd)));
        ::FillRect(dc, &face, brush ? brush : ::GetSysColorBrush(COLOR_BTNFACE));
        ::SetTextColor(dc, ::GetTextColor(dis->hDC));
        DrawFace(dc, face, dis->itemState);
    }
    // The DC belongs to whoever asked for the drawing; detaching keeps the CDC from deleting it on
    // return.
    screen.Detach();
}

void CXPButton::DrawFace(CDC& dc, const CRect& face, UINT itemState) {
    CRect r(face);
    const int saved = dc.SaveDC();
    CString text;
    GetWindowText(text);

    HGDIOBJ oldPen = dc.SelectObject(&m_penOutline);
    dc.RoundRect(&r, CPoint(5, 5));
    dc.SelectObject(oldPen);

    const bool focused = (itemState & ODS_FOCUS) != 0;
    // A disabled default presses nothing, so it is not marked as pressable.
    const bool isDefault = !(itemState & ODS_DISABLED) && IsDialogDefault();
    // Must be set before the gradient is drawn, since FillBody picks its colours by it.
    m_bHighlighted = focused || isDefault || (itemState & (ODS_SELECTED | ODS_DEFAULT)) != 0;
    r.DeflateRect(::GetSystemMetrics(SM_CXEDGE), ::GetSystemMetrics(SM_CYEDGE));
    if (m_bFirstGradient) DrawGradient(&dc, r);
    else DrawGradient2(&dc, r);
    if (isDefault || m_bHover) DrawFrame(&dc, r, isDefault);
    if (focused) dc.DrawFocusRect(&r);

    HGDIOBJ oldFont = dc.SelectObject(GetFont());
    const CSize extent = dc.GetTextExtent(text);
    CPoint at = r.CenterPoint();
    // Half the caption's size back from the centre: a 40 by 13 caption in a body centred at (50,
    // 12) starts at (30, 6). A pressed button shifts it one pixel down and right.
    at.Offset(-extent.cx / 2, -extent.cy / 2);
    if (itemState & ODS_SELECTED) at.Offset(1, 1);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    // The text is drawn, not stamped into a bitmap of its measured size: the
    // raised copy of a disabled caption sits a pixel lower right, and a
    // bitmap just the text's size cut off its last letter.
    CRect place(at.x, at.y, at.x + extent.cx, at.y + extent.cy);
    const UINT format = DT_SINGLELINE | DT_NOCLIP;
    if (itemState & ODS_DISABLED) {
        // The light copy goes first, one pixel lower right, so that the grey text drawn after it
        // lies on top and looks engraved.
        place.OffsetRect(1, 1);
        const COLORREF oldColour = dc.SetTextColor(::GetSysColor(COLOR_BTNHIGHLIGHT));
        dc.DrawText(text, &place, format);
        place.OffsetRect(-1, -1);
        dc.SetTextColor(::GetSysColor(COLOR_GRAYTEXT));
        dc.DrawText(text, &place, format);
        dc.SetTextColor(oldColour);
    } else {
        dc.DrawText(text, &place, format);
    }
    dc.SelectObject(oldFont);
    dc.SetBkMode(oldMode);
    dc.RestoreDC(saved);
}

void CXPButton::FillBody(CDC* dc, const CRect& inner, bool first) {
    // Made anew at each repaint because the colours depend on the hover and highlight flags of the
    // moment.
    CBrush brushes[kXPButtonBrushes];
    for (int i = 0; i < kXPButtonBrushes; ++i) {
        brushes[i].CreateSolidBrush(XPButtonBrushColour(first, m_bHover != FALSE, m_bHighlighted != FALSE, i));
    }
    const int height = inner.Height();
    // Runs one row past the height, onto row inner.bottom, where DrawFrame also puts the bottom
    // edge.
    for (int row = 0; row <= height; ++row) {
        const CRect line(inner.left, inner.top + row, inner.right, inner.top + row + 1);
        dc->FillRect(&line, &brushes[XPButtonRowBrush(row, height)]);
    }
}

void CXPButton::DrawGradient(CDC* dc, const CRect& inner) { FillBody(dc, inner, true); }

void CXPButton::DrawGradient2(CDC* dc, const CRect& inner) { FillBody(dc, inner, false); }

void CXPButton::DrawFrame(CDC* dc, const CRect& r, bool thick) {
    CPen* left = thick ? &m_penFocusLeft : &m_penLeft;
    CPen* right = thick ? &m_penFocusRight : &m_penRight;
    CPen* top = thick ? &m_penFocusTop : &m_penTop;
    CPen* bottom = thick ? &m_penFocusBottom : &m_penBottom;
    const CPoint oldPos = dc->GetCurrentPosition();
    HGDIOBJ oldPen = dc->SelectObject(left);
    dc->MoveTo(r.left, r.bottom - 1);
    dc->LineTo(r.left, r.top + 1);
    dc->SelectObject(right);
    dc->MoveTo(r.right - 1, r.bottom - 1);
    dc->LineTo(r.right - 1, r.top);
    dc->SelectObject(top);
    dc->MoveTo(r.left - 1, r.top);
    dc->LineTo(r.right - 1, r.top);
    dc->SelectObject(bottom);
    dc->MoveTo(r.left, r.bottom);
    dc->LineTo(r.right - 1, r.bottom);
    // The pens are members that outlive this call, but the DC gets its own pen and position back
    // for the drawing that follows.
    dc->SelectObject(oldPen);
    dc->MoveTo(oldPos.x, oldPos.y);
}

// Enter presses the button the dialog names default, so that button wears
// the frame; a window that is no dialog names none.
bool CXPButton::IsDialogDefault() const {
    const HWND parent = ::GetParent(m_hWnd);
    // DM_GETDEFID lies in the WM_USER range, where another window class may give the same number
    // its own meaning, so only real dialogs are asked.
    if (!parent || ::GetClassLongPtrA(parent, GCW_ATOM) != kDialogClassAtom) return false;
    const LRESULT answer = ::SendMessageA(parent, DM_GETDEFID, 0, 0);
    // The high word says whether there is a default at all; only then is the low word its control
    // id.
    return HIWORD(answer) == DC_HASDEFID && LOWORD(answer) == ::GetDlgCtrlID(m_hWnd);
}

void CXPButton::OnMouseMove(UINT flags, CPoint point) {
    // One request lasts until the mouse leaves, so it is not repeated at every move. A failed
    // request leaves the flag FALSE and the next move tries again.
    if (!m_bTracking) {
        TRACKMOUSEEVENT tme{};
        tme.cbSize = sizeof tme;
        tme.dwFlags = TME_LEAVE | TME_HOVER;
        // With a hover time of one millisecond, the hover message comes almost as soon as the
        // mouse rests on the button.
        tme.dwHoverTime = 1;
        tme.hwndTrack = m_hWnd;
        m_bTracking = ::_TrackMouseEvent(&tme);
    }
    CButton::OnMouseMove(flags, point);
}

LRESULT CXPButton::OnMouseHover(WPARAM, LPARAM) {
    m_bHover = TRUE;
    Invalidate(TRUE);
    return 0;
}

LRESULT CXPButton::OnMouseLeave(WPARAM, LPARAM) {
    m_bHover = FALSE;
    // Windows ends the tracking with the leave message, so the next move has to request it again.
    m_bTracking = FALSE;
    Invalidate(FALSE);
    return 0;
}
