// The shape both file-system libraries give their error codes: one table,
// in the order of the code's enum, that names each code and holds the text
// the library logs for it.
#pragma once

#include <cstddef>
#include <string_view>

#include "fs/FsErrorLog.h"

namespace fslog {

// What a library that could not read the disk says: the disk is failing, no
// check of the file system can help, and one that writes could make matters
// worse.
inline constexpr const char* kUnreadableDiskText =
    "The file system cannot be read: the disk does not return some of its sectors. Please check the disk's cable, "
    "power and health, and save its data before you repair anything.";

template <typename Code>
struct ErrorRow {
    Code code;
    std::string_view name;  // the enumerator's own name
    const char* text;       // as logged; "" for a code that logs nothing itself
};

// The row of `code`; the first row (the "no error" code) for a value the
// table does not hold.
template <typename Code, std::size_t N>
constexpr const ErrorRow<Code>& RowOf(const ErrorRow<Code> (&table)[N], Code code) {
    const auto at = static_cast<std::size_t>(code);
    return at < N ? table[at] : table[0];
}

// Writes the text of `code` to the error log and answers the code.
template <typename Code, std::size_t N>
Code LogRow(const ErrorRow<Code> (&table)[N], Code code) {
    LogMessage("%s", RowOf(table, code).text);
    return code;
}

}  // namespace fslog
