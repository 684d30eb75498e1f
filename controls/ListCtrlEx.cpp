#include "controls/ListCtrlEx.h"

#include "controls/BoxRectConversion.h"
#include "controls/ListCellLayout.h"
#include "controls/ListCtrlCellEx.h"

#include <vector>

BEGIN_MESSAGE_MAP(CListCtrlEx, CListCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
    ON_NOTIFY_REFLECT_EX(LVN_ITEMCHANGED, OnItemChanged)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_SETFOCUS()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_SETREDRAW, OnSetRedraw)
END_MESSAGE_MAP()

CListCtrlEx::~CListCtrlEx() {
    CInPlaceCombo::DeleteInstance();
    CInPlaceEdit::DeleteInstance();
}

void CListCtrlEx::PreSubclassWindow() {
    // Cells are columns of a report: any other view is made one.
    if ((GetStyle() & LVS_TYPEMASK) != LVS_REPORT) ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    CListCtrl::PreSubclassWindow();
}

HIMAGELIST CListCtrlEx::SetImageList(CImageList* list, int kind) {
    m_nImageListKind = kind;
    return CListCtrl::SetImageList(list ? list->GetSafeHandle() : nullptr, kind);
}

int CListCtrlEx::InsertColumn(const CListCtrlExColumn& column) {
    m_cells.RecordColumnKind(column.nColumn, column.nKind);
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH | (column.nSubItem >= 0 ? LVCF_SUBITEM : 0);
    col.fmt = column.nFormat;
    col.cx = column.nWidth;
    col.pszText = const_cast<char*>(static_cast<const char*>(column.strHeading));
    col.iSubItem = column.nSubItem;
    return CListCtrl::InsertColumn(column.nColumn, &col);
}

BOOL CListCtrlEx::DeleteAllItems() {
    if (!CListCtrl::DeleteAllItems()) return FALSE;
    m_cells.Clear();
    return TRUE;
}

BOOL CListCtrlEx::DeleteItem(int row) {
    if (!CListCtrl::DeleteItem(row)) return FALSE;
    m_cells.RemoveRow(row);
    return TRUE;
}

BOOL CListCtrlEx::DeleteColumn(int column) {
    if (!CListCtrl::DeleteColumn(column)) return FALSE;
    m_cells.ForgetColumn(column);
    return TRUE;
}

int CListCtrlEx::GetColumnCount() const {
    const HWND header = GetHeaderCtrl();
    return header ? static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

void CListCtrlEx::SetColumnKind(int column, int kind) { m_cells.SetColumnKind(column, kind, GetColumnCount()); }

int CListCtrlEx::GetColumnFormat(int column) const {
    LVCOLUMNA col{};
    col.mask = LVCF_FMT;
    if (!GetColumn(column, &col)) return LVCFMT_CENTER;
    return col.fmt;
}

void CListCtrlEx::ChangeCellFlag(int row, int column, std::uint32_t flag, BOOL on, UINT message) {
    CListCtrlExCell* cell = m_cells.Cell(row, column, Shape());
    if (!cell) return;
    cell->flags = on ? (cell->flags | flag) : (cell->flags & ~flag);
    CRect r;
    if (!GetCellRect(row, column, &r)) return;
    if (m_bRedraw) RepaintCheckSquare(row, 0);
    SendToParent(message, row, column, on ? 1 : 0);
}

void CListCtrlEx::SetCellEnabled(int row, int column, BOOL enabled) {
    ChangeCellFlag(row, column, kCellEnabled, enabled, WM_LISTEX_ENABLESET);
}

BOOL CListCtrlEx::IsCellEnabled(int row, int column) { return m_cells.IsEnabled(row, column, Shape()); }

void CListCtrlEx::SetCellImage(int row, int column, int image) {
    if (CListCtrlExCell* cell = m_cells.Cell(row, column, Shape())) cell->image = image;
}

int CListCtrlEx::GetCellImage(int row, int column) {
    const CListCtrlExCell* cell = m_cells.Cell(row, column, Shape());
    return cell ? cell->image : -1;
}

void CListCtrlEx::SetCellCheck(int row, int column, BOOL checked) {
    if (!Shape().Holds(row, column) || m_cells.GetColumnKind(column) != kColumnKindCheckBox) return;
    ChangeCellFlag(row, column, kCellChecked, checked, WM_LISTEX_CHECKSET);
}

int CListCtrlEx::GetCellCheck(int row, int column) {
    const CListCtrlExCell* cell = m_cells.Cell(row, column, Shape());
    return cell ? static_cast<int>(cell->flags & kCellChecked) : 0;
}

BOOL CListCtrlEx::GetCellRect(int row, int column, LPRECT r, int area) const {
    if (column > 0) return GetSubItemRect(row, column, area, r);
    if (!GetItemRect(row, r, static_cast<UINT>(area))) return FALSE;
    if (GetColumnCount() == 1) return TRUE;
    CRect next;
    if (!GetSubItemRect(row, 1, LVIR_BOUNDS, &next)) return FALSE;
    r->right = next.left;
    return TRUE;
}

BOOL CListCtrlEx::GetCheckBoxRect(int row, int column, LPRECT r) const {
    CRect cell;
    if (!GetCellRect(row, column, &cell)) return FALSE;
    *r = ToRect(CheckBoxHitSquare(ToBox(cell)));
    return TRUE;
}

BOOL CListCtrlEx::GetRowRect(int row, LPRECT r) const { return GetItemRect(row, r, LVIR_BOUNDS); }

BOOL CListCtrlEx::GetColumnRect(int column, LPRECT r) const {
    CRect all(0, 0, 0, 0);
    for (int row = 0; row < GetItemCount(); ++row) {
        CRect cell;
        if (!GetCellRect(row, column, &cell)) return FALSE;
        ::UnionRect(&all, &all, &cell);
    }
    *r = all;
    return TRUE;
}

CListCtrlExHit CListCtrlEx::HitTestCell(CPoint point) const {
    LVHITTESTINFO info{};
    info.pt = point;
    int row = HitTest(&info);
    if (row < 0) row = SubItemHitTest(&info);
    if (row < 0) return {};
    for (int column = 0; column < GetColumnCount(); ++column) {
        CRect cell;
        if (GetCellRect(row, column, &cell) && cell.PtInRect(point)) return {row, column};
    }
    return {};
}

void CListCtrlEx::RepaintCheckSquare(int row, int shrink) {
    CRect square;
    if (!GetCheckBoxRect(row, 0, &square)) return;
    square.DeflateRect(shrink, shrink);
    InvalidateRect(&square, TRUE);
    UpdateWindow();
}

void CListCtrlEx::SendToParent(UINT message, int row, int column, int value) {
    const HWND parent = ::GetParent(m_hWnd);
    if (!parent) return;
    CListCtrlExNotify notify{row, column, value};  // valid for the call: the message is sent
    ::SendMessageA(parent, message, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&notify));
}

void CListCtrlEx::PostToParent(UINT message, int row, int column) {
    const HWND parent = ::GetParent(m_hWnd);
    if (!parent) return;
    CListCtrlExNotify& notify = m_posted[m_nNextPosted];
    m_nNextPosted = (m_nNextPosted + 1) % m_posted.size();
    notify = {row, column, 0};
    ::PostMessageA(parent, message, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&notify));
}

void CListCtrlEx::OnLButtonDown(UINT flags, CPoint point) {
    // A press off every row is not the list's to handle. Full-row select
    // makes most of a row its label, but the list view counts the point as
    // the item's icon or state icon where those would be drawn, and the
    // check box lies there.
    m_nPressToggledRow = -1;
    LVHITTESTINFO info{};
    info.pt = point;
    HitTest(&info);
    if (!(info.flags & LVHT_ONITEM)) return;
    const CListCtrlExHit hit = HitTestCell(point);
    const ListShape shape = Shape();
    if (shape.rows <= 0 || hit.nRow < 0 || hit.nRow >= shape.rows) return;
    if (!m_cells.IsEnabled(hit.nRow, 0, shape)) return;

    CListCtrl::OnLButtonDown(flags, point);
    if (::GetKeyState(VK_SHIFT) < 0 || ::GetKeyState(VK_CONTROL) < 0) return;
    if (!Shape().Holds(hit.nRow, hit.nColumn)) return;
    const int kind = m_cells.GetColumnKind(hit.nColumn);
    CRect square;
    if (m_cells.IsEnabled(hit.nRow, hit.nColumn, Shape()) && kind >= 0 && kind <= 2 &&
        GetCheckBoxRect(hit.nRow, hit.nColumn, &square) && square.PtInRect(point)) {
        SetCellCheck(hit.nRow, hit.nColumn, !GetCellCheck(hit.nRow, hit.nColumn));
        if (kind == kColumnKindCheckBox) m_nPressToggledRow = hit.nRow;
        SendToParent(WM_LISTEX_CHECKCLICK, hit.nRow, hit.nColumn, GetCellCheck(hit.nRow, hit.nColumn));
    }
    SendToParent(WM_LISTEX_CELLCLICK, hit.nRow, hit.nColumn, 0);
}

void CListCtrlEx::OnLButtonDblClk(UINT flags, CPoint point) {
    const CListCtrlExHit hit = HitTestCell(point);
    if (!HasRows() || !Shape().Holds(hit.nRow, hit.nColumn)) return;
    if (m_cells.IsEnabled(hit.nRow, hit.nColumn, Shape())) RepaintCheckSquare(hit.nRow, 2);
    PostToParent(WM_LISTEX_CELLDBLCLK, hit.nRow, hit.nColumn);
    CListCtrl::OnLButtonDblClk(flags, point);
}

void CListCtrlEx::OnRButtonDown(UINT flags, CPoint point) {
    if (!HasRows()) return;
    const CListCtrlExHit hit = HitTestCell(point);
    PostToParent(WM_LISTEX_CELLRCLICK, hit.nRow, hit.nColumn);
    CListCtrl::OnRButtonDown(flags, point);
}

// The keys act on the focused row: a list that gets the focus with none
// puts it on its first row, which shows where Down, Home and Space will act.
void CListCtrlEx::OnSetFocus(CWnd*) {
    Default();
    if (HasRows() && GetNextItem(-1, LVNI_FOCUSED) < 0) SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
}

// The list view repaints only part of a row whose focus moves: the frame
// round the whole row goes with the whole row. The parent hears the change
// too.
BOOL CListCtrlEx::OnItemChanged(NMHDR* hdr, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(hdr);
    CRect row;
    if ((change->uChanged & LVIF_STATE) != 0 && ((change->uNewState ^ change->uOldState) & LVIS_FOCUSED) != 0 &&
        GetItemRect(change->iItem, &row, LVIR_BOUNDS))
        InvalidateRect(&row, FALSE);
    return FALSE;
}

void CListCtrlEx::DropPostedNotifies() {
    // Posted records live in this control: none may reach the parent after it.
    const HWND parent = ::GetParent(m_hWnd);
    if (!parent) return;
    std::vector<MSG> others;
    MSG msg{};
    while (::PeekMessageA(&msg, parent, WM_LISTEX_CELLDBLCLK, WM_LISTEX_CELLRCLICK, PM_REMOVE | PM_NOYIELD)) {
        if (msg.wParam != reinterpret_cast<WPARAM>(this)) others.push_back(msg);
    }
    for (const MSG& m : others) ::PostMessageA(m.hwnd, m.message, m.wParam, m.lParam);
}

LRESULT CListCtrlEx::OnSetRedraw(WPARAM redraw, LPARAM) {
    m_bRedraw = redraw != 0;
    return Default();
}

void CListCtrlEx::OnDestroy() {
    DropPostedNotifies();
    CListCtrl::OnDestroy();
    for (CWnd* editor :
         {static_cast<CWnd*>(CInPlaceCombo::GetInstance()), static_cast<CWnd*>(CInPlaceEdit::GetInstance())}) {
        if (editor->GetSafeHwnd()) editor->PostMessage(WM_CLOSE);
    }
}
