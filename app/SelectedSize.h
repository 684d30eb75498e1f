// The selected-size line under the file list: the text made of the total of
// the ticked files, and how a tick or untick in the list moves that total.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace selsize {

// After a click in the folder tree, and after a tick in the file list.
inline constexpr const char* kTreeSizePrefix = "Total recovered files size: ";
inline constexpr const char* kListSizePrefix = "Total recovered files size : ";
// What the line shows before anything is ticked; never written again.
inline constexpr const char* kInitialSizeText = "Total recovered files size: 0 MB";

// "1023 bite", "1 KB", ... by whole units of 1,024; 2^40 is still "1024 GB".
std::string FormatSelectedSize(std::int64_t bytes);

// The leading decimal digits of `text` (0 when it has none); a number too
// large for 64 bits stops at the largest one.
std::int64_t LeadingDecimal(std::string_view text);

// The selected total after a file of `size` bytes was ticked or unticked in
// the list. `files` is the count of ticked files as it now stands; `counted`
// says whether the tick changed that file's mark in the result tree (a file
// whose mark did not move changes nothing). The total never goes below 0 or
// wraps; with no file ticked it is 0.
std::int64_t SelectedBytesAfter(std::int64_t total, std::int64_t files, std::int64_t size, bool ticked, bool counted);

}  // namespace selsize
