// The reference of the benchmarks that read a whole image: `cat image >
// /dev/null` timed in the same run, both reading from the page cache.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

// The command line IMAGE [RUNS] (5 runs unless given), with the image's size
// in MB; nullopt, after the usage line, when no image is given.
struct ImageRuns {
    std::string image;
    int runs = 5;
    double megabytes = 0;
};

inline std::optional<ImageRuns> ParseImageRuns(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE [RUNS]\n", argv[0]);
        return std::nullopt;
    }
#ifdef VELMARIS_BENCH_COMPILE_ONLY
    std::printf(
        "note: a sanitizer build, its engine instrumented: these figures are not the program's speed "
        "(time the bench preset's build)\n");
#endif
    ImageRuns args{argv[1], argc > 2 ? std::max(1, std::atoi(argv[2])) : 5, 0};
    args.megabytes = static_cast<double>(std::filesystem::file_size(args.image)) / 1e6;
    return args;
}

}  // namespace bench
