/*
 * Keeps the search settings in globals, copies them into a SearchFilter and tests listed items
 * against such a copy. The tests read only the filter passed to them, so a later change of the
 * globals does not reach a copy already taken. An item must pass each test that is switched on.
 */
#include "engine/recovery/SearchFilter.h"

#include <cstring>

#include "platform/System.h"

std::uint8_t g_bFilterByType = 0;
char g_szFilterExt[kFilterExtensionCount][kFilterExtensionChars] = {};
std::uint8_t g_bFilterBySize = 0;
std::int64_t g_nFilterMinSize = 0;
std::int64_t g_nFilterMaxSize = 0;
std::uint8_t g_bFilterByTime = 0;
int g_nFilterTimeKind = 0;
int g_nFilterFromYear = 0, g_nFilterFromMonth = 0, g_nFilterFromDay = 0;
int g_nFilterToYear = 0, g_nFilterToMonth = 0, g_nFilterToDay = 0;

namespace {

// An entry that fills its array has no ending zero, so the length is bounded by the array.
std::string_view EntryText(const std::array<char, kFilterExtensionChars>& entry) {
    return {entry.data(), strnlen(entry.data(), entry.size())};
}

bool PassesType(const SearchFilter& filter, std::string_view name) {
    const std::string_view extension = ExtensionOf(name);
    // Empty entries are skipped wherever they stand. Only if no entry holds text does the test let
    // everything through; otherwise a name without an extension fails.
    bool anyEntry = false;
    for (const auto& entry : filter.extensions) {
        const std::string_view text = EntryText(entry);
        if (text.empty()) continue;
        anyEntry = true;
        if (!extension.empty() && platform::CompareStringIgnoreCase(text, extension) == platform::kCstrEqual)
            return true;
    }
    return !anyEntry;
}

bool PassesSize(const SearchFilter& filter, std::uint64_t size) {
    // Sizes beyond the signed range are above any limit the dialog stores.
    if (size > static_cast<std::uint64_t>(INT64_MAX)) return false;
    const auto value = static_cast<std::int64_t>(size);
    return filter.minSize <= value && value <= filter.maxSize;
}

// Year, month and day as one ordered number.
std::int64_t DayKey(int year, int month, int day) { return (static_cast<std::int64_t>(year) * 13 + month) * 32 + day; }

bool PassesTime(const SearchFilter& filter, const FilterSubject& subject) {
    const DateTime6* date = filter.timeKind == 0 ? subject.created : subject.modified;
    // An item without the date asked for fails the test.
    if (!date) return false;
    // 13 and 32 exceed any month and day, so keys sort as dates do: 2024-02-29 gives 842077 and
    // 2024-03-01 gives 842081. The time of day is left out, so the whole last day counts.
    const std::int64_t key = DayKey((*date)[0], (*date)[1], (*date)[2]);
    return DayKey(filter.fromYear, filter.fromMonth, filter.fromDay) <= key &&
           key <= DayKey(filter.toYear, filter.toMonth, filter.toDay);
}

}  // namespace

SearchFilter SnapshotSearchFilter() {
    SearchFilter filter;
    filter.byType = g_bFilterByType != 0;
    // Whole entries are copied, which also carries over one that has no ending zero.
    for (int i = 0; i < kFilterExtensionCount; ++i)
        std::memcpy(filter.extensions[i].data(), g_szFilterExt[i], kFilterExtensionChars);
    filter.bySize = g_bFilterBySize != 0;
    filter.minSize = g_nFilterMinSize;
    filter.maxSize = g_nFilterMaxSize;
    filter.byTime = g_bFilterByTime != 0;
    filter.timeKind = g_nFilterTimeKind;
    filter.fromYear = g_nFilterFromYear;
    filter.fromMonth = g_nFilterFromMonth;
    filter.fromDay = g_nFilterFromDay;
    filter.toYear = g_nFilterToYear;
    filter.toMonth = g_nFilterToMonth;
    filter.toDay = g_nFilterToDay;
    return filter;
}

// Zeroing the start of an entry makes it read as empty, so the type test passes every name until
// an entry is filled.
void ResetSearchFilterTypes() {
    g_bFilterByType = 1;
    for (auto& entry : g_szFilterExt) std::memset(entry, 0, 10);
}

// "a.tar.gz" gives "gz" and ".profile" gives "profile"; a name ending in a dot gives an empty
// view, like one without a dot.
std::string_view ExtensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return name.substr(dot + 1);
}

bool PassesSearchFilter(const SearchFilter& filter, const FilterSubject& subject) {
    if (subject.attribute != kAttrFile) return true;
    if (filter.byType && !PassesType(filter, subject.name)) return false;
    if (filter.bySize && !PassesSize(filter, subject.size)) return false;
    if (filter.byTime && !PassesTime(filter, subject)) return false;
    return true;
}
