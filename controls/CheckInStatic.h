// CCheckInStatic: one row of a check list: a 16 x 16 check box (a tab button
// in check-box style) and a caption on a plain background; a click anywhere
// on the row toggles the box.
#pragma once

#include "afx/Afx.h"
#include "controls/ButtonST/BtnSTtab.h"

class CCheckInStatic : public CStatic {
public:
    CCheckInStatic() = default;
    void SetItem(CString caption, CRect rect, COLORREF background);
    int GetCheck() const { return m_checkBox.GetCheck(); }
    void SetCheck(BOOL check);
    bool HasCheckBox() const { return m_checkBox.m_hWnd != nullptr; }

protected:
    int OnCreate(LPCREATESTRUCTA cs);
    void OnTimer(UINT_PTR id);
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    CFont m_font;
    CString m_strCaption;
    CRect m_rcRow;
    CRect m_rcBox{0, 0, 16, 16};
    CRect m_rcText;
    BYTE m_bCreatePending = 0;
    CBtnSTtab m_checkBox;
    COLORREF m_crBackground = 0;
};
