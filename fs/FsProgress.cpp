/*
 * Raises both counters together on the calling thread, so a count of 50 holds that thread for
 * about a second.
 */
#include "fs/FsProgress.h"

#include "platform/System.h"

std::atomic<std::uint64_t> g_nProgressDone{0};
std::atomic<std::uint64_t> g_nCopyProgress{0};

namespace fslog {

int AdvanceProgressCounters(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        ++g_nProgressDone;
        ++g_nCopyProgress;
        platform::Sleep(kProgressStepMs);
    }
    return 1;
}

}  // namespace fslog
