// One Disk Deep Scan of a whole image with all 41 types, as the main window
// runs it, as one whole process; prints how many files it carved.
// bench/table.py times it against `cat IMAGE`:
//   bench_deepscan_worker IMAGE
#include <atomic>
#include <cstdio>

#include "bench/ImageArgument.h"
#include "engine/carve/DeepScanTypes.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

int main(int argc, char** argv) {
    const auto bytes = bench::UseImageArgument(argc, argv, 1, "IMAGE");
    if (!bytes) return 2;
    const std::uint64_t sectors = *bytes / 512;
    CFileRecovery engine;
    engine.InitSession();
    engine.SetScanTarget(platform::physicalDriveName(0), "", 0, sectors);
    int types[engine::kDeepScanTypeSlots] = {};
    for (int t = 1; t <= engine::kDeepScanTypeCount; ++t) types[t] = 1;
    engine.SetDeepScanTypes(types);
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> busy{true};
    std::atomic<bool> openFailed{false};
    g_nProgressTotal = sectors;
    if (engine.StartDeepScan(0, sectors, &progress, &busy, &openFailed) != 0) return 1;
    while (busy) platform::Sleep(10);  // as the progress dialog polls
    if (openFailed) return 1;
    std::printf("%llu files carved\n", static_cast<unsigned long long>(g_nFilesFound.load()));
    return 0;
}
