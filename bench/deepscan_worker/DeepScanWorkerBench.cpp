// A deep scan of a whole image with all 41 types, timed against `cat image >
// /dev/null` in the same run; both read the image from the page cache.
//   bench_deepscan_worker IMAGE [RUNS]
#include "bench/CatReference.h"
#include "engine/carve/DeepScanTypes.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bench::CatSeconds;
using bench::Clock;
using bench::Median;
using bench::Seconds;

double ScanSeconds(std::uint64_t sectors, std::uint64_t& files) {
    CFileRecovery engine;
    engine.InitSession();
    engine.SetScanTarget("\\\\.\\PHYSICALDRIVE0", "", 0, sectors);
    int types[engine::kDeepScanTypeSlots] = {};
    for (int t = 1; t <= engine::kDeepScanTypeCount; ++t) types[t] = 1;
    engine.SetDeepScanTypes(types);
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> busy{true};
    std::atomic<bool> openFailed{false};
    const auto start = Clock::now();
    if (engine.StartDeepScan(0, sectors, &progress, &busy, &openFailed) != 0) std::exit(1);
    while (busy) platform::Sleep(1);
    const double seconds = Seconds(start);
    if (openFailed) std::exit(1);
    files = g_nFilesFound;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = bench::ParseImageRuns(argc, argv);
    if (!args) return 2;
    const auto& [image, runs, mb] = *args;
    const std::uint64_t bytes = std::filesystem::file_size(image);
    if (!platform::UseDiskImages(image)) return 1;
    CatSeconds(image);  // into the page cache
    std::vector<double> cat, scan;
    std::uint64_t files = 0;
    for (int run = 0; run < runs; ++run) {
        cat.push_back(mb / CatSeconds(image));
        scan.push_back(mb / ScanSeconds(bytes / 512, files));
        std::printf("run %d: cat %.0f MB/s, deep scan %.0f MB/s (%llu files)\n", run + 1, cat.back(), scan.back(),
                    static_cast<unsigned long long>(files));
    }
    std::printf("median of %d: cat %.0f MB/s, deep scan %.0f MB/s, ratio %.2f\n", runs, Median(cat), Median(scan),
                Median(scan) / Median(cat));
    return 0;
}
