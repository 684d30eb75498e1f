// The per-cell state of the extended list (enabled, checked, image) and the
// per-column kinds, kept beside the list view's own rows and texts. Every
// access names the list's current row and column counts, so a cell outside
// the list is never made, read or written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

inline constexpr std::uint32_t kCellEnabled = 0x1;
inline constexpr std::uint32_t kCellChecked = 0x2;

inline constexpr int kColumnKindText = 0;
inline constexpr int kColumnKindCheckBox = 1;

struct CListCtrlExCell {
    std::uint32_t flags = kCellEnabled;
    int image = -1;
    int column = 0;    // recorded when made, never read back
    std::string text;  // kept empty: the texts are the list's own
};

struct ListShape {
    int rows = 0;
    int columns = 0;
    bool Holds(int row, int column) const { return row >= 0 && row < rows && column >= 0 && column < columns; }
};

class ListCellMap {
public:
    // The cell, made on first need; null when (row, column) lies outside the
    // list. The first cell ever asked for fills the map for the whole list.
    CListCtrlExCell* Cell(int row, int column, ListShape shape);
    bool IsEnabled(int row, int column, ListShape shape);
    void Clear() { m_cells.clear(); }
    void RemoveRow(int row);
    std::size_t CellCount() const { return m_cells.size(); }

    int GetColumnKind(int column);
    // The first kind ever set records kind 0 for every other column first.
    void SetColumnKind(int column, int kind, int columnCount);
    void RecordColumnKind(int column, int kind) { m_kinds[column] = kind; }
    void ForgetColumn(int column) { m_kinds.erase(column); }

private:
    std::map<std::pair<int, int>, CListCtrlExCell> m_cells;
    std::map<int, int> m_kinds;
};
