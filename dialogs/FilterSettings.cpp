/*
 * Converts the filter's size texts to ordered byte bounds and puts two dates in order. KbText does
 * not check its characters, so IsSizeText must have passed first.
 */
#include "dialogs/FilterSettings.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

// Capping the kilobytes here keeps the later multiplication by 1024 within 64 bits.
constexpr std::int64_t kLargestKb = std::numeric_limits<std::int64_t>::max() / kBytesPerKb;

std::int64_t KbText(std::string_view text) {
    std::int64_t kb = 0;
    for (const char c : text) {
        // Asks beforehand whether kb * 10 plus the digit would pass the cap.
        if (kb > (kLargestKb - (c - '0')) / 10) return kLargestKb;
        kb = kb * 10 + (c - '0');
    }
    return kb;
}

// The tuple compares year first, then month, then day.
auto Key(const FilterDate& d) { return std::tie(d.year, d.month, d.day); }

}  // namespace

bool IsSizeText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::pair<std::int64_t, std::int64_t> SizeBoundsFromKb(std::string_view lowerText, std::string_view upperText) {
    const std::int64_t lower = KbText(lowerText) * kBytesPerKb;
    const std::int64_t upper = KbText(upperText) * kBytesPerKb;
    return {std::min(lower, upper), std::max(lower, upper)};
}

bool IsOnOrBefore(const FilterDate& a, const FilterDate& b) { return Key(a) <= Key(b); }

std::pair<FilterDate, FilterDate> OrderedDates(const FilterDate& first, const FilterDate& last) {
    if (IsOnOrBefore(first, last)) return {first, last};
    return {last, first};
}
