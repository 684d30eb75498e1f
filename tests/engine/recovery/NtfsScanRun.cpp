#include "NtfsScanRun.h"

#include <gtest/gtest.h>

#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/System.h"

namespace recoverytest {

void runNtfsScan(bool fullScan, const std::string& device, const std::string& volumeName, std::uint64_t offset,
                 const std::function<void()>& afterReset) {
    recoverytest::waitUntilReleasable();
    g_FileRecovery.ResetSession();
    if (afterReset) afterReset();
    g_FileRecovery.ClearScanTarget();
    g_FileRecovery.SetScanTarget(device, volumeName, offset, 0);
    g_FileRecovery.SetFileSystemName("NTFS");
    g_FileRecovery.ClearNtfsBootFields();
    const int boot =
        fullScan ? g_FileRecovery.ReadNtfsBootSectorFullScan() : g_FileRecovery.ReadNtfsBootSectorFastScan();
    ASSERT_EQ(boot, 0);
    g_nWorkCounter = 0;
    g_bWorkerBusy = true;
    g_bStepAborted = false;
    if (fullScan) {
        g_FileRecovery.StartReadMftFullScan(&g_nWorkCounter, &g_bWorkerBusy);
    } else {
        g_FileRecovery.StartReadMft(&g_nWorkCounter, &g_bWorkerBusy);
    }
    recoverytest::waitUntilClear(g_bWorkerBusy, "the MFT read");
    ASSERT_FALSE(g_bStepAborted.load());
    g_nProgressTotal = fullScan ? g_FileRecovery.CountAllNtfsEntries() : g_FileRecovery.CountDeletedNtfsEntries();
    g_bWorkerBusy = true;
    if (fullScan) {
        g_FileRecovery.StartBuildNtfsTreeFullScan(&g_nWorkCounter, &g_bWorkerBusy);
    } else {
        g_FileRecovery.StartBuildNtfsTree(&g_nWorkCounter, &g_bWorkerBusy);
    }
    recoverytest::waitUntilClear(g_bWorkerBusy, "the NTFS tree build");
}

}  // namespace recoverytest
