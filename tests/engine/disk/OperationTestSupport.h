// What the tests of the queued disk operations share: a fresh engine with the
// fixed pauses taken out, a found list composed by hand, and the run of the
// queued operation as a wizard makes it (lock, start, wait, then let go).
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "WriterTestSupport.h"
#include "engine/common/ProgressState.h"
#include "engine/disk/DiskOperation.h"
#include "engine/disk/DiskRecords.h"
#include "engine/disk/MyPartition.h"
#include "engine/disk/MyPartitionRecords.h"
#include "engine/disk/OperationState.h"
#include "platform/DiskImages.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ProgressWatch.h"

namespace diskengine::testing {

inline std::string operationImage(const char* name) { return dataPath("diskops", name); }

// One row of a found list.
struct Found {
    std::uint64_t start, count;
    const char* fileSystem;
    bool chosen = true;
    std::int32_t kind = kKindPrimary;
    const char* name = "(*)FOUND";
};

class OperationTest : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        // The start-up scan's offer to mend an EBR chain is declined: each
        // disk reaches the operation as it arrived, and the scan of a fixture
        // never writes into it.
        boxAnswer_ = platform::kIdCancel;
        g_nOperationResult = 0;
        g_bWorkerBusy = false;
        g_strOpName.clear();
        g_strOpTarget.clear();
    }
    void TearDown() override {
        g_MyPartition.ResetOperationThread();
        g_MyPartition.DiscardPendingOperations();
        g_MyPartition.UnlockDisks();
        platform::FailDiskWritesForTest({});
        platform::FailThreadStartsForTest(platform::kErrorSuccess);
        WriterTest::TearDown();
    }

    static void setFoundList(int disk, const std::vector<Found>& rows) {
        PartitionRecord* at = g_MyPartition.FoundListHead();
        freeRecordsAfter(at);
        for (const Found& f : rows) {
            OwnedRecord r = newRecord();
            r->diskNumber = disk;
            r->startSector = r->tableSector = f.start;
            r->sectorCount = f.count;
            r->endSector = f.start + f.count - 1;
            r->kind = f.kind;
            r->fileSystemName = f.fileSystem;
            r->displayName = f.name;
            r->chosenMark = f.chosen ? kChosenMark : 0;
            at = linkAfter(at, std::move(r));
        }
    }

    // Starts the executor on the disks locked so far and waits for its end.
    static int startAndWait() {
        // As the wizards leave the totals before the start.
        g_nProgressDone = 0;
        g_nProgressRange = 100;
        g_bWorkerBusy = true;
        g_MyPartition.StartOperationThread(&g_nProgressDone, &g_nProgressRange, &g_nCopyProgress, &g_nCopyProgressRange,
                                           &g_bWorkerBusy, &g_nOperationResult);
        // Read from where the progress dialog starts reading.
        testsupport::ProgressWatch watch("the disk operation");
        testsupport::waitOrDie("the disk operation", [] { return !g_bWorkerBusy.load(); });
        g_MyPartition.ResetOperationThread();
        return g_nOperationResult;
    }

    // The wizards' Finish: lock, run, then discard the queue and unlock.
    static int runQueued() {
        if (g_MyPartition.LockDisks() != 1) return -1;
        const int result = startAndWait();
        g_MyPartition.DiscardPendingOperations();
        g_MyPartition.UnlockDisks();
        return result;
    }

    static DiskOperation& newestOperation() { return *g_MyPartition.NewestBlock()->operation; }
};

}  // namespace diskengine::testing
