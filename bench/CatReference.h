// The reference of the benchmarks that read a whole image: `cat image >
// /dev/null` timed in the same run, both reading from the page cache.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Ends the benchmark when cat fails.
inline double CatSeconds(const std::string& image) {
    const auto start = Clock::now();
    const std::string command = "cat '" + image + "' > /dev/null";
    if (std::system(command.c_str()) != 0) std::exit(1);
    return Seconds(start);
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
