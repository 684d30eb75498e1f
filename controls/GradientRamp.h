// The colour ramp of the caption banner painter and the ramp entry that each
// pixel of a gradient takes. Colours are COLORREF values (0x00BBGGRR).
#pragma once

#include <cstdint>
#include <vector>

constexpr int kMaxGradientSteps = 256;

enum GradientDirection { kGradientVertical = 0, kGradientRising = 1, kGradientHorizontal = 2, kGradientFalling = 3 };

// a * b / c rounded to the nearest integer (halves away from zero), computed
// in 64 bits; -1 when c is 0 or the result does not fit 32 bits.
int MulDivRound(int a, int b, int c);

// steps colours from `from` (entry 0) to `to` (entry steps - 1); steps is cut to 1..256.
std::vector<uint32_t> BuildGradientRamp(uint32_t from, uint32_t to, int steps);

// The ramp entry of column `column` in row `row` counted from the bottom of a
// width x height gradient. The rounded index can reach `steps` on strips 512
// pixels or more across; it is held at the last entry. An unknown direction
// paints as the vertical one.
int GradientRampIndex(int direction, int steps, int row, int column, int width, int height);

// The pixels of a bottom-up 32-bit DIB (0x00RRGGBB) holding the gradient.
std::vector<uint32_t> BuildGradientPixels(uint32_t from, uint32_t to, int width, int height, int direction, int steps);
