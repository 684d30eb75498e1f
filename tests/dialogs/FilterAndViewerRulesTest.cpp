// What the "Advanced filter" dialog's OK makes of the texts and dates, and
// where the "View As Image" viewer stands, without windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "dialogs/BigPicLayout.h"
#include "dialogs/FilterSettings.h"

namespace {

// An empty text passes because an empty field counts as 0 in the bounds below, and leading zeros
// pass too. A sign, a blank, a point or an exponent is refused wherever it stands.
TEST(FilterSettingsTest, SizeTextsAreDigitsOnly) {
    for (const char* text : {"", "0", "10", "0012", "4194304"}) EXPECT_TRUE(IsSizeText(text)) << text;
    for (const char* text : {" 1", "1 ", "-5", "+5", "1.5", "1e3", "ten"}) EXPECT_FALSE(IsSizeText(text)) << text;
}

// The texts are kilobytes and the bounds bytes, smaller first whichever field held it: "10" and
// "2" give 2 * 1024 = 2048 and 10 * 1024 = 10240. The 4194304 row gives 2^32, which needs more
// than 32 bits.
TEST(FilterSettingsTest, SizeBoundsAreSortedBytesWithoutWrapping) {
    using Bounds = std::pair<std::int64_t, std::int64_t>;
    // The largest whole number of kilobytes that fits in 64 signed bits, 2^63 - 1024. A text too
    // long for the type is held at this value instead of turning negative.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max() / 1024 * 1024;
    const struct {
        const char* lower;
        const char* upper;
        Bounds bounds;
    } cases[] = {
        {"0", "0", {0, 0}},
        {"", "", {0, 0}},
        {"10", "20", {10240, 20480}},
        {"10", "2", {2048, 10240}},
        {"4194304", "8388608", {std::int64_t{4} << 30, std::int64_t{8} << 30}},
        {"0", "99999999999999999999999", {0, kMax}},
    };
    for (const auto& c : cases) EXPECT_EQ(SizeBoundsFromKb(c.lower, c.upper), c.bounds) << c.lower << " " << c.upper;
}

// The year decides first, then the month, then the day. In the first row the month and day compare
// the opposite way to the year, so comparing them on their own would leave 2011-01-01 in front.
TEST(FilterSettingsTest, DatesComeInCalendarOrder) {
    const auto same = [](const FilterDate& a, const FilterDate& b) {
        return a.year == b.year && a.month == b.month && a.day == b.day;
    };
    const struct {
        FilterDate first, last, orderedFirst, orderedLast;
    } cases[] = {
        {{2011, 1, 1}, {2010, 12, 31}, {2010, 12, 31}, {2011, 1, 1}},
        {{2010, 6, 1}, {2010, 2, 1}, {2010, 2, 1}, {2010, 6, 1}},
        {{2010, 2, 1}, {2010, 6, 1}, {2010, 2, 1}, {2010, 6, 1}},
        {{2010, 2, 9}, {2010, 2, 3}, {2010, 2, 3}, {2010, 2, 9}},
        {{2010, 2, 3}, {2010, 2, 3}, {2010, 2, 3}, {2010, 2, 3}},
    };
    for (const auto& c : cases) {
        const auto [first, last] = OrderedDates(c.first, c.last);
        EXPECT_TRUE(same(first, c.orderedFirst) && same(last, c.orderedLast)) << c.first.year << "-" << c.first.month;
    }
}

// The window is 8 wider and 24 higher than the picture, but the picture's own size is what gets
// centred: x = (1920 - 640) / 2 = 640 and y = (1040 - 480) / 2 = 280. Each side of the picture is
// at least 100. One side reaching the work area's is enough to fill it, as 1920 x 300 does.
TEST(BigPicLayoutTest, FitsThePictureOrFillsTheWorkArea) {
    // The last two numbers are a width and a height, not a right and bottom edge, which matters
    // once the origin is not 0: with a left edge of 60, x is 60 + (1860 - 640) / 2 = 670.
    const WorkArea full{0, 0, 1920, 1040};
    const struct {
        const char* what;
        int width, height;
        WorkArea work;
        BigPicPlacement place;
    } cases[] = {
        {"centred", 640, 480, full, {640, 280, 648, 504, 640, 480}},
        {"small picture", 50, 30, full, {910, 470, 108, 124, 100, 100}},
        {"not loaded", 100, 100, full, {910, 470, 108, 124, 100, 100}},
        {"too large", 3000, 2000, full, {0, 0, 1920, 1040, 1920, 1040}},
        {"as wide", 1920, 300, full, {0, 0, 1920, 1040, 1920, 1040}},
        {"task bar on the left", 640, 480, {60, 0, 1860, 1080}, {60 + 610, 300, 648, 504, 640, 480}},
        {"task bar at the top", 3000, 2000, {0, 40, 1920, 1040}, {0, 40, 1920, 1040, 1920, 1040}},
    };
    for (const auto& c : cases) {
        const BigPicPlacement p = PlaceBigPicture(c.width, c.height, c.work);
        EXPECT_EQ(std::make_tuple(p.x, p.y, p.width, p.height, p.pictureWidth, p.pictureHeight),
                  std::make_tuple(c.place.x, c.place.y, c.place.width, c.place.height, c.place.pictureWidth,
                                  c.place.pictureHeight))
            << c.what;
    }
}

}  // namespace
