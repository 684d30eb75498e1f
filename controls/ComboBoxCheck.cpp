/*
 * Draws a combo box entirely by its own code: OnPaint paints the closed box, and DrawListItem
 * paints a row for whoever calls it, because the DrawItem override is empty. The mouse handlers
 * and SetDropped only keep the flags from which DrawDropButton picks its icon. A row drawn whole
 * also asks the parent to repaint the button's area.
 */
#include "controls/ComboBoxCheck.h"

#include "res/Resource.h"

namespace {
// Without LR_SHARED, LoadImageA hands over an icon this function owns, so it is destroyed after
// each draw. An icon that fails to load draws nothing.
void DrawIcon16(CDC* dc, UINT id, int x, int y) {
    HICON icon = static_cast<HICON>(::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0));
    if (!icon) return;
    ::DrawIconEx(*dc, x, y, icon, 16, 16, 0, nullptr, DI_NORMAL);
    ::DestroyIcon(icon);
}
}  // namespace

BEGIN_MESSAGE_MAP(CComboBoxCheck, CComboBox)
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
    ON_WM_PAINT()
    ON_CONTROL_REFLECT(CBN_SELCHANGE, OnSelchange)
END_MESSAGE_MAP()

CComboBoxCheck::CComboBoxCheck() : m_hNullBrush(static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH))) {
    LOGFONTA lf{};
    lf.lfHeight = 16;
    lstrcpynA(lf.lfFaceName, "Arial", LF_FACESIZE);
    m_font.CreateFontIndirect(&lf);
}

BOOL CComboBoxCheck::PreTranslateMessage(MSG* msg) {
    // TRUE marks the message as handled, so ordinary key presses, arrows included, don't reach the
    // control.
    if (msg->message == WM_KEYDOWN) return TRUE;
    return CComboBox::PreTranslateMessage(msg);
}

void CComboBoxCheck::MeasureItem(LPMEASUREITEMSTRUCT mis) {
    mis->itemWidth = 400;
    mis->itemHeight = 30;
}

void CComboBoxCheck::OnMouseMove(UINT flags, CPoint point) {
    m_bHover = TRUE;
    // Windows drops a leave request once it has sent WM_MOUSELEAVE, so each move asks again;
    // otherwise the hover flag would stay set after the second visit.
    TRACKMOUSEEVENT tme{};
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    ::_TrackMouseEvent(&tme);
    CComboBox::OnMouseMove(flags, point);
}

LRESULT CComboBoxCheck::OnMouseLeave(WPARAM, LPARAM) {
    m_bHover = FALSE;
    return 1;
}

void CComboBoxCheck::OnPaint() {
    // CPaintDC must be created even if little is drawn: it validates the window, and without that
    // WM_PAINT would keep coming.
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    DrawDropButton(&dc, r);
}

void CComboBoxCheck::DrawDropButton(CDC* dc, const CRect& r) {
    dc->FillSolidRect(&r, RGB(255, 255, 255));
    // Dropped takes precedence over hover.
    const UINT icon = m_bDropped ? IDI_DROP_PRESSED : (m_bHover ? IDI_DROP_HOVER : IDI_DROP_REST);
    DrawIcon16(dc, icon, r.right - 19, r.top + 3);
    CBrush frame(RGB(164, 185, 227));
    dc->FrameRect(&r, &frame);
    for (const CPoint& p : {CPoint(r.left, r.top), CPoint(r.right - 1, r.top), CPoint(r.left, r.bottom - 1),
                            CPoint(r.right - 1, r.bottom - 1)}) {
        dc->SetPixel(p.x, p.y, RGB(248, 248, 248));
    }
}

void CComboBoxCheck::DrawListItem(UINT action, const CRect& item, CDC* dc, int index) {
    // The negative test comes first, as the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return;
    const ComboCheckItem& it = *m_items[static_cast<size_t>(index)];
    dc->SetBkMode(TRANSPARENT);
    if (action & ODA_DRAWENTIRE) InvalidateDropButton();
    if (index == m_nHotItem) {
        CPen white(PS_SOLID, 1, RGB(255, 255, 255));
        HGDIOBJ oldPen = dc->SelectObject(&white);
        // The null brush leaves the row's background visible inside the outline. Both old objects
        // go back before the pen is destroyed.
        HGDIOBJ oldBrush = dc->SelectObject(m_hNullBrush);
        dc->RoundRect(&item, CPoint(5, 5));
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
    }
    if (it.hIcon) ::DrawIconEx(*dc, item.left, item.top + 4, it.hIcon, 16, 16, 0, nullptr, DI_NORMAL);
    HGDIOBJ oldFont = dc->SelectObject(&m_font);
    // In a row 200 pixels wide starting at 0, the first text spans 26 to 100 and the second 108 to
    // 200.
    CRect first(item.left + 26, item.top, item.right - 100, item.bottom);
    dc->SetTextColor(it.crFirst);
    dc->DrawText(it.strFirst, &first, DT_VCENTER | DT_SINGLELINE);
    CRect second(item.right - 92, item.top, item.right, item.bottom);
    dc->SetTextColor(it.crSecond);
    dc->DrawText(it.strSecond, &second, DT_VCENTER | DT_SINGLELINE);
    dc->SelectObject(oldFont);
    if (index == m_nHotItem) DrawIcon16(dc, IDI_DROP_PRESSED, item.right - 18, item.top + 3);
}

void CComboBoxCheck::InvalidateDropButton() {
    CRect r;
    GetWindowRect(&r);
    // The left edge is taken before the right one moves: a right edge of 300 gives 281 to 297, the
    // icon's 16 pixels. The result is in screen coordinates until the parent converts it.
    r.left = r.right - 19;
    r.right -= 3;
    r.DeflateRect(0, 3);
    if (CWnd* parent = GetParent()) {
        parent->ScreenToClient(&r);
        parent->InvalidateRect(&r, FALSE);
    }
}
