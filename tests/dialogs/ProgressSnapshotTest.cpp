// Every control of the Operation Progress dialog from one reading of what the
// worker reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "dialogs/DialogProgressState.h"
#include "dialogs/ProgressSnapshot.h"
#include "engine/common/ProgressState.h"

namespace {

// A save's worker whose every report is step n's: the file, the current
// line, the estimate, the status, the deep scan's count and, last, the
// counter, written one after another; then it holds still a moment, as a
// file's write does.
class StepWorker {
public:
    StepWorker()
        : thread_([this] {
              for (std::uint64_t n = 1; !stop_.load(); ++n) {
                  g_szCurrentFile.set("file " + std::to_string(n));
                  g_nProgressRange = n + 7;
                  g_nProgressDone = n + 3;
                  g_strRemaining.set("0:0:" + std::to_string(n));
                  g_strStatus.set("step " + std::to_string(n));
                  g_nFilesFound = n;
                  g_nWorkCounter = n;
                  steps_ = n;
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}
    ~StepWorker() {
        stop_ = true;
        thread_.join();
    }
    std::uint64_t steps() const { return steps_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> steps_{0};
    std::thread thread_;
};

// The step a field's text or number names.
std::uint64_t StepOf(const std::string& text, const char* prefix) {
    const std::string p(prefix);
    return text.rfind(p, 0) == 0 ? std::stoull(text.substr(p.size())) : ~0ULL;
}

// Whether a snapshot is a state the worker was in at one moment: the counter
// names step n, and the fields in the order the worker writes them name step
// n + 1 up to some field and step n from there on. A field of step n written
// before one of step n + 1 (or of any other step) is two moments.
::testing::AssertionResult OfOneMoment(const ProgressSnapshot& s) {
    const std::uint64_t n = s.counts.counter;
    const std::uint64_t steps[] = {StepOf(s.currentFile, "file "),
                                   s.counts.range - 7,
                                   s.counts.done - 3,
                                   StepOf(s.remaining, "0:0:"),
                                   StepOf(s.status, "step "),
                                   s.filesFound,
                                   n};
    bool older = false;
    for (const std::uint64_t step : steps) {
        const bool whole = step == n + 1 && !older;
        older = older || step == n;
        if (!whole && step != n) {
            return ::testing::AssertionFailure()
                   << "counter " << n << ", file \"" << s.currentFile << "\", done " << s.counts.done << " of "
                   << s.counts.range << ", remaining \"" << s.remaining << "\", status \"" << s.status << "\", files "
                   << s.filesFound;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(ProgressSnapshot, EveryFieldComesFromOneStepOfTheWorker) {
    g_nProgressTotal = 1000000;
    g_nWorkCounter = 0;
    g_szCurrentFile.set("file 0");
    g_nProgressRange = 7;
    g_nProgressDone = 3;
    g_strRemaining.set("0:0:0");
    g_strStatus.set("step 0");
    g_nFilesFound = 0;
    StepWorker worker;
    int readings = 0;
    std::uint64_t first = 0;
    while (worker.steps() < first + 200 && readings < 100000) {
        const ProgressSnapshot snapshot = TakeProgressSnapshot();
        if (readings++ == 0) first = worker.steps();
        ASSERT_TRUE(OfOneMoment(snapshot)) << "reading " << readings;
    }
    EXPECT_GE(worker.steps(), first + 200) << "the worker stood still";
}

TEST(ProgressSnapshot, TheLogRowsSpeakOfTheSnapshotsMoment) {
    ProgressSnapshot s;
    s.counts = {1000, 1000, 40, 40};
    s.startSeconds = 100;
    s.nowSeconds = 3825;
    s.remaining = "0:0:7";
    s.currentFile = "C:\\out\\a.doc";
    const LogStatus atTotal = LogStatusOf(s, 2, "1000   /   1000", false);
    EXPECT_EQ(atTotal.elapsed, "1:2:5");
    EXPECT_EQ(atTotal.remaining, "0:0:0");  // nothing is left once the count stands at its total
    EXPECT_EQ(atTotal.currentFile, "C:\\out\\a.doc");
    EXPECT_EQ(atTotal.doneOfTotal, "1000   /   1000");
    EXPECT_FALSE(atTotal.stepMark);
    s.counts.counter = 999;
    EXPECT_EQ(LogStatusOf(s, 2, "999   /   1000", true).remaining, "0:0:7");
}

}  // namespace
