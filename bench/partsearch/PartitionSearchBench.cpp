// The full lost-partition search of a whole disk image, timed against
// `cat image > /dev/null` in the same run; both read the image from the page
// cache. Prints what the search found, one partition a line.
//   bench_partsearch IMAGE [RUNS]
// With `once` in place of RUNS it only lists the disks and searches once,
// timing nothing: the whole process is our side of bench/table.py's
// partition-search job, beside a `cat` process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/CatReference.h"
#include "engine/disk/MyPartition.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

namespace {

using bench::CatSeconds;
using bench::Clock;
using bench::Median;
using bench::Seconds;

double SearchSeconds(std::vector<FoundPartitionRow>& finds) {
    FoundPartitionRows rows;
    SearchFlag done{0}, unfinished{1}, running{1};
    SearchCounter progress{0}, position{0};
    const auto sectors = static_cast<std::uint64_t>(g_MyPartition.GetDiskSectorCount(0));
    const auto start = Clock::now();
    if (g_MyPartition.StartFullScan(&rows, &done, 0, &progress, &position, 0, sectors, &unfinished, &running) != 0)
        std::exit(1);
    while (done == 0) platform::Sleep(1);
    const double seconds = Seconds(start);
    if (unfinished != 0) std::exit(1);
    finds = rows.Rows();
    return seconds;
}

void PrintFinds(const std::vector<FoundPartitionRow>& finds) {
    for (const auto& row : finds)
        std::printf("found %llu %llu %s %s\n", static_cast<unsigned long long>(row.firstSector),
                    static_cast<unsigned long long>(row.sectorCount), row.fileSystem.c_str(), row.label.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = bench::ParseImageRuns(argc, argv);
    if (!args) return 2;
    const auto& [image, runs, mb] = *args;
    if (!platform::UseDiskImages(image)) return 1;
    g_MyPartition.Init();
    DiskScanParams params{g_MyPartition.BaseBlock()};
    g_MyPartition.ScanDisksThread(&params);
    std::vector<FoundPartitionRow> finds;
    if (argc > 2 && std::string(argv[2]) == "once") {
        SearchSeconds(finds);
        PrintFinds(finds);
        return 0;
    }
    CatSeconds(image);  // into the page cache
    std::vector<double> cat, search;
    for (int run = 0; run < runs; ++run) {
        cat.push_back(mb / CatSeconds(image));
        search.push_back(mb / SearchSeconds(finds));
        std::printf("run %d: cat %.0f MB/s, full search %.0f MB/s\n", run + 1, cat.back(), search.back());
    }
    std::printf("median of %d: cat %.0f MB/s, full search %.0f MB/s, ratio %.2f\n", runs, Median(cat), Median(search),
                Median(search) / Median(cat));
    PrintFinds(finds);
    return 0;
}
