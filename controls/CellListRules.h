// The rules the cell-drawn lists paint and search by: which colours a cell
// takes, when a cell counts as selected, how a column's alignment becomes
// text flags, and the wrap-around prefix search. No window code.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The system colours a cell can take (GetSysColor indexes on Windows).
enum class CellColour { Window, WindowText, Highlight, HighlightText, HotLight, ButtonFace };

struct CellPaintState {
    bool selected = false;       // the cell counts as selected
    bool hotRow = false;         // the row is the list's hot item
    bool focused = false;        // the list has the keyboard focus
    bool columnFocusOn = false;  // column focus is switched on
    bool focusColumn = false;    // the cell's column is the focus column
};

CellColour CellTextColour(const CellPaintState& s, bool ignoreSelection);
CellColour CellBackColour(const CellPaintState& s, bool ignoreSelection);

// A row's cell is selected when the row is, the column is 0 or the whole row
// selects, and the list shows its selection (focused, or always shown).
bool IsCellSelectedBy(bool rowSelected, int column, bool fullRowSelect, bool focused, bool showSelectionAlways);

// DrawText flags of a header format: centred, left, anything else right;
// always with vertical centring, one line and an end ellipsis (0x8024).
inline constexpr unsigned kCellTextFlags = 0x8024;
unsigned CellFormatForHeader(int headerFormat);

// Every "&" doubled, so the text shows it instead of underlining.
std::string EscapeAmpersands(std::string_view text);

// The first row from `start` (wrapping past the last row to row 0, one pass)
// whose text starts with `search`, compared without regard to ASCII case; -1
// when none does or the list has no rows. A start at or past the row count
// starts at row 0.
int FindRowByPrefix(int rowCount, int start, std::string_view search, const std::function<std::string(int)>& text);
