/*
 * Checks the gradient arithmetic without a window: the rounding division, the colour ramp, the
 * ramp index chosen for a pixel, and the finished pixel array. The expected indexes follow the
 * same rounding that MulDivRound is tested for, such as 256 * 48 / 49 giving 251.
 */
#include "controls/GradientRamp.h"

#include <gtest/gtest.h>

namespace {

// Halves round away from zero, so 1 * 1 / 2 gives 1 and its negative gives -1. A zero divisor and
// a result beyond int, as with 0x7FFFFFFF * 4 / 2, also give -1, so that value alone does not
// prove a failure.
TEST(MulDivRound, RoundsToNearestAndRefusesZeroDivisorAndOverflow) {
    struct Case {
        int a, b, c, want;
    };
    const Case cases[] = {
        {256, 48, 49, 251}, {128, 48, 49, 125}, {-127, 599, 600, -127}, {1, 1, 2, 1},           {-1, 1, 2, -1},
        {1, -1, 2, -1},     {255, 0, 255, 0},   {5, 5, 0, -1},          {0x7FFFFFFF, 4, 2, -1},
    };
    for (const Case& t : cases) EXPECT_EQ(MulDivRound(t.a, t.b, t.c), t.want) << t.a << "*" << t.b << "/" << t.c;
}

TEST(GradientRamp, RunsFromFirstToSecondColour) {
    const auto ramp = BuildGradientRamp(0xCC9966, 0xCC6633, 256);
    ASSERT_EQ(ramp.size(), 256u);
    EXPECT_EQ(ramp[0], 0xCC9966u);
    EXPECT_EQ(ramp[255], 0xCC6633u);
    // green 0x99 -> 0x66 over 255 steps: MulDiv(-51, 128, 255) = -26 (rounded from -25.6)
    EXPECT_EQ((ramp[128] >> 8) & 0xFF, 0x99u - 26u);
    for (uint32_t c : BuildGradientRamp(0x123456, 0x123456, 256)) EXPECT_EQ(c, 0x123456u);
    // A request for more than 256 steps is cut to 256, and a single step holds the first colour.
    EXPECT_EQ(BuildGradientRamp(1, 2, 1000).size(), 256u);
    EXPECT_EQ(BuildGradientRamp(0xABCDEF, 0, 1), std::vector<uint32_t>{0xABCDEFu});
}

// The diagonal directions add a row part and a column part. Falling at row 48, column 0 gives 125
// + 127 = 252, where 125 is 128 * 48 / 49 rounded; at column 599 the column part has dropped to 0,
// leaving 125.
TEST(GradientRamp, IndexPerPixelForTheFourDirections) {
    struct Case {
        int direction, row, column, width, height, want;
    };
    const Case cases[] = {
        {kGradientVertical, 0, 5, 600, 49, 0},
        {kGradientVertical, 48, 5, 600, 49, 251},
        {kGradientHorizontal, 7, 0, 600, 49, 0},
        {kGradientHorizontal, 7, 300, 600, 49, 128},
        {kGradientFalling, 0, 0, 600, 49, 127},
        {kGradientFalling, 0, 599, 600, 49, 0},
        {kGradientFalling, 48, 0, 600, 49, 252},
        {kGradientFalling, 48, 599, 600, 49, 125},
        {kGradientRising, 0, 0, 600, 49, 0},
        {kGradientRising, 0, 599, 600, 49, 127},
        {kGradientRising, 48, 599, 600, 49, 252},
        // the rounded index reaches 256 on wide strips and is held at the last entry
        {kGradientHorizontal, 0, 599, 600, 49, 255},
        {kGradientHorizontal, 0, 511, 512, 49, 255},
        {kGradientVertical, 599, 0, 10, 600, 255},
        {7, 48, 0, 600, 49, 251},  // unknown direction paints vertically
    };
    for (const Case& t : cases) {
        EXPECT_EQ(GradientRampIndex(t.direction, 256, t.row, t.column, t.width, t.height), t.want)
            << "direction " << t.direction << " row " << t.row << " column " << t.column;
    }
}

TEST(GradientRamp, NoIndexLeavesTheRampOnWideStrips) {
    for (int direction = 0; direction < 4; ++direction) {
        for (int row = 0; row < 600; row += 37) {
            for (int column = 0; column < 1024; column += 13) {
                const int i = GradientRampIndex(direction, 256, row, column, 1024, 600);
                ASSERT_GE(i, 0);
                ASSERT_LE(i, 255);
            }
        }
    }
}

TEST(GradientRamp, PixelsAreBottomUpDibOrder) {
    const auto pixels = BuildGradientPixels(0x0000FF, 0xFF0000, 4, 3, kGradientVertical, 256);
    ASSERT_EQ(pixels.size(), 12u);
    // Row 0 takes the first colour, 0x0000FF, which is red as a COLORREF and becomes 0x00FF0000 in
    // the DIB.
    EXPECT_EQ(pixels[0], 0x00FF0000u);  // bottom row: red, stored as 0x00RRGGBB
    EXPECT_TRUE(BuildGradientPixels(0, 0, 0, 49, kGradientVertical, 256).empty());
}

}  // namespace
