/*
 * Drives one NTFS scan from start to finish against the global g_FileRecovery, in two worker
 * steps: the MFT read, then the tree build. Both steps go through one helper, which hands the
 * worker the shared counter and busy flag and waits for its end. The order matters: the build's
 * total is counted from what the read left behind, and an aborted read ends the run before any
 * build.
 */
#include "NtfsScanRun.h"

#include <gtest/gtest.h>

#include "RecoveryTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/recovery/FileRecovery.h"
#include "platform/System.h"
#include "tests/support/ProgressWatch.h"
#include "tests/support/WorkerEnd.h"

namespace recoverytest {

namespace {

using StepStarter = int (CFileRecovery::*)(std::atomic<std::uint64_t>*, std::atomic<bool>*);

// Starts one step (with a stop raised before its first step when asked) and
// waits for its one end; what the step says about itself (g_bStepAborted)
// is in place when its busy flag clears.
void runStep(StepStarter start, const char* what, bool stopFirst) {
    g_nWorkCounter = 0;
    // Raised before the starter runs, so the wait below cannot mistake a flag left clear by the
    // previous step for this one's end.
    g_bWorkerBusy = true;
    testsupport::ProgressWatch watch(what);
    const auto go = [start] { (g_FileRecovery.*start)(&g_nWorkCounter, &g_bWorkerBusy); };
    if (stopFirst) {
        testsupport::startHeld(go, [] { g_bStopRequested = true; });
    } else {
        go();
    }
    bool abortedAtEnd = false;
    testsupport::expectSingleEnd(what, g_bWorkerBusy, [&] { abortedAtEnd = g_bStepAborted.load(); });
    // A mismatch means the step changed its verdict after its end was seen, too late for a caller
    // that reads it then.
    EXPECT_EQ(abortedAtEnd, g_bStepAborted.load()) << what;
}

}  // namespace

void runNtfsScan(bool fullScan, const std::string& device, const std::string& volumeName, std::uint64_t offset,
                 const std::function<void()>& afterReset, NtfsScanStop stop) {
    recoverytest::waitUntilReleasable();
    g_FileRecovery.ResetSession();
    if (afterReset) afterReset();
    g_FileRecovery.ClearScanTarget();
    g_FileRecovery.SetScanTarget(device, volumeName, offset, 0);
    g_FileRecovery.SetFileSystemName("NTFS");
    g_FileRecovery.ClearNtfsBootFields();
    const int boot =
        fullScan ? g_FileRecovery.ReadNtfsBootSectorFullScan() : g_FileRecovery.ReadNtfsBootSectorFastScan();
    // A failed ASSERT returns from this function only; the calling test carries on unless it
    // checks for fatal failures itself.
    ASSERT_EQ(boot, 0);
    g_bStepAborted = false;
    // The totals as the scan command leaves them before its first step.
    g_nProgressTotal = 100;
    g_nProgressRange = 100;
    g_nProgressDone = 0;
    runStep(fullScan ? &CFileRecovery::StartReadMftFullScan : &CFileRecovery::StartReadMft, "the MFT read",
            stop == NtfsScanStop::BeforeRead);
    if (stop == NtfsScanStop::BeforeRead) {
        ASSERT_TRUE(g_bStepAborted.load()) << "a stopped read builds no tree";
        return;
    }
    ASSERT_FALSE(g_bStepAborted.load());
    g_nProgressTotal = fullScan ? g_FileRecovery.CountAllNtfsEntries() : g_FileRecovery.CountDeletedNtfsEntries();
    g_nProgressDone = 0;
    g_nProgressRange = g_nProgressTotal.load();
    runStep(fullScan ? &CFileRecovery::StartBuildNtfsTreeFullScan : &CFileRecovery::StartBuildNtfsTree,
            "the NTFS tree build", stop == NtfsScanStop::BeforeBuild);
    // A full build must count exactly the entries totalled above; a stopped one may end short, so
    // its counter is not compared.
    if (stop != NtfsScanStop::BeforeBuild) {
        EXPECT_EQ(g_nWorkCounter.load(), g_nProgressTotal.load());
    }
}

}  // namespace recoverytest
