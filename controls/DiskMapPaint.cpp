/*
 * Paints a tile in two layers: a gradient face, then the rounded frame over it. PaintTile does
 * both from a TileLook, while DrawRoundedFrame can also be used alone. Right and bottom edges are
 * exclusive, as in any CRect, hence the -1 and -2 offsets.
 */
#include "controls/DiskMapPaint.h"

#include "controls/TitleBanner.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

void Line(CDC& dc, int x1, int y1, int x2, int y2) {
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
}

// LineTo leaves out its end point, so lines drawn backwards end one pixel further on. In a 10 by
// 10 tile each side covers pixels 2 to 7, leaving the corners open.
void OuterSides(CDC& dc, int l, int t, int r, int b) {
    Line(dc, l + 2, t, r - 2, t);
    Line(dc, l, t + 2, l, b - 2);
    Line(dc, r - 3, b - 1, l + 1, b - 1);
    Line(dc, r - 1, b - 3, r - 1, t + 1);
}

void InnerSides(CDC& dc, int l, int t, int r, int b) {
    Line(dc, l + 2, t + 1, r - 2, t + 1);
    Line(dc, l + 1, t + 2, l + 1, b - 2);
    Line(dc, r - 3, b - 2, l + 1, b - 2);
    Line(dc, r - 2, b - 3, r - 2, t + 1);
}

}  // namespace

void DrawRoundedFrame(CDC& dc, const CRect& r, COLORREF frame, COLORREF corner, bool whiteInnerCorners) {
    CPen framePen(PS_SOLID, 1, frame);
    CPen whitePen(PS_SOLID, 1, kWhite);
    HGDIOBJ old = dc.SelectObject(&framePen);
    OuterSides(dc, r.left, r.top, r.right, r.bottom);
    dc.SelectObject(&whitePen);
    InnerSides(dc, r.left, r.top, r.right, r.bottom);
    dc.SelectObject(old);
    // These pixels, (1, 1) in a tile at the origin, touch no line and join the outline's sides
    // diagonally.
    for (const CPoint p : {CPoint(r.left + 1, r.top + 1), CPoint(r.right - 2, r.top + 1),
                           CPoint(r.left + 1, r.bottom - 2), CPoint(r.right - 2, r.bottom - 2)})
        dc.SetPixel(p.x, p.y, corner);
    if (!whiteInnerCorners) return;
    for (const CPoint p : {CPoint(r.left + 2, r.top + 2), CPoint(r.right - 3, r.top + 2),
                           CPoint(r.left + 2, r.bottom - 3), CPoint(r.right - 3, r.bottom - 3)})
        dc.SetPixel(p.x, p.y, kWhite);
}

void PaintTile(CDC& dc, const CRect& c, const TileLook& look, int gradientBottom) {
    g_TitleBanner.SetLightText(0);
    DrawGradientStrip(dc, CRect(c.left + 2, c.top + 2, c.right - look.rightInset, gradientBottom), look.bottom,
                      look.top, 0);
    // The frame must follow the gradient, whose first pixel (left + 2, top + 2) is also one of the
    // white inner corners.
    DrawRoundedFrame(dc, c, look.frame, look.corner, true);
}

void MakeMapFont(CFont& font, int height, int weight, const char* face) {
    font.CreateFont(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, face);
}
