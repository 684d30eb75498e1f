// One Save Files of deleted NTFS files after a Fast Scan, as the main window
// runs them (bench/savefiles/make-volume.sh makes the volume):
//   bench_save_ntfs IMAGE TARGET_FOLDER small|large [FOLDER...]
// small: every deleted file below \Documents, or below any folder named
// FOLDER when some are given; large: the deleted 1 GiB file
// \Video\holiday.mov. Prints the save's own time as "step-seconds: S", for a
// look at the save alone (the table times the whole process, scan and save,
// against the same scan and cp), and how many bytes it wrote.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ImageArgument.h"
#include "bench/NtfsImageScan.h"
#include "engine/recovery/NodeStack.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Below(const NtfsTreeNode* node, const std::vector<std::string_view>& folders) {
    for (const NtfsTreeNode* up = node->parent; up; up = up->parent)
        if (std::find(folders.begin(), folders.end(), up->name) != folders.end()) return true;
    return false;
}

// Ticks the deleted files the job saves; their bytes.
std::uint64_t Tick(bool large, const std::vector<std::string_view>& folders) {
    std::uint64_t bytes = 0;
    WalkTree(g_FileRecovery.GetNtfsRoot(), [&](NtfsTreeNode* node) {
        const bool file = node->attribute == kAttrFile && node->deleted;
        node->checked = file && (large ? node->name == "holiday.mov" : Below(node, folders)) ? 1 : 0;
        if (node->checked) bytes += node->size;
        return true;
    });
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::UseImageArgument(argc, argv, 3, "IMAGE TARGET_FOLDER small|large [FOLDER...]")) return 2;
    const std::string_view job = argv[3];
    if ((job != "small" && job != "large") || !bench::ScanNtfsImage(false)) return 1;
    std::vector<std::string_view> folders(argv + 4, argv + argc);
    if (folders.empty()) folders.push_back("Documents");
    const std::uint64_t bytes = Tick(job == "large", folders);
    SharedText current;
    g_nProgressTotal = bytes;
    const auto start = Clock::now();
    g_bWorkerBusy = true;
    g_FileRecovery.StartSaveNtfsFilesFastScan(argv[2], &current, &g_nWorkCounter, &g_bWorkerBusy);
    bench::WaitWhileBusy();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const SaveReport report = g_FileRecovery.GetSaveReport();
    if (!report.successful() || report.bytesWritten != bytes) {
        std::fprintf(stderr, "%s\n", report.summary().c_str());
        return 1;
    }
    std::printf("step-seconds: %.6f\nsaved %llu files, %llu bytes\n", seconds,
                static_cast<unsigned long long>(report.saved), static_cast<unsigned long long>(bytes));
    return 0;
}
