// One NTFS Fast Scan (or Full Scan) of a volume image as the main window runs
// it, the MFT read and the result tree built, as one whole process; prints
// what it listed. bench/table.py times it against ntfsundelete --scan:
//   bench_fast_scan_volume IMAGE fast|full
#include <cstdio>
#include <string_view>

#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "engine/recovery/NodeStack.h"
#include "platform/DiskImages.h"
#include "platform/System.h"

namespace {

void WaitWhileBusy() {
    while (g_bWorkerBusy.load()) platform::Sleep(1);
}

bool Scan(bool full) {
    g_FileRecovery.InitSession();
    g_FileRecovery.SetScanTarget(platform::physicalDriveName(0), "", 0, 0);
    g_FileRecovery.SetFileSystemName("NTFS");
    g_FileRecovery.ClearNtfsBootFields();
    if ((full ? g_FileRecovery.ReadNtfsBootSectorFullScan() : g_FileRecovery.ReadNtfsBootSectorFastScan()) != 0)
        return false;
    g_bWorkerBusy = true;
    if (full) {
        g_FileRecovery.StartReadMftFullScan(&g_nWorkCounter, &g_bWorkerBusy);
    } else {
        g_FileRecovery.StartReadMft(&g_nWorkCounter, &g_bWorkerBusy);
    }
    WaitWhileBusy();
    if (g_bStepAborted) return false;
    g_nProgressTotal = full ? g_FileRecovery.CountAllNtfsEntries() : g_FileRecovery.CountDeletedNtfsEntries();
    g_bWorkerBusy = true;
    if (full) {
        g_FileRecovery.StartBuildNtfsTreeFullScan(&g_nWorkCounter, &g_bWorkerBusy);
    } else {
        g_FileRecovery.StartBuildNtfsTree(&g_nWorkCounter, &g_bWorkerBusy);
    }
    WaitWhileBusy();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 2 ? argv[2] : "";
    if (mode != "fast" && mode != "full") {
        std::fprintf(stderr, "usage: %s IMAGE fast|full\n", argv[0]);
        return 2;
    }
    if (!platform::UseDiskImages(argv[1]) || !Scan(mode == "full")) return 1;
    unsigned long long files = 0, deleted = 0;
    WalkTree(g_FileRecovery.GetNtfsRoot(), [&](NtfsTreeNode* node) {
        if (node->attribute == kAttrFile) {
            ++files;
            deleted += node->deleted;
        }
        return true;
    });
    std::printf("%llu files listed, %llu of them deleted\n", files, deleted);
    return 0;
}
