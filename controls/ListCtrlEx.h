// CListCtrlEx: a report list that draws every cell itself and keeps, per cell,
// an enabled flag, a check box and an image, and per column a kind (text or
// check box). While it has the keyboard focus, the row the keys act on wears
// the focus frame. Rows and texts are the list view's own. Clicks and state changes
// go to the parent as WM_LISTEX_* messages: wParam the control object, lParam
// a CListCtrlExNotify.
#pragma once

#include "afx/Afx.h"
#include "controls/ListCellMap.h"

#include <array>

inline constexpr UINT WM_LISTEX_CELLCLICK = 9025;   // sent
inline constexpr UINT WM_LISTEX_CELLDBLCLK = 9026;  // posted
inline constexpr UINT WM_LISTEX_CELLRCLICK = 9027;  // posted
inline constexpr UINT WM_LISTEX_CHECKSET = 9028;    // sent
inline constexpr UINT WM_LISTEX_CHECKCLICK = 9030;  // sent
inline constexpr UINT WM_LISTEX_ENABLESET = 9031;   // sent

struct CListCtrlExColumn {
    int nColumn = 0;
    CString strHeading;
    int nWidth = 0;
    int nKind = kColumnKindText;
    int nFormat = LVCFMT_LEFT;
    int nSubItem = -1;
};

struct CListCtrlExNotify {
    int nRow = -1;
    int nColumn = -1;
    int nValue = 0;
};

struct CListCtrlExHit {
    int nRow = -1;
    int nColumn = -1;
};

// The checked bit as GetCellCheck answers it.
inline constexpr int kCellCheckValue = 2;

class CListCtrlEx : public CListCtrl {
public:
    CListCtrlEx() = default;
    ~CListCtrlEx() override;

    using CListCtrl::SetImageList;
    // Remembers which of the list's image lists supplies cell images.
    HIMAGELIST SetImageList(CImageList* list, int kind);
    HIMAGELIST GetImageList() const { return CListCtrl::GetImageList(m_nImageListKind); }

    int InsertColumn(const CListCtrlExColumn& column);
    BOOL DeleteAllItems();
    BOOL DeleteItem(int row);
    BOOL DeleteColumn(int column);
    int GetColumnCount() const;
    void SetColumnKind(int column, int kind);
    int GetColumnKind(int column) { return m_cells.GetColumnKind(column); }
    int GetColumnFormat(int column) const;

    // Cells outside the list are left alone: setters do nothing, getters
    // answer "disabled", "unchecked", "no image".
    void SetCellEnabled(int row, int column, BOOL enabled);
    BOOL IsCellEnabled(int row, int column);
    void SetCellImage(int row, int column, int image);
    int GetCellImage(int row, int column);
    void SetCellCheck(int row, int column, BOOL checked);
    int GetCellCheck(int row, int column);

    // The row whose check box the last left press toggled, -1 when it
    // toggled none: where the press fell, whatever the cursor did before the
    // button came up.
    int GetPressToggledRow() const { return m_nPressToggledRow; }

    BOOL GetCellRect(int row, int column, LPRECT r, int area = LVIR_BOUNDS) const;
    BOOL GetCheckBoxRect(int row, int column, LPRECT r) const;
    BOOL GetRowRect(int row, LPRECT r) const;
    BOOL GetColumnRect(int column, LPRECT r) const;
    CListCtrlExHit HitTestCell(CPoint point) const;

    // Posted messages carry a record held here, not on a stack: it stays as
    // posted until this many later posts, far more than a message queue holds
    // undispatched between two clicks; messages still queued when the control
    // is destroyed are taken back.
    static constexpr std::size_t kPostedNotifySlots = 16;

protected:
    void PreSubclassWindow() override;
    void OnCustomDraw(NMHDR* hdr, LRESULT* result);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnSetFocus(CWnd* old);
    BOOL OnItemChanged(NMHDR* hdr, LRESULT* result);
    void OnDestroy();
    LRESULT OnSetRedraw(WPARAM redraw, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    ListShape Shape() const { return {GetItemCount(), GetColumnCount()}; }
    bool HasRows() const { return GetItemCount() > 0; }
    void ChangeCellFlag(int row, int column, std::uint32_t flag, BOOL on, UINT message);
    void RepaintCheckSquare(int row, int shrink);
    void SendToParent(UINT message, int row, int column, int value);
    void PostToParent(UINT message, int row, int column);
    void DropPostedNotifies();
    void DrawCell(CDC& dc, int row, int column, const CRect& cell, bool selected);
    void DrawTextCell(CDC& dc, int row, int column, const CRect& cell, bool selected);
    void DrawCheckBoxCell(CDC& dc, int row, int column, const CRect& cell, bool selected);
    void DrawCellImage(CDC& dc, int image, const CRect& square, COLORREF background);
    void DrawFocusRow(CDC& dc, int row);

    ListCellMap m_cells;
    int m_nImageListKind = LVSIL_NORMAL;
    // Cleared while the owner holds the list's drawing (many rows changing):
    // a cell change then waits for the one repaint at the end.
    bool m_bRedraw = true;
    int m_nPressToggledRow = -1;
    std::array<CListCtrlExNotify, kPostedNotifySlots> m_posted{};
    std::size_t m_nNextPosted = 0;
};
