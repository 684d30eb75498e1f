/*
 * Gathers what a running worker shares about its progress into one plain value and lays that value
 * out as the log's status rows. TakeProgressSnapshot compares whole readings made by
 * ReadStateOnce; LogStatusOf then works from the snapshot alone, so a row can't pick up a later
 * value.
 */
#include "dialogs/ProgressSnapshot.h"

#include "dialogs/DialogProgressState.h"
#include "dialogs/ProgressText.h"
#include "engine/common/ProgressState.h"
#include "engine/common/WorkerStart.h"

namespace {

// A worker holds its state still for far longer than a reading takes: a few
// tries find it still.
constexpr int kSnapshotTries = 16;

ProgressSnapshot ReadStateOnce() {
    ProgressSnapshot s;
    s.counts = ReadProgressCounts();
    s.startSeconds = g_nStartSeconds.load();
    // The clock is compared too: a second that turns between two readings makes them differ and
    // costs one more try.
    s.nowSeconds = MonotonicSeconds();
    s.remaining = g_strRemaining.get();
    s.status = g_strStatus.get();
    s.detail = g_strDetailStatus.get();
    s.currentFile = g_szCurrentFile.get();
    s.filesFound = g_nFilesFound.load();
    return s;
}

}  // namespace

ProgressSnapshot TakeProgressSnapshot() {
    ProgressSnapshot snapshot = ReadStateOnce();
    // Starts at 1 because the reading above is the first try: 16 readings at the most, not 17.
    for (int i = 1; i < kSnapshotTries; ++i) {
        ProgressSnapshot again = ReadStateOnce();
        if (again == snapshot) break;
        snapshot = std::move(again);
    }
    return snapshot;
}

LogStatus LogStatusOf(const ProgressSnapshot& snapshot, int operationCode, const std::string& doneOfTotal,
                      bool stepMark) {
    LogStatus status;
    status.operationCode = operationCode;
    status.doneOfTotal = doneOfTotal;
    status.elapsed = ElapsedTimeText(snapshot.startSeconds, snapshot.nowSeconds);
    status.remaining = RemainingTimeText(snapshot.remaining, snapshot.counts.counter, snapshot.counts.total);
    status.status = snapshot.status;
    status.detail = snapshot.detail;
    status.currentFile = snapshot.currentFile;
    status.filesFound = static_cast<std::int64_t>(snapshot.filesFound);
    status.stepMark = stepMark;
    return status;
}
