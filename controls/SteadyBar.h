// CSteadyBar: a progress bar that reaches the screen with the rest of its
// parent's composed picture where the parent composes its children
// (controls/ComposedPaint.h); elsewhere it is the common progress bar, which
// draws itself the moment its position is set.
#pragma once

#include "afx/Afx.h"

class CSteadyBar : public CProgressCtrl {
protected:
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};
