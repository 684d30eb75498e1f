#include "controls/ListCellMap.h"

#include <limits>

CListCtrlExCell* ListCellMap::Cell(int row, int column, ListShape shape) {
    if (!shape.Holds(row, column)) return nullptr;
    if (m_cells.empty()) {
        for (int r = 0; r < shape.rows; ++r) {
            for (int c = 0; c < shape.columns; ++c) m_cells[{r, c}].column = c;
        }
    }
    auto [it, made] = m_cells.try_emplace({row, column});
    if (made) it->second.column = column;
    return &it->second;
}

bool ListCellMap::IsEnabled(int row, int column, ListShape shape) {
    const CListCtrlExCell* cell = Cell(row, column, shape);
    return cell && (cell->flags & kCellEnabled) != 0;
}

void ListCellMap::RemoveRow(int row) {
    m_cells.erase(m_cells.lower_bound({row, 0}), m_cells.upper_bound({row, std::numeric_limits<int>::max()}));
}

int ListCellMap::GetColumnKind(int column) { return m_kinds.try_emplace(column, kColumnKindText).first->second; }

void ListCellMap::SetColumnKind(int column, int kind, int columnCount) {
    if (m_kinds.empty()) {
        for (int c = 0; c < columnCount; ++c) m_kinds[c] = kColumnKindText;
    }
    m_kinds[column] = kind;
}
