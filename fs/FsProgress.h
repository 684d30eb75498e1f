// The progress counters that the maintenance operations advance in fixed
// steps while a window polls them.
#pragma once

#include <atomic>
#include <cstdint>

// Steps done of the running operation, and of the copy or maintenance step
// within it.
extern std::atomic<std::uint64_t> g_nProgressDone;
extern std::atomic<std::uint64_t> g_nCopyProgress;

namespace fslog {

// The step length of AdvanceProgressCounters, in milliseconds.
inline constexpr std::uint32_t kProgressStepMs = 20;

// `count` times: one step on both counters, then a pause of one step length.
// Returns 1.
int AdvanceProgressCounters(std::uint64_t count);

}  // namespace fslog
