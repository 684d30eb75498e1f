/*
 * Computes gradients in plain integer arithmetic, without GDI. BuildGradientPixels makes the ramp
 * once, then asks GradientRampIndex for the entry of each pixel and swaps that colour into DIB
 * byte order. MulDivRound does the scaling for both the ramp and the index.
 */
#include "controls/GradientRamp.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

int MulDivRound(int a, int b, int c) {
    if (c == 0) return -1;
    const long long product = static_cast<long long>(a) * b;
    // Rounds on magnitudes and puts the sign back afterwards, so that -5 / 2 gives -3 just as 5 /
    // 2 gives 3. A result of -1 can also be a true quotient.
    const long long magnitude =
        (std::llabs(product) + std::llabs(static_cast<long long>(c)) / 2) / std::llabs(static_cast<long long>(c));
    const long long result = ((product < 0) != (c < 0)) ? -magnitude : magnitude;
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return -1;
    return static_cast<int>(result);
}

namespace {
int Channel(uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }
}  // namespace

std::vector<uint32_t> BuildGradientRamp(uint32_t from, uint32_t to, int steps) {
    const int n = std::clamp(steps, 1, kMaxGradientSteps);
    std::vector<uint32_t> ramp(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        uint32_t entry = 0;
        for (int shift : {0, 8, 16}) {
            const int f = Channel(from, shift);
            // Dividing by n - 1 makes the last entry exactly `to`: 0 to 255 in four steps gives 0,
            // 85, 170, 255. A single step would divide by zero, so it takes `from`.
            const int delta = n > 1 ? MulDivRound(Channel(to, shift) - f, i, n - 1) : 0;
            entry |= static_cast<uint32_t>((f + delta) & 0xFF) << shift;
        }
        ramp[static_cast<size_t>(i)] = entry;
    }
    return ramp;
}

int GradientRampIndex(int direction, int steps, int row, int column, int width, int height) {
    const int n = std::clamp(steps, 1, kMaxGradientSteps);
    const int half = n / 2;
    int index = 0;
    switch (direction) {
        case kGradientHorizontal: index = MulDivRound(n, column, width); break;
        case kGradientRising: {
            // Each row spans half the ramp, and its start s slides with the row. With 256 steps
            // and 100 rows, row 0 covers entries 0 to 127 and row 50 covers 64 to 191.
            const int s = MulDivRound(half, row, height);
            const int e = s + half - 1;
            index = s + MulDivRound(e - s, column, width);
            break;
        }
        case kGradientFalling: {
            const int s = MulDivRound(half, row, height);
            const int e = s + half - 1;
            // The same span as in the rising case, run from its high end to its low one.
            index = e + MulDivRound(s - e, column, width);
            break;
        }
        default: index = MulDivRound(n, row, height); break;
    }
    // The lower bound matters too: a single step makes half 0 and e = -1, and a zero width or
    // height makes MulDivRound return -1.
    return std::clamp(index, 0, n - 1);
}

std::vector<uint32_t> BuildGradientPixels(uint32_t from, uint32_t to, int width, int height, int direction, int steps) {
    if (width <= 0 || height <= 0) return {};
    const std::vector<uint32_t> ramp = BuildGradientRamp(from, to, steps);
    const int n = static_cast<int>(ramp.size());
    // Widened before multiplying, so that large dimensions do not overflow int.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int j = 0; j < height; ++j) {
        for (int k = 0; k < width; ++k) {
            // Row j = 0 is the bottom one, as a bottom-up DIB stores it first. The swap below
            // turns 0x00C8D0D4 into 0x00D4D0C8.
            const uint32_t c = ramp[static_cast<size_t>(GradientRampIndex(direction, n, j, k, width, height))];
            // COLORREF holds red in the low byte; a DIB pixel holds blue there.
            pixels[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(k)] =
                ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
    }
    return pixels;
}
