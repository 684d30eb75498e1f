// CSteadyLabel: a static text that changes often (a percentage beside a bar)
// and reaches the screen whole at every change: a new text is kept without
// painting, and the paint draws the background its parent gives, the text in
// its font and alignment, in memory and copies them in one piece. Never a
// frame with the label erased and its text not yet drawn.
#pragma once

#include "afx/Afx.h"

class CSteadyLabel : public CStatic {
protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};
