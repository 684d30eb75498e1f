// The 64-step body fill of the gradient push button.
#pragma once

#include <cstdint>

constexpr int kXPButtonBrushes = 64;

// COLORREF of brush i (0..63) for the first fill (by hover and highlight) or the second.
uint32_t XPButtonBrushColour(bool firstGradient, bool hovered, bool highlighted, int i);

// The brush of row `row` (0 at the top) of a body `height` pixels high, painted
// as height + 1 rows so that the last row takes brush 63. A body of height 0 is
// one white row.
int XPButtonRowBrush(int row, int height);
