// CSkinListCtrl: a report list that shows selected rows white on navy, paints
// through a memory context and hands its header to CSkinHeaderCtrl.
#pragma once

#include "afx/Afx.h"
#include "controls/SkinHeaderCtrl.h"
#include "controls/SkinScrollbars.h"

class CSkinListCtrl : public CListCtrl {
public:
    CSkinListCtrl() = default;
    static void SetItemSelected(HWND list, int row, BOOL selected);
    static BOOL IsItemSelected(HWND list, int row);
    // Switches to the flat scroll bars and disables both (no caller needs it).
    void UseFlatScrollBars();
    CSkinHeaderCtrl& GetSkinHeader() { return m_header; }

protected:
    void PreSubclassWindow() override;
    void OnNcCalcSize(BOOL calcValid, NCCALCSIZE_PARAMS* params);
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    void OnPaint();
    void OnCustomDraw(NMHDR* hdr, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_crSelText = RGB(255, 255, 255);
    COLORREF m_crSelBack = RGB(0, 0, 128);
    CSkinHeaderCtrl m_header;
    CSkinVerticleScrollbar m_vScroll;
    CSkinHorizontalScrollbar m_hScroll;
    // The row being painted was selected; its state goes back after the paint.
    bool m_bPaintingSelected = false;
};
