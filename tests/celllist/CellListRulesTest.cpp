#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/CellListRules.h"

namespace {

using C = CellColour;

}  // namespace

TEST(CellListRules, ColoursBySelectionFocusAndHotRow) {
    // selected, hot, focused, columnFocusOn, focusColumn, ignore -> text, back
    const struct {
        bool sel, hot, foc, colOn, focCol, ignore;
        C text, back;
    } cases[] = {
        {false, false, false, false, false, false, C::WindowText, C::Window},
        {false, true, true, false, false, false, C::HotLight, C::Window},
        {true, false, true, false, false, false, C::HighlightText, C::Highlight},
        {true, false, false, false, false, false, C::WindowText, C::ButtonFace},
        {true, true, true, false, false, false, C::HighlightText, C::HotLight},  // column focus off, hot
        {true, false, true, true, true, false, C::HighlightText, C::HotLight},   // the focus column
        {true, false, true, true, false, false, C::HighlightText, C::Highlight},
        {true, false, false, true, true, false, C::WindowText, C::ButtonFace},  // focus column, list unfocused
        {true, false, true, false, false, true, C::WindowText, C::Window},      // selection ignored
        {true, true, true, false, false, true, C::HotLight, C::Window},
    };
    for (const auto& c : cases) {
        const CellPaintState s{c.sel, c.hot, c.foc, c.colOn, c.focCol};
        EXPECT_EQ(CellTextColour(s, c.ignore), c.text);
        EXPECT_EQ(CellBackColour(s, c.ignore), c.back);
    }
}

TEST(CellListRules, CellSelectedOnlyWhereTheSelectionShows) {
    const struct {
        bool rowSel;
        int column;
        bool fullRow, focused, always, selected;
    } cases[] = {
        {true, 0, false, true, false, true},
        {true, 1, false, true, false, false},  // without full-row select only column 0
        {true, 1, true, true, false, true},
        {true, 0, false, false, false, false},  // unfocused and not always shown
        {true, 0, false, false, true, true},
        {false, 0, true, true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsCellSelectedBy(c.rowSel, c.column, c.fullRow, c.focused, c.always), c.selected) << c.column;
}

TEST(CellListRules, HeaderAlignmentBecomesTextFlags) {
    EXPECT_EQ(CellFormatForHeader(0x0), 0x8024u);           // left
    EXPECT_EQ(CellFormatForHeader(0x1), 0x8026u);           // right
    EXPECT_EQ(CellFormatForHeader(0x2), 0x8025u);           // centre
    EXPECT_EQ(CellFormatForHeader(0x4000 | 0x2), 0x8025u);  // other bits do not matter
    EXPECT_EQ(CellFormatForHeader(0x3), 0x8026u);
}

TEST(CellListRules, AmpersandsShowAsThemselves) {
    EXPECT_EQ(EscapeAmpersands("A&B"), "A&&B");
    EXPECT_EQ(EscapeAmpersands("&&"), "&&&&");
    EXPECT_EQ(EscapeAmpersands("plain"), "plain");
}

TEST(CellListRules, FindWrapsOncePastTheLastRow) {
    const std::vector<std::string> rows = {"Alpha", "beta", "Gamma", "alphabet"};
    int asked = 0;
    auto text = [&](int row) {
        ++asked;
        return rows.at(static_cast<std::size_t>(row));
    };
    const struct {
        int start;
        const char* search;
        int row;
    } cases[] = {
        {0, "al", 0},    {1, "AL", 3},         {4, "b", 1},  // a start past the rows starts at row 0
        {99, "gam", 2},  {2, "", 2},                         // an empty text matches the start row
        {3, "alpha", 3}, {3, "Alphabets", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(FindRowByPrefix(4, c.start, c.search, text), c.row) << c.search;
    asked = 0;
    EXPECT_EQ(FindRowByPrefix(4, 2, "zz", text), -1);
    EXPECT_EQ(asked, 4);  // one pass over every row
    asked = 0;
    EXPECT_EQ(FindRowByPrefix(0, 0, "", text), -1);
    EXPECT_EQ(asked, 0);  // no rows: the parent is never asked
}
