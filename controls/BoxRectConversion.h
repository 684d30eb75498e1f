// The layout computations' BoxRect to and from the Windows RECT (both keep
// left and top inclusive, right and bottom exclusive).
#pragma once

#include "afx/AfxGeometry.h"
#include "controls/BoxRect.h"

inline BoxRect ToBox(const RECT& r) { return BoxRect{r.left, r.top, r.right, r.bottom}; }
inline CRect ToRect(const BoxRect& b) { return CRect(b.left, b.top, b.right, b.bottom); }
