/*
 * Checks the arithmetic and text rules behind menus, splitters, buttons, links and tips using
 * plain integers, rectangles and strings, so no window has to exist. Expected values are exact,
 * which makes rounding, clamping and packing part of what is tested. The tests share no data, but
 * two functions carry state through their arguments: image placement rewrites the text rectangle,
 * and the tip reader continues from the stream's current position.
 */
#include "controls/ButtonST/ButtonLayout.h"
#include "controls/HyperLinkText.h"
#include "controls/MenuXPLayout.h"
#include "controls/SplitterLayout.h"
#include "controls/TipFile.h"
#include "controls/WinVersionCode.h"
#include "controls/XPButtonFill.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(MenuItemPacking, PopupItemsCarryTheWidestCaptionAndShortcut) {
    const int height = MenuItemHeight(13);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(MenuSeparatorHeight(13), 8);
    const uint32_t data = PackPopupItemData(120, 50, height);
    EXPECT_EQ(data, (120u << 16) | (50u << 8) | 20u);
    // A nonzero height byte adds 42 to the two widths: 120 + 50 + 42 = 212. Height 0 marks a
    // menu-bar item, which adds only 4.
    EXPECT_EQ(MeasureMenuItemData(data), (MenuItemSize{212, 20}));
    EXPECT_EQ(MeasureMenuItemData(MenuSeparatorHeight(13)), (MenuItemSize{42, 8}));
    EXPECT_EQ(MeasureMenuItemData(75u << 16), (MenuItemSize{79, 0}));    // menu-bar item
    EXPECT_EQ(PackPopupItemData(10, 300, 20) >> 8 & 0xFF, 300u & 0xFF);  // shortcut keeps its low 8 bits
    EXPECT_EQ(MenuItemHeight(8), 20);                                    // never lower than 16 + 4
}

TEST(MenuItemPacking, CaptionShortcutAndMnemonic) {
    EXPECT_EQ(MenuCaptionPart("A\tB"), "A");
    EXPECT_EQ(MenuShortcutPart("A\tB"), "B");
    EXPECT_EQ(MenuShortcutPart("&Open"), "");
    EXPECT_EQ(MenuCaptionWithoutMnemonic("Save &As"), "Save As");

    // A doubled ampersand is a literal one, so 'c' finds the mark before Chips while 'j' finds
    // none in the last caption. Case is ignored.
    const std::vector<std::string> captions = {"Fish && &Chips", "&Open\tCtrl+O", "Sa&ve", "Tom&&Jerry"};
    struct Case {
        char ch;
        int want;
    };
    const Case cases[] = {{'c', 0}, {'O', 1}, {'v', 2}, {'j', -1}, {'x', -1}};
    for (const Case& t : cases) EXPECT_EQ(FindMenuMnemonic(captions, t.ch), t.want) << t.ch;
}

TEST(SplitterClip, KeepsTheMinimumsOnBothSides) {
    const BoxRect parent{100, 50, 700, 450};
    const BoxRect bar{300, 60, 304, 440};
    const std::vector<BoxRect> left = {{110, 60, 299, 440}};
    const std::vector<BoxRect> right = {{305, 60, 690, 440}, {305, 60, 650, 200}};
    const auto clip = XSplitterDragClip(bar, parent, left, right, 10, 50, 2);
    // The last argument acts as the grab point within the bar, here 2 of its 4 pixels. The lowest
    // position is therefore 120 + 2, and the highest 600 - 2, plus 1 because the right edge is
    // exclusive.
    ASSERT_TRUE(clip.has_value());
    // lowest left edge 110 + 10, highest right edge min(700, 690, 650) - 50 = 600
    EXPECT_EQ(*clip, (BoxRect{122, 60, 600 - (4 - 2) + 1, 440}));

    // The left limit becomes 560 + 50 = 610, beyond the right limit of 600, so no drag range is
    // left.
    const auto none = XSplitterDragClip(bar, parent, {{560, 60, 599, 440}}, right, 50, 50, 2);
    EXPECT_FALSE(none.has_value());

    const BoxRect hbar{100, 200, 700, 204};
    // With no panes on either side the parent's own edges set the limits: 50 + 20 + 1 = 71 at the
    // top and 450 - 30 = 420 at the bottom.
    const auto yclip = YSplitterDragClip(hbar, parent, {}, {}, 20, 30, 1);
    ASSERT_TRUE(yclip.has_value());
    EXPECT_EQ(*yclip, (BoxRect{100, 71, 700, 420 - 3 + 1}));
}

TEST(ButtonImage, PlacementByAlignment) {
    struct Case {
        ButtonFamily family;
        uint8_t align;
        bool hasText;
        bool pressed;
        BoxRect wantImage;
        BoxRect wantText;
    };
    const BoxRect item{0, 0, 40, 30};
    // A 32 x 32 image centred in the 40 x 30 item starts at (4, -1), negative because it is taller
    // than the item. Text beside it pulls the image to a margin of 3, and pressing moves it by one
    // pixel both ways.
    const Case cases[] = {
        {ButtonFamily::Tab, kAlignImageLeft, false, false, {4, -1, 36, 31}, item},
        {ButtonFamily::Tab, kAlignImageLeft, true, false, {3, -1, 35, 31}, {35, 0, 40, 30}},
        {ButtonFamily::Ast, kAlignImageAbove, true, false, {4, 12, 36, 44}, {0, 32, 40, 30}},
        {ButtonFamily::Tab, kAlignImageAbove, true, false, {4, 3, 36, 35}, {0, 32, 40, 30}},
        {ButtonFamily::Sys, kAlignImageRight, true, false, {5, -1, 37, 31}, {3, 0, 5, 30}},
        {ButtonFamily::Hyb, kAlignTopLeft, true, false, {0, 0, 32, 32}, {0, 0, 40, 30}},
        {ButtonFamily::Tab, kAlignImageLeft, false, true, {5, 0, 37, 32}, item},
    };
    for (const Case& t : cases) {
        // The call narrows this rectangle to what the image leaves over, so each case must start
        // again from the whole item.
        BoxRect text = item;
        const BoxRect image = PlaceButtonImage(t.family, t.align, t.hasText, item, text, t.pressed, 32, 32, 40);
        EXPECT_EQ(image, t.wantImage) << int(t.align) << " " << t.hasText;
        EXPECT_EQ(text, t.wantText) << int(t.align) << " " << t.hasText;
    }
    // The accepted alignments depend on the family: 3 is valid for Hyb but not for Tab.
    EXPECT_FALSE(IsButtonAlignAccepted(ButtonFamily::Tab, 3));
    EXPECT_TRUE(IsButtonAlignAccepted(ButtonFamily::Hyb, 3));
    EXPECT_FALSE(IsButtonAlignAccepted(ButtonFamily::Hyb, 2));
}

TEST(ButtonColour, ShiftKeepsTheHue) {
    struct Case {
        uint32_t colour;
        int amount;
        uint32_t want;
    };
    // One step applies to all three channels, limited by the first to reach 0 or 255. In the first
    // case 0xE6 has room for only 25, so 50 becomes 25; in the third, 0x10 limits -40 to -16.
    const Case cases[] = {
        {0x00E6C8A0, 50, 0x00FFE1B9}, {0x00E6C8A0, -50, 0x00B4966E}, {0x00102030, -40, 0x00001020},
        {0x00FFFFFF, 10, 0x00FFFFFF}, {0x00000000, 0, 0x00000000},
    };
    for (const Case& t : cases) EXPECT_EQ(ShiftColorValue(t.colour, t.amount), t.want) << std::hex << t.colour;
}

TEST(XPButtonFill, BrushColoursAndRows) {
    EXPECT_EQ(XPButtonBrushColour(true, true, true, 63), 0x00EAF0F0u);     // (240, 240, 234)
    EXPECT_EQ(XPButtonBrushColour(true, true, false, 63), 0x00F3F0F0u);    // (240, 240, 243)
    EXPECT_EQ(XPButtonBrushColour(true, false, true, 63), 0x00F0EAEAu);    // (234, 234, 240)
    EXPECT_EQ(XPButtonBrushColour(true, false, false, 63), 0x00F3EAEAu);   // (234, 234, 243)
    EXPECT_EQ(XPButtonBrushColour(false, false, false, 63), 0x00F0E0C0u);  // (192, 224, 240)
    EXPECT_EQ(XPButtonBrushColour(false, true, true, 0), 0x00FFFFFFu);
    EXPECT_EQ(XPButtonRowBrush(0, 20), 0);
    EXPECT_EQ(XPButtonRowBrush(20, 20), 63);
    // 10 * 63 / 20 is 31.5, cut to 31.
    EXPECT_EQ(XPButtonRowBrush(10, 20), 31);
    EXPECT_EQ(XPButtonRowBrush(0, 0), 0);  // a body of height 0 divides by nothing
}

TEST(HyperLink, OpenErrorTexts) {
    EXPECT_EQ(HyperLinkOpenErrorText(26), "Unable to open hyperlink:\n\nA sharing violation occurred. ");
    // A code without a text of its own is reported by number.
    EXPECT_EQ(HyperLinkOpenErrorText(4), "Unable to open hyperlink:\n\nUnknown Error (4) occurred.");
    EXPECT_EQ(HyperLinkOpenErrorText(0),
              "Unable to open hyperlink:\n\nThe operating system is out\nof memory or resources.");
}

TEST(WindowTools, VersionCodes) {
    struct Case {
        unsigned platform, major, minor;
        int want;
    };
    // The codes do not rise with the version: platform 2 gives 8 for 5.1 but 5 for 5.2, 6.0 and
    // 10.0, so an ordered comparison would mislead.
    const Case cases[] = {
        {0, 3, 1, 1}, {1, 4, 0, 2}, {1, 4, 10, 3}, {1, 4, 90, 4}, {2, 4, 0, 6},
        {2, 5, 0, 7}, {2, 5, 1, 8}, {2, 5, 2, 5},  {2, 6, 0, 5},  {2, 10, 0, 5},
    };
    for (const Case& t : cases) EXPECT_EQ(WinVersionCode(t.platform, t.major, t.minor), t.want);
}

TEST(TipFile, LineFields) {
    // Tabs separate tip, header, footer and help id. The empty second field takes the default
    // header passed in, and a missing id reads as 0.
    const TipFields full = ParseTipLine("Tip text\t\tFooter\t12", "Did you know...");
    EXPECT_EQ(full.tip, "Tip text");
    EXPECT_EQ(full.header, "Did you know...");
    EXPECT_EQ(full.footer, "Footer");
    EXPECT_EQ(full.helpId, 12);
    const TipFields plain = ParseTipLine("All tip", "H");
    EXPECT_EQ(plain.tip, "All tip");
    EXPECT_EQ(plain.header, "H");
    EXPECT_EQ(plain.helpId, 0);
    EXPECT_EQ(ParseTipLine("T\tOwn header", "H").header, "Own header");
}

TEST(TipFile, WrapsToTheFirstTipAndEndsOnAFileWithoutTips) {
    // Lines starting with a semicolon, space or tab are skipped, so the indented "second" is never
    // returned. The third call meets the end and rewinds.
    std::istringstream tips("; comment\nfirst\n second (comment)\nlast\n");
    EXPECT_EQ(ReadNextTipLine(tips), "first");
    EXPECT_EQ(ReadNextTipLine(tips), "last");
    EXPECT_EQ(ReadNextTipLine(tips), "first");

    // Without a usable line, rewinding must stop after a full pass or the search would loop
    // forever.
    std::istringstream onlyComments("; a\n\tb\n");
    EXPECT_EQ(ReadNextTipLine(onlyComments), std::nullopt);
    std::istringstream empty("");
    EXPECT_EQ(ReadNextTipLine(empty), std::nullopt);
}

}  // namespace
