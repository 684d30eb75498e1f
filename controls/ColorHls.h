// Colour arithmetic of the owner-drawn menus: COLORREF (0x00BBGGRR) to and from
// a packed hue, luminance and saturation value (bits 0-7 hue on a 0-255 circle,
// 8-15 luminance, 16-23 saturation).
#pragma once

#include <cstdint>

uint32_t ColorToHls(uint32_t colour);
uint32_t HlsToColor(uint32_t hls);
// Moves luminance and saturation toward 255 (positive percent) or 0 (negative).
uint32_t AdjustColorHls(uint32_t colour, int luminancePercent, int saturationPercent);
