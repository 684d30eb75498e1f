// Counts as the windows and reports show them.
#pragma once

#include <string>

// "%I64d" of n with "," every three digits from the right for 0 <= n < 10^18;
// other values come out without separators.
std::string FormatWithThousands(long long n);
