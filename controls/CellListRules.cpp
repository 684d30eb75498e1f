#include "controls/CellListRules.h"

#include <cctype>

namespace {

constexpr int kHeaderJustifyMask = 0x3;  // HDF_JUSTIFYMASK
constexpr int kHeaderLeft = 0x0;         // HDF_LEFT
constexpr int kHeaderCenter = 0x2;       // HDF_CENTER
constexpr unsigned kTextLeft = 0x0;      // DT_LEFT
constexpr unsigned kTextCenter = 0x1;    // DT_CENTER
constexpr unsigned kTextRight = 0x2;     // DT_RIGHT

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

}  // namespace

CellColour CellTextColour(const CellPaintState& s, bool ignoreSelection) {
    if (!ignoreSelection && s.selected) return s.focused ? CellColour::HighlightText : CellColour::WindowText;
    return s.hotRow ? CellColour::HotLight : CellColour::WindowText;
}

CellColour CellBackColour(const CellPaintState& s, bool ignoreSelection) {
    if (ignoreSelection || !s.selected) return CellColour::Window;
    if (s.columnFocusOn && s.focusColumn && s.focused) return CellColour::HotLight;
    if (!s.columnFocusOn && s.hotRow) return CellColour::HotLight;
    return s.focused ? CellColour::Highlight : CellColour::ButtonFace;
}

bool IsCellSelectedBy(bool rowSelected, int column, bool fullRowSelect, bool focused, bool showSelectionAlways) {
    return rowSelected && (column == 0 || fullRowSelect) && (focused || showSelectionAlways);
}

unsigned CellFormatForHeader(int headerFormat) {
    const int justify = headerFormat & kHeaderJustifyMask;
    const unsigned align = justify == kHeaderCenter ? kTextCenter : justify == kHeaderLeft ? kTextLeft : kTextRight;
    return align | kCellTextFlags;
}

std::string EscapeAmpersands(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '&') out.push_back('&');
    }
    return out;
}

int FindRowByPrefix(int rowCount, int start, std::string_view search, const std::function<std::string(int)>& text) {
    if (rowCount <= 0) return -1;
    if (start < 0 || start >= rowCount) start = 0;
    int row = start;
    do {
        if (StartsWithNoCase(text(row), search)) return row;
        row = (row + 1) % rowCount;
    } while (row != start);
    return -1;
}
