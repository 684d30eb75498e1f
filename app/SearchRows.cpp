/*
 * Searches the rows in one wrapping pass, lowering both the wanted text and each name so that case
 * does not matter.
 */
#include "app/SearchRows.h"

#include <algorithm>

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lower;
}

std::optional<int> FindNameRow(int rows, int start, std::string_view text,
                               const std::function<std::optional<std::string>(int)>& nameOf) {
    if (rows <= 0) return std::nullopt;
    if (start < 0 || start >= rows) start = 0;
    const std::string wanted = LowerCase(text);
    // Visits each row at most once: with 5 rows and start 3 the order is 3, 4, 0, 1, 2.
    for (int step = 0; step < rows; ++step) {
        const int row = (start + step) % rows;
        const std::optional<std::string> name = nameOf(row);
        if (name && LowerCase(*name).find(wanted) != std::string::npos) return row;
    }
    return std::nullopt;
}

// For 5 rows, row 3 gives 4 and row 4 gives 0.
int NextSearchStart(int rows, int row) { return row + 1 >= rows ? 0 : row + 1; }
