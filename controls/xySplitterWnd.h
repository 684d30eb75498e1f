// Splitter bars made from a static control of a dialog: CxSplitterWnd moves
// the panes on its left and right, CySplitterWnd those above and below.
#pragma once

#include "afx/Afx.h"

// Sent to the parent after a drag that moved a bar: wParam the distance in
// pixels (right or down positive), lParam the bar's control id.
constexpr UINT WM_SPLITTER_MOVED = WM_USER + 1000;

class CSplitterBar : public CWnd {
public:
    BOOL ClearPanes() {
        m_arrFirstIds.RemoveAll();
        m_arrSecondIds.RemoveAll();
        return 1;
    }
    void Unbind();
    void RelayoutPanes();
    // The cursor rectangle of a drag pressed at `press` (bar coordinates); 0 when there is no room.
    BOOL GetDragClipRect(LPRECT clip, CPoint press);

protected:
    explicit CSplitterBar(bool vertical) : m_bVertical(vertical) {}
    BOOL Bind(CWnd* parent, UINT id);
    void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

    CWnd* m_pParent = nullptr;
    CDWordArray m_arrFirstIds;   // left or top panes
    CDWordArray m_arrSecondIds;  // right or bottom panes
    int m_nMinFirst = 0;
    int m_nMinSecond = 0;

private:
    int RunDragLoop(CDC& dc, const CRect& start, CPoint press);
    bool m_bVertical;
};

class CxSplitterWnd : public CSplitterBar {
public:
    CxSplitterWnd() : CSplitterBar(true) {}
    BOOL BindToControl(CWnd* parent, UINT id);
    void SetMinWidths(int left, int right) {
        m_nMinFirst = left;
        m_nMinSecond = right;
    }
    BOOL AddLeftPane(UINT id) {
        m_arrFirstIds.Add(id);
        return 1;
    }
    BOOL AddRightPane(UINT id) {
        m_arrSecondIds.Add(id);
        return 1;
    }

protected:
    BOOL OnSetCursor(CWnd*, UINT, UINT);
    DECLARE_MESSAGE_MAP()
};

class CySplitterWnd : public CSplitterBar {
public:
    CySplitterWnd() : CSplitterBar(false) {}
    BOOL BindToControl(CWnd* parent, UINT id) { return Bind(parent, id); }
    void SetMinHeights(int top, int bottom) {
        m_nMinFirst = top;
        m_nMinSecond = bottom;
    }
    BOOL AddTopPane(UINT id) {
        m_arrFirstIds.Add(id);
        return 1;
    }
    BOOL AddBottomPane(UINT id) {
        m_arrSecondIds.Add(id);
        return 1;
    }

protected:
    BOOL OnSetCursor(CWnd*, UINT, UINT);
    DECLARE_MESSAGE_MAP()
};
