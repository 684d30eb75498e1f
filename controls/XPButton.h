// CXPButton: the owner-drawn push button of the dialogs: a rounded black
// outline, a 64-step vertical gradient body, the caption centred, a thick
// blue frame on the button Enter presses (its dialog's default, as the dialog
// answers DM_GETDEFID), a thin one while hovered, and the dotted focus
// rectangle on the button Space presses. It erases nothing: the face, its
// corners and all, reaches the screen in one copy at every repaint.
#pragma once

#include "afx/Afx.h"

class CXPButton : public CButton {
public:
    CXPButton();
    int UseSecondGradient() {
        m_bFirstGradient = 0;
        return 0;
    }
    BOOL IsHovered() const { return m_bHover; }
    // Whether the dialog it sits in names it its default push button.
    bool IsDialogDefault() const;

protected:
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    virtual void DrawGradient(CDC* dc, const CRect& inner);
    virtual void DrawGradient2(CDC* dc, const CRect& inner);
    virtual void DrawFrame(CDC* dc, const CRect& inner, bool thick);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnMouseMove(UINT flags, CPoint point);
    LRESULT OnMouseLeave(WPARAM wp, LPARAM lp);
    LRESULT OnMouseHover(WPARAM wp, LPARAM lp);
    DECLARE_MESSAGE_MAP()

private:
    void DrawFace(CDC& dc, const CRect& face, UINT itemState);
    void FillBody(CDC* dc, const CRect& inner, bool first);

    BYTE m_bFirstGradient = 1;
    CPen m_penOutline;
    CPen m_penLeft, m_penRight, m_penTop, m_penBottom;
    CPen m_penFocusLeft, m_penFocusRight, m_penFocusTop, m_penFocusBottom;
    BOOL m_bHover = FALSE;
    BOOL m_bTracking = FALSE;
    BOOL m_bHighlighted = FALSE;
};
