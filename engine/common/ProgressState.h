// The progress state that workers write and the windows poll on their timers.
//
// One worker runs at a time (besides the background release of old results);
// it is the only writer of the counters and texts while it runs, and the
// windows only read them. Flags and counters are atomics, texts are guarded by
// their own lock, so a poll never sees a torn value.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// A text written by a worker and read by a window's timer.
class SharedText {
public:
    void set(std::string_view text) {
        std::lock_guard lock(mutex_);
        text_.assign(text);
    }
    std::string get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// What the running operation is (1 scanning file system, 2 recovering files,
// 3 building virtual file system, 4 resetting, 5 releasing all).
extern std::atomic<int> g_nOperationCode;
// Set by a command before it starts its worker; the worker clears it when done.
extern std::atomic<bool> g_bWorkerBusy;
// Set by Stop or Cancel; the worker clears it when it obeys.
extern std::atomic<bool> g_bStopRequested;
// Set by the MFT scan when it was stopped or gave up: no tree is built then.
extern std::atomic<bool> g_bStepAborted;
// Set by the scan commands; nothing reads it.
extern std::atomic<bool> g_bWorkPending;

extern std::atomic<std::uint64_t> g_nWorkCounter;
extern std::atomic<std::uint64_t> g_nProgressTotal;
extern std::atomic<std::uint64_t> g_nProgressRange;
extern std::atomic<std::uint64_t> g_nProgressDone;

// Where a step's counter (g_nWorkCounter, as the command passed it, against
// g_nProgressTotal) and g_nProgressDone (against g_nProgressRange) count the
// same work, the step reports how far it is through this: g_nProgressDone is
// written first, and the windows read the counter first, so that no reading
// shows the total bar ahead of the current one.
inline void ReportDone(std::atomic<std::uint64_t>& counter, std::uint64_t done) {
    g_nProgressDone = done;
    counter = done;
}

// The same for a step whose units are an estimate that can run past its total
// (sectors of deleted files that share clusters, counted once each): the
// count moves on by `units` but stops at the total.
inline void ReportMore(std::atomic<std::uint64_t>& counter, std::uint64_t units) {
    const std::uint64_t now = counter;
    const std::uint64_t total = g_nProgressTotal;
    ReportDone(counter, now >= total ? now : (units > total - now ? total : now + units));
}

// The start of the running step, in seconds of the monotonic clock.
extern std::atomic<std::int64_t> g_nStartSeconds;

extern SharedText g_strStatus;
extern SharedText g_strElapsedTime;
extern SharedText g_strRemaining;
extern SharedText g_strTimeRemaining;
// A second status text ("Please wait:" row of the operation log): what a
// partition operation is doing now ("Creating partition.", "Updating system.").
extern SharedText g_strDetailStatus;

// The background release of old results: set while one runs, and how far the
// latest one has come (0 to 100).
extern std::atomic<bool> g_bReleasing;
extern std::atomic<int> g_nReleaseProgress;

// The deep scan's reports: files carved so far, and the label of its clock.
extern std::atomic<std::uint64_t> g_nFilesFound;
extern SharedText g_strElapsedLabel;
