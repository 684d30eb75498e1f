// CEditEx: an edit box whose background is light grey at rest and white while
// the pointer is over it or it has the focus.
#pragma once

#include "afx/Afx.h"

class CEditEx : public CEdit {
public:
    CEditEx();
    BOOL IsWhite() const { return m_bHover; }

protected:
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnMouseMove(UINT flags, CPoint point);
    HBRUSH CtlColor(CDC* dc, UINT ctlType);
    void OnVscroll();
    void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    BOOL m_bFocused = FALSE;
    BOOL m_bHover = FALSE;
    CBrush m_brWhite;
    CBrush m_brRest;
};
