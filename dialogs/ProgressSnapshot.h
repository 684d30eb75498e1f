// One reading of all a running worker reports to the Operation Progress
// dialog: the counters of both lines, the step's clock, the estimate of the
// time left, the status texts, the file being saved and the deep scan's
// count. Each tick of the dialog sets every control from one such reading,
// so no row, bar or label shows another moment than the rest. No window
// code: tested natively.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/OperationLog.h"
#include "dialogs/ProgressLines.h"

struct ProgressSnapshot {
    ProgressCounts counts;
    std::int64_t startSeconds = 0;  // g_nStartSeconds
    std::int64_t nowSeconds = 0;    // the monotonic clock
    std::string remaining;          // the worker's estimate, g_strRemaining
    std::string status;             // g_strStatus
    std::string detail;             // g_strDetailStatus
    std::string currentFile;        // g_szCurrentFile
    std::uint64_t filesFound = 0;   // g_nFilesFound
    bool operator==(const ProgressSnapshot&) const = default;
};

// Reads the shared progress state until two readings in a row agree: values
// that all held at one moment, not a count from before a step beside the
// file name or estimate from after it. The last reading is taken when the
// state never holds still that long.
ProgressSnapshot TakeProgressSnapshot();

// The log's status rows for a snapshot of operation `operationCode`: the
// Finished count `doneOfTotal` of its total line, the time since the step's
// start, the estimate (none left once the count stands at its total), the
// status texts and the file. `stepMark` says whether the running-status
// animation moves on (once a second).
LogStatus LogStatusOf(const ProgressSnapshot& snapshot, int operationCode, const std::string& doneOfTotal,
                      bool stepMark);
