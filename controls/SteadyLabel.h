// CSteadyLabel: a static text that changes often (a percentage beside a bar)
// and reaches the screen whole at every change: a new text is kept without
// painting, and the paint draws the background its parent gives, the text in
// its font and alignment, in memory and copies them in one piece. Never a
// frame with the label erased and its text not yet drawn. Where its parent
// composes its children (controls/ComposedPaint.h), it reaches the screen
// with them.
#pragma once

#include "afx/Afx.h"

class CSteadyLabel : public CStatic {
protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    LRESULT OnPrintClient(WPARAM wParam, LPARAM lParam);

private:
    // The background its parent gives and the text, over the client area.
    void Draw(HDC dc);
    DECLARE_MESSAGE_MAP()
};
