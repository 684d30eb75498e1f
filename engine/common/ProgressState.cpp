/*
 * Defines the process-wide counters, flags and texts through which a running worker reports to the
 * windows. Each is atomic or locked on its own, so two of them read one after the other need not
 * belong to the same moment.
 */
#include "engine/common/ProgressState.h"

// g_nProgressDone is defined with the file-system libraries, which advance it too.

std::atomic<int> g_nOperationCode{0};
std::atomic<bool> g_bWorkerBusy{false};
std::atomic<bool> g_bStopRequested{false};
std::atomic<bool> g_bStepAborted{false};
std::atomic<bool> g_bWorkPending{false};

std::atomic<std::uint64_t> g_nWorkCounter{0};
std::atomic<std::uint64_t> g_nProgressTotal{0};
std::atomic<std::uint64_t> g_nProgressRange{0};

std::atomic<std::int64_t> g_nStartSeconds{0};

SharedText g_strStatus;
SharedText g_strElapsedTime;
SharedText g_strRemaining;
SharedText g_strTimeRemaining;
SharedText g_strDetailStatus;

std::atomic<bool> g_bReleasing{false};
std::atomic<int> g_nReleaseProgress{0};

std::atomic<std::uint64_t> g_nFilesFound{0};
SharedText g_strElapsedLabel;
