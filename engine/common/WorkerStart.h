// How the engine starts its workers, and the time texts they keep up to date.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Clears the stop flag and starts `work` on its own thread. When no thread
// results, shows why (the paging-file, storage or error-code text), clears
// `busy` (when given) so that no dialog waits for a worker that never ran,
// and returns false.
bool StartWorker(std::function<void()> work, std::atomic<bool>* busy);

// The error text of a failed thread start.
void ReportThreadStartFailure(std::uint32_t error);

// Seconds of a monotonic clock: steps measured with it never go negative.
std::int64_t MonotonicSeconds();

// current - start as "h:m:s".
std::string ElapsedTimeText(std::int64_t startSeconds, std::int64_t currentSeconds);

// Writes current - start as "h:m:s" into g_strElapsedTime.
void FormatElapsedTime(std::int64_t startSeconds, std::int64_t currentSeconds);

// Writes g_strRemaining and g_strTimeRemaining: "Calculating..." until a
// second has passed and something is done, then the time the rest takes at
// the average rate so far.
void EstimateTimeRemaining(std::int64_t total, std::int64_t done, std::int64_t startSeconds,
                           std::int64_t currentSeconds);

// The time texts of a worker, refreshed from g_nStartSeconds and the clock.
class StepClock {
public:
    // Takes the step's start into g_nStartSeconds.
    StepClock();
    void update(std::uint64_t total, std::uint64_t done);
    void updateElapsed();
};
