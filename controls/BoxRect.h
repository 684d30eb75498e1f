// A rectangle for the layout computations that build without the Windows
// headers (left and top inclusive, right and bottom exclusive, as RECT).
#pragma once

struct BoxRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const BoxRect&) const = default;
};
