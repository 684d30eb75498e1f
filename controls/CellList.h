// Report lists that keep no cell data: each cell is asked of the parent window
// with WM_LIST_GETCELL when it is drawn, shown or searched, and clicks, focus
// column moves and header right clicks are told to the parent the same way.
// CListMakeSure and CQuickList differ only in their bold rows, their text
// inset and what they paint over the list.
#pragma once

#include "afx/Afx.h"

// User messages to the parent: wParam the list's window, lParam a record that
// is valid during the call only. The parent answers 0.
inline constexpr UINT WM_LIST_GETCELL = 3003;
inline constexpr UINT WM_LIST_CANFOCUSCOLUMN = 3004;
inline constexpr UINT WM_LIST_CELLCLICK = 3005;
inline constexpr UINT WM_LIST_HEADERRCLICK = 3006;

// One cell: the list fills the position, selection and format; the parent
// writes the text and may set the flags and change the format.
struct ListCell {
    CString m_strText;
    BYTE m_bNoSelectionColor = 0;
    BYTE m_bBold = 0;
    BYTE m_bItalic = 0;
    int m_nFormat = 0x8024;
    int m_nItem = 0;
    int m_nSubItem = 0;
    BYTE m_bSelected = 0;
    BYTE m_bHot = 0;

    void Reset() { *this = ListCell{}; }
};
using CListMakeSureCell = ListCell;
using CQuickListCell = ListCell;

// WM_LIST_CANFOCUSCOLUMN: the parent may clear bAllowed or change the column.
struct ListFocusQuery {
    int nCurrentColumn;
    int nRequestedColumn;
    BYTE bAllowed;
};

// WM_LIST_CELLCLICK: the clicked cell (the two hit-area flags stay 0).
struct ListCellHit {
    int nItem;
    int nSubItem;
    BYTE bHitText;
    BYTE bHitIcon;
};

// WM_LIST_HEADERRCLICK: the column under the cursor (-1 for none) and the
// cursor in screen coordinates.
struct ListHeaderHit {
    int nColumn;
    POINT ptCursor;
};

class CCellList : public CListCtrl {
public:
    CCellList();

    // Fills the one shared record for a cell and asks the parent for it. Rows
    // outside 0 .. row count - 1 and negative columns are not asked: the
    // record comes back reset, with an empty text.
    virtual ListCell* GetCellData(int row, int column);

    void EnableColumnFocus(bool enable) { m_bColumnFocus = enable; }
    bool IsColumnFocusEnabled() const { return m_bColumnFocus; }
    int GetFocusColumn() const { return m_nFocusColumn; }
    void SetFocusColumn(int column);
    // -2 leaves owner-data searches to the parent, -1 searches the focus column.
    void SetFindColumn(int column) { m_nFindColumn = column; }
    void SetEmptyText(const CString& text) { m_strEmptyText = text; }
    void SetEmptyText(UINT stringId);

    bool IsCellSelected(int row, int column) const;
    bool GetCellRect(int row, int column, int area, CRect& out) const;
    bool HitTestCell(CPoint point, ListCellHit& hit) const;
    void EnsureColumnVisible(int column);
    void RedrawCells(int firstRow, int lastRow, int column, bool erase);

protected:
    virtual bool IsBoldRow(int row) const = 0;
    virtual int TextInset() const = 0;
    virtual bool TakesFocusOnPress() const { return false; }
    // Drawn after the list view has painted, before the empty-list text.
    virtual void PaintOverList(CDC&) {}

    void DrawSubItem(int row, int column, CDC& dc);
    void DrawCell(const ListCell& cell, CDC& dc);

    // The list paints in one copy from a picture made in memory: no erase
    // ever leaves its rows blank on the screen between two paints.
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    // The frame is painted without touching the rows.
    LRESULT OnNcPaintFrame(WPARAM wParam, LPARAM lParam);
    LRESULT OnPrintClient(WPARAM wParam, LPARAM lParam);
    void OnMouseMove(UINT, CPoint) {}
    LRESULT OnPress(WPARAM wp, LPARAM lp);
    void OnCustomDraw(NMHDR* hdr, LRESULT* result);
    void OnGetDispInfo(NMHDR* hdr, LRESULT* result);
    void OnHotTrack(NMHDR* hdr, LRESULT* result);
    BOOL OnClick(NMHDR* hdr, LRESULT* result);
    BOOL OnDoubleClick(NMHDR* hdr, LRESULT* result);
    BOOL OnFindItem(NMHDR* hdr, LRESULT* result);
    BOOL OnFindItemWide(NMHDR* hdr, LRESULT* result);
    void OnHeaderRightClick(NMHDR* hdr, LRESULT* result);
    void OnHeaderItemChanged(NMHDR* hdr, LRESULT* result);
    DECLARE_MESSAGE_MAP()

    CDC m_dcMemory;
    CBitmap m_bmpSeparator;

private:
    void MoveFocusColumn(int column);
    BOOL FindRow(int start, const char* search, LRESULT* result);
    void PaintEmptyText(CDC& dc);
    // What the list view draws and what is drawn over it, into `dc`.
    void PaintClient(CDC& dc);
    COLORREF Background() const;
    bool IsFocused() const { return ::GetFocus() == m_hWnd; }
    int HotItem() const { return static_cast<int>(SendMessage(LVM_GETHOTITEM)); }
    bool HasFullRowSelect() const;
    COLORREF Colour(int which) const;

    int m_nFindColumn = -1;
    bool m_bColumnFocus = true;
    int m_nFocusColumn = 0;
    CString m_strEmptyText;
    // The one shared record GetCellData fills.
    ListCell m_cell;
};

// Bitmap resource 210: the separator strip's gradient (600 x 1).
inline constexpr UINT kListSeparatorBitmap = 210;
