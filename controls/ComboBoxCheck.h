// CComboBoxCheck: an owner-drawn combo box shown as a white box with a thin
// blue frame and a drop-button icon; its items carry an icon and two texts.
#pragma once

#include "afx/Afx.h"

#include <memory>
#include <vector>

struct ComboCheckItem {
    HICON hIcon = nullptr;
    CString strFirst;
    CString strSecond;
    COLORREF crFirst = 0;
    COLORREF crSecond = 0;
};

class CComboBoxCheck : public CComboBox {
public:
    CComboBoxCheck();
    void SetDropped(BOOL dropped) { m_bDropped = dropped ? 1 : 0; }
    void ClearState() { m_bDropped = 0; }
    BOOL PreTranslateMessage(MSG* msg) override;
    void DrawListItem(UINT action, const CRect& item, CDC* dc, int index);

protected:
    void DrawItem(LPDRAWITEMSTRUCT) override {}
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnMouseMove(UINT flags, CPoint point);
    LRESULT OnMouseLeave(WPARAM, LPARAM);
    void OnPaint();
    void OnSelchange() {}
    DECLARE_MESSAGE_MAP()

private:
    void DrawDropButton(CDC* dc, const CRect& r);
    void InvalidateDropButton();

    std::vector<std::unique_ptr<ComboCheckItem>> m_items;
    BYTE m_bDropped = 0;
    BOOL m_bHover = FALSE;
    HBRUSH m_hNullBrush;
    CFont m_font;
    int m_nHotItem = 666666666;  // no item
};
