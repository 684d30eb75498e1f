// Where the extended list draws the parts of a cell, and the sort header its
// triangle: plain geometry from the rectangles the list view gives.
#pragma once

#include "controls/BoxRect.h"

#include <vector>

// The square a click toggles: the drawn box of the cell.
BoxRect CheckBoxHitSquare(const BoxRect& cell);

struct CheckBoxCellLayout {
    BoxRect box;    // the drawn frame
    BoxRect image;  // 16 pixels right of the box, at most 16 high and centred
    BoxRect text;
};
CheckBoxCellLayout LayOutCheckBoxCell(const BoxRect& cell);

struct LineSegment {
    int x0, y0, x1, y1;  // the end point is not drawn, as LineTo
    bool operator==(const LineSegment&) const = default;
};
// The tick in a box: seven 3-pixel strokes, four stepping down-left, three
// stepping up-left.
std::vector<LineSegment> CheckTickStrokes(const BoxRect& box);

// A text cell: the image square at the left (empty when there is no image)
// and the text starting 3 pixels after it.
struct TextCellLayout {
    BoxRect image;
    BoxRect text;
};
TextCellLayout LayOutTextCell(const BoxRect& cell, bool hasImage);

// The sort triangle of a header item: `space` is twice the width of a space
// in the header's font; `down` the direction flag. The highlight strokes come
// first, then the shadow strokes.
struct SortTriangle {
    std::vector<LineSegment> highlight;
    std::vector<LineSegment> shadow;
};
SortTriangle SortTriangleStrokes(const BoxRect& item, int space, bool down);
// The text rectangle of a header item: pressed items move 1 right and 2 down,
// the sort column gives up 3 spaces at the right, and both sides lose a space.
BoxRect SortHeaderTextRect(const BoxRect& item, int space, bool pressed, bool sortColumn);
