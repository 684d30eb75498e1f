// The Search command without a window: which row of the file list the next
// click selects.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The first of `rows` rows, from `start` on and then from the top, whose
// file name (`nameOf(row)`, nullopt for a row that is no file) contains
// `text`, compared without regard to letter case; an empty text is in every
// name. nullopt when no name holds it. A start outside the list starts from
// the top.
std::optional<int> FindNameRow(int rows, int start, std::string_view text,
                               const std::function<std::optional<std::string>(int)>& nameOf);

// `text` with its letters A to Z lowered, as the list's texts are compared.
std::string LowerCase(std::string_view text);

// Where the search after a match at `row` starts: the row below it, and the
// top after the last row.
int NextSearchStart(int rows, int row);
