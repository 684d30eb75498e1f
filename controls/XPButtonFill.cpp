/*
 * Computes the colours of the button's body and which brush each row takes; callers keep the brush
 * index within 0 to 63.
 */
#include "controls/XPButtonFill.h"

uint32_t XPButtonBrushColour(bool firstGradient, bool hovered, bool highlighted, int i) {
    int r = 255 - i;
    int g = 255 - i / 2;
    int b = 255 - i / 4;
    if (firstGradient) {
        const int rg = hovered ? i / 4 : i / 3;
        r = g = 255 - rg;
        if (hovered) b = 255 - (highlighted ? i / 3 : i / 5);
        else b = 255 - (highlighted ? i / 4 : i / 5);
    }
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

int XPButtonRowBrush(int row, int height) {
    if (height <= 0) return 0;
    // With height 21, row 10 takes brush 630 / 21 = 30.
    return row * (kXPButtonBrushes - 1) / height;
}
