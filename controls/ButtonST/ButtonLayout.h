// The computations of the owner-drawn button family that need no window:
// where an image goes against the text, and how a colour is brightened.
#pragma once

#include "controls/BoxRect.h"

#include <cstdint>

// The family's classes differ in where an image above the text starts.
enum class ButtonFamily { Tab, Sys, Ast, Hyb };

enum ButtonAlign : uint8_t { kAlignImageLeft = 0, kAlignImageAbove = 1, kAlignImageRight = 2, kAlignTopLeft = 3 };

// Whether the class accepts the alignment (the hyperlink button takes 0, 1 and 3).
bool IsButtonAlignAccepted(ButtonFamily family, uint8_t align);

// Places a w x h image in `item` and narrows `text` to make room for it.
// `shiftPressed` moves the image by one pixel (a pressed push button).
BoxRect PlaceButtonImage(ButtonFamily family, uint8_t align, bool hasText, const BoxRect& item, BoxRect& text,
                         bool shiftPressed, int w, int h, int clientRight);

// Moves the three channels of a COLORREF by one amount, cut so that no channel
// leaves 0..255 (the hue stays). amount lies in -255..255.
uint32_t ShiftColorValue(uint32_t colour, int amount);
