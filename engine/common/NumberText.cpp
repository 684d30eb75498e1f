/*
 * Puts a comma wherever the digits still to come number a multiple of three, except at the front,
 * so 1234567 becomes 1,234,567.
 */
#include "engine/common/NumberText.h"

namespace {
constexpr long long kSeparatorLimit = 1000000000000000000LL;  // 10^18
}  // namespace

std::string FormatWithThousands(long long n) {
    const std::string digits = std::to_string(n);
    if (n < 0 || n >= kSeparatorLimit) return digits;
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}
