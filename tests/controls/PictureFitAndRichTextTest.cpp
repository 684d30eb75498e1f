// The picture preview's fit and the rich-edit control's stream-in, without
// windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "controls/PictureFit.h"
#include "controls/RichEditStream.h"

namespace {

// A view, not a copy: the string must outlive the span. A temporary passed inside a single call
// expression lasts just long enough.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PictureFitTest, TouchesTheAreaKeepingProportions) {
    // The smaller of the two scales wins and the picture is centred. For 400x100 in 200x200 the
    // scale is 0.5, giving 200x50 with y = (200 - 50) / 2 = 75. In the last case 1x1 grows to 2x2,
    // and the spare pixel is lost in the integer division (3 - 2) / 2 = 0.
    const struct {
        int w, h, areaW, areaH;
        PictureRect rect;
    } cases[] = {
        {400, 100, 200, 200, {0, 75, 200, 50}},
        {50, 50, 200, 100, {50, 0, 100, 100}},
        {320, 240, 640, 480, {0, 0, 640, 480}},
        {100, 300, 300, 300, {100, 0, 100, 300}},
        {1, 1, 3, 2, {0, 0, 2, 2}},
    };
    for (const auto& c : cases) {
        const auto rect = FitPicture(c.w, c.h, c.areaW, c.areaH);
        ASSERT_TRUE(rect) << c.w << "x" << c.h;
        EXPECT_EQ(std::tie(rect->x, rect->y, rect->width, rect->height),
                  std::tie(c.rect.x, c.rect.y, c.rect.width, c.rect.height))
            << c.w << "x" << c.h << " in " << c.areaW << "x" << c.areaH;
    }
}

// A zero or negative size gives an empty result and not an empty rectangle, so callers have to
// test it before use.
TEST(PictureFitTest, NoWidthOrHeightDrawsNothing) {
    for (const auto& [w, h, areaW, areaH] : std::vector<std::tuple<int, int, int, int>>{{0, 10, 100, 100},
                                                                                        {10, 0, 100, 100},
                                                                                        {10, 10, 0, 100},
                                                                                        {10, 10, 100, 0},
                                                                                        {-1, 10, 100, 100},
                                                                                        {10, 10, -5, 100}})
        EXPECT_FALSE(FitPicture(w, h, areaW, areaH)) << w << " " << h << " " << areaW << " " << areaH;
}

TEST(RichEditStreamTest, RichTextOnlyWithItsPrefixAndMoreThanIt) {
    EXPECT_TRUE(StartsAsRichText(Bytes("{\\rtf1 x}")));
    // The prefix is matched without regard to case.
    EXPECT_TRUE(StartsAsRichText(Bytes("{\\RTF1\\ansi")));
    EXPECT_FALSE(StartsAsRichText(Bytes("{\\rtf")));  // five characters are plain text
    // The prefix counts only at the very start.
    EXPECT_FALSE(StartsAsRichText(Bytes("plain {\\rtf1")));
    EXPECT_FALSE(StartsAsRichText(Bytes("")));
}

TEST(RichEditStreamTest, HandsOverTheSourceInChunksThenStops) {
    const std::string text = "0123456789";
    // The cookie refers to the text and remembers how much has been taken, so the text has to stay
    // alive through all the calls.
    RichEditStreamCookie cookie{Bytes(text)};
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(TakeStreamChunk(cookie, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, buffer + 4), "0123");
    // Eight bytes are asked for but only 10 - 4 = 6 are left, so the return value is the true
    // length and the rest of the buffer is not written to.
    EXPECT_EQ(TakeStreamChunk(cookie, buffer, 8), 6);
    EXPECT_EQ(std::string(buffer, buffer + 6), "456789");
    EXPECT_EQ(TakeStreamChunk(cookie, buffer, 8), 0);
    // With -1 as its second field the cookie hands over nothing, though its source is untouched.
    RichEditStreamCookie stopped{Bytes(text), -1};
    EXPECT_EQ(TakeStreamChunk(stopped, buffer, 8), 0);
}

}  // namespace
