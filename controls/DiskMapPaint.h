// What the tiles of the disk maps share when they paint: the rounded frame (a
// 1-pixel outline in the frame colour with cut corners, a white line inside
// it, corner pixels in the corner colour and, where a tile asks, white pixels
// one step further in), the gradient face inside it, and their font.
#pragma once

#include "afx/Afx.h"

void DrawRoundedFrame(CDC& dc, const CRect& r, COLORREF frame, COLORREF corner, bool whiteInnerCorners);

// How a tile looks in one of its states.
struct TileLook {
    int rightInset;   // of the gradient from the tile's right edge
    COLORREF bottom;  // the gradient's bottom row
    COLORREF top;
    COLORREF frame;
    COLORREF corner;
};

// The gradient over (left + 2, top + 2, right - inset, `gradientBottom`) of
// the client rectangle `c`, and the rounded frame around all of it.
void PaintTile(CDC& dc, const CRect& c, const TileLook& look, int gradientBottom);

// `face` ("Verdana" unless told) of `height` pixels and `weight`.
void MakeMapFont(CFont& font, int height, int weight, const char* face = "Verdana");
