#include "controls/ListCellLayout.h"

namespace {

constexpr int kBoxIndent = 7;
constexpr int kBoxInset = 2;
constexpr int kImageSide = 16;
constexpr int kTextGap = 3;
constexpr int kTickStroke = 3;

}  // namespace

BoxRect CheckBoxHitSquare(const BoxRect& cell) { return LayOutCheckBoxCell(cell).box; }

CheckBoxCellLayout LayOutCheckBoxCell(const BoxRect& cell) {
    CheckBoxCellLayout out;
    out.box = {cell.left + kBoxIndent, cell.top + kBoxInset, 0, cell.bottom - kBoxInset};
    out.box.right = out.box.left + out.box.Height();
    out.image = {out.box.right + 2, cell.top, out.box.right + 2 + kImageSide, cell.bottom};
    if (cell.Height() > kImageSide) {
        out.image.top = cell.top + cell.Height() / 2 - kImageSide / 2;
        out.image.bottom = out.image.top + kImageSide;
    }
    out.text = cell;
    out.text.left = out.box.right + 2 + kImageSide + 1;
    return out;
}

std::vector<LineSegment> CheckTickStrokes(const BoxRect& box) {
    const int w = box.Width() / 4;
    int x = box.left + 3 * w;
    int y = box.top + w;
    std::vector<LineSegment> strokes;
    for (int i = 0; i < 4; ++i, --x, ++y) strokes.push_back({x, y, x, y + kTickStroke});
    for (int i = 0; i < 3; ++i, --x, --y) strokes.push_back({x, y, x, y + kTickStroke});
    return strokes;
}

TextCellLayout LayOutTextCell(const BoxRect& cell, bool hasImage) {
    TextCellLayout out;
    out.image = {cell.left, cell.top, cell.left + (hasImage ? cell.Height() : 0), cell.bottom};
    out.text = cell;
    out.text.left = out.image.right + kTextGap;
    return out;
}

SortTriangle SortTriangleStrokes(const BoxRect& item, int s, bool down) {
    const int r = item.right;
    const int b = item.bottom;
    if (down) {
        return {{{r - 3 * s / 2, s - 1, r - 2 * s - 1, b - s + 1}},
                {{r - 2 * s - 1, b - s, r - 5 * s / 2 - 1, s - 1}, {r - 5 * s / 2 - 1, s - 1, r - 3 * s / 2, s - 1}}};
    }
    return {{{r - 2 * s, s - 1, r - 3 * s / 2, b - s}, {r - 3 * s / 2, b - s, r - 5 * s / 2 - 2, b - s}},
            {{r - 5 * s / 2 - 1, b - s - 1, r - 2 * s, s - 2}}};
}

BoxRect SortHeaderTextRect(const BoxRect& item, int s, bool pressed, bool sortColumn) {
    BoxRect r = item;
    if (pressed) {
        r.left += 1;
        r.right += 1;
        r.top += 2;
    }
    if (sortColumn) r.right -= 3 * s;
    r.left += s;
    r.right -= s;
    return r;
}
