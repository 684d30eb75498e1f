#include "dialogs/ProgressLines.h"

#include "dialogs/ProgressText.h"
#include "engine/common/ProgressState.h"

namespace {

// A step's counters hold still for far longer than a reading takes: a few
// tries find them still; the last is taken when they never do.
constexpr int kReadingTries = 8;

ProgressCounts ReadOnce() {
    ProgressCounts counts;
    // The counter before the done count: a worker writes the done count
    // first, so the current line is never read behind the total one.
    counts.counter = g_nWorkCounter.load();
    counts.total = g_nProgressTotal.load();
    counts.done = g_nProgressDone.load();
    counts.range = g_nProgressRange.load();
    return counts;
}

ProgressLine LineOf(double done, double total, bool pastTotal, int operationCode) {
    const float percent = ClampedPercent(done, total);
    return {static_cast<int>(percent), pastTotal ? "100 %" : PercentText(percent, operationCode)};
}

}  // namespace

ProgressCounts ReadProgressCounts() {
    ProgressCounts counts = ReadOnce();
    for (int i = 1; i < kReadingTries; ++i) {
        const ProgressCounts again = ReadOnce();
        if (again == counts) break;
        counts = again;
    }
    return counts;
}

ProgressLines ProgressLinesOf(const ProgressCounts& counts, int operationCode) {
    ProgressLines lines;
    const auto counter = static_cast<double>(counts.counter);
    lines.total = LineOf(counter, static_cast<double>(counts.total), counts.counter > counts.total, operationCode);
    lines.doneOfTotal =
        DoneOfTotalText(static_cast<std::int64_t>(counts.counter), static_cast<std::int64_t>(counts.total));
    if (counts.range == counts.total) {
        lines.current = lines.total;
        return lines;
    }
    const auto done = static_cast<std::int64_t>(counts.done);
    const auto range = static_cast<std::int64_t>(counts.range);
    lines.current = LineOf(static_cast<double>(done), static_cast<double>(range), done > range, operationCode);
    return lines;
}
