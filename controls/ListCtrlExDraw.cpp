// How CListCtrlEx paints its cells: every sub-item through custom draw.
#include "controls/ListCtrlEx.h"

#include "controls/BoxRectConversion.h"
#include "controls/Draw.h"
#include "controls/ListCellLayout.h"

namespace {

constexpr COLORREF kDisabledRowText = RGB(0x81, 0x81, 0x81);
constexpr COLORREF kFrameEnabled = RGB(0x33, 0x66, 0x99);
constexpr COLORREF kTickEnabled = RGB(0xFF, 0x33, 0x33);
constexpr COLORREF kDisabledMark = RGB(0xC0, 0xC0, 0xC0);

UINT AlignmentOf(int format) {
    switch (format & LVCFMT_JUSTIFYMASK) {
        case LVCFMT_LEFT: return DT_LEFT;
        case LVCFMT_RIGHT: return DT_RIGHT;
        default: return DT_CENTER;
    }
}

void DrawStrokes(CDC& dc, const std::vector<LineSegment>& strokes, COLORREF colour) {
    CPen pen(PS_SOLID, 1, colour);
    HGDIOBJ old = dc.SelectObject(&pen);
    for (const LineSegment& s : strokes) {
        dc.MoveTo(s.x0, s.y0);
        dc.LineTo(s.x1, s.y1);
    }
    dc.SelectObject(old);
}

}  // namespace

void CListCtrlEx::OnCustomDraw(NMHDR* hdr, LRESULT* result) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
    *result = 0;
    const DWORD stage = cd->nmcd.dwDrawStage;
    if (stage == CDDS_PREPAINT) {
        *result = CDRF_NOTIFYITEMDRAW;
        return;
    }
    if (stage == CDDS_ITEMPREPAINT) {
        *result = CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        return;
    }
    if (stage == CDDS_ITEMPOSTPAINT) {
        CDC dc;
        dc.Attach(cd->nmcd.hdc);
        DrawFocusRow(dc, static_cast<int>(cd->nmcd.dwItemSpec));
        dc.Detach();
        return;
    }
    if (stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) return;
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    const int column = cd->iSubItem;
    CRect cell;
    if (!GetCellRect(row, column, &cell)) return;
    const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    CDC dc;
    dc.Attach(cd->nmcd.hdc);
    DrawCell(dc, row, column, cell, selected);
    dc.Detach();
    *result = CDRF_SKIPDEFAULT;
}

// The cells paint over the list view's own focus frame: it is drawn again
// round the whole row, once the row's cells are done.
void CListCtrlEx::DrawFocusRow(CDC& dc, int row) {
    if (::GetFocus() != m_hWnd || (GetItemState(row, LVIS_FOCUSED) & LVIS_FOCUSED) == 0) return;
    CRect bounds;
    if (GetItemRect(row, &bounds, LVIR_BOUNDS)) DrawFocusMark(dc, bounds);
}

void CListCtrlEx::DrawCell(CDC& dc, int row, int column, const CRect& cell, bool selected) {
    const int saved = dc.SaveDC();
    dc.SetBkMode(TRANSPARENT);
    if (m_cells.GetColumnKind(column) == kColumnKindCheckBox) DrawCheckBoxCell(dc, row, column, cell, selected);
    else DrawTextCell(dc, row, column, cell, selected);
    dc.RestoreDC(saved);
}

void CListCtrlEx::DrawCellImage(CDC& dc, int image, const CRect& square, COLORREF background) {
    IMAGELISTDRAWPARAMS p{};
    p.cbSize = sizeof p;
    p.himl = GetImageList();
    p.i = image;
    p.hdcDst = dc;
    p.x = square.left;
    p.y = square.top;
    p.cx = square.Width();
    p.cy = square.Height();
    p.rgbBk = background;
    p.rgbFg = background;
    p.fStyle = ILD_NORMAL;
    p.dwRop = SRCCOPY;
    ImageList_DrawIndirect(&p);
}

void CListCtrlEx::DrawTextCell(CDC& dc, int row, int column, const CRect& cell, bool selected) {
    const COLORREF background = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    COLORREF text = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    if (!m_cells.IsEnabled(row, 0, Shape())) text = kDisabledRowText;
    dc.FillSolidRect(&cell, background);
    const int image = GetCellImage(row, column);
    const bool hasImage = image >= 0 && GetImageList() != nullptr;
    const TextCellLayout layout = LayOutTextCell(ToBox(cell), hasImage);
    if (hasImage) DrawCellImage(dc, image, ToRect(layout.image), background);
    CRect textRect = ToRect(layout.text);
    const COLORREF old = dc.SetTextColor(text);
    dc.DrawText(GetItemText(row, column), &textRect, AlignmentOf(GetColumnFormat(column)));
    dc.SetTextColor(old);
}

void CListCtrlEx::DrawCheckBoxCell(CDC& dc, int row, int column, const CRect& cell, bool selected) {
    const COLORREF background = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    const CheckBoxCellLayout layout = LayOutCheckBoxCell(ToBox(cell));
    const CRect box = ToRect(layout.box);
    CRect textRect = ToRect(layout.text);
    dc.FillSolidRect(&textRect, background);
    dc.FillSolidRect(&box, ::GetSysColor(COLOR_WINDOW));

    const bool cellEnabled = m_cells.IsEnabled(row, column, Shape());
    const BoxRect& b = layout.box;
    const std::vector<LineSegment> frame = {{b.left, b.top, b.right - 1, b.top},
                                            {b.right - 1, b.top, b.right - 1, b.bottom - 1},
                                            {b.right - 1, b.bottom - 1, b.left, b.bottom - 1},
                                            {b.left, b.bottom - 1, b.left, b.top}};
    DrawStrokes(dc, frame, cellEnabled ? kFrameEnabled : kDisabledMark);
    if (GetCellCheck(row, column)) DrawStrokes(dc, CheckTickStrokes(b), cellEnabled ? kTickEnabled : kDisabledMark);

    COLORREF text = kDisabledRowText;
    if (m_cells.IsEnabled(row, 0, Shape())) {
        text = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        const int image = GetCellImage(row, column);
        if (image >= 0 && GetImageList()) DrawCellImage(dc, image, ToRect(layout.image), background);
    }
    const COLORREF old = dc.SetTextColor(text);
    dc.DrawText(GetItemText(row, column), &textRect, 0);
    dc.SetTextColor(old);
}
