#include "controls/SkinListCtrl.h"

#include "controls/FlatScrollBars.h"
#include "controls/FlickerFreeDC.h"

BEGIN_MESSAGE_MAP(CSkinListCtrl, CListCtrl)
    ON_WM_NCCALCSIZE()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
END_MESSAGE_MAP()

void CSkinListCtrl::SetItemSelected(HWND list, int row, BOOL selected) {
    LVITEMA item{};
    item.state = selected ? LVIS_SELECTED : 0;
    item.stateMask = LVIS_SELECTED;
    ::SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

BOOL CSkinListCtrl::IsItemSelected(HWND list, int row) {
    return (::SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

void CSkinListCtrl::PreSubclassWindow() {
    if (HWND header = GetHeaderCtrl()) m_header.SubclassWindow(header);
    m_vScroll.m_pOwnerList = this;
    m_hScroll.m_pOwnerList = this;
    CListCtrl::PreSubclassWindow();
}

void CSkinListCtrl::UseFlatScrollBars() {
    InitFlatScrollBars(m_hWnd);
    EnableFlatScrollBars(m_hWnd, SB_BOTH, ESB_DISABLE_BOTH);
}

void CSkinListCtrl::OnNcCalcSize(BOOL calcValid, NCCALCSIZE_PARAMS* params) {
    UpdateWindow();
    CListCtrl::OnNcCalcSize(calcValid, params);
}

void CSkinListCtrl::OnPaint() {
    PaintInOneCopy(*this, ::GetDlgItem(m_hWnd, 0), RGB(255, 255, 255),
                   [this](CDC& dc) { DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0); });
}

void CSkinListCtrl::OnCustomDraw(NMHDR* hdr, LRESULT* result) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
    *result = CDRF_DODEFAULT;
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    switch (cd->nmcd.dwDrawStage) {
        case CDDS_PREPAINT: *result = CDRF_NOTIFYITEMDRAW; break;
        case CDDS_ITEMPREPAINT:
            m_bPaintingSelected = IsItemSelected(m_hWnd, row) != FALSE;
            if (m_bPaintingSelected) {
                cd->clrText = m_crSelText;
                cd->clrTextBk = m_crSelBack;
                SetItemSelected(m_hWnd, row, FALSE);
            }
            *result = CDRF_NOTIFYPOSTPAINT;
            break;
        case CDDS_ITEMPOSTPAINT:
            if (m_bPaintingSelected) SetItemSelected(m_hWnd, row, TRUE);
            break;
        default: break;
    }
}
