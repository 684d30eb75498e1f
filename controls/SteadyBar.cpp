/*
 * Tries the parent's composed painting first, then the control's own.
 */
#include "controls/SteadyBar.h"

#include "controls/ComposedPaint.h"

BEGIN_MESSAGE_MAP(CSteadyBar, CProgressCtrl)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CSteadyBar::OnPaint() {
    if (!PaintThroughParent(*this)) Default();
}
