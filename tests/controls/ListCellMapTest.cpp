/*
 * Checks the window-free half of the list control: a map that holds per-cell state and column
 * kinds, and functions that compute where the parts of a cell or header are drawn. The map makes
 * cells lazily, and the caller passes the list's current shape with each lookup, so bounds are
 * judged against that shape and not against what is stored. The layout tests pin exact pixel
 * coordinates, so a change of one pixel in drawing or hit testing fails here.
 */
#include "controls/ListCellLayout.h"
#include "controls/ListCellMap.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ListCellMap, FirstUseFillsTheListWithEnabledUncheckedCellsWithoutImage) {
    ListCellMap map;
    const ListShape shape{3, 7};
    CListCtrlExCell* cell = map.Cell(1, 2, shape);
    ASSERT_NE(cell, nullptr);
    // Asking for one cell makes all 3 * 7 = 21, not just the one returned.
    EXPECT_EQ(map.CellCount(), 21u);
    EXPECT_EQ(cell->flags, kCellEnabled);
    EXPECT_EQ(cell->image, -1);
    EXPECT_EQ(cell->column, 2);
    EXPECT_TRUE(cell->text.empty());
    // A row added later gets its cells when first asked for.
    EXPECT_NE(map.Cell(3, 0, {4, 7}), nullptr);
    // Only the requested cell is added this time: 21 + 1 = 22, not 21 + 7.
    EXPECT_EQ(map.CellCount(), 22u);
}

TEST(ListCellMap, CellsOutsideTheListAreNeverMadeReadOrWritten) {
    ListCellMap map;
    const ListShape shape{2, 3};
    struct Case {
        int row, column;
    };
    // For a 2 by 3 list these are the first index past each edge, then the extreme values, where
    // index arithmetic could overflow.
    const Case outside[] = {{-1, 0}, {0, -1}, {2, 0}, {0, 3}, {INT_MAX, 0}, {0, INT_MIN}};
    for (const Case& c : outside) {
        EXPECT_EQ(map.Cell(c.row, c.column, shape), nullptr) << c.row << "," << c.column;
        EXPECT_FALSE(map.IsEnabled(c.row, c.column, shape));
    }
    // A refused lookup must not set off the first-use fill either.
    EXPECT_EQ(map.CellCount(), 0u);
    EXPECT_EQ(map.Cell(0, 0, {0, 3}), nullptr);  // an empty list has no cells
}

TEST(ListCellMap, ClearDropsEveryCellAndRemoveRowOnlyThatRow) {
    ListCellMap map;
    const ListShape shape{3, 2};
    map.Cell(1, 1, shape)->flags = kCellChecked;
    map.RemoveRow(1);
    // Three rows of two cells make 6, and removing one row leaves 4.
    EXPECT_EQ(map.CellCount(), 4u);
    EXPECT_EQ(map.Cell(1, 1, shape)->flags, kCellEnabled);  // made again, as new
    // A row without any cells can be removed without effect.
    map.RemoveRow(INT_MAX);
    map.Cell(2, 0, shape)->flags = 0;
    map.Clear();
    EXPECT_EQ(map.CellCount(), 0u);
    // This cell had its flags set to 0 before the clear, so a true answer shows that the old state
    // is gone.
    EXPECT_TRUE(map.IsEnabled(2, 0, shape));
}

TEST(ListCellMap, ColumnKindsDefaultToTextAndTheFirstSetRecordsAllColumns) {
    ListCellMap map;
    // The last argument is the number of columns; column 3, never set itself, then reads as text.
    map.SetColumnKind(2, kColumnKindCheckBox, 4);
    EXPECT_EQ(map.GetColumnKind(2), kColumnKindCheckBox);
    EXPECT_EQ(map.GetColumnKind(3), kColumnKindText);
    map.RecordColumnKind(0, kColumnKindCheckBox);
    map.ForgetColumn(0);
    EXPECT_EQ(map.GetColumnKind(0), kColumnKindText);
    // A column beyond those recorded also reads as text.
    EXPECT_EQ(map.GetColumnKind(99), kColumnKindText);
}

TEST(ListCellLayout, CheckBoxCellPartsFromTheCellRectangle) {
    // The box starts 7 pixels in from the left, and its side is the cell height less 4: 20 gives
    // 16, and 14 gives 10 below. The image follows 2 pixels after the box and the text 1 pixel
    // after the image. In the low cell the image keeps its width of 16, but its height is cut to
    // 14.
    const CheckBoxCellLayout tall = LayOutCheckBoxCell({10, 20, 200, 40});
    EXPECT_EQ(tall.box, (BoxRect{17, 22, 33, 38}));
    EXPECT_EQ(tall.image, (BoxRect{35, 22, 51, 38}));  // 16 high, centred in 20
    EXPECT_EQ(tall.text, (BoxRect{52, 20, 200, 40}));
    const CheckBoxCellLayout low = LayOutCheckBoxCell({0, 0, 100, 14});
    EXPECT_EQ(low.box, (BoxRect{7, 2, 17, 12}));
    EXPECT_EQ(low.image, (BoxRect{19, 0, 35, 14}));
    // A click toggles the box where it is drawn, and nowhere else.
    EXPECT_EQ(CheckBoxHitSquare({10, 20, 200, 40}), tall.box);
    EXPECT_EQ(CheckBoxHitSquare({0, 0, 100, 14}), low.box);
}

TEST(ListCellLayout, TickStrokesGoDownLeftThenUpLeft) {
    // Each stroke is vertical and 3 long. Going left from x = 16 the tops sink from 5 to 9 at x =
    // 12, then rise to 7 at x = 10, which forms the tick.
    const std::vector<LineSegment> strokes = CheckTickStrokes({7, 2, 19, 14});  // w = 3
    const std::vector<LineSegment> want = {{16, 5, 16, 8},  {15, 6, 15, 9},  {14, 7, 14, 10}, {13, 8, 13, 11},
                                           {12, 9, 12, 12}, {11, 8, 11, 11}, {10, 7, 10, 10}};
    EXPECT_EQ(strokes, want);
}

TEST(ListCellLayout, TextCellImageSquareAndSortHeaderGeometry) {
    // An image moves the start of the text 18 pixels to the right, from 3 to 21.
    EXPECT_EQ(LayOutTextCell({0, 0, 100, 18}, true).text.left, 21);
    EXPECT_EQ(LayOutTextCell({0, 0, 100, 18}, false).text.left, 3);
    // With both flags off the text is only inset by 8 on each side, 0 + 8 and 100 - 8. With both
    // on it shifts 1 right and 2 down and ends at 69, clear of the triangle, whose leftmost point
    // below is 78.
    EXPECT_EQ(SortHeaderTextRect({0, 0, 100, 20}, 8, true, true), (BoxRect{9, 2, 69, 20}));
    EXPECT_EQ(SortHeaderTextRect({0, 0, 100, 20}, 8, false, false), (BoxRect{8, 0, 92, 20}));
    const SortTriangle down = SortTriangleStrokes({0, 0, 100, 20}, 8, true);
    EXPECT_EQ(down.highlight, (std::vector<LineSegment>{{88, 7, 83, 13}}));
    EXPECT_EQ(down.shadow, (std::vector<LineSegment>{{83, 12, 79, 7}, {79, 7, 88, 7}}));
    const SortTriangle up = SortTriangleStrokes({0, 0, 100, 20}, 8, false);
    EXPECT_EQ(up.highlight, (std::vector<LineSegment>{{84, 7, 88, 12}, {88, 12, 78, 12}}));
    EXPECT_EQ(up.shadow, (std::vector<LineSegment>{{79, 11, 84, 6}}));
}

}  // namespace
