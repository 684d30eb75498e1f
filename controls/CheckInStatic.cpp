#include "controls/CheckInStatic.h"

#include "res/Resource.h"

namespace {
constexpr UINT_PTR kCreateTimer = 1;
constexpr int kTextLeft = 20;
}  // namespace

BEGIN_MESSAGE_MAP(CCheckInStatic, CStatic)
    ON_WM_LBUTTONDOWN()
    ON_WM_CREATE()
    ON_WM_TIMER()
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CCheckInStatic::SetItem(CString caption, CRect rect, COLORREF background) {
    m_strCaption = caption;
    m_crBackground = background;
    m_rcRow.SetRect(0, 0, rect.Width(), rect.Height());
    m_rcBox.SetRect(0, 0, 16, 16);
    m_rcText.SetRect(kTextLeft, 0, rect.Width(), rect.Height());
}

void CCheckInStatic::SetCheck(BOOL check) {
    const bool wanted = (check & 0xFF) == 1;
    if (wanted == (m_checkBox.GetCheck() != 0)) return;
    m_checkBox.SetCheck(wanted ? 1 : 0, TRUE);
}

int CCheckInStatic::OnCreate(LPCREATESTRUCTA cs) {
    if (CStatic::OnCreate(cs) == -1) return -1;
    m_font.CreateFont(15, 0, 0, 0, FW_LIGHT, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    m_bCreatePending = 1;
    SetTimer(kCreateTimer, 10);
    return 0;
}

void CCheckInStatic::OnTimer(UINT_PTR id) {
    if (m_bCreatePending) {
        m_checkBox.Create("", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, m_rcBox, this, 0);
        m_checkBox.ShowWindow(SW_SHOW);
        m_checkBox.SetIcon(IDI_CHECK_ON, IDI_CHECK_OFF);
        m_checkBox.DrawTransparent(TRUE);
        m_checkBox.SetDrawBorder(FALSE, TRUE);
        m_bCreatePending = 0;
    }
    CStatic::OnTimer(id);
}

void CCheckInStatic::OnPaint() {
    CPaintDC dc(this);
    HGDIOBJ old = dc.SelectObject(&m_font);
    dc.FillSolidRect(&m_rcRow, m_crBackground);
    dc.TextOut(m_rcText.left, m_rcText.top, m_strCaption);
    dc.SelectObject(old);
}

void CCheckInStatic::OnLButtonDown(UINT flags, CPoint point) {
    // A click anywhere on the row toggles the box, as a click on the box would.
    if (m_checkBox.m_hWnd) m_checkBox.SetCheck(m_checkBox.GetCheck() ? 0 : 1, TRUE);
    CStatic::OnLButtonDown(flags, point);
}
