/*
 * Does the arithmetic behind the selected-size line in signed 64-bit integers, stopping at the
 * largest value where a sum or a parsed number would overflow.
 */
#include "app/SelectedSize.h"

#include <array>
#include <limits>

namespace selsize {
namespace {

constexpr std::int64_t kKiB = 1024;

struct Unit {
    std::int64_t divisor;
    const char* text;
};

// Each unit starts at its divisor; gigabytes reach up to 2^40 itself.
constexpr std::array<Unit, 5> kUnits{{
    {kKiB * kKiB * kKiB * kKiB * kKiB, " PB"},
    {kKiB * kKiB * kKiB * kKiB, " TB"},
    {kKiB * kKiB * kKiB, " GB"},
    {kKiB * kKiB, " MB"},
    {kKiB, " KB"},
}};

constexpr std::int64_t kGigabytesEnd = kKiB * kKiB * kKiB * kKiB;

}  // namespace

std::string FormatSelectedSize(std::int64_t bytes) {
    // The units must run from largest to smallest, since the first that fits wins. The division
    // drops the remainder: 1,572,864 bytes give "1 MB".
    for (const Unit& unit : kUnits) {
        const bool inUnit = unit.divisor == kGigabytesEnd ? bytes > unit.divisor : bytes >= unit.divisor;
        if (inUnit) return std::to_string(bytes / unit.divisor) + unit.text;
    }
    return std::to_string(bytes) + " bite";
}

std::int64_t LeadingDecimal(std::string_view text) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const int digit = c - '0';
        // Tested before multiplying, because signed overflow is undefined; it is the limit value *
        // 10 + digit <= kMax solved for value.
        if (value > (kMax - digit) / 10) return kMax;
        value = value * 10 + digit;
    }
    return value;
}

std::int64_t SelectedBytesAfter(std::int64_t total, std::int64_t files, std::int64_t size, bool ticked, bool counted) {
    // Comes before the other checks, so unticking the last file clears whatever total was left.
    if (files <= 0) return 0;
    if (total < 0) total = 0;
    if (!counted || size <= 0) return total;
    if (ticked) {
        constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
        return size > kMax - total ? kMax : total + size;
    }
    return total >= size ? total - size : total;
}

}  // namespace selsize
