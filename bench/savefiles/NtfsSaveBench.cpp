// Save Files of 10,000 small deleted NTFS files (make_ntfs_small_files.sh),
// after a Fast Scan, against `cp -r` of the same files as plain files, in turn
// in the same run; both read from the page cache and write to the same disk.
//   bench_save_ntfs IMAGE SOURCE_FOLDER TARGET_FOLDER [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void WaitWhileBusy() {
    while (g_bWorkerBusy.load()) platform::Sleep(1);
}

// The Fast Scan the main window runs; then every deleted file is ticked.
std::uint64_t ScanAndTick() {
    g_FileRecovery.InitSession();
    g_FileRecovery.SetScanTarget(platform::physicalDriveName(0), "", 0, 0);
    g_FileRecovery.SetFileSystemName("NTFS");
    g_FileRecovery.ClearNtfsBootFields();
    if (g_FileRecovery.ReadNtfsBootSectorFastScan() != 0) std::exit(1);
    g_bWorkerBusy = true;
    g_FileRecovery.StartReadMft(&g_nWorkCounter, &g_bWorkerBusy);
    WaitWhileBusy();
    g_bWorkerBusy = true;
    g_FileRecovery.StartBuildNtfsTree(&g_nWorkCounter, &g_bWorkerBusy);
    WaitWhileBusy();
    std::uint64_t bytes = 0;
    WalkTree(g_FileRecovery.GetNtfsRoot(), [&](NtfsTreeNode* node) {
        node->checked = node->attribute == kAttrFile && node->deleted ? 1 : 0;
        if (node->checked) bytes += node->size;
        return true;
    });
    return bytes;
}

double SaveSeconds(const fs::path& target) {
    SharedText current;
    const auto start = Clock::now();
    g_bWorkerBusy = true;
    g_FileRecovery.StartSaveNtfsFilesFastScan(target.string(), &current, &g_nWorkCounter, &g_bWorkerBusy);
    WaitWhileBusy();
    const double seconds = Seconds(start);
    if (!g_FileRecovery.GetSaveReport().successful()) {
        std::fprintf(stderr, "%s\n", g_FileRecovery.GetSaveReport().summary().c_str());
        std::exit(1);
    }
    return seconds;
}

double CopySeconds(const fs::path& source, const fs::path& target) {
    const std::string command = "cp -r '" + source.string() + "' '" + (target / "copy").string() + "'";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::exit(1);
    return Seconds(start);
}

void Fresh(const fs::path& target) {
    fs::remove_all(target);
    fs::create_directories(target);
    std::system("sync");
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s IMAGE SOURCE_FOLDER TARGET_FOLDER [RUNS]\n", argv[0]);
        return 2;
    }
    const fs::path source = argv[2], target = argv[3];
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    if (!platform::UseDiskImages(argv[1])) return 1;
    const std::uint64_t bytes = ScanAndTick();
    const double mb = static_cast<double>(bytes) / 1e6;
    std::vector<double> save, copy;
    for (int run = 0; run < runs; ++run) {
        Fresh(target);
        copy.push_back(CopySeconds(source, target));
        Fresh(target);
        save.push_back(SaveSeconds(target));
        std::printf("run %d: cp -r %.3f s, save %.3f s (%.1f MB)\n", run + 1, copy.back(), save.back(), mb);
    }
    fs::remove_all(target);
    std::printf("median of %d: cp -r %.3f s, save %.3f s, save at %.2f of cp's throughput\n", runs, Median(copy),
                Median(save), Median(copy) / Median(save));
    return 0;
}
