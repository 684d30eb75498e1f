// Bitmap-drawn scroll bars that drive a list with scroll messages. The lists
// hold one of each as members; none is made a window by the program.
#pragma once

#include "afx/Afx.h"

class CSkinScrollbar : public CStatic {
public:
    CListCtrl* m_pOwnerList = nullptr;  // set by the owner before any message
    int GetThumbPos() const { return m_nThumbPos; }
    // Moves the thumb to the list's scroll position.
    void SyncThumbToList();

protected:
    explicit CSkinScrollbar(bool vertical);
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

    bool m_bFirstPressed = false;   // left or up arrow
    bool m_bSecondPressed = false;  // right or down arrow
    bool m_bThumbPressed = false;
    bool m_bDragging = false;
    int m_nThumbPos;
    double m_dRatio = 0;

private:
    void Draw();
    void ScrollLines(bool forward);
    void ScrollPages(bool forward);
    int TrackLength() const;
    int RangeStart() const { return m_bVertical ? 36 : 25; }
    int RangeEnd() const;
    int Limit() const;
    int Position() const;
    bool m_bVertical;
};

class CSkinVerticleScrollbar : public CSkinScrollbar {
public:
    CSkinVerticleScrollbar() : CSkinScrollbar(true) {}
};

class CSkinHorizontalScrollbar : public CSkinScrollbar {
public:
    CSkinHorizontalScrollbar() : CSkinScrollbar(false) {}
};
