// The in-place editors of one list cell (a drop-down list and an edit, one
// instance each for the whole process) and a column header that marks its
// sort column with a triangle. An editor ends by telling its list
// LVN_ENDLABELEDIT with the new text (the first text when cancelled) and
// closing its window.
#pragma once

#include "afx/Afx.h"

#include <vector>

class CInPlaceCombo : public CComboBox {
public:
    static CInPlaceCombo* GetInstance();
    static void DeleteInstance();
    ~CInPlaceCombo() override;

    BOOL ShowComboCtrl(DWORD style, const RECT& rect, CWnd* parentList, UINT id, int row, int column,
                       const std::vector<CString>& strings, const CString& initialText, int initialIndex);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    CInPlaceCombo() = default;
    int OnCreate(LPCREATESTRUCTA cs);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnCloseUp();
    void OnKillFocus(CWnd* next);
    DECLARE_MESSAGE_MAP()

private:
    int m_nRow = -1;
    int m_nColumn = -1;
    CString m_strInitialText;
    std::vector<CString> m_strings;
    BOOL m_bCancelled = FALSE;
};

class CInPlaceEdit : public CEdit {
public:
    static CInPlaceEdit* GetInstance();
    static void DeleteInstance();
    ~CInPlaceEdit() override;

    // `allowed`: the characters that may be typed or pasted; empty for any.
    BOOL ShowEditCtrl(DWORD style, const RECT& rect, CWnd* parentList, UINT id, int row, int column,
                      const CString& allowed, const CString& initialText);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    CInPlaceEdit() = default;
    int OnCreate(LPCREATESTRUCTA cs);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    LRESULT OnPaste(WPARAM wp, LPARAM lp);
    void OnKillFocus(CWnd* next);
    DECLARE_MESSAGE_MAP()

private:
    bool IsAllowed(char ch) const;
    int m_nRow = -1;
    int m_nColumn = -1;
    CString m_strAllowed;
    CString m_strInitialText;
    BOOL m_bCancelled = FALSE;
};

class CListCtrlExSortHead : public CHeaderCtrl {
public:
    // `column` must be one of the header's items.
    void SetSortColumn(int column, int down);
    int GetSortColumn() const { return m_nSortColumn; }

protected:
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void OnCustomDraw(NMHDR* hdr, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    int m_nSortColumn = -1;
    int m_nDown = 0;
};

// Both editors end through this: LVN_ENDLABELEDIT to the list with the text.
void SendEndLabelEdit(HWND list, UINT editorId, int row, int column, const CString& text);
