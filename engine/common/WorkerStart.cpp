/*
 * Starts worker threads and turns a step's progress into time texts. A StepClock stores the step's
 * start in the shared g_nStartSeconds, and each update reads the clock once and derives both the
 * elapsed and the remaining time from that reading. Because the start is shared, constructing
 * another clock restarts the time for every user of it.
 */
#include "engine/common/WorkerStart.h"

#include <string>

#include "engine/common/ErrorBox.h"
#include "engine/common/ProgressState.h"
#include "platform/System.h"
#include "platform/Win32Error.h"

namespace {

constexpr std::int64_t kSecondsBeforeEstimate = 1;
constexpr const char* kCalculating = "Calculating...";
constexpr const char* kTimeRemainingCalculating = "Time Remaining: Calculating...";

// The fields are not padded and hours do not roll over into days: 3725 seconds give 1:2:5.
std::string Hms(std::int64_t seconds) {
    return std::to_string(seconds / 3600) + ":" + std::to_string((seconds % 3600) / 60) + ":" +
           std::to_string((seconds % 3600) % 60);
}

void ShowCalculating() {
    g_strTimeRemaining.set(kTimeRemainingCalculating);
    g_strRemaining.set(kCalculating);
}

}  // namespace

void ReportThreadStartFailure(std::uint32_t error) {
    if (error == platform::kErrorCommitmentLimit) {
        ShowErrorBox(
            "The paging file is too small for this operation to complete.Please change the virtual memory size.'", 0);
    } else if (error == platform::kErrorNotEnoughMemory) {
        ShowErrorBox(
            "Not enough storage is available to process this command.Please close some programs to get more memory "
            "and try again.'",
            0);
    } else {
        ShowErrorBox("Error happened,error code :" + std::to_string(error), 0);
    }
}

bool StartWorker(std::function<void()> work, std::atomic<bool>* busy) {
    // Cleared before the thread exists, so that a stop requested while the work runs is not wiped
    // out.
    g_bStopRequested = false;
    if (platform::StartThread(std::move(work))) return true;
    // The error code is fetched before anything else is called that could replace it.
    ReportThreadStartFailure(platform::GetLastError());
    if (busy) *busy = false;
    return false;
}

std::int64_t MonotonicSeconds() { return static_cast<std::int64_t>(platform::GetTickCount64() / 1000); }

std::string ElapsedTimeText(std::int64_t startSeconds, std::int64_t currentSeconds) {
    return Hms(currentSeconds - startSeconds);
}

void FormatElapsedTime(std::int64_t startSeconds, std::int64_t currentSeconds) {
    g_strElapsedTime.set(ElapsedTimeText(startSeconds, currentSeconds));
}

void EstimateTimeRemaining(std::int64_t total, std::int64_t done, std::int64_t startSeconds,
                           std::int64_t currentSeconds) {
    const std::int64_t elapsed = currentSeconds - startSeconds;
    // The test on `done` also keeps the division below from dividing by zero.
    if (elapsed < kSecondsBeforeEstimate || done <= 0) {
        ShowCalculating();
        return;
    }
    // A count past its total would give a negative time, so a fixed two seconds are shown instead.
    if (total < done) {
        g_strTimeRemaining.set("Time Remaining: 0:0:2");
        g_strRemaining.set("0:0:2");
        return;
    }
    // (total - done) / (done / elapsed), in floating point: a count of bytes
    // times the seconds could pass 64 bits.
    const double left = static_cast<double>(total - done) * static_cast<double>(elapsed) / static_cast<double>(done);
    // With 1000 in total, 250 done and 10 seconds gone, 750 * 10 / 250 leaves 30 seconds, shown as
    // 0:0:30; the cast drops fractions.
    const std::string text = Hms(static_cast<std::int64_t>(left));
    g_strTimeRemaining.set("Time Remaining: " + text);
    g_strRemaining.set(text);
}

StepClock::StepClock() { g_nStartSeconds = MonotonicSeconds(); }

void StepClock::update(std::uint64_t total, std::uint64_t done) {
    const std::int64_t now = MonotonicSeconds();
    FormatElapsedTime(g_nStartSeconds, now);
    EstimateTimeRemaining(static_cast<std::int64_t>(total), static_cast<std::int64_t>(done), g_nStartSeconds, now);
}

void StepClock::updateElapsed() { FormatElapsedTime(g_nStartSeconds, MonotonicSeconds()); }
