// What the "Advanced filter" dialog hands to the Filter command, and how its
// OK turns the texts and dates the user entered into those settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "dialogs/FilterUnits.h"

// The extension groups of the group list, in the order the dialog adds them.
inline constexpr std::array<const char*, 10> kExtensionGroups = {
    "*.doc,*.xls,*.ppt,*.pst", "*.docx,*.xlsx,*.pptx",
    "*.jpg,*.gif,*.png,*.bmp", "*.cur,*.ico,*.emf,*.wmf,*.tif",
    "*.mp3,*.wma,*.mid,*.wav", "*.mp4,*.wmv,*.mov,*.avi,*.3gp4",
    "*.zip,*.rar,*.cab,*.jar", "*.vsd,*.flv,*.swf,*.ani",
    "*.max,*.3ds,*.cdr,*.ma",  "*.msi,*.hlp,*.chm"};

inline constexpr const char* kDateKindCreated = "Created time";
inline constexpr const char* kDateKindModified = "Modified time";
inline constexpr const char* kDateKindAccessed = "Last access time";


struct AdvancedFilterSettings {
    bool useFilter = false;
    bool byName = false;
    bool bySize = false;
    bool byDate = false;
    std::string extensionGroup;
    std::string dateKind;
    // Bytes, the smaller first. Whole 64-bit counts: a bound of 4 GiB or
    // more is kept as entered.
    std::int64_t lowerSize = 0;
    std::int64_t upperSize = 0;
    FilterDate first;
    FilterDate last;
};

// Only the digits 0 to 9 (an empty text passes).
bool IsSizeText(std::string_view text);

// The two size texts (checked with IsSizeText) as byte bounds, the smaller
// first; an empty text is 0. A number too large for the byte count stops at
// the largest one.
std::pair<std::int64_t, std::int64_t> SizeBoundsFromKb(std::string_view lowerText, std::string_view upperText);

// Before or the same day.
bool IsOnOrBefore(const FilterDate& a, const FilterDate& b);

// The two picked dates in calendar order.
std::pair<FilterDate, FilterDate> OrderedDates(const FilterDate& first, const FilterDate& last);
