#include "controls/ButtonST/ButtonLayout.h"

#include <algorithm>

bool IsButtonAlignAccepted(ButtonFamily family, uint8_t align) {
    if (family == ButtonFamily::Hyb)
        return align == kAlignImageLeft || align == kAlignImageAbove || align == kAlignTopLeft;
    return align <= kAlignImageRight;
}

BoxRect PlaceButtonImage(ButtonFamily family, uint8_t align, bool hasText, const BoxRect& item, BoxRect& text,
                         bool shiftPressed, int w, int h, int clientRight) {
    BoxRect image = item;
    const int centreX = (image.Width() - w) / 2;
    const int centreY = (image.Height() - h) / 2;
    switch (align) {
        case kAlignImageLeft:
            if (hasText) {
                image.left += 3;
                text.left += w + 3;
            } else {
                image.left += centreX;
            }
            image.top += centreY;
            break;
        case kAlignImageAbove:
            image.left += centreX;
            if (hasText) {
                image.top = (family == ButtonFamily::Sys || family == ButtonFamily::Ast) ? 12 : 3;
                text.top += h;
            } else {
                image.top += centreY;
            }
            break;
        case kAlignImageRight:
            if (hasText) {
                text.right = text.Width() - w - 3;
                text.left = 3;
                image.left = clientRight - w - 3;
                image.top += centreY;
            } else {
                image.left += centreX;
            }
            break;
        case kAlignTopLeft:
            image.left = image.top = 0;
            text.left = text.top = 0;
            break;
        default: break;
    }
    if (shiftPressed) {
        image.left += 1;
        image.top += 1;
    }
    image.right = image.left + w;
    image.bottom = image.top + h;
    return image;
}

uint32_t ShiftColorValue(uint32_t colour, int amount) {
    const int channels[3] = {static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                             static_cast<int>((colour >> 16) & 0xFF)};
    int step = amount;
    for (int c : channels) {
        if (amount > 0) step = std::min(step, c + amount > 255 ? 255 - c : amount);
        else step = std::max(step, c + amount < 0 ? -c : amount);
    }
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) out |= static_cast<uint32_t>(channels[i] + step) << (8 * i);
    return out;
}
