#include "controls/CellList.h"

#include <algorithm>
#include <string>
#include <vector>

#include "controls/CellListRules.h"
#include "controls/ComposedPaint.h"
#include "controls/FlickerFreeDC.h"

namespace {

constexpr int kEmptyTextDrop = 10;

int SysColourIndex(CellColour c) {
    switch (c) {
        case CellColour::Window: return COLOR_WINDOW;
        case CellColour::WindowText: return COLOR_WINDOWTEXT;
        case CellColour::Highlight: return COLOR_HIGHLIGHT;
        case CellColour::HighlightText: return COLOR_HIGHLIGHTTEXT;
        case CellColour::HotLight: return COLOR_HOTLIGHT;
        case CellColour::ButtonFace: return COLOR_BTNFACE;
    }
    return COLOR_WINDOW;
}

}  // namespace

CCellList::CCellList() { m_bmpSeparator.LoadBitmap(kListSeparatorBitmap); }

BEGIN_MESSAGE_MAP(CCellList, CListCtrl)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(WM_NCPAINT, OnNcPaintFrame)
    ON_MESSAGE(WM_PRINTCLIENT, OnPrintClient)
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_LBUTTONDOWN, OnPress)
    ON_MESSAGE(WM_LBUTTONDBLCLK, OnPress)
    ON_MESSAGE(WM_RBUTTONDOWN, OnPress)
    ON_MESSAGE(WM_RBUTTONDBLCLK, OnPress)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
    ON_NOTIFY_REFLECT(LVN_GETDISPINFOA, OnGetDispInfo)
    ON_NOTIFY_REFLECT(LVN_HOTTRACK, OnHotTrack)
    ON_NOTIFY_REFLECT_EX(NM_CLICK, OnClick)
    ON_NOTIFY_REFLECT_EX(NM_DBLCLK, OnDoubleClick)
    ON_NOTIFY_REFLECT_EX(LVN_ODFINDITEMA, OnFindItem)
    ON_NOTIFY_REFLECT_EX(LVN_ODFINDITEMW, OnFindItemWide)
    ON_NOTIFY(NM_RCLICK, 0, OnHeaderRightClick)
    ON_NOTIFY(HDN_ITEMCHANGEDA, 0, OnHeaderItemChanged)
    ON_NOTIFY(HDN_ITEMCHANGEDW, 0, OnHeaderItemChanged)
END_MESSAGE_MAP()

void CCellList::SetEmptyText(UINT stringId) {
    CString text;
    text.LoadString(stringId);
    m_strEmptyText = text;
}

ListCell* CCellList::GetCellData(int row, int column) {
    m_cell.Reset();
    m_cell.m_nItem = row;
    m_cell.m_nSubItem = column;
    // The parent indexes its row tables with these: never ask about a row
    // the list does not have.
    if (row < 0 || row >= GetItemCount() || column < 0) return &m_cell;
    m_cell.m_bSelected = IsCellSelected(row, column) ? 1 : 0;
    m_cell.m_bHot = HotItem() == row ? 1 : 0;
    HDITEMA item{};
    item.mask = HDI_FORMAT;
    ::SendMessageA(GetHeaderCtrl(), HDM_GETITEMA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    m_cell.m_nFormat = static_cast<int>(CellFormatForHeader(item.fmt));
    ::SendMessageA(::GetParent(m_hWnd), WM_LIST_GETCELL, reinterpret_cast<WPARAM>(m_hWnd),
                   reinterpret_cast<LPARAM>(&m_cell));
    return &m_cell;
}

bool CCellList::HasFullRowSelect() const {
    return (SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE) & LVS_EX_FULLROWSELECT) != 0;
}

bool CCellList::IsCellSelected(int row, int column) const {
    const bool rowSelected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    return IsCellSelectedBy(rowSelected, column, HasFullRowSelect(), IsFocused(),
                            (GetStyle() & LVS_SHOWSELALWAYS) != 0);
}

bool CCellList::GetCellRect(int row, int column, int area, CRect& out) const {
    const int columns = static_cast<int>(::SendMessageA(GetHeaderCtrl(), HDM_GETITEMCOUNT, 0, 0));
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= columns) return false;
    CRect r;
    r.top = column;
    r.left = area;
    if (!SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r))) return false;
    if (column == 0) {
        CRect header;
        ::SendMessageA(GetHeaderCtrl(), HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&header));
        const int offset = r.left;
        r.left = header.left + offset;
        r.right = header.right + offset;
    }
    out = r;
    return true;
}

bool CCellList::HitTestCell(CPoint point, ListCellHit& hit) const {
    LVHITTESTINFO info{};
    info.pt = point;
    if (SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&info)) == -1 || info.iItem < 0) return false;
    hit = ListCellHit{info.iItem, info.iSubItem, 0, 0};
    return true;
}

void CCellList::EnsureColumnVisible(int column) {
    if (column < 0) return;
    HWND header = GetHeaderCtrl();
    const int columns = static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    if (column >= columns) return;
    std::vector<int> order(static_cast<size_t>(columns));
    ::SendMessageA(header, HDM_GETORDERARRAY, static_cast<WPARAM>(columns), reinterpret_cast<LPARAM>(order.data()));
    int x = 0;
    for (int index : order) {
        if (index == column) break;
        x += static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(index)));
    }
    CRect row0;
    if (GetItemRect(0, &row0, LVIR_BOUNDS)) x += row0.left;
    const int width = static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
    CRect client;
    GetClientRect(&client);
    if (x >= 0 && x + width <= client.right) return;
    Scroll(CSize(x, 0));
    Invalidate(FALSE);
    UpdateWindow();
}

void CCellList::RedrawCells(int firstRow, int lastRow, int column, bool erase) {
    const int count = GetItemCount();
    if (count == 0) return;
    const int top = static_cast<int>(SendMessage(LVM_GETTOPINDEX));
    const int bottom = std::min(top + static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)), count - 1);
    firstRow = std::max(firstRow, top);
    lastRow = std::min(lastRow, bottom);
    if (firstRow > lastRow) return;
    CRect area;
    bool any = false;
    for (int row = firstRow; row <= lastRow; ++row) {
        CRect cell;
        if (!GetCellRect(row, column, LVIR_BOUNDS, cell)) continue;
        if (any) ::UnionRect(&area, &area, &cell);
        else area = cell;
        any = true;
    }
    if (any) InvalidateRect(&area, erase ? TRUE : FALSE);
}

void CCellList::SetFocusColumn(int column) {
    const int columns = static_cast<int>(::SendMessageA(GetHeaderCtrl(), HDM_GETITEMCOUNT, 0, 0));
    if (!m_bColumnFocus || column < 0 || column >= columns) return;
    ListFocusQuery query{m_nFocusColumn, column, 1};
    ::SendMessageA(::GetParent(m_hWnd), WM_LIST_CANFOCUSCOLUMN, reinterpret_cast<WPARAM>(m_hWnd),
                   reinterpret_cast<LPARAM>(&query));
    if (query.bAllowed) MoveFocusColumn(query.nRequestedColumn);
}

void CCellList::MoveFocusColumn(int column) {
    EnsureColumnVisible(column);
    const int count = GetItemCount();
    const int top = static_cast<int>(SendMessage(LVM_GETTOPINDEX));
    const int bottom = std::min(top + static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)), count - 1);
    for (int row = std::max(top, 0); row <= bottom; ++row) {
        if (!IsCellSelected(row, 0)) continue;
        RedrawCells(row, row, m_nFocusColumn, false);
        RedrawCells(row, row, column, false);
    }
    m_nFocusColumn = column;
}

COLORREF CCellList::Colour(int which) const { return ::GetSysColor(which); }

void CCellList::DrawSubItem(int row, int column, CDC& dc) {
    // A text request of the list view while drawing would overwrite the
    // shared record: draw from a copy.
    ListCell cell = *GetCellData(row, column);
    cell.m_bBold = IsBoldRow(row) ? 1 : 0;
    DrawCell(cell, dc);
}

void CCellList::DrawCell(const ListCell& cell, CDC& dc) {
    CRect r;
    if (!GetCellRect(cell.m_nItem, cell.m_nSubItem, LVIR_BOUNDS, r)) return;
    CellPaintState state;
    state.selected = cell.m_bSelected != 0;
    state.hotRow = HotItem() == cell.m_nItem;
    state.focused = IsFocused();
    state.columnFocusOn = m_bColumnFocus;
    state.focusColumn = cell.m_nSubItem == m_nFocusColumn;
    const bool fillIgnoresSelection = !(HasFullRowSelect() && !cell.m_bNoSelectionColor);
    const COLORREF fill = Colour(SysColourIndex(CellBackColour(state, fillIgnoresSelection)));
    if (cell.m_strText.IsEmpty()) {
        dc.FillSolidRect(&r, fill);
    } else {
        CFont styled;
        HGDIOBJ previous = nullptr;
        HGDIOBJ current = ::GetCurrentObject(dc, OBJ_FONT);
        if ((cell.m_bBold || cell.m_bItalic) && current) {
            LOGFONTA lf{};
            ::GetObjectA(current, sizeof lf, &lf);
            if (cell.m_bBold) lf.lfWeight = FW_BOLD;
            if (cell.m_bItalic) lf.lfItalic = 1;
            if (styled.CreateFontIndirect(&lf)) previous = dc.SelectObject(&styled);
        }
        const CString text(EscapeAmpersands(cell.m_strText.str()));
        CRect t = r;
        t.left += TextInset();
        const bool ignore = cell.m_bNoSelectionColor != 0;
        dc.SetTextColor(Colour(SysColourIndex(CellTextColour(state, ignore))));
        dc.FillSolidRect(&r, fill);
        dc.SetBkMode(OPAQUE);
        dc.SetBkColor(Colour(SysColourIndex(CellBackColour(state, ignore))));
        dc.DrawText(text, &t, static_cast<UINT>(cell.m_nFormat));
        if (previous) dc.SelectObject(previous);
    }
    const bool focusedRow =
        static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)) == cell.m_nItem;
    if (m_bColumnFocus && state.focusColumn && state.focused && focusedRow) dc.DrawFocusRect(&r);
}

void CCellList::OnCustomDraw(NMHDR* hdr, LRESULT* result) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
    switch (cd->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
        case CDDS_ITEMPREPAINT: *result = CDRF_NOTIFYSUBITEMDRAW; return;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            CDC dc;
            dc.Attach(cd->nmcd.hdc);
            DrawSubItem(static_cast<int>(cd->nmcd.dwItemSpec), cd->iSubItem, dc);
            dc.Detach();
            *result = CDRF_SKIPDEFAULT;
            return;
        }
        default: *result = 0; return;
    }
}

void CCellList::OnGetDispInfo(NMHDR* hdr, LRESULT* result) {
    auto* info = reinterpret_cast<NMLVDISPINFOA*>(hdr);
    LVITEMA& item = info->item;
    if (item.mask & (LVIF_TEXT | LVIF_IMAGE)) {
        const ListCell* cell = GetCellData(item.iItem, item.iSubItem);
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0)
            ::lstrcpynA(item.pszText, cell->m_strText, item.cchTextMax);
    }
    *result = 0;
}

void CCellList::OnHotTrack(NMHDR*, LRESULT* result) { *result = -1; }

BOOL CCellList::OnClick(NMHDR* hdr, LRESULT* result) {
    auto* activate = reinterpret_cast<NMITEMACTIVATE*>(hdr);
    ListCellHit hit{};
    if (HitTestCell(CPoint(activate->ptAction), hit)) {
        SetFocusColumn(hit.nSubItem);
        ::SendMessageA(::GetParent(m_hWnd), WM_LIST_CELLCLICK, reinterpret_cast<WPARAM>(m_hWnd),
                       reinterpret_cast<LPARAM>(&hit));
    }
    *result = 0;
    return FALSE;
}

BOOL CCellList::OnDoubleClick(NMHDR*, LRESULT* result) {
    *result = 0;
    return FALSE;
}

BOOL CCellList::FindRow(int start, const char* search, LRESULT* result) {
    if (m_nFindColumn == -2) return FALSE;
    const int column = m_nFindColumn == -1 ? m_nFocusColumn : m_nFindColumn;
    *result = FindRowByPrefix(GetItemCount(), start, search ? search : "",
                              [&](int row) { return GetCellData(row, column)->m_strText.str(); });
    return TRUE;
}

BOOL CCellList::OnFindItem(NMHDR* hdr, LRESULT* result) {
    auto* find = reinterpret_cast<NMLVFINDITEMA*>(hdr);
    return FindRow(find->iStart, find->lvfi.psz, result);
}

// Some list views ask in wide characters whatever their parent speaks.
BOOL CCellList::OnFindItemWide(NMHDR* hdr, LRESULT* result) {
    auto* find = reinterpret_cast<NMLVFINDITEMW*>(hdr);
    std::string search;
    if (find->lvfi.psz) {
        const int n = ::WideCharToMultiByte(CP_ACP, 0, find->lvfi.psz, -1, nullptr, 0, nullptr, nullptr);
        if (n > 0) {
            search.resize(static_cast<std::size_t>(n));
            ::WideCharToMultiByte(CP_ACP, 0, find->lvfi.psz, -1, search.data(), n, nullptr, nullptr);
            search.resize(static_cast<std::size_t>(n - 1));
        }
    }
    return FindRow(find->iStart, search.c_str(), result);
}

LRESULT CCellList::OnPress(WPARAM, LPARAM lp) {
    if (TakesFocusOnPress()) SetFocus();
    const CPoint point(lp);
    LVHITTESTINFO info{};
    info.pt = point;
    SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
    // Presses on rows without a text of their own (blank and separator rows)
    // and below the last row are dropped.
    if (info.iItem < 0 || GetItemText(info.iItem, 0).IsEmpty()) return 0;
    CRect last;
    if (GetItemRect(GetItemCount() - 1, &last, LVIR_BOUNDS) && point.y > last.bottom) return 0;
    return Default();
}

COLORREF CCellList::Background() const {
    const auto background = static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR));
    return background == CLR_NONE ? ::GetSysColor(COLOR_WINDOW) : background;
}

void CCellList::OnPaint() {
    if (PaintThroughParent(*this)) return;
    PaintInOneCopy(*this, GetHeaderCtrl(), Background(), [this](CDC& dc) { PaintClient(dc); });
}

LRESULT CCellList::OnNcPaintFrame(WPARAM wParam, LPARAM lParam) {
    // Asked to paint the whole window (wParam 1), the themed list view draws
    // its frame's picture over all of it, rows too, and they stand blank on
    // the screen until the rows are painted again: a window just shown, its
    // frame painted before its client, showed its list empty beside the
    // rest. It is given the frame alone.
    RECT window{}, client{};
    ::GetWindowRect(m_hWnd, &window);
    ::GetClientRect(m_hWnd, &client);
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    HRGN frame = ::CreateRectRgnIndirect(&window);
    HRGN inside = ::CreateRectRgnIndirect(&client);
    ::CombineRgn(frame, frame, inside, RGN_DIFF);
    ::DeleteObject(inside);
    if (wParam > 1) ::CombineRgn(frame, frame, reinterpret_cast<HRGN>(wParam), RGN_AND);
    const LRESULT result = DefWindowProc(WM_NCPAINT, reinterpret_cast<WPARAM>(frame), lParam);
    // The themed frame hands the region to the device context it draws
    // with, which deletes it; the plain one leaves it to its owner.
    if (::GetObjectType(frame) == OBJ_REGION) ::DeleteObject(frame);
    return result;
}

LRESULT CCellList::OnPrintClient(WPARAM wParam, LPARAM) {
    CDC dc;
    dc.Attach(reinterpret_cast<HDC>(wParam));
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, Background());
    PaintClient(dc);
    dc.Detach();
    return 0;
}

void CCellList::PaintClient(CDC& dc) {
    DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    PaintOverList(dc);
    PaintEmptyText(dc);
}

void CCellList::PaintEmptyText(CDC& dc) {
    if (GetItemCount() != 0 || m_strEmptyText.IsEmpty()) return;
    const int saved = dc.SaveDC();
    CRect r;
    GetWindowRect(&r);
    ScreenToClient(&r);
    HWND header = GetHeaderCtrl();
    if (header) {
        CRect item0;
        if (::SendMessageA(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item0))) r.top += item0.bottom;
    }
    r.top += kEmptyTextDrop;
    dc.SetTextColor(static_cast<COLORREF>(SendMessage(LVM_GETTEXTCOLOR)));
    dc.SetBkMode(TRANSPARENT);
    dc.SelectStockObject(ANSI_VAR_FONT);
    dc.DrawText(m_strEmptyText, &r, DT_CENTER | DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX);
    dc.RestoreDC(saved);
}

void CCellList::OnHeaderRightClick(NMHDR*, LRESULT* result) {
    HWND header = GetHeaderCtrl();
    const DWORD pos = ::GetMessagePos();
    POINT point{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    ::ScreenToClient(header, &point);
    ListHeaderHit hit{-1, point};
    for (int i = 0;; ++i) {
        RECT r{};
        if (!::SendMessageA(header, HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r))) break;
        if (::PtInRect(&r, point)) {
            hit.nColumn = i;
            break;
        }
    }
    ClientToScreen(&hit.ptCursor);
    ::SendMessageA(::GetParent(m_hWnd), WM_LIST_HEADERRCLICK, reinterpret_cast<WPARAM>(m_hWnd),
                   reinterpret_cast<LPARAM>(&hit));
    *result = Default();
}

void CCellList::OnHeaderItemChanged(NMHDR*, LRESULT* result) {
    Invalidate(TRUE);
    *result = Default();
}
