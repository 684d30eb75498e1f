/*
 * Pins exact results for colours packed as one byte each of hue, luminance and saturation:
 * conversion both ways, hue when two channels tie, and percentage shifts.
 */
#include "controls/ColorHls.h"

#include <gtest/gtest.h>

namespace {

uint32_t Hue(uint32_t hls) { return hls & 0xFF; }
uint32_t Lum(uint32_t hls) { return (hls >> 8) & 0xFF; }
uint32_t Sat(uint32_t hls) { return (hls >> 16) & 0xFF; }

TEST(ColorHls, GreyAndPureRed) {
    const uint32_t grey = ColorToHls(0x808080);
    EXPECT_EQ(Hue(grey), 0u);
    EXPECT_EQ(Sat(grey), 0u);
    EXPECT_EQ(Lum(grey), 128u);

    const uint32_t red = ColorToHls(0x0000FF);
    EXPECT_EQ(Hue(red), 255u);  // 360 degrees is not reduced
    EXPECT_EQ(Lum(red), 127u);
    EXPECT_EQ(Sat(red), 255u);
    // Luminance was cut from 127.5 to 127, so the trip back gives red 254 instead of 255.
    EXPECT_EQ(HlsToColor(red), 0x0000FEu);
}

TEST(ColorHls, RedAndBlueBothMaximumTakeTheBlueRule) {
    // magenta: R = B = 255, G = 0; the blue rule gives (4 + 1 - 0) * 60 = 300 degrees
    EXPECT_EQ(Hue(ColorToHls(0xFF00FF)), 300u * 255u / 360u);
}

TEST(ColorHls, AdjustMovesLuminanceAndSaturation) {
    struct Case {
        uint32_t colour;
        int lum, sat;
        uint32_t want;
    };
    // Raising covers a percentage of the way to 255: 128 + 127 * 70 / 100 is 216, 0xD8. Lowering
    // scales the value itself: 128 * 82 / 100 is 104, 0x68.
    const Case cases[] = {
        {0x808080, 70, -57, 0xD8D8D8}, {0x808080, 75, 0, 0xDFDFDF},   {0x808080, -18, 0, 0x686868},
        {0x808080, 100, 0, 0xFFFFFF},  {0x808080, -100, 0, 0x000000},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(AdjustColorHls(t.colour, t.lum, t.sat), t.want)
            << std::hex << t.colour << " " << t.lum << "," << t.sat;
    }
}

}  // namespace
