// The rounded frame the tiles of the disk maps share: a 1-pixel outline in the
// frame colour with cut corners, a white line inside it, corner pixels in the
// corner colour and, where a tile asks, white pixels one step further in.
#pragma once

#include "afx/Afx.h"

void DrawRoundedFrame(CDC& dc, const CRect& r, COLORREF frame, COLORREF corner, bool whiteInnerCorners);
