// The search filter of Full Scan: by extension, by size and by date.
//
// The settings are written by the search-filter dialog on the window thread
// and copied into a scan's parameters when the scan starts, so a listing
// never reads them while they change.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/recovery/ResultNodes.h"

inline constexpr int kFilterExtensionCount = 20;
inline constexpr int kFilterExtensionChars = 12;

extern std::uint8_t g_bFilterByType;
extern char g_szFilterExt[kFilterExtensionCount][kFilterExtensionChars];
extern std::uint8_t g_bFilterBySize;
extern std::int64_t g_nFilterMinSize;
extern std::int64_t g_nFilterMaxSize;
extern std::uint8_t g_bFilterByTime;
extern int g_nFilterTimeKind;  // 0 created, 1 modified
extern int g_nFilterFromYear, g_nFilterFromMonth, g_nFilterFromDay;
extern int g_nFilterToYear, g_nFilterToMonth, g_nFilterToDay;

// A copy of the settings, taken when a scan starts.
struct SearchFilter {
    bool byType = false;
    std::array<std::array<char, kFilterExtensionChars>, kFilterExtensionCount> extensions{};
    bool bySize = false;
    std::int64_t minSize = 0;
    std::int64_t maxSize = 0;
    bool byTime = false;
    int timeKind = 0;
    int fromYear = 0, fromMonth = 0, fromDay = 0;
    int toYear = 0, toMonth = 0, toDay = 0;
};

SearchFilter SnapshotSearchFilter();

// Turns the type test on with an empty list, as each scan's reset does.
void ResetSearchFilterTypes();

// What the filter looks at of one listed item.
struct FilterSubject {
    int attribute = 0;      // folders always pass
    std::string_view name;  // the whole name; the extension follows its last dot
    std::uint64_t size = 0;
    const DateTime6* created = nullptr;
    const DateTime6* modified = nullptr;
};

// Every enabled test applies: the type test matches whole extensions without
// regard to case (an empty list tests nothing), the size test is inclusive, and
// the date test compares dates chronologically from the first to the last day
// inclusive. Folders pass, so their files keep their place in the tree.
bool PassesSearchFilter(const SearchFilter& filter, const FilterSubject& subject);

// The part of `name` after its last dot ("" when there is none).
std::string_view ExtensionOf(std::string_view name);
