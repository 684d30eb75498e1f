/*
 * Converts between COLORREF and the packed value through floats: hue in degrees, luminance and
 * saturation from 0 to 1. AdjustColorHls makes the full trip, shifting the two packed bytes
 * between ColorToHls and HlsToColor. Packing cuts fractions off instead of rounding, so a colour
 * that goes there and back can come out slightly different: pure red packs as hue 255, luminance
 * 127, saturation 255.
 */
#include "controls/ColorHls.h"

#include <algorithm>

namespace {

uint32_t Pack(float hue, float lum, float sat) {
    const auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int>(v)) & 0xFF; };
    return byte(hue * 255.0f / 360.0f) | (byte(lum * 255.0f) << 8) | (byte(sat * 255.0f) << 16);
}

// HlsToColor passes a hue moved by up to 120 degrees either way, so h lies between -120 and 480
// and one turn added or taken off is enough.
float Channel(float m1, float m2, float h) {
    if (h > 360.0f) h -= 360.0f;
    if (h < 0.0f) h += 360.0f;
    if (h < 60.0f) return m1 + (m2 - m1) * h / 60.0f;
    if (h < 180.0f) return m2;
    if (h < 240.0f) return m1 + (m2 - m1) * (240.0f - h) / 60.0f;
    return m1;
}

uint32_t ChannelByte(float v) { return static_cast<uint32_t>(static_cast<int>(v * 255.0f)) & 0xFF; }

// Moves by a share of the distance left: 100 at 20 percent gives 100 + 155 * 20 / 100 = 131, at
// -20 percent 80. Percentages from -100 to 100 keep a byte within 0 to 255.
int Shift(int value, int percent) {
    if (percent > 0) return value + (255 - value) * percent / 100;
    if (percent < 0) return value * (100 + percent) / 100;
    return value;
}

}  // namespace

uint32_t ColorToHls(uint32_t colour) {
    const float r = static_cast<float>(colour & 0xFF);
    const float g = static_cast<float>((colour >> 8) & 0xFF);
    const float b = static_cast<float>((colour >> 16) & 0xFF);
    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    const float lum = (mx + mn) / 510.0f;
    // Greys leave here, since d would be zero and the hue divides by it.
    if (mx == mn) return Pack(0.0f, lum, 0.0f);

    const float d = mx - mn;
    const float sat = lum <= 0.5f ? d / (mx + mn) : d / (510.0f - (mx + mn));
    const float rc = (mx - r) / d;
    const float gc = (mx - g) / d;
    const float bc = (mx - b) / d;
    float hue = 0.0f;
    // Later tests win: a colour whose red and blue are both the maximum takes the blue rule.
    if (r == mx) hue = (6.0f + bc - gc) * 60.0f;
    if (g == mx) hue = (2.0f + rc - bc) * 60.0f;
    if (b == mx) hue = (4.0f + gc - rc) * 60.0f;
    // The red rule starts from a full turn to stay positive: (255, 128, 0) gives about 390,
    // brought back to 30.
    if (hue > 360.0f) hue -= 360.0f;
    return Pack(hue, lum, sat);
}

uint32_t HlsToColor(uint32_t hls) {
    const uint32_t lumByte = (hls >> 8) & 0xFF;
    const uint32_t satByte = (hls >> 16) & 0xFF;
    // Without saturation the luminance byte is copied as is, which spares greys the float
    // rounding.
    if (satByte == 0) return lumByte | (lumByte << 8) | (lumByte << 16);

    const float hue = static_cast<float>(hls & 0xFF) * 360.0f / 255.0f;
    const float lum = static_cast<float>(lumByte) / 255.0f;
    const float sat = static_cast<float>(satByte) / 255.0f;
    const float m2 = lum <= 0.5f ? lum * (1.0f + sat) : lum + sat - lum * sat;
    const float m1 = 2.0f * lum - m2;
    return ChannelByte(Channel(m1, m2, hue + 120.0f)) | (ChannelByte(Channel(m1, m2, hue)) << 8) |
           (ChannelByte(Channel(m1, m2, hue - 120.0f)) << 16);
}

uint32_t AdjustColorHls(uint32_t colour, int luminancePercent, int saturationPercent) {
    const uint32_t hls = ColorToHls(colour);
    const int lum = Shift(static_cast<int>((hls >> 8) & 0xFF), luminancePercent) & 0xFF;
    const int sat = Shift(static_cast<int>((hls >> 16) & 0xFF), saturationPercent) & 0xFF;
    return HlsToColor((hls & 0xFF) | (static_cast<uint32_t>(lum) << 8) | (static_cast<uint32_t>(sat) << 16));
}
