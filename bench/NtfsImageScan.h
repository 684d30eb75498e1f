// The NTFS scans of disk 0 as the main window runs them, for the benchmark
// programs: the MFT read, then the result tree built, each on its worker.
#pragma once

#include <string>

#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/System.h"

namespace bench {

// Polls the busy flag as the progress dialogs do, on a 10 ms timer.
inline void WaitWhileBusy() {
    while (g_bWorkerBusy.load()) platform::Sleep(10);
}

// A Fast Scan (or a Full Scan) of `device`: disk 0, a volume from its first
// sector, when left out; false when the volume cannot be scanned.
inline bool ScanNtfsImage(bool full, const std::string& device = platform::physicalDriveName(0)) {
    g_FileRecovery.InitSession();
    g_FileRecovery.SetScanTarget(device, "", 0, 0);
    g_FileRecovery.SetFileSystemName("NTFS");
    g_FileRecovery.ClearNtfsBootFields();
    if ((full ? g_FileRecovery.ReadNtfsBootSectorFullScan() : g_FileRecovery.ReadNtfsBootSectorFastScan()) != 0)
        return false;
    const auto read = full ? &CFileRecovery::StartReadMftFullScan : &CFileRecovery::StartReadMft;
    const auto build = full ? &CFileRecovery::StartBuildNtfsTreeFullScan : &CFileRecovery::StartBuildNtfsTree;
    g_bWorkerBusy = true;
    (g_FileRecovery.*read)(&g_nWorkCounter, &g_bWorkerBusy);
    WaitWhileBusy();
    if (g_bStepAborted) return false;
    g_nProgressTotal = full ? g_FileRecovery.CountAllNtfsEntries() : g_FileRecovery.CountDeletedNtfsEntries();
    g_bWorkerBusy = true;
    (g_FileRecovery.*build)(&g_nWorkCounter, &g_bWorkerBusy);
    WaitWhileBusy();
    return true;
}

}  // namespace bench
